#pragma once

// The locked chats screen's behaviour: the unlock (through ChatLockGate: the
// system prompt when the switch is on and the device offers it, else the chat
// PIN; a lock with neither asks for a new PIN first), the list of locked
// conversations, and leaving the screen when the window is minimised or the
// application hidden, taking every page opened above it along.

#include "core/platform/AppLifecycle.h"
#include "features/conversations/state/ConversationListModel.h"

#include <QCoroQmlTask>
#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QWindow>

#include <functional>

namespace nolu {

class ChatLockGate;
class ChatLockService;
class ConversationsNotifier;
class Router;

// Pops every page down to and including the topmost page showing `screen`;
// when that page is the first one, the stack is replaced by `fallback`.
// False when no page shows the screen.
bool popThroughScreen(Router &router, const QString &screen, const QString &fallback);

// What the screen reaches; tests put their own in place before a screen is made.
struct LockedChatsDeps {
    std::function<ChatLockService &()> lock;
    // Without one, a gate over `lock`.
    std::function<ChatLockGate &()> gate;
    std::function<ConversationsNotifier &()> conversations;
    std::function<AppLifecycle &()> lifecycle;
    std::function<Router &()> router;

    static LockedChatsDeps system();
    static LockedChatsDeps &current();
};

class LockedChatsController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool unlocked READ unlocked NOTIFY gateChanged)
    Q_PROPERTY(bool authenticating READ authenticating NOTIFY gateChanged)
    Q_PROPERTY(bool biometricSwitch READ biometricSwitch NOTIFY gateChanged)
    Q_PROPERTY(bool pinDialogOpen READ pinDialogOpen NOTIFY gateChanged)
    // The dialog asks for a new PIN (and its confirmation) instead of the PIN.
    Q_PROPERTY(bool settingPin READ settingPin NOTIFY gateChanged)
    Q_PROPERTY(QString pinError READ pinError NOTIFY pinErrorChanged)
    Q_PROPERTY(QString waitingText READ waitingText NOTIFY gateChanged)
    // A PIN is being checked (Enter is not taken meanwhile); the wait before
    // the next try.
    Q_PROPERTY(bool checkingPin READ checkingPin NOTIFY pinStateChanged)
    Q_PROPERTY(QString pinWait READ pinWait NOTIFY pinStateChanged)
    Q_PROPERTY(nolu::ConversationListModel *rows READ rows CONSTANT)
    Q_PROPERTY(QWindow *window READ window WRITE setWindow NOTIFY windowChanged)

public:
    static inline const QString kScreen = QStringLiteral("LockedChatsScreen");

    explicit LockedChatsController(QObject *parent = nullptr);
    LockedChatsController(LockedChatsDeps deps, QObject *parent = nullptr);
    ~LockedChatsController() override;

    bool unlocked() const { return listOpen(); }
    bool authenticating() const { return m_authenticating; }
    bool biometricSwitch() const { return m_switch; }
    bool pinDialogOpen() const { return m_pinDialogOpen; }
    bool settingPin() const { return m_settingPin; }
    QString pinError() const { return m_pinError; }
    QString waitingText() const;
    bool checkingPin() const;
    QString pinWait() const;
    ConversationListModel *rows() { return &m_rows; }
    bool hasLeft() const { return m_left; }
    QWindow *window() const { return m_window; }
    void setWindow(QWindow *window);

    // After the first frame.
    Q_INVOKABLE void start();
    QCoro::Task<> authenticate();

    // The PIN dialog.
    Q_INVOKABLE void submitPin(const QString &pin);
    QCoro::Task<> submitPinTask(QString pin);
    // A lock without any means of unlocking: the first PIN.
    Q_INVOKABLE QCoro::QmlTask submitNewPin(const QString &pin, const QString &confirmation);
    QCoro::Task<> submitNewPinTask(QString pin, QString confirmation);
    Q_INVOKABLE void pinEdited();
    Q_INVOKABLE void cancelPin();
    Q_INVOKABLE void useBiometric();

    // Minimised or hidden: leaves when unlocked.
    Q_INVOKABLE void lockAndExit();

    Q_INVOKABLE void openChat(const QString &conversationId);
    Q_INVOKABLE QCoro::QmlTask removeLock(const QString &conversationId);
    QCoro::Task<> removeLockTask(QString conversationId);
    Q_INVOKABLE void openSettings();

Q_SIGNALS:
    void gateChanged();
    void pinErrorChanged();
    void pinStateChanged();
    void windowChanged();
    void notice(const QString &text, const QString &kind);

private:
    void rebuild();
    void openDialog(bool settingPin);
    void setPinError(const QString &text);
    void closeDialog();
    void leave();

    LockedChatsDeps m_deps;
    std::shared_ptr<ChatLockGate> m_ownGate;
    ConversationListModel m_rows;
    QPointer<QWindow> m_window;
    QMetaObject::Connection m_windowConnection;
    bool listOpen() const;
    bool m_unlocked = false;
    bool m_authenticating = false;
    bool m_switch = false;
    bool m_pinDialogOpen = false;
    bool m_settingPin = false;
    bool m_started = false;
    bool m_left = false;
    QString m_pinError;
};

} // namespace nolu
