#include "features/conversations/locked/LockedChatsController.h"

#include "core/api/ApiClient.h"
#include "core/async/Async.h"
#include "core/async/QmlTask.h"
#include "core/router/Router.h"
#include "core/router/Routes.h"
#include "core/services/ChatLockService.h"
#include "features/conversations/ChatRoute.h"
#include "features/conversations/state/ConversationsNotifier.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcLockedChats, "nolu.lockedchats")

namespace nolu {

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
    if (index == 0) {
        router.go(fallback);
        return true;
    }
    while (router.depth() > index)
        router.pop();
    return true;
}

LockedChatsDeps LockedChatsDeps::system()
{
    LockedChatsDeps d;
    d.lock = []() -> ChatLockService & { return ChatLockService::instance(); };
    d.conversations = []() -> ConversationsNotifier & { return conversationsProvider(); };
    d.lifecycle = []() -> AppLifecycle & { return appLifecycleProvider(); };
    d.router = []() -> Router & { return routerProvider(); };
    return d;
}

LockedChatsDeps &LockedChatsDeps::current()
{
    static LockedChatsDeps deps = system();
    return deps;
}

LockedChatsController::LockedChatsController(QObject *parent) : LockedChatsController(LockedChatsDeps::current(), parent) {}

LockedChatsController::LockedChatsController(LockedChatsDeps deps, QObject *parent)
    : QObject(parent), m_deps(std::move(deps)), m_rows(this)
{
    connect(&m_deps.conversations(), &ConversationsNotifier::stateChanged, this, &LockedChatsController::rebuild);
    connect(&m_deps.lifecycle(), &AppLifecycle::stateChanged, this, [this](AppLifecycleState state) {
        if (state == AppLifecycleState::Hidden || state == AppLifecycleState::Paused)
            lockAndExit();
    });
    rebuild();
}

LockedChatsController::~LockedChatsController() = default;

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

QString LockedChatsController::waitingText() const
{
    if (!m_authenticating)
        return {};
    return m_switch ? QStringLiteral("Waiting for biometric\u2026") : QStringLiteral("Checking\u2026");
}

void LockedChatsController::rebuild()
{
    const auto &state = m_deps.conversations().state();
    QList<ConversationModel> locked;
    if (state.hasData()) {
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

QCoro::Task<> LockedChatsController::authenticate()
{
    QPointer<LockedChatsController> self(this);
    if (m_left)
        co_return;
    m_authenticating = true;
    const bool biometricSwitch = m_deps.lock().biometricEnabled();
    m_switch = biometricSwitch;
    Q_EMIT gateChanged();
    bool ok = false;
    if (biometricSwitch) {
        const bool available = co_await m_deps.lock().isBiometricAvailable();
        if (!self)
            co_return;
        if (available) {
            const bool passed = co_await m_deps.lock().authenticate();
            if (!self)
                co_return;
            ok = passed && !m_left;
        }
    }
    if (m_left)
        co_return;
    m_authenticating = false;
    if (ok) {
        m_unlocked = true;
    } else if (m_deps.lock().hasPasscode() || biometricSwitch) {
        setPinError({});
        m_pinDialogOpen = true;
    } else {
        // No lock is set up: the list opens directly.
        m_unlocked = true;
    }
    Q_EMIT gateChanged();
}

void LockedChatsController::submitPin(const QString &pin)
{
    if (!m_pinDialogOpen)
        return;
    if (!m_deps.lock().verifyPasscode(pin)) {
        setPinError(QStringLiteral("Incorrect PIN"));
        return;
    }
    m_unlocked = true;
    closeDialog();
}

void LockedChatsController::pinEdited()
{
    setPinError({});
}

void LockedChatsController::cancelPin()
{
    if (m_pinDialogOpen)
        closeDialog();
}

void LockedChatsController::useBiometric()
{
    if (!m_pinDialogOpen)
        return;
    // The new attempt has begun before the dialog closes, so the screen stays.
    m_authenticating = true;
    closeDialog();
    async::spawn(authenticate(), "LockedChats");
}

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
    m_left = true;
    popThroughScreen(m_deps.router(), kScreen, QStringLiteral("/home"));
}

void LockedChatsController::lockAndExit()
{
    if (m_unlocked)
        leave();
}

void LockedChatsController::openChat(const QString &conversationId)
{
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
    rebuild();
    async::spawn(m_deps.conversations().refresh(), "LockedChats");
}

void LockedChatsController::openSettings()
{
    async::spawn(m_deps.router().pushScreen(QStringLiteral("LockSettingsScreen"),
                                            QStringLiteral("features/conversations/locked/LockSettingsScreen.qml")),
                 "LockedChats");
}

} // namespace nolu
