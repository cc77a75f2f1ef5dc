#include "app/NoluAppState.h"

#include "core/services/SignOutSteps.h"

#include "core/async/Async.h"
#include "core/di/Container.h"
#include "core/router/RootNavigator.h"
#include "core/router/Router.h"
#include "core/router/Routes.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QPointer>
#include <QTimer>

Q_LOGGING_CATEGORY(lcShell, "nolu.shell")

namespace nolu {

namespace {
// A record value's text form, or `fallback` when absent or null.
QString textOr(const QVariantMap &m, const char *key, const QString &fallback)
{
    const auto v = m.value(QLatin1String(key));
    return v.isValid() && !v.isNull() ? v.toString() : fallback;
}
} // namespace

NoluAppState::NoluAppState(Router &router, AuthStatus &auth, ShellServices services, SettingsAccess &settings,
                           QObject *parent)
    : QObject(parent), m_router(router), m_auth(auth), m_services(std::move(services)), m_settings(settings)
{
}

NoluAppState::~NoluAppState()
{
    dispose();
}

void NoluAppState::initState()
{
    QPointer<NoluAppState> self(this);
    if (m_services.notifications) {
        m_services.notifications->setOnNotificationTap(
            [self](const QString &id, const QVariant &name, const QVariant &isGroup) {
                if (self)
                    self->handleNotificationTap(id, name, isGroup);
            });
        MessageSendPort *messages = m_services.messages;
        m_services.notifications->setOnNotificationReply(
            [messages](const QString &id, const QString &text) -> QCoro::Task<> {
                if (!messages)
                    throw std::runtime_error("no message sender");
                co_await messages->sendPlainText(id, text);
            });
    }
    QTimer::singleShot(0, this, [this] { async::spawn(sendPendingReply(), "NoluApp.pendingReply"); });
}

void NoluAppState::build()
{
    if (m_built)
        return;
    m_built = true;
    connect(&m_auth, &AuthStatus::stateChanged, this, &NoluAppState::onAuthChanged);
    if (m_auth.kind() == AuthKind::Authenticated) {
        QTimer::singleShot(0, this, [this] {
            startOnlineStatus();
            replayPendingTap();
        });
    }
}

void NoluAppState::onAuthChanged()
{
    switch (m_auth.kind()) {
    case AuthKind::Authenticated:
        startOnlineStatus();
        replayPendingTap();
        break;
    case AuthKind::Unauthenticated:
        stopOnlineStatus();
        break;
    default:
        break; // running services keep running
    }
}

void NoluAppState::onFirstFrame(RootNavigator &navigator)
{
    if (!m_services.share)
        return;
    async::spawn(
        [](SharePort *share, RootNavigator &nav) -> QCoro::Task<> {
            try {
                co_await share->init(nav);
            } catch (const std::exception &e) {
                qCInfo(lcShell) << "share service not started:" << e.what();
            }
        }(m_services.share, navigator),
        "NoluApp.share");
}

void NoluAppState::dispose()
{
    if (m_onlineStatus) {
        m_onlineStatus->dispose();
        m_onlineStatus.reset();
    }
}

void NoluAppState::openChatAboveHome(const QString &conversationId, const QVariant &name, const QVariant &isGroup)
{
    m_router.go(QStringLiteral("/home"));
    QPointer<Router> router(&m_router);
    const QString path = Routes::chatPath(conversationId);
    const QVariantMap extras{{QStringLiteral("name"), name}, {QStringLiteral("isGroup"), isGroup}};
    QTimer::singleShot(0, this, [router, path, extras] {
        if (router)
            async::spawn(router->push(path, extras), "NoluApp.openChat");
    });
}

void NoluAppState::handleNotificationTap(const QString &conversationId, const QVariant &name, const QVariant &isGroup)
{
    if (m_auth.kind() == AuthKind::Authenticated) {
        openChatAboveHome(conversationId, name, isGroup);
        return;
    }
    m_pendingTap = QVariantMap{{QStringLiteral("conversationId"), conversationId},
                               {QStringLiteral("name"), name},
                               {QStringLiteral("isGroup"), isGroup}};
}

void NoluAppState::replayPendingTap()
{
    if (!m_pendingTap)
        return;
    const auto tap = *std::exchange(m_pendingTap, std::nullopt);
    openChatAboveHome(tap.value(QStringLiteral("conversationId")).toString(), tap.value(QStringLiteral("name")),
                      tap.value(QStringLiteral("isGroup")));
}

void NoluAppState::startOnlineStatus()
{
    if (m_onlineStatus)
        return;
    m_onlineStatus = m_services.newOnlineStatus ? m_services.newOnlineStatus()
                                                : std::make_unique<PlaceholderOnlineStatus>();
    m_onlineStatus->init();
    QPointer<NoluAppState> self(this);
    SignOutSteps::instance().add(this, QStringLiteral("presence offline"), [self]() -> QCoro::Task<> {
        if (self && self->m_onlineStatus)
            co_await self->m_onlineStatus->signOff();
    });
    if (m_services.eventPoller)
        m_services.eventPoller->start();
    const QString userId = m_auth.userId();
    if (m_auth.kind() == AuthKind::Authenticated && !userId.isEmpty() && m_services.callInbox) {
        m_listeningUserId = userId;
        m_services.callInbox->listenToIncomingCalls(userId, [self](const QVariantMap &record) {
            if (self)
                self->handleInboxRecord(record);
        });
    }
}

void NoluAppState::stopOnlineStatus()
{
    SignOutSteps::instance().remove(QStringLiteral("presence offline"));
    if (m_onlineStatus) {
        m_onlineStatus->dispose();
        m_onlineStatus.reset();
    }
    if (m_services.eventPoller)
        m_services.eventPoller->stop();
    if (m_services.callInbox)
        m_services.callInbox->stopListeningIncomingCalls();
}

void NoluAppState::handleInboxRecord(const QVariantMap &record)
{
    const QString callId = textOr(record, "callId", {});
    if (callId.isEmpty())
        return;
    if (textOr(record, "callerId", {}) == m_listeningUserId)
        return; // the user's own call
    auto *calls = m_services.callService;
    if (!calls)
        return;
    if (calls->callId() == callId && calls->isCaller())
        return; // the call this side placed
    if (!calls->canAcceptIncomingCall(callId))
        return;
    calls->markIncomingCallRinging(callId);
    const QVariantMap extras{
        {QStringLiteral("caller_id"), textOr(record, "callerId", {})},
        {QStringLiteral("caller_name"), textOr(record, "callerName", QStringLiteral("Incoming Call"))},
        {QStringLiteral("caller_avatar"), textOr(record, "callerAvatar", {})},
        {QStringLiteral("call_type"), textOr(record, "type", QStringLiteral("audio"))},
        {QStringLiteral("sdp_offer"), textOr(record, "sdpOffer", {})},
    };
    async::spawn(m_router.push(Routes::incomingCallPath(callId), extras), "NoluApp.incomingCall");
}

QCoro::Task<> NoluAppState::sendPendingReply()
{
    SettingsAccess &settings = m_settings;
    MessageSendPort *messages = m_services.messages;
    const auto raw = co_await settings.getString(kPendingReplyKey);
    if (!raw)
        co_return;
    co_await settings.remove(kPendingReplyKey);
    const auto doc = QJsonDocument::fromJson(raw->toUtf8());
    if (!doc.isObject()) {
        qCWarning(lcShell) << "pending reply dropped: not a JSON object";
        co_return;
    }
    const auto obj = doc.object();
    bool sent = false;
    try {
        if (!messages)
            throw std::runtime_error("no message sender");
        co_await messages->sendPlainText(obj.value(QLatin1String("conversationId")).toVariant().toString(),
                                         obj.value(QLatin1String("text")).toVariant().toString());
        sent = true;
    } catch (const std::exception &e) {
        qCWarning(lcShell) << "pending reply not sent, kept:" << e.what();
    }
    // Kept for the next start rather than lost.
    if (!sent)
        co_await settings.setString(kPendingReplyKey, *raw);
}

} // namespace nolu
