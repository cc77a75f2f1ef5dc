#include "core/services/notifications/NotificationService.h"

#include "core/async/Async.h"
#include "core/router/RootNavigator.h"
#include "core/router/Routes.h"
#include "core/services/CallerMask.h"
#include "core/services/ChatLockGate.h"
#include "core/services/ChatLockService.h"
#include "core/services/E2eeService.h"
#include "core/services/placeholders/SettingsAccess.h"
#include "core/storage/SettingsStore.h"
#include "core/storage/TokenStorage.h"
#include "core/ui/NoluToast.h"
#include "core/utils/Timestamp.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcNotifications, "nolu.notifications")

namespace nolu {

namespace {

const QString kType = QStringLiteral("type");
const QString kIncomingCall = QStringLiteral("incoming_call");
const QString kIncomingGroupCall = QStringLiteral("incoming_group_call");
const QString kOngoingCall = QStringLiteral("ongoing_call");

// The first of `keys` that the map holds with a value, as text.
std::optional<QString> firstText(const QVariantMap &m, std::initializer_list<const char *> keys)
{
    for (const char *key : keys) {
        const auto it = m.constFind(QLatin1String(key));
        if (it != m.constEnd() && it->isValid() && !it->isNull())
            return it->toString();
    }
    return std::nullopt;
}

QString textOf(const QVariantMap &m, std::initializer_list<const char *> keys)
{
    return firstText(m, keys).value_or(QString());
}

bool isOne(const QVariantMap &m, const char *key)
{
    return textOf(m, {key}) == QLatin1String("1");
}

// Whole seconds since the call's start; none when the start is absent or no date-time.
std::optional<qint64> callAgeSeconds(const QVariantMap &data)
{
    const QString start = textOf(data, {"created_at", "timestamp"});
    if (start.isEmpty())
        return std::nullopt;
    const auto at = Timestamp::parse(start);
    if (!at)
        return std::nullopt;
    return at->msecsTo(async::Clock::instance().now()) / 1000;
}

QString payloadText(const QJsonObject &o)
{
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

int messageNotificationId(const QString &conversationId)
{
    return int(qHash(conversationId) & 0x7fffffff);
}

QList<NotificationAction> callActions()
{
    return {NotificationAction{QStringLiteral("decline_call"), QStringLiteral("Decline"), false, false},
            NotificationAction{QStringLiteral("accept_call"), QStringLiteral("Accept"), true, false}};
}

NotificationAction replyAction()
{
    return NotificationAction{QStringLiteral("reply"), QStringLiteral("Reply"), false, true};
}

QVariantMap groupCallExtra(const QVariantMap &data)
{
    QVariantMap extra;
    extra.insert(QStringLiteral("conversation_id"), data.value(QStringLiteral("conversation_id")));
    extra.insert(QStringLiteral("group_name"), firstText(data, {"group_name"}).value_or(QStringLiteral("Group Call")));
    extra.insert(QStringLiteral("group_avatar"), data.value(QStringLiteral("group_avatar")));
    extra.insert(QStringLiteral("video"), textOf(data, {"call_type"}) == QLatin1String("video"));
    return extra;
}

QCoro::Task<> createChannels(LocalNotifications &local)
{
    co_await local.createChannel(NotificationService::kMessagesChannel, QStringLiteral("Messages"));
    co_await local.createChannel(NotificationService::kCallsChannel, QStringLiteral("Calls"));
}

// The ringing notification of an incoming call or group call; without
// `callerShown` it names nobody.
QCoro::Task<> handleIncomingCallFcm(QVariantMap data, std::shared_ptr<LocalNotifications> local,
                                    std::shared_ptr<CallAudio> audio, bool callerShown)
{
    const bool video = firstText(data, {"call_type"}).value_or(QStringLiteral("audio")) == QLatin1String("video");
    const bool group = textOf(data, {"type"}) == kIncomingGroupCall;
    const QString callerName = textOf(data, {"caller_name"});
    NotificationService::pendingIncomingCall() = data;
    LocalNotifications::ResponseHandler noHandler; // named: GCC 12 and temporaries in co_await
    co_await local->initialize(std::move(noHandler));
    co_await local->createChannel(NotificationService::kCallsChannel, QStringLiteral("Calls"));
    LocalNotification n;
    n.id = NotificationService::kIncomingCallNotificationId;
    n.channel = NotificationService::kCallsChannel;
    if (!callerShown)
        n.title = group ? caller_mask::kGroupCall : caller_mask::kIncomingCall;
    else
        n.title = callerName.isEmpty() ? caller_mask::kIncomingCall : callerName;
    n.body = video ? QStringLiteral("Incoming video call") : QStringLiteral("Incoming voice call");
    n.category = QStringLiteral("call");
    n.ringtone = true;
    n.actions = callActions();
    if (audio) {
        auto ring = [](std::shared_ptr<CallAudio> a) -> QCoro::Task<> {
            try {
                co_await a->playRingtone();
            } catch (const std::exception &e) {
                qCDebug(lcNotifications) << "ringtone not played:" << e.what();
            }
        };
        async::spawn(ring(audio), "NotificationService.ringtone");
    }
    QVariantMap payload = data;
    payload.insert(kType, kIncomingCall);
    n.payload = payloadText(QJsonObject::fromVariantMap(payload));
    co_await local->show(n);
}

std::optional<QString> pushTitle(const PushMessage &m, bool withSenderName)
{
    if (m.notificationTitle)
        return m.notificationTitle;
    return withSenderName ? firstText(m.data, {"title", "senderName", "sender_name"})
                          : firstText(m.data, {"title", "senderName"});
}

std::optional<QString> pushBody(const PushMessage &m)
{
    if (m.notificationBody)
        return m.notificationBody;
    return firstText(m.data, {"body", "message"});
}

} // namespace

NotificationSwitches NotificationSwitches::fromSettings()
{
    NotificationSwitches s;
    if (SettingsStore *store = SettingsStore::obtain()) {
        s.messages = store->getBool(QStringLiteral("notif_messages")).value_or(true);
        s.groups = store->getBool(QStringLiteral("notif_groups")).value_or(true);
        s.sound = store->getBool(QStringLiteral("notif_sound")).value_or(true);
        s.preview = store->getBool(QStringLiteral("notif_preview")).value_or(true);
    }
    return s;
}

std::optional<LocalNotification> messageNotification(const PushMessage &message, std::optional<QString> title,
                                                     QString fallbackBody, bool locked,
                                                     const NotificationSwitches &switches, QString ownerId)
{
    const QString conversationId = textOf(message.data, {"conversationId", "conversation_uuid", "conversation_id"});
    const bool isGroup = isOne(message.data, "is_group");
    if (isGroup ? !switches.groups : !switches.messages)
        return std::nullopt;
    QString body;
    if (locked)
        body = NotificationService::kLockedBody;
    else if (!switches.preview)
        body = QStringLiteral("New message");
    else {
        body = pushBody(message).value_or(fallbackBody);
        if (!conversationId.isEmpty() && E2eeService::isEncrypted(body))
            body = E2eeService::instance().readableText(body, conversationId);
    }
    LocalNotification n;
    n.id = messageNotificationId(conversationId);
    n.channel = NotificationService::kMessagesChannel;
    n.title = locked || !title ? NotificationService::kLockedTitle : *title;
    n.body = body;
    n.sound = switches.sound;
    // A reply goes only where the gate lets the user see the chat.
    if (!locked)
        n.actions = {replyAction()};
    QJsonObject payload;
    payload.insert(QStringLiteral("conversationId"), conversationId);
    if (!ownerId.isEmpty())
        payload.insert(NotificationService::kOwnerKey, ownerId);
    payload.insert(QStringLiteral("name"), locked ? NotificationService::kLockedName : title.value_or(QStringLiteral("NOLU")));
    payload.insert(QStringLiteral("isGroup"), isGroup ? QStringLiteral("1") : QStringLiteral("0"));
    n.payload = payloadText(payload);
    return n;
}

// --- dependencies ---

NotificationDeps NotificationDeps::system()
{
    NotificationDeps d;
    d.push = std::make_shared<UnavailablePushMessaging>();
    d.local = std::make_shared<SystemLocalNotifications>();
    d.audio = std::make_shared<PluginCallAudio>();
    d.calls = [] { return shellServicesProvider().callService; };
    d.currentCall = []() -> std::optional<CurrentCallInfo> {
        auto *calls = shellServicesProvider().callService;
        if (!calls || calls->callId().isEmpty())
            return std::nullopt;
        CurrentCallInfo info;
        info.callId = calls->callId();
        info.isCaller = calls->isCaller();
        info.conversationId = calls->conversationId();
        info.otherUserId = calls->remoteUserId();
        return info;
    };
    d.settings = []() -> SettingsAccess & { return settingsAccessProvider(); };
    d.isLocked = [](const QString &id) { return !ChatLockGate::instance().mayShow(id); };
    d.anyLocked = [] {
        const ChatLockService &lock = ChatLockService::instance();
        return !lock.listsKnown() || !lock.lockedConversationIds().isEmpty();
    };
    d.callerShown = [](const QString &conversationId, const QString &callerId) {
        return caller_mask::callerShown(conversationId, callerId);
    };
    d.switches = [] { return NotificationSwitches::fromSettings(); };
    d.userId = [] { return TokenStorage::memoryUserUuid(); };
    d.notice = [](const QString &text) { NoluToast::error(snackBarHostProvider(), text); };
    d.navigate = [](const QString &path, const QVariantMap &extras) {
        RootNavigator &navigator = rootNavigatorKey();
        if (!navigator.currentPage())
            return false;
        async::spawn(navigator.router().push(path, extras), "NotificationService.navigate");
        return true;
    };
    return d;
}

BackgroundNotificationDeps BackgroundNotificationDeps::system()
{
    BackgroundNotificationDeps d;
    d.push = std::make_shared<UnavailablePushMessaging>();
    d.local = std::make_shared<SystemLocalNotifications>();
    d.audio = std::make_shared<PluginCallAudio>();
    // Nobody signed in: whose lock list applies is unknown, so it counts as locked.
    d.lockSettings = chatLockSettingsFile();
    d.settings = []() -> SettingsAccess & { return settingsAccessProvider(); };
    d.switches = [] { return NotificationSwitches::fromSettings(); };
    return d;
}

// --- the service ---

NotificationService &NotificationService::instance()
{
    static NotificationService *service = new NotificationService(NotificationDeps::system());
    return *service;
}

NotificationService *NotificationService::create(QQmlEngine *, QJSEngine *)
{
    auto *service = &instance();
    QJSEngine::setObjectOwnership(service, QJSEngine::CppOwnership);
    return service;
}

QVariant NotificationService::takePendingIncomingCallMap()
{
    const auto call = takePendingIncomingCall();
    return call ? QVariant(*call) : QVariant();
}

NotificationService::NotificationService(NotificationDeps deps, QObject *parent)
    : PushTokenSource(parent), m_deps(std::move(deps))
{
}

NotificationService::~NotificationService() = default;

std::optional<QVariantMap> &NotificationService::pendingIncomingCall()
{
    static std::optional<QVariantMap> call;
    return call;
}

std::optional<QVariantMap> NotificationService::takePendingIncomingCall()
{
    return std::exchange(pendingIncomingCall(), std::nullopt);
}

QCoro::Task<> NotificationService::initialize()
{
    if (m_initialized)
        co_return;
    QPointer<NotificationService> self(this);
    auto push = m_deps.push;
    auto local = m_deps.local;
    push->attach();
    m_pushHandle = push.get();
    connect(push.get(), &PushMessaging::tokenRefreshed, this, &PushTokenSource::tokenRefreshed, Qt::UniqueConnection);
    co_await push->requestPermission(true, true, true);
    co_await push->setAutoInitEnabled(true);
    co_await push->setForegroundPresentationOptions(true, true, true);
    co_await createChannels(*local);
    // Built apart from the co_await: GCC 12 mishandles such temporaries.
    LocalNotifications::ResponseHandler onResponse = [self](const NotificationResponse &response) {
        if (self)
            self->handleNotificationResponse(response);
    };
    co_await local->initialize(std::move(onResponse));
    const auto launch = co_await local->launchDetails();
    if (!self)
        co_return;
    connect(push.get(), &PushMessaging::messageReceived, this, &NotificationService::handleForegroundMessage);
    connect(push.get(), &PushMessaging::messageOpenedApp, this, &NotificationService::handleMessageOpen);
    m_initialized = true;
    if (launch)
        handleNotificationResponse(*launch);
    const auto initial = co_await push->initialMessage();
    if (self && initial)
        handleMessageOpen(*initial);
}

QCoro::Task<QString> NotificationService::getToken()
{
    if (!m_pushHandle)
        co_return QString();
    auto push = m_deps.push;
    co_return co_await push->getToken();
}

QMetaObject::Connection NotificationService::onTokenRefresh(std::function<void(const QString &)> listener)
{
    return connect(this, &PushTokenSource::tokenRefreshed, this, std::move(listener));
}

void NotificationService::setOnNotificationTap(TapHandler handler)
{
    m_onTap = std::move(handler);
    if (m_pendingTapPayload)
        handleTapPayload(*std::exchange(m_pendingTapPayload, std::nullopt));
}

void NotificationService::handleForegroundMessage(const PushMessage &message)
{
    const QVariantMap &data = message.data;
    const QString type = textOf(data, {"type"});
    if (type == kIncomingCall || type == kIncomingGroupCall) {
        const QString caller = textOf(data, {"caller_id"});
        const QString callId = textOf(data, {"call_id"});
        const QString me = m_deps.userId ? m_deps.userId() : QString();
        if (!caller.isEmpty() && !me.isEmpty() && caller == me)
            return; // the user's own call
        CallServicePort *calls = m_deps.calls ? m_deps.calls() : nullptr;
        if (!callId.isEmpty() && calls && calls->callId() == callId && calls->isCaller())
            return; // the call this side placed
        if (type == kIncomingCall) {
            if (calls && !calls->canAcceptIncomingCall(callId))
                return;
            const auto age = callAgeSeconds(data);
            if (age && *age > kRingAgeLimitSeconds) {
                qCDebug(lcNotifications).noquote()
                    << QStringLiteral("[NotificationService] Suppressing expired call ringing (>30s old): ") + callId;
                return;
            }
            if (calls)
                calls->markIncomingCallRinging(callId);
        }
        // A group call names its group; a one-to-one call only its caller.
        const QString chat = type == kIncomingGroupCall ? textOf(data, {"conversation_id"}) : QString();
        const bool shown = m_deps.callerShown && m_deps.callerShown(chat, caller);
        async::spawn(handleIncomingCallFcm(data, m_deps.local, m_deps.audio, shown), "NotificationService.incomingCall");
        if (callId.isEmpty())
            return;
        if (type == kIncomingCall)
            navigateToCall(Routes::incomingCallPath(callId), data, QString(), caller, caller_mask::kIncomingCall);
        else
            navigateToCall(Routes::groupCallPath(callId), groupCallExtra(data), chat, caller, caller_mask::kGroupCall);
        return;
    }

    const QString conversationId = textOf(data, {"conversation_uuid", "conversationId", "conversation_id"});
    const QString messageId = textOf(data, {"message_id", "message_uuid"});
    if (!conversationId.isEmpty() && conversationId == m_openConversationId)
        return;
    if (!messageId.isEmpty()) {
        if (m_shownMessageIds.contains(messageId))
            return;
        m_shownMessageIds.insert(messageId);
        if (m_shownMessageIds.size() > kShownIdsLimit)
            m_shownMessageIds.clear();
    }
    async::spawn(showLocalNotification(message), "NotificationService.message");
}

QCoro::Task<> NotificationService::showLocalNotification(PushMessage message)
{
    const QString conversationId = textOf(message.data, {"conversationId", "conversation_uuid", "conversation_id"});
    // Without a way to ask the lock, the chat counts as locked; a message
    // that names no chat may be any locked one's.
    const bool locked = conversationId.isEmpty() ? (!m_deps.anyLocked || m_deps.anyLocked())
                                                 : (!m_deps.isLocked || m_deps.isLocked(conversationId));
    const NotificationSwitches switches = m_deps.switches ? m_deps.switches() : NotificationSwitches{};
    const QString owner = m_deps.userId ? m_deps.userId() : QString();
    const auto n = messageNotification(message, pushTitle(message, true), QStringLiteral("New message"), locked,
                                       switches, owner);
    if (!n)
        co_return;
    auto local = m_deps.local;
    QPointer<NotificationService> self(this);
    const int id = n->id;
    co_await local->show(*n);
    if (self)
        self->m_shownNotifications.insert(id);
}

void NotificationService::pushGroupCall(const QVariantMap &data)
{
    const QString callId = textOf(data, {"call_id"});
    if (!callId.isEmpty())
        navigateToCall(Routes::groupCallPath(callId), groupCallExtra(data), textOf(data, {"conversation_id"}),
                       textOf(data, {"caller_id"}), caller_mask::kGroupCall);
}

bool NotificationService::navigateToCall(const QString &path, QVariantMap extra, const QString &chat,
                                         const QString &caller, const QString &neutralName)
{
    if (!(m_deps.callerShown && m_deps.callerShown(chat, caller))) {
        if (extra.contains(QStringLiteral("caller_name")))
            extra.insert(QStringLiteral("caller_name"), neutralName);
        if (extra.contains(QStringLiteral("caller_avatar")))
            extra.insert(QStringLiteral("caller_avatar"), QString());
        if (extra.contains(QStringLiteral("group_name")))
            extra.insert(QStringLiteral("group_name"), caller_mask::kGroupCall);
        if (extra.contains(QStringLiteral("group_avatar")))
            extra.insert(QStringLiteral("group_avatar"), QVariant());
    }
    return m_deps.navigate(path, extra);
}

void NotificationService::handleMessageOpen(const PushMessage &message)
{
    const QVariantMap &data = message.data;
    const QString type = textOf(data, {"type"});
    if (type == kIncomingCall) {
        const QString callId = textOf(data, {"call_id"});
        const auto age = callAgeSeconds(data);
        if (age && *age > kOpenAgeLimitSeconds) {
            qCDebug(lcNotifications).noquote()
                << QStringLiteral("[NotificationService] Open ignored: incoming call %1 has expired (>120s)").arg(callId);
            return;
        }
        if (CallServicePort *calls = m_deps.calls ? m_deps.calls() : nullptr)
            calls->markIncomingCallRinging(callId);
        if (callId.isEmpty()
            || !navigateToCall(Routes::incomingCallPath(callId), data, QString(), textOf(data, {"caller_id"}),
                               caller_mask::kIncomingCall))
            pendingIncomingCall() = data; // the home screen opens it
        return;
    }
    if (type == kIncomingGroupCall) {
        pushGroupCall(data);
        return;
    }
    const QString conversationId = textOf(data, {"conversationId", "conversation_uuid", "conversation_id"});
    const QString name = pushTitle(message, false).value_or(QStringLiteral("Chat"));
    if (!conversationId.isEmpty() && m_onTap)
        m_onTap(conversationId, name, isOne(data, "is_group"));
}

void NotificationService::handleTapPayload(const QString &payload)
{
    const auto doc = QJsonDocument::fromJson(payload.toUtf8());
    if (!doc.isObject())
        return;
    const QVariantMap data = doc.object().toVariantMap();
    const QString type = textOf(data, {"type"});
    if (type == kOngoingCall) {
        const auto call = m_deps.currentCall ? m_deps.currentCall() : std::nullopt;
        QString callId = textOf(data, {"call_id"});
        if (callId.isEmpty() && call)
            callId = call->callId;
        if (callId.isEmpty())
            return;
        const CurrentCallInfo info = call.value_or(CurrentCallInfo{});
        if (info.isGroup) {
            QVariantMap extra;
            extra.insert(QStringLiteral("conversation_id"), info.conversationId);
            extra.insert(QStringLiteral("group_name"), info.groupName.isEmpty() ? QStringLiteral("Group Call") : info.groupName);
            extra.insert(QStringLiteral("group_avatar"), info.groupAvatar);
            extra.insert(QStringLiteral("video"), info.video);
            navigateToCall(Routes::groupCallPath(callId), extra, info.conversationId, QString(), caller_mask::kGroupCall);
        } else {
            QVariantMap extra;
            extra.insert(QStringLiteral("is_caller"), info.isCaller);
            extra.insert(QStringLiteral("caller_id"), info.otherUserId);
            extra.insert(QStringLiteral("caller_name"),
                         info.otherUserName.isEmpty() ? QStringLiteral("NOLU Call") : info.otherUserName);
            extra.insert(QStringLiteral("caller_avatar"), info.otherUserAvatar);
            extra.insert(QStringLiteral("video"), info.video);
            navigateToCall(Routes::callPath(callId), extra, info.conversationId, info.otherUserId,
                           caller_mask::kCallInProgress);
        }
        return;
    }
    if (type == kIncomingCall) {
        const QString callId = textOf(data, {"call_id"});
        const auto age = callAgeSeconds(data);
        if (age && *age > kOpenAgeLimitSeconds) {
            qCDebug(lcNotifications).noquote()
                << QStringLiteral("[NotificationService] Tap ignored: incoming call %1 has expired (>120s)").arg(callId);
            return;
        }
        if (CallServicePort *calls = m_deps.calls ? m_deps.calls() : nullptr)
            calls->markIncomingCallRinging(callId);
        pendingIncomingCall() = data;
        if (!callId.isEmpty())
            navigateToCall(Routes::incomingCallPath(callId), data, QString(), textOf(data, {"caller_id"}),
                           caller_mask::kIncomingCall);
        return;
    }
    if (type == kIncomingGroupCall) {
        pushGroupCall(data);
        return;
    }
    const QString conversationId = textOf(data, {"conversationId"});
    const QString name = firstText(data, {"name"}).value_or(QStringLiteral("Chat"));
    const bool isGroup = isOne(data, "isGroup") || isOne(data, "is_group");
    if (!conversationId.isEmpty() && m_onTap)
        m_onTap(conversationId, name, isGroup);
}

void NotificationService::handleNotificationResponse(const NotificationResponse &response)
{
    const QString &action = response.actionId;
    if (action.isEmpty() || action == QLatin1String("accept_call")) {
        if (response.payload.isEmpty())
            return;
        if (m_onTap)
            handleTapPayload(response.payload);
        else
            m_pendingTapPayload = response.payload;
        return;
    }
    if (action == QLatin1String("reply")) {
        const QString text = response.input.trimmed();
        const QJsonObject payload = QJsonDocument::fromJson(response.payload.toUtf8()).object();
        const QString conversationId = payload.value(QLatin1String("conversationId")).toVariant().toString();
        if (text.isEmpty() || conversationId.isEmpty())
            return;
        // Only the account the notification was shown for replies, and only
        // into a chat the gate shows.
        const QString owner = payload.value(kOwnerKey).toString();
        const QString me = m_deps.userId ? m_deps.userId() : QString();
        if (owner.isEmpty() || owner != me) {
            replyNotSent(me.isEmpty() ? "nobody is signed in" : "the notification is another account's");
            return;
        }
        if (!m_deps.isLocked || m_deps.isLocked(conversationId)) {
            replyNotSent("the chat is locked");
            return;
        }
        async::spawn(deliverReply(conversationId, text, owner), "NotificationService.reply");
        return;
    }
    if (action == QLatin1String("decline_call")) {
        async::spawn(cancelCallNotification(), "NotificationService.decline");
        return;
    }
    if (action == QLatin1String("end_ongoing_call"))
        async::spawn(cancelOngoingCallNotification(), "NotificationService.endCall");
}

void NotificationService::replyNotSent(const char *why)
{
    qCWarning(lcNotifications) << "quick reply dropped:" << why;
    if (m_deps.notice)
        m_deps.notice(kReplyNotSent);
}

QCoro::Task<> NotificationService::deliverReply(QString conversationId, QString text, QString ownerId)
{
    auto settings = m_deps.settings;
    auto notice = m_deps.notice;
    if (m_onReply) {
        try {
            auto reply = m_onReply;
            co_await reply(conversationId, text);
            co_return;
        } catch (const std::exception &e) {
            qCWarning(lcNotifications) << "quick reply not sent, kept for the next start:" << e.what();
        }
    }
    // Kept as the pending reply, which the next start sends.
    QJsonObject pending;
    pending.insert(QStringLiteral("conversationId"), conversationId);
    pending.insert(QStringLiteral("text"), text);
    pending.insert(kOwnerKey, ownerId);
    const QString pendingText = payloadText(pending);
    try {
        co_await settings().setString(kPendingReplyKey, pendingText);
    } catch (const std::exception &e) {
        qCWarning(lcNotifications) << "quick reply neither sent nor kept:" << e.what();
        if (notice)
            notice(kReplyNotSent);
    }
}

QCoro::Task<> NotificationService::cancelMessageNotifications(QString ownerId)
{
    auto local = m_deps.local;
    QSet<int> ids = std::exchange(m_shownNotifications, {});
    // Other windows of the profile showed theirs: the system knows them all.
    try {
        const QList<ActiveNotification> active = co_await local->activeNotifications();
        for (const ActiveNotification &n : active) {
            const QJsonObject payload = QJsonDocument::fromJson(n.payload.toUtf8()).object();
            if (payload.contains(kType) || !payload.contains(QLatin1String("conversationId")))
                continue; // not a message notification
            const QString owner = payload.value(kOwnerKey).toString();
            if (owner.isEmpty() || owner == ownerId)
                ids.insert(n.id);
        }
    } catch (const std::exception &e) {
        qCDebug(lcNotifications) << "shown notifications not listed:" << e.what();
    }
    for (const int id : ids) {
        try {
            co_await local->cancel(id);
        } catch (const std::exception &e) {
            qCDebug(lcNotifications) << "message notification not cancelled:" << e.what();
        }
    }
}

QCoro::Task<> NotificationService::showOngoingCallNotification(QString callId, QString callerName, bool isVideo,
                                                               qint64 connectedAtMs)
{
    auto local = m_deps.local;
    // The call held now says whose chat it is; a call it does not know names nobody while a chat is locked.
    const auto call = m_deps.currentCall ? m_deps.currentCall() : std::nullopt;
    const bool known = call && call->callId == callId;
    const bool shown = m_deps.callerShown
                       && m_deps.callerShown(known ? call->conversationId : QString(),
                                             known ? call->otherUserId : QString());
    if (!shown)
        callerName = caller_mask::kCallInProgress;
    try {
        co_await local->createChannel(kCallsChannel, QStringLiteral("Calls"));
        LocalNotification n;
        n.id = kOngoingCallNotificationId;
        n.channel = kCallsChannel;
        n.title = callerName;
        n.body = isVideo ? QStringLiteral("Video call in progress") : QStringLiteral("Call in progress");
        n.category = QStringLiteral("call");
        n.whenMs = connectedAtMs;
        n.actions = {NotificationAction{QStringLiteral("end_ongoing_call"), QStringLiteral("End Call"), false, false}};
        QJsonObject payload;
        payload.insert(kType, kOngoingCall);
        payload.insert(QStringLiteral("call_id"), callId);
        payload.insert(QStringLiteral("caller_name"), callerName);
        payload.insert(QStringLiteral("video"), isVideo);
        n.payload = payloadText(payload);
        co_await local->show(n);
    } catch (const std::exception &e) {
        qCDebug(lcNotifications) << "ongoing-call notification not shown:" << e.what();
    }
}

QCoro::Task<> NotificationService::cancelCallNotification()
{
    auto local = m_deps.local;
    auto audio = m_deps.audio;
    try {
        co_await local->cancel(kIncomingCallNotificationId);
    } catch (const std::exception &e) {
        qCDebug(lcNotifications) << "incoming-call notification not cancelled:" << e.what();
    }
    try {
        if (audio)
            co_await audio->stopAudio();
    } catch (const std::exception &e) {
        qCDebug(lcNotifications) << "call audio not stopped:" << e.what();
    }
}

QCoro::Task<> NotificationService::cancelOngoingCallNotification()
{
    auto local = m_deps.local;
    try {
        co_await local->cancel(kOngoingCallNotificationId);
    } catch (const std::exception &e) {
        qCDebug(lcNotifications) << "ongoing-call notification not cancelled:" << e.what();
    }
}

// --- handlers of the background context ---

namespace {
// The stored lock list; none when it cannot be read (then every chat counts as locked).
QCoro::Task<std::optional<QStringList>> storedLockedIds(std::shared_ptr<ChatLockSettings> settings)
{
    if (!settings)
        co_return QStringList();
    try {
        const auto ids = co_await settings->value(QString::fromLatin1(ChatLockService::kLockedKey));
        QStringList out;
        if (ids && ids->isArray()) {
            for (const QJsonValue &id : ids->toArray())
                out.append(id.toString());
        }
        co_return out;
    } catch (const std::exception &e) {
        qCDebug(lcNotifications) << "lock list unreadable in the background:" << e.what();
        co_return std::nullopt;
    }
}
} // namespace

QCoro::Task<> firebaseMessagingBackgroundHandler(PushMessage message, BackgroundNotificationDeps deps)
{
    deps.push->attach();
    const QVariantMap data = message.data;
    const QString type = textOf(data, {"type"});
    if (type == kIncomingCall || type == kIncomingGroupCall) {
        const QString caller = textOf(data, {"caller_id"});
        try {
            const auto me = co_await deps.settings().getString(QStringLiteral("nolu_user_uuid"));
            if (!caller.isEmpty() && me && !me->isEmpty() && caller == *me)
                co_return;
        } catch (const std::exception &e) {
            qCDebug(lcNotifications) << "user id unreadable in the background:" << e.what();
        }
        // No chat list here: only a group call's own chat is known.
        const auto locked = co_await storedLockedIds(deps.lockSettings);
        const QString chat = type == kIncomingGroupCall ? textOf(data, {"conversation_id"}) : QString();
        const bool shown = locked && (chat.isEmpty() ? locked->isEmpty() : !locked->contains(chat));
        co_await handleIncomingCallFcm(data, deps.local, deps.audio, shown);
        co_return;
    }
    LocalNotifications::ResponseHandler noHandler; // named: GCC 12 and temporaries in co_await
    co_await deps.local->initialize(std::move(noHandler));
    co_await createChannels(*deps.local);
    const QString conversationId = textOf(data, {"conversationId", "conversation_uuid", "conversation_id"});
    // No memory is shared with the application: the lock list comes from the
    // store. An unreadable list counts as locked so no text leaks, and a
    // message that names no chat may be any locked one's.
    const auto lockedIds = co_await storedLockedIds(deps.lockSettings);
    const bool locked =
        !lockedIds || (conversationId.isEmpty() ? !lockedIds->isEmpty() : lockedIds->contains(conversationId));
    // The account the notification is shown for; a reply names it.
    QString owner;
    try {
        owner = (co_await deps.settings().getString(QStringLiteral("nolu_user_uuid"))).value_or(QString());
    } catch (const std::exception &e) {
        qCDebug(lcNotifications) << "user id unreadable in the background:" << e.what();
    }
    const auto title = pushTitle(message, true).value_or(QStringLiteral("NOLU"));
    const NotificationSwitches switches = deps.switches ? deps.switches() : NotificationSwitches{};
    const auto n =
        messageNotification(message, title, QStringLiteral("You have a new message"), locked, switches, owner);
    if (n)
        co_await deps.local->show(*n);
}

QCoro::Task<> notificationBackgroundActionHandler(NotificationResponse response, SettingsAccess &settings,
                                                  std::shared_ptr<LocalNotifications> local)
{
    if (response.actionId != QLatin1String("reply"))
        co_return;
    const QString text = response.input.trimmed();
    if (text.isEmpty() || response.payload.isEmpty())
        co_return;
    QJsonParseError error;
    const auto doc = QJsonDocument::fromJson(response.payload.toUtf8(), &error);
    if (!doc.isObject())
        throw std::runtime_error("notification payload is not a JSON object");
    const QString conversationId = doc.object().value(QLatin1String("conversationId")).toVariant().toString();
    if (conversationId.isEmpty())
        co_return;
    const auto notSent = [](std::shared_ptr<LocalNotifications> local, const char *why) -> QCoro::Task<> {
        qCWarning(lcNotifications) << "background reply dropped:" << why;
        if (!local)
            co_return;
        LocalNotification n;
        n.id = messageNotificationId(QStringLiteral("#reply-not-sent"));
        n.channel = NotificationService::kMessagesChannel;
        n.title = NotificationService::kReplyNotSent;
        try {
            co_await local->show(n);
        } catch (const std::exception &e) {
            qCDebug(lcNotifications) << "\"Reply not sent\" not shown:" << e.what();
        }
    };
    // Nobody is signed in here: the reply is kept for the account the
    // notification was shown for, and sent when that account is in.
    const QString owner = doc.object().value(NotificationService::kOwnerKey).toString();
    if (owner.isEmpty() || owner.contains(QLatin1Char(':'))) {
        co_await notSent(local, "the notification names no account");
        co_return;
    }
    QJsonObject pending;
    pending.insert(QStringLiteral("conversationId"), conversationId);
    pending.insert(QStringLiteral("text"), text);
    pending.insert(NotificationService::kOwnerKey, owner);
    const QString pendingText = payloadText(pending);
    bool stored = false;
    try {
        co_await settings.setAccountString(owner, NotificationService::kPendingReplyKey, pendingText);
        stored = true;
    } catch (const std::exception &e) {
        qCWarning(lcNotifications) << "background reply not stored:" << e.what();
    }
    if (!stored)
        co_await notSent(local, "it could not be stored");
}

} // namespace nolu
