#pragma once

// The chat list tab's behaviour: builds its rows from the conversation list
// and the lock and archive lists, searches, retries a failed load every 5 s
// while the error shows, opens a row (after the user unlocks a locked one),
// the saved-messages row, the archived sheet and the locked chats, and runs
// the row options (lock, archive, delete, passcode).

#include "features/auth/models/UserModel.h"
#include "features/conversations/ui/ChatListRules.h"
#include "features/conversations/ui/ChatRowsModel.h"
#include "features/conversations/state/ConversationsNotifier.h"

#include <QCoroQmlTask>
#include <QCoroTask>
#include <QObject>
#include <QQmlEngine>
#include <QTimer>

#include <chrono>
#include <functional>

namespace nolu {

class ChatLockGate;
class ChatLockService;
class ConversationsNotifier;

// What the tab reaches; tests put their own in place before a tab is made.
struct ChatsTabDeps {
    std::function<ChatLockService &()> lock;
    // Without one, a gate over `lock`.
    std::function<ChatLockGate &()> gate;
    std::function<ConversationsNotifier &()> conversations;
    std::function<std::optional<UserModel>()> currentUser;
    std::function<QCoro::Task<QVariant>(QString path, QVariantMap extras)> push;
    std::function<QCoro::Task<>()> logout;
    std::chrono::milliseconds retryPeriod{5000};

    static ChatsTabDeps system();
    static ChatsTabDeps &current();
};

class ChatsTabController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString body READ body NOTIFY viewChanged)
    Q_PROPERTY(nolu::ChatRowsModel *rows READ rows CONSTANT)
    Q_PROPERTY(nolu::ChatRowsModel *archivedRows READ archivedRows CONSTANT)
    Q_PROPERTY(bool showSavedTile READ showSavedTile NOTIFY viewChanged)
    Q_PROPERTY(bool showArchivedRow READ showArchivedRow NOTIFY viewChanged)
    Q_PROPERTY(int archivedCount READ archivedCount NOTIFY viewChanged)
    Q_PROPERTY(bool showNoRowsLine READ showNoRowsLine NOTIFY viewChanged)
    Q_PROPERTY(QString noResultsText READ noResultsText NOTIFY viewChanged)
    Q_PROPERTY(QString errorText READ errorText NOTIFY viewChanged)
    // Body "storage": which files could not be read.
    Q_PROPERTY(QString storageNotice READ storageNotice NOTIFY viewChanged)
    Q_PROPERTY(bool storageFreshStart READ storageFreshStart NOTIFY viewChanged)
    Q_PROPERTY(QString query READ query NOTIFY queryChanged)
    Q_PROPERTY(bool savedBusy READ savedBusy NOTIFY savedBusyChanged)
    Q_PROPERTY(bool lockedChatsOpen READ lockedChatsOpen NOTIFY lockedChatsOpenChanged)
    Q_PROPERTY(bool retrying READ retrying NOTIFY viewChanged)
    // The "Unlock Chat" PIN dialog: a check runs; the wait before the next try.
    Q_PROPERTY(bool checkingPin READ checkingPin NOTIFY pinStateChanged)
    Q_PROPERTY(QString pinWait READ pinWait NOTIFY pinStateChanged)
    // Set in the wide layout: a row reports itself through conversationSelected.
    Q_PROPERTY(bool selectsInPlace MEMBER m_selectsInPlace NOTIFY selectsInPlaceChanged)

public:
    static constexpr double kPinchOpensAt = 1.35;

    explicit ChatsTabController(QObject *parent = nullptr);
    ChatsTabController(ChatsTabDeps deps, QObject *parent = nullptr);
    ~ChatsTabController() override;

    // "loading", "error", "empty" (no conversations at all), "list", "noResults",
    // "storage" (a file could not be read; see storageNotice).
    QString body() const { return m_body; }
    ChatRowsModel *rows() { return &m_rows; }
    ChatRowsModel *archivedRows() { return &m_archivedRows; }
    bool showSavedTile() const { return m_view.showSavedTile; }
    bool showArchivedRow() const { return m_view.showArchivedRow; }
    int archivedCount() const { return int(m_view.archived.size()); }
    bool showNoRowsLine() const { return m_view.showNoRowsLine; }
    QString noResultsText() const { return ChatListRules::noResultsText(m_typed.trimmed()); }
    QString errorText() const { return m_errorText; }
    QString query() const { return m_query; }
    bool savedBusy() const { return m_savedBusy; }
    bool lockedChatsOpen() const { return m_lockedChatsOpen; }
    bool retrying() const { return m_retryTimer.isActive(); }
    bool checkingPin() const;
    QString pinWait() const;
    const ChatListView &view() const { return m_view; }

    Q_INVOKABLE void setSearchText(const QString &text);
    Q_INVOKABLE void rebuild();
    Q_INVOKABLE void retry();
    QString storageNotice() const;
    // "Keep a copy and start fresh" applies to a listed file.
    bool storageFreshStart() const;
    // "Keep a copy and start fresh".
    Q_INVOKABLE QCoro::QmlTask startFresh();
    QCoro::Task<> startFreshTask();

    // A tap on a row; resolves to true when the conversation was opened or reported.
    Q_INVOKABLE QCoro::QmlTask openConversation(const QString &conversationId);
    QCoro::Task<bool> open(QString conversationId);

    Q_INVOKABLE QCoro::QmlTask openSavedMessages();
    QCoro::Task<> openSaved();

    // The two-finger pinch's end, Ctrl + the wheel turned up (the desktop's
    // zoom gesture), the menu's entry and the keyboard's way to the same place.
    Q_INVOKABLE void pinchFinished(double scale);
    // True when the wheel event was the locked chats' gesture (taken).
    Q_INVOKABLE bool wheelTurned(int angleDeltaY, int modifiers);
    Q_INVOKABLE void openLockedChats();

    Q_INVOKABLE void menuAction(const QString &value);
    Q_INVOKABLE void findPeople();

    // The archived sheet: the archived conversations of this build.
    Q_INVOKABLE void snapshotArchived();
    Q_INVOKABLE void openArchived(const QString &conversationId);
    Q_INVOKABLE QCoro::QmlTask unarchive(const QString &conversationId);

    // Row options: {"name", "locked", "archived"}.
    Q_INVOKABLE QVariantMap optionsFor(const QString &conversationId) const;
    // Locked: removes the lock once the user unlocked it (the prompt, else
    // the PIN through unlockPinNeeded and submitUnlockPin). Not locked
    // without a passcode: asks for one through passcodeNeeded; finishLock()
    // then locks only when a passcode was saved (a cancelled dialog locks
    // nothing). With a passcode: locks.
    Q_INVOKABLE QCoro::QmlTask toggleLock(const QString &conversationId);
    Q_INVOKABLE QCoro::QmlTask finishLock(const QString &conversationId);
    // The "Unlock Chat" PIN: resolves to {"unlocked", "error"}; the lock is
    // removed on a match (the dialog then closes; a wait shows through pinWait).
    Q_INVOKABLE QCoro::QmlTask submitUnlockPin(const QString &conversationId, const QString &pin);
    QCoro::Task<QVariantMap> submitUnlockPinTask(QString conversationId, QString pin);
    Q_INVOKABLE QCoro::QmlTask toggleArchive(const QString &conversationId);
    // After the user confirmed; resolves to true when the service deleted it.
    Q_INVOKABLE QCoro::QmlTask deleteChat(const QString &conversationId);
    Q_INVOKABLE QString passcodeProblem(const QString &passcode) const { return ChatListRules::passcodeProblem(passcode); }
    // False (nothing stored) when the passcode breaks the rule, or when one
    // is set already: a PIN is only replaced with the current one (the lock
    // settings).
    Q_INVOKABLE QCoro::QmlTask savePasscode(const QString &passcode);
    Q_INVOKABLE QString deleteQuestion(const QString &conversationId) const;

    QCoro::Task<> unarchiveTask(QString conversationId);
    QCoro::Task<> toggleLockTask(QString conversationId);
    // `ownUnlock`: the gate's unlock was given for this removal and goes with it.
    QCoro::Task<> removeLockTask(QString conversationId, bool ownUnlock);
    QCoro::Task<> toggleArchiveTask(QString conversationId);
    QCoro::Task<bool> savePasscodeTask(QString passcode);
    QCoro::Task<> lockTask(QString conversationId);
    QCoro::Task<bool> deleteTask(QString conversationId);

Q_SIGNALS:
    void viewChanged();
    void queryChanged();
    void savedBusyChanged();
    void lockedChatsOpenChanged();
    void selectsInPlaceChanged();
    void conversationSelected(const QString &conversationId);
    void passcodeNeeded(const QString &conversationId);
    void unlockPinNeeded(const QString &conversationId);
    void pinStateChanged();
    void closeArchivedSheet();
    void notice(const QString &text);
    // A lock, archive or passcode change that could not be stored.
    void failed(const QString &text);

private:
    void onConversationsChanged();
    std::optional<ConversationModel> find(const QString &conversationId) const;
    QList<ConversationModel> allConversations() const;
    void navigate(const QString &path, const QVariantMap &extras);

    ChatsTabDeps m_deps;
    std::shared_ptr<ChatLockGate> m_ownGate;
    ChatRowsModel m_rows;
    ChatRowsModel m_archivedRows;
    ChatListView m_view;
    std::optional<ConversationsState> m_seen;
    QString m_body = QStringLiteral("loading");
    QString m_errorText;
    QString m_typed;
    QString m_typedShown;
    QString m_query;
    QTimer m_retryTimer;
    bool m_savedBusy = false;
    bool m_lockedChatsOpen = false;
    bool m_selectsInPlace = false;
};

} // namespace nolu
