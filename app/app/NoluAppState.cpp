#include "app/NoluAppState.h"

#include "core/services/SignOutSteps.h"

#include "core/async/Async.h"
#include "core/di/Container.h"
#include "core/router/RootNavigator.h"
#include "core/router/Router.h"
#include "core/router/Routes.h"
#include "core/storage/TokenStorage.h"
#include "core/ui/NoluToast.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QPointer>
#include <QScopeGuard>
#include <QTimer>
#include <QUuid>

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
    connect(&TokenMemory::instance(), &TokenMemory::signInNotRemoved, this, [] {
        NoluToast::error(snackBarHostProvider(), QStringLiteral("Could not remove your sign-in from this computer"));
    });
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
}

void NoluAppState::trySendPendingReply()
{
    // The reply is its account's: stored under that account's key, it is
    // found (and sent) only once that account is signed in and entered.
    if (m_replyInFlight || m_auth.kind() != AuthKind::Authenticated)
        return;
    async::spawn(sendPendingReply(), "NoluApp.pendingReply");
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
            trySendPendingReply();
        });
    }
}

void NoluAppState::onAuthChanged()
{
    switch (m_auth.kind()) {
    case AuthKind::Authenticated:
        startOnlineStatus();
        replayPendingTap();
        trySendPendingReply();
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
    QPointer<NoluAppState> self(this);
    SettingsAccess &settings = m_settings;
    MessageSendPort *messages = m_services.messages;
    m_replyInFlight = true;
    const QString userId = m_auth.userId();
    // The key names the signed-in account's reply: touched only while it stays.
    const auto sameAccount = [self, userId] { return self && self->m_auth.userId() == userId; };
    const auto done = qScopeGuard([self] {
        if (self)
            self->m_replyInFlight = false;
    });
    const auto raw = co_await settings.getString(kPendingReplyKey);
    if (!raw || !sameAccount())
        co_return;
    const auto doc = QJsonDocument::fromJson(raw->toUtf8());
    if (!doc.isObject()) {
        co_await settings.remove(kPendingReplyKey);
        qCWarning(lcShell) << "pending reply dropped: not a JSON object";
        co_return;
    }
    QJsonObject reply = doc.object();
    // Sent only by the account it was typed for, into a chat the gate shows.
    const QString owner = reply.value(QLatin1String("userId")).toString();
    const QString conversationId = reply.value(QLatin1String("conversationId")).toVariant().toString();
    const auto &mayReply = m_services.mayReply;
    if ((!owner.isEmpty() && owner != userId) || !mayReply || !mayReply(conversationId)) {
        co_await settings.remove(kPendingReplyKey);
        qCWarning(lcShell) << "pending reply dropped: another account's, or its chat is locked";
        NoluToast::error(snackBarHostProvider(), QStringLiteral("Reply not sent"));
        co_return;
    }
    // One client message id for every attempt, kept with the reply before
    // the first one: a send whose answer was lost is then taken only once.
    const QLatin1String idKey("clientMessageId");
    QString clientId = reply.value(idKey).toString();
    if (clientId.isEmpty()) {
        clientId = QUuid::createUuid().toString(QUuid::WithoutBraces);
        reply.insert(idKey, clientId);
        const QString withId = QString::fromUtf8(QJsonDocument(reply).toJson(QJsonDocument::Compact));
        if (!sameAccount())
            co_return;
        try {
            co_await settings.setString(kPendingReplyKey, withId);
        } catch (const std::exception &e) {
            qCWarning(lcShell) << "pending reply not sent: its id could not be kept:" << e.what();
            co_return;
        }
    }
    try {
        if (!messages)
            throw std::runtime_error("no message sender");
        co_await messages->sendPlainText(conversationId, reply.value(QLatin1String("text")).toVariant().toString(),
                                         clientId);
    } catch (const std::exception &e) {
        // Kept, with its id, for the next time this account signs in.
        qCWarning(lcShell) << "pending reply not sent, kept:" << e.what();
        co_return;
    }
    if (sameAccount())
        co_await settings.remove(kPendingReplyKey);
}

} // namespace nolu
