/*
 * Shows the locked conversations once the gate has let the user in, and takes the screen away when
 * it must close again. start() leads to authenticate(), which ends with the list open, with a PIN
 * dialog for entering or first setting a PIN, or with the screen left. Rows come from the
 * conversation list filtered by the lock service and are rebuilt when either the list or the gate
 * changes. Three flags steer the flow: m_unlocked, m_authenticating and m_left. They must be set
 * before closeDialog() or leave() runs, because those decide by them.
 */
#include "features/conversations/ui/LockedChatsController.h"

#include "core/api/ApiClient.h"
#include "core/async/Async.h"
#include "core/async/QmlTask.h"
#include "core/router/Router.h"
#include "core/router/Routes.h"
#include "core/services/ChatLockGate.h"
#include "core/services/ChatLockService.h"
#include "features/conversations/models/ChatRoute.h"
#include "features/conversations/state/ConversationsNotifier.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcLockedChats, "nolu.lockedchats")

namespace nolu {

// Removes the topmost page showing `screen` together with whatever lies above it. Returns false,
// leaving the stack alone, when no page shows it.
bool popThroughScreen(Router &router, const QString &screen, const QString &fallback)
{
    const auto &pages = router.pages();
    qsizetype index = -1;
    for (qsizetype i = pages.size() - 1; i >= 0; --i)
        if (pages.at(i).match.screen == screen) {
            index = i;
            break;
        }
    if (index < 0)
        return false;
    // The screen is the bottom page, so popping it would leave nothing to show; the router goes to
    // the fallback instead.
    if (index == 0) {
        router.go(fallback);
        return true;
    }
    // With the screen at index 2 and a depth of 4, this pops twice and stops at depth 2, so the
    // page at index 1 is on top.
    while (router.depth() > index)
        router.pop();
    return true;
}

LockedChatsDeps LockedChatsDeps::system()
{
    LockedChatsDeps d;
    d.lock = []() -> ChatLockService & { return ChatLockService::instance(); };
    d.gate = []() -> ChatLockGate & { return ChatLockGate::instance(); };
    d.conversations = []() -> ConversationsNotifier & { return conversationsProvider(); };
    d.lifecycle = []() -> AppLifecycle & { return appLifecycleProvider(); };
    d.router = []() -> Router & { return routerProvider(); };
    return d;
}

// One set for the process; a controller takes its copy when constructed, so later changes here do
// not reach it.
LockedChatsDeps &LockedChatsDeps::current()
{
    static LockedChatsDeps deps = system();
    return deps;
}

LockedChatsController::LockedChatsController(QObject *parent) : LockedChatsController(LockedChatsDeps::current(), parent) {}

LockedChatsController::LockedChatsController(LockedChatsDeps deps, QObject *parent)
    : QObject(parent), m_deps(std::move(deps)), m_rows(this)
{
    // Fills the missing dependency itself, so the rest of the class can call m_deps.gate() without
    // a test. The lambda holds a shared pointer, which keeps the gate alive as long as any copy of
    // it exists.
    if (!m_deps.gate) {
        m_ownGate = std::make_shared<ChatLockGate>(m_deps.lock());
        m_deps.gate = [gate = m_ownGate]() -> ChatLockGate & { return *gate; };
    }
    connect(&m_deps.conversations(), &ConversationsNotifier::stateChanged, this, &LockedChatsController::rebuild);
    // A gate that closes empties the rows through this rebuild, even while the screen is still up.
    connect(&m_deps.gate(), &ChatLockGate::changed, this, [this] {
        rebuild();
        Q_EMIT gateChanged();
    });
    connect(&m_deps.gate(), &ChatLockGate::pinStateChanged, this, &LockedChatsController::pinStateChanged);
    connect(&m_deps.lifecycle(), &AppLifecycle::stateChanged, this, [this](AppLifecycleState state) {
        if (state == AppLifecycleState::Hidden || state == AppLifecycleState::Paused)
            lockAndExit();
    });
    rebuild();
}

LockedChatsController::~LockedChatsController()
{
    // A screen that left let go then. Its page may go later, after the
    // next locked chats screen was unlocked: a release now would close that
    // one's list.
    if (!m_left)
        m_deps.gate().release(ChatLockGate::kLockedListScope);
}

// The old window's connection is cut first, so that minimising a window this screen has moved away
// from no longer closes it. A null window just ends the watching.
void LockedChatsController::setWindow(QWindow *window)
{
    if (window == m_window)
        return;
    disconnect(m_windowConnection);
    m_window = window;
    if (window)
        m_windowConnection = connect(window, &QWindow::visibilityChanged, this, [this](QWindow::Visibility v) {
            if (v == QWindow::Minimized || v == QWindow::Hidden)
                lockAndExit();
        });
    Q_EMIT windowChanged();
}

// The wording follows m_switch, the biometric setting as authenticate() last read it, not the
// setting of this moment.
QString LockedChatsController::waitingText() const
{
    if (!m_authenticating)
        return {};
    return m_switch ? QStringLiteral("Waiting for biometric\u2026") : QStringLiteral("Checking\u2026");
}

bool LockedChatsController::checkingPin() const
{
    return m_deps.gate().checkingPin();
}

QString LockedChatsController::pinWait() const
{
    return m_deps.gate().pinWait();
}

// Unless the conversations are loaded, the list is open and the lock lists are known, an empty
// list is handed to the rows, which also clears what was shown before.
void LockedChatsController::rebuild()
{
    const auto &state = m_deps.conversations().state();
    QList<ConversationModel> locked;
    // Nothing of a locked chat before the screen is unlocked.
    if (state.hasData() && listOpen() && m_deps.lock().listsKnown()) {
        const ChatLockService &lock = m_deps.lock();
        for (const ConversationModel &c : state.conversations)
            if (lock.isLocked(c.id))
                locked.append(c);
    }
    m_rows.setConversations(locked);
}

void LockedChatsController::setPinError(const QString &text)
{
    if (text == m_pinError)
        return;
    m_pinError = text;
    Q_EMIT pinErrorChanged();
}

void LockedChatsController::start()
{
    if (m_started)
        return;
    m_started = true;
    async::spawn(authenticate(), "LockedChats");
}

// Asks the gate what this screen needs and runs the biometric prompt only if the gate says Prompt.
// The user can leave during either await, so both `self` and m_left are looked at again
// afterwards: the page may outlive the visit.
QCoro::Task<> LockedChatsController::authenticate()
{
    QPointer<LockedChatsController> self(this);
    if (m_left)
        co_return;
    ChatLockGate &gate = m_deps.gate();
    const QString scope = ChatLockGate::kLockedListScope;
    m_authenticating = true;
    const bool biometricSwitch = m_deps.lock().biometricEnabled();
    m_switch = biometricSwitch;
    Q_EMIT gateChanged();
    ChatLockGate::Unlock next = gate.unlockFor(scope);
    if (next == ChatLockGate::Unlock::Prompt) {
        const bool available = co_await m_deps.lock().isBiometricAvailable();
        if (!self)
            co_return;
        bool passed = false;
        // Leaving while availability was being asked means no prompt appears over the next screen.
        if (available && !m_left) {
            passed = co_await gate.tryPrompt(scope, ChatLockService::kDefaultReason);
            if (!self)
                co_return;
        }
        // When the prompt did not pass, or could not be shown, the gate chooses what comes next,
        // such as the PIN dialog.
        next = passed ? ChatLockGate::Unlock::Open : gate.afterPrompt(available);
    }
    if (m_left)
        co_return;
    // Cleared before the outcome is handled, because closeDialog() takes a set flag to mean that
    // another attempt is running and would keep the screen.
    m_authenticating = false;
    switch (next) {
    case ChatLockGate::Unlock::Open:
        m_unlocked = true;
        rebuild();
        break;
    case ChatLockGate::Unlock::Pin:
        openDialog(false);
        break;
    case ChatLockGate::Unlock::SetPinFirst:
        openDialog(true);
        break;
    // A second Prompt is not followed by another try; it ends like Shut. The signals go out before
    // leave(), and the return skips the gateChanged below for a screen that has gone.
    case ChatLockGate::Unlock::Prompt:
    case ChatLockGate::Unlock::Shut:
        Q_EMIT notice(QStringLiteral("Biometric authentication failed. Try again."), QStringLiteral("error"));
        Q_EMIT gateChanged();
        leave();
        co_return;
    }
    Q_EMIT gateChanged();
}

// Emits no gateChanged itself; authenticate() does so after its switch, once the dialog's mode and
// open flag are both set.
void LockedChatsController::openDialog(bool settingPin)
{
    setPinError({});
    m_settingPin = settingPin;
    m_pinDialogOpen = true;
}

void LockedChatsController::submitPin(const QString &pin)
{
    async::spawn(submitPinTask(pin), "LockedChats.pin");
}

// Serves only the dialog that asks for an existing PIN; in setting mode, or while a check is
// running, the call is dropped.
QCoro::Task<> LockedChatsController::submitPinTask(QString pin)
{
    if (!m_pinDialogOpen || m_settingPin || m_deps.gate().checkingPin())
        co_return;
    QPointer<LockedChatsController> self(this);
    const ChatLockGate::PinAnswer answer = co_await m_deps.gate().submitPin(ChatLockGate::kLockedListScope, pin);
    // The dialog may have been cancelled or swapped for the biometric prompt during the check; the
    // answer is then ignored and does not open the list.
    if (!self || !m_pinDialogOpen || m_left)
        co_return;
    switch (answer.outcome) {
    case ChatLockGate::PinAnswer::Outcome::Accepted:
        // Set before closeDialog(), which would otherwise leave the screen.
        m_unlocked = true;
        rebuild();
        closeDialog();
        co_return;
    case ChatLockGate::PinAnswer::Outcome::Waiting:
    case ChatLockGate::PinAnswer::Outcome::Busy:
        // The wait shows through pinWait.
        setPinError({});
        co_return;
    case ChatLockGate::PinAnswer::Outcome::Wrong:
    case ChatLockGate::PinAnswer::Outcome::NoPin:
        setPinError(QStringLiteral("Incorrect PIN"));
        co_return;
    }
}

// The lambda captures nothing and takes its values as parameters, since a coroutine's parameters
// live in its frame while captures would die with the temporary lambda.
QCoro::QmlTask LockedChatsController::submitNewPin(const QString &pin, const QString &confirmation)
{
    return [](QPointer<LockedChatsController> self, QString pin, QString confirmation) -> QCoro::Task<QVariant> {
        if (self)
            co_await self->submitNewPinTask(pin, confirmation);
        co_return QVariant();
    }(this, pin, confirmation);
}

QCoro::Task<> LockedChatsController::submitNewPinTask(QString pin, QString confirmation)
{
    // Counterpart of submitPinTask: runs only while the dialog is in setting mode.
    if (!m_pinDialogOpen || !m_settingPin)
        co_return;
    if (pin.size() < ChatLockService::kPasscodeMinLength) {
        setPinError(QStringLiteral("PIN must be at least 4 digits"));
        co_return;
    }
    if (pin != confirmation) {
        setPinError(QStringLiteral("PINs do not match"));
        co_return;
    }
    QPointer<LockedChatsController> self(this);
    QString failure;
    // A failed save keeps the dialog open with the reason, so the user can try again.
    try {
        co_await m_deps.gate().setFirstPin(ChatLockGate::kLockedListScope, pin);
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    }
    if (!self)
        co_return;
    if (!failure.isEmpty()) {
        setPinError(QStringLiteral("Could not save the PIN: ") + failure);
        co_return;
    }
    m_unlocked = true;
    rebuild();
    closeDialog();
}

void LockedChatsController::pinEdited()
{
    setPinError({});
}

// Cancelling without having unlocked also leaves the screen, through closeDialog().
void LockedChatsController::cancelPin()
{
    if (m_pinDialogOpen)
        closeDialog();
}

void LockedChatsController::useBiometric()
{
    // Only possible if the biometric switch was on at the last authenticate().
    if (!m_pinDialogOpen || !m_switch)
        return;
    // The new attempt has begun before the dialog closes, so the screen stays.
    m_authenticating = true;
    closeDialog();
    async::spawn(authenticate(), "LockedChats");
}

// Shared end of the dialog for success, cancel and the change to biometrics. Only a cancel finds
// both flags unset and so leaves the screen.
void LockedChatsController::closeDialog()
{
    m_pinDialogOpen = false;
    setPinError({});
    Q_EMIT gateChanged();
    if (!m_unlocked && !m_authenticating)
        leave();
}

void LockedChatsController::leave()
{
    if (m_left)
        return;
    // Set before the release and the pop, so a call that comes back here from either returns at
    // once, and the destructor does not release the scope a second time.
    m_left = true;
    m_deps.gate().release(ChatLockGate::kLockedListScope);
    popThroughScreen(m_deps.router(), kScreen, QStringLiteral("/home"));
}


// Does nothing before the unlock, so a window or app that is hidden while the prompt or the PIN
// dialog is up does not end the attempt.
void LockedChatsController::lockAndExit()
{
    if (m_unlocked)
        leave();
}

bool LockedChatsController::listOpen() const
{
    // The gate decides, not the screen: an account change or a release
    // there closes the list even though this screen once unlocked it.
    if (!m_unlocked)
        return false;
    ChatLockGate &gate = m_deps.gate();
    // Either answer will do: the list is already open at the gate, or the gate would open this
    // scope without asking for anything.
    return gate.lockedListOpen() || gate.unlockFor(ChatLockGate::kLockedListScope) == ChatLockGate::Unlock::Open;
}

void LockedChatsController::openChat(const QString &conversationId)
{
    if (!listOpen())
        return;
    // Looks only among the rows on show, so an id that is not a listed locked chat opens nothing.
    for (const ConversationModel &c : m_rows.conversations())
        if (c.id == conversationId) {
            async::spawn(m_deps.router().push(Routes::chatPath(c.id), ChatRoute::lockedTileExtras(c)), "LockedChats");
            return;
        }
}

QCoro::QmlTask LockedChatsController::removeLock(const QString &conversationId)
{
    return asQml(removeLockTask(conversationId));
}

QCoro::Task<> LockedChatsController::removeLockTask(QString conversationId)
{
    // Stricter than opening a chat: the gate itself must hold the list open, and being ready to
    // open it is not enough.
    if (!listOpen() || !m_deps.gate().lockedListOpen())
        co_return;
    QPointer<LockedChatsController> self(this);
    QString failure;
    try {
        co_await m_deps.lock().unlockChat(conversationId);
    } catch (const std::exception &e) {
        qCWarning(lcLockedChats) << "removing the lock failed:" << e.what();
        failure = QString::fromUtf8(e.what());
    }
    if (!self)
        co_return;
    if (!failure.isEmpty()) {
        Q_EMIT notice(QStringLiteral("Could not remove the lock: ") + failure, QStringLiteral("error"));
        co_return;
    }
    // Drops the row at once from the data at hand; the refresh after it runs on its own and is not
    // waited for.
    rebuild();
    async::spawn(m_deps.conversations().refresh(), "LockedChats");
}

void LockedChatsController::openSettings()
{
    async::spawn(m_deps.router().pushScreen(QStringLiteral("LockSettingsScreen"),
                                            QStringLiteral("features/conversations/screens/LockSettingsScreen.qml")),
                 "LockedChats");
}

} // namespace nolu
