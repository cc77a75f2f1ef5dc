#pragma once

// What the app shell calls of services built elsewhere (online status, the
// event poller, the call inbox and call service, notifications, sharing, the
// message sender). Each is an interface with the shape its owner gives; the
// placeholders below stand in until the real service is attached.

#include <QCoroTask>
#include <QDateTime>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>

namespace nolu {

class RootNavigator;

// One sign-in's online-status service: init marks online and starts the
// heartbeat, dispose marks offline.
class OnlineStatusSession {
public:
    virtual ~OnlineStatusSession() = default;
    virtual void init() = 0;
    virtual void dispose() = 0;
    // Before sign-out revokes the session: "offline" is sent and answered
    // while the token is still valid; dispose then sends nothing more.
    virtual QCoro::Task<> signOff() { co_return; }
};

class EventPollerPort {
public:
    virtual ~EventPollerPort() = default;
    // Idempotent.
    virtual void start() = 0;
    virtual void stop() = 0;
};

// The realtime-database inbox listener of the call subsystem.
class CallInboxPort {
public:
    virtual ~CallInboxPort() = default;
    using RecordHandler = std::function<void(const QVariantMap &record)>;
    virtual void listenToIncomingCalls(const QString &userId, RecordHandler onRecord) = 0;
    virtual void stopListeningIncomingCalls() = 0;
};

// The fields and checks of the process-wide call service the shell reads.
class CallServicePort {
public:
    virtual ~CallServicePort() = default;
    virtual QString callId() const = 0;
    virtual bool isCaller() const = 0;
    // Whose call it is, for the lock's mask; empty when not known.
    virtual QString conversationId() const { return {}; }
    virtual QString remoteUserId() const { return {}; }
    virtual bool canAcceptIncomingCall(const QString &callId) const = 0;
    virtual void markIncomingCallRinging(const QString &callId) = 0;
};

class NotificationPort {
public:
    virtual ~NotificationPort() = default;
    using TapHandler = std::function<void(const QString &conversationId, const QVariant &name, const QVariant &isGroup)>;
    using ReplyHandler = std::function<QCoro::Task<>(const QString &conversationId, const QString &text)>;
    virtual QCoro::Task<> initialize() = 0;
    // Setting the tap handler replays a tap held while none was set.
    virtual void setOnNotificationTap(TapHandler handler) = 0;
    virtual void setOnNotificationReply(ReplyHandler handler) = 0;
};

class SharePort {
public:
    virtual ~SharePort() = default;
    virtual QCoro::Task<> init(RootNavigator &navigator) = 0;
};

// Sends a plain text message (type "text", no media, no reply, unencrypted).
// A `clientMessageId` kept across attempts lets the service take a retried
// message once; empty, a new one is made.
class MessageSendPort {
public:
    virtual ~MessageSendPort() = default;
    virtual QCoro::Task<> sendPlainText(const QString &conversationId, const QString &text,
                                        const QString &clientMessageId = {}) = 0;
};

struct ShellServices {
    std::function<std::unique_ptr<OnlineStatusSession>()> newOnlineStatus;
    EventPollerPort *eventPoller = nullptr;
    CallInboxPort *callInbox = nullptr;
    CallServicePort *callService = nullptr;
    NotificationPort *notifications = nullptr;
    SharePort *share = nullptr;
    MessageSendPort *messages = nullptr;
    // Whether a quick reply may go into the conversation (the lock gate
    // shows it); none lets no reply go.
    std::function<bool(const QString &conversationId)> mayReply;
};

// --- Placeholders, each replaced by the service's own issue. ---

class PlaceholderOnlineStatus : public OnlineStatusSession {
public:
    void init() override {}
    void dispose() override {}
};

class PlaceholderEventPoller : public EventPollerPort {
public:
    void start() override {}
    void stop() override {}
};

class PlaceholderCallInbox : public CallInboxPort {
public:
    void listenToIncomingCalls(const QString &, RecordHandler) override {}
    void stopListeningIncomingCalls() override {}
};

// No call is ever held; the ringing mark blocks the same id for 25 whole seconds.
class PlaceholderCallService : public CallServicePort {
public:
    QString callId() const override { return {}; }
    bool isCaller() const override { return false; }
    bool canAcceptIncomingCall(const QString &callId) const override;
    void markIncomingCallRinging(const QString &callId) override;

    QString ringingIncomingCallId;
    QDateTime ringingMarkedAt;
};

// No notification facility on this platform: initialise reports it.
class PlaceholderNotifications : public NotificationPort {
public:
    QCoro::Task<> initialize() override;
    void setOnNotificationTap(TapHandler handler) override { onTap = std::move(handler); }
    void setOnNotificationReply(ReplyHandler handler) override { onReply = std::move(handler); }
    TapHandler onTap;
    ReplyHandler onReply;
};

class PlaceholderShare : public SharePort {
public:
    QCoro::Task<> init(RootNavigator &) override { co_return; }
};

// Nothing can be sent before the message repository exists.
class PlaceholderMessageSender : public MessageSendPort {
public:
    QCoro::Task<> sendPlainText(const QString &, const QString &, const QString & = {}) override;
};

// The placeholders above, owned for the process, with the quick-reply sender
// when one is installed.
ShellServices placeholderShellServices();

// The chat feature installs its sender of quick replies at start-up.
void setQuickReplySender(MessageSendPort *sender);

// The call feature installs its inbox listener and call service at start-up.
void setCallShellPorts(CallInboxPort *inbox, CallServicePort *calls);

// The services the app shell and the notification service use (created on first use).
ShellServices &shellServicesProvider();

} // namespace nolu

