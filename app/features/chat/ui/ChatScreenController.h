#pragma once

// The frame of a conversation screen: the lock gate, the start of the chat
// session, the app bar's texts and avatar, the search of loaded messages, the
// profile and the group avatar. Nothing of a locked chat is touched (no
// chat holder, no request, no open-conversation mark) before it is unlocked.

#include "features/chat/ui/MessageRowsModel.h"
#include "features/chat/state/ChatSession.h"

#include <QCoroQmlTask>
#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QString>
#include <QVariant>

#include <functional>
#include <optional>

namespace nolu {

class ApiClient;
class AppLifecycle;
class ChatLockGate;
class ChatLockService;
class ConversationsNotifier;
class ChatProviderFamily;
class ContactNameService;
class EventPollingService;
class NotificationService;
class Router;

// What the screen works with; fromProviders() gives the application's.
struct ChatScreenServices {
    ChatLockService *lock = nullptr;
    // Decides whether the chat may be reached; without one, a gate over `lock`.
    ChatLockGate *gate = nullptr;
    NotificationService *notifications = nullptr;
    EventPollingService *events = nullptr;
    ContactNameService *names = nullptr;
    ApiClient *api = nullptr;
    ChatProviderFamily *family = nullptr;
    Router *router = nullptr;
    std::function<QString()> currentUserId;
    // Whether the window takes input; none counts as always.
    AppLifecycle *lifecycle = nullptr;
    // Told which conversation is being read, so its row shows no unread count.
    ConversationsNotifier *conversations = nullptr;

    static ChatScreenServices fromProviders();
};

class ChatScreenController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString conversationId MEMBER m_conversationId NOTIFY paramsChanged)
    Q_PROPERTY(QString name MEMBER m_name NOTIFY paramsChanged)
    Q_PROPERTY(QVariant avatar MEMBER m_avatar NOTIFY paramsChanged)
    Q_PROPERTY(QString otherUserId MEMBER m_otherUserId NOTIFY paramsChanged)
    Q_PROPERTY(bool isGroup MEMBER m_isGroup NOTIFY paramsChanged)
    Q_PROPERTY(bool isSavedMessages MEMBER m_isSavedMessages NOTIFY paramsChanged)
    Q_PROPERTY(QString groupId MEMBER m_groupId NOTIFY paramsChanged)

    Q_PROPERTY(bool started READ started NOTIFY gateChanged)
    Q_PROPERTY(bool isLockedChat READ isLockedChat NOTIFY gateChanged)
    Q_PROPERTY(bool locked READ locked NOTIFY gateChanged)
    Q_PROPERTY(bool authenticating READ authenticating NOTIFY gateChanged)
    // The passcode dialog: a check runs (Enter is not taken meanwhile); the
    // wait before the next try.
    Q_PROPERTY(bool checkingPin READ checkingPin NOTIFY pinStateChanged)
    Q_PROPERTY(QString pinWait READ pinWait NOTIFY pinStateChanged)
    Q_PROPERTY(nolu::ChatSession *session READ session NOTIFY sessionChanged)
    Q_PROPERTY(nolu::MessageRowsModel *rows READ rows CONSTANT)

    Q_PROPERTY(bool ownChat READ ownChat NOTIFY barChanged)
    Q_PROPERTY(QString title READ title NOTIFY barChanged)
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY barChanged)
    // "hint", "typing", "group" or "online": which colour the subtitle takes.
    Q_PROPERTY(QString subtitleKind READ subtitleKind NOTIFY barChanged)
    Q_PROPERTY(bool online READ online NOTIFY barChanged)
    Q_PROPERTY(QString avatarUrl READ avatarUrl NOTIFY barChanged)
    Q_PROPERTY(QString currentUserId READ currentUserId NOTIFY paramsChanged)

    // Bound by the screen to its visibility: a page pushed over the chat, or a
    // hidden pane, takes it off screen.
    Q_PROPERTY(bool shown READ shown WRITE setShown NOTIFY readingChanged)
    // On screen, session started and the window active: what the user sees
    // counts as read.
    Q_PROPERTY(bool reading READ reading NOTIFY readingChanged)

    Q_PROPERTY(bool searching READ searching WRITE setSearching NOTIFY searchChanged)
    Q_PROPERTY(QString searchQuery READ searchQuery WRITE setSearchQuery NOTIFY searchChanged)

public:
    explicit ChatScreenController(QObject *parent = nullptr);
    ChatScreenController(ChatScreenServices services, QObject *parent = nullptr);
    ~ChatScreenController() override;

    // Tests put their own services in place for the controllers QML makes.
    static void setServicesForTesting(std::optional<ChatScreenServices> services);

    bool started() const { return m_started; }
    bool isLockedChat() const { return m_isLockedChat; }
    bool locked() const { return m_isLockedChat && !m_unlocked; }
    bool authenticating() const { return m_authenticating; }
    // The passcode dialog's error after the last check.
    QString passcodeError() const { return m_passcodeError; }
    bool checkingPin() const;
    QString pinWait() const;
    ChatSession *session() const { return m_session; }
    MessageRowsModel *rows() { return &m_rows; }

    bool ownChat() const;
    QString title() const;
    QString subtitle() const;
    QString subtitleKind() const;
    bool online() const;
    QString avatarUrl() const;
    QString currentUserId() const;

    bool shown() const { return m_onScreen; }
    void setShown(bool on);
    bool reading() const { return m_reading; }

    bool searching() const { return m_searching; }
    void setSearching(bool on);
    QString searchQuery() const { return m_searchQuery; }
    void setSearchQuery(const QString &query);

    // The start-up, run once the parameters are set: locked chats wait for
    // requestUnlock (the screen asks after its first frame), others start now.
    Q_INVOKABLE void start();
    // Only the chat on screen asks or says anything (prompt, PIN dialog,
    // toasts): a hidden one waits until it shows.
    Q_INVOKABLE void requestUnlock();
    // The passcode dialog's check: resolves to {"unlocked", "error"}; a match
    // unlocks the chat in the gate (a wait shows through pinWait). Then its
    // closing (true only after a match).
    Q_INVOKABLE QCoro::QmlTask submitPasscode(const QString &entered);
    QCoro::Task<bool> submitPasscodeTask(QString entered);
    Q_INVOKABLE void passcodeDialogClosed(bool unlocked);
    // Pushes the group's or the user's page; false when there is none.
    Q_INVOKABLE bool openProfile();
    // Clears the chat; chatCleared follows once the service has taken it.
    Q_INVOKABLE void clearChat();
    Q_INVOKABLE void closeSearch();

    // The own-chat rule on its own, for tests and the conversation list.
    static bool isOwnChat(bool isSavedMessages, const QString &name, const QString &otherUserId,
                          const QString &currentUserId);

Q_SIGNALS:
    void paramsChanged();
    void gateChanged();
    void pinStateChanged();
    void sessionChanged();
    void barChanged();
    void searchChanged();
    void readingChanged();
    // The screen shows the passcode dialog and answers with passcodeDialogClosed.
    void passcodeRequested();
    // The chat stays shut; the text says why.
    void unlockRefused(const QString &text);
    // After the first load, and on each scroll-to-newest signal of the chat.
    void scrollToBottomRequested();
    void sessionStarted();
    void chatCleared();

private:
    QCoro::Task<> unlockFlow();
    void finishUnlock(bool ok);
    void onGateChanged();
    void endChatSession();
    void startChatSession();
    QCoro::Task<> runSession();
    QCoro::Task<> fetchGroupAvatar();
    QCoro::Task<> runClear();
    void updateReading();
    void followList();
    bool windowActive() const;

    ChatScreenServices m_services;
    QString m_conversationId;
    QString m_name;
    // The group's name in the conversation list, once it has one.
    QString m_listedName;
    QVariant m_avatar;
    QString m_otherUserId;
    bool m_isGroup = false;
    bool m_isSavedMessages = false;
    QString m_groupId;

    bool m_started = false;
    std::unique_ptr<ChatLockGate> m_ownGate;
    bool m_isLockedChat = false;
    bool m_unlocked = true;
    bool m_authenticating = false;
    bool m_waitingForPasscode = false;
    QString m_passcodeError;
    bool m_sessionStarted = false;
    QPointer<ChatSession> m_session;
    MessageRowsModel m_rows;
    QString m_fetchedGroupAvatar;

    bool m_searching = false;
    QString m_searchQuery;
    bool m_onScreen = true;
    // An unlock asked while the screen was hidden: asked once it shows.
    bool m_unlockOnShow = false;
    bool m_reading = false;
};

} // namespace nolu
