#pragma once

// Turns pushes into local notifications (messages, incoming calls), rings for
// incoming calls, opens the right screen for a tapped push or notification,
// keeps the connected call's notification, hands quick replies to the app
// shell and gives the push token to the sign-in state. The push service and
// the local notifications are layers of their own (PushMessaging,
// LocalNotifications); where they are missing the operations fail or do
// nothing as described on each.

#include "core/services/notifications/CallAudio.h"
#include "core/services/notifications/LocalNotifications.h"
#include "core/services/notifications/PushMessaging.h"
#include "core/services/notifications/PushTokenSource.h"
#include "core/services/placeholders/ShellServices.h"

#include <QPointer>
#include <QQmlEngine>
#include <QSet>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

namespace nolu {

class ChatLockSettings;
class SettingsAccess;

// What the tap on the connected call's notification reads of the current call.
struct CurrentCallInfo {
    QString callId;
    bool isCaller = false;
    bool isGroup = false;
    bool video = false;
    QString conversationId;
    QString groupName;
    QString groupAvatar;
    QString otherUserId;
    QString otherUserName;
    QString otherUserAvatar;
};

// The user's notification switches (an absent key reads as on).
struct NotificationSwitches {
    bool messages = true; // "notif_messages": private chats
    bool groups = true;   // "notif_groups"
    bool sound = true;    // "notif_sound"
    bool preview = true;  // "notif_preview": the message text
    static NotificationSwitches fromSettings();
};

// The local notification a message push becomes, or none when the switches
// want none for its kind. `locked`: the chat is behind the lock gate, so
// neither its name nor its text is built in. With the preview off no text is
// decrypted or shown. A locked chat's notification offers no Reply. The
// payload names `ownerId`, the account it was shown for, so a reply is sent
// only by that account.
std::optional<LocalNotification> messageNotification(const PushMessage &message, std::optional<QString> title,
                                                     QString fallbackBody, bool locked,
                                                     const NotificationSwitches &switches, QString ownerId = {});

struct NotificationDeps {
    std::shared_ptr<PushMessaging> push;
    std::shared_ptr<LocalNotifications> local;
    std::shared_ptr<CallAudio> audio;
    std::function<CallServicePort *()> calls;
    std::function<std::optional<CurrentCallInfo>()> currentCall;
    std::function<SettingsAccess &()> settings;
    std::function<bool(const QString &conversationId)> isLocked;
    // Some chat is locked, or which are is unknown: a message that names no
    // chat may be a locked one's. None: counts as true.
    std::function<bool()> anyLocked;
    // Whether a call may name its caller (caller_mask::callerShown). None:
    // it may not.
    std::function<bool(const QString &conversationId, const QString &callerId)> callerShown;
    std::function<NotificationSwitches()> switches;
    // The signed-in user's id as kept in memory; empty when unknown.
    std::function<QString()> userId;
    // Pushes a route on the root navigator; false when it has no page.
    std::function<bool(const QString &path, const QVariantMap &extras)> navigate;
    // Tells the user something went wrong (a reply not sent).
    std::function<void(const QString &text)> notice;

    // This platform's layers and the application's services.
    static NotificationDeps system();
};

class NotificationService : public PushTokenSource, public NotificationPort {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    // Written by the chat screen when it opens a conversation's messages.
    Q_PROPERTY(QString openConversationId READ openConversationId WRITE setOpenConversationId NOTIFY
                   openConversationIdChanged)
public:
    static constexpr int kIncomingCallNotificationId = 7001;
    static constexpr int kOngoingCallNotificationId = 7002;
    static constexpr int kShownIdsLimit = 100;
    static constexpr qint64 kRingAgeLimitSeconds = 30;
    static constexpr qint64 kOpenAgeLimitSeconds = 120;
    static inline const QString kPendingReplyKey = QStringLiteral("pending_notification_reply");
    static inline const QString kMessagesChannel = QStringLiteral("nolu_messages");
    static inline const QString kCallsChannel = QStringLiteral("nolu_calls");
    static inline const QString kLockedTitle = QStringLiteral("NOLU");
    static inline const QString kLockedBody = QStringLiteral("🔒 1 new message in locked chat");
    static inline const QString kLockedName = QStringLiteral("Locked Chat");
    static inline const QString kReplyNotSent = QStringLiteral("Reply not sent");
    // The payload member naming the account a message notification was shown for.
    static inline const QString kOwnerKey = QStringLiteral("userId");

    static NotificationService &instance();
    static NotificationService *create(QQmlEngine *, QJSEngine *);

    explicit NotificationService(NotificationDeps deps, QObject *parent = nullptr);
    ~NotificationService() override;

    // Fails at its first failing step (on this platform: the push service's
    // handle); no listener is attached then.
    QCoro::Task<> initialize() override;
    // Empty without a push handle; the push service's failure reaches the caller.
    QCoro::Task<QString> getToken() override;
    // Token changes; never delivers while there is no push handle.
    QMetaObject::Connection onTokenRefresh(std::function<void(const QString &)> listener);

    void setOnNotificationTap(TapHandler handler) override;
    void setOnNotificationReply(ReplyHandler handler) override { m_onReply = std::move(handler); }
    const ReplyHandler &onNotificationReply() const { return m_onReply; }

    // The conversation the chat screen opened last; never cleared.
    void setOpenConversationId(const QString &id)
    {
        if (id == m_openConversationId)
            return;
        m_openConversationId = id;
        Q_EMIT openConversationIdChanged();
    }
    QString openConversationId() const { return m_openConversationId; }
    std::optional<QString> pendingTapPayload() const { return m_pendingTapPayload; }
    const QSet<QString> &shownMessageIds() const { return m_shownMessageIds; }
    bool hasPushHandle() const { return m_pushHandle != nullptr; }

    // Never fail towards their callers.
    QCoro::Task<> showOngoingCallNotification(QString callId, QString callerName, bool isVideo, qint64 connectedAtMs);
    QCoro::Task<> cancelCallNotification();
    QCoro::Task<> cancelOngoingCallNotification();
    // Sign-out: the message notifications shown for `ownerId` go, whichever
    // window showed them (and those that name no account), so no reply is
    // typed into them for the next one. Never fails.
    QCoro::Task<> cancelMessageNotifications(QString ownerId);
    const QSet<int> &shownMessageNotifications() const { return m_shownNotifications; }

    // The last incoming call a push or notification reported, for the home
    // screen; take() clears it.
    static std::optional<QVariantMap> &pendingIncomingCall();
    static std::optional<QVariantMap> takePendingIncomingCall();
    // For the home screen: the call's map, or null.
    Q_INVOKABLE QVariant takePendingIncomingCallMap();

    // The handlers, reached from the layers' signals and callbacks.
    void handleForegroundMessage(const PushMessage &message);
    QCoro::Task<> showLocalNotification(PushMessage message);
    void handleMessageOpen(const PushMessage &message);
    void handleTapPayload(const QString &payload);
    void handleNotificationResponse(const NotificationResponse &response);

Q_SIGNALS:
    void openConversationIdChanged();

private:
    void pushGroupCall(const QVariantMap &data);
    // Opens a call screen. While the lock hides the call (by its chat, else
    // its caller), its extras carry `neutralName` for the caller, the
    // neutral group name and no photo.
    bool navigateToCall(const QString &path, QVariantMap extra, const QString &chat, const QString &caller,
                        const QString &neutralName);
    QCoro::Task<> deliverReply(QString conversationId, QString text, QString ownerId);
    void replyNotSent(const char *why);

    NotificationDeps m_deps;
    PushMessaging *m_pushHandle = nullptr;
    TapHandler m_onTap;
    ReplyHandler m_onReply;
    std::optional<QString> m_pendingTapPayload;
    QString m_openConversationId;
    QSet<QString> m_shownMessageIds;
    QSet<int> m_shownNotifications;
    bool m_initialized = false;
};

// What the handlers below reach in their own execution context.
struct BackgroundNotificationDeps {
    std::shared_ptr<PushMessaging> push;
    std::shared_ptr<LocalNotifications> local;
    std::shared_ptr<CallAudio> audio;
    std::shared_ptr<ChatLockSettings> lockSettings;
    std::function<SettingsAccess &()> settings;
    std::function<NotificationSwitches()> switches;

    static BackgroundNotificationDeps system();
};

// A push while the application is not in the foreground.
QCoro::Task<> firebaseMessagingBackgroundHandler(PushMessage message, BackgroundNotificationDeps deps);
// A notification action chosen while the application does not run: stores a
// typed reply as the pending reply of the account the notification names.
// Without one, or when it cannot be stored, `local` (when given) says
// "Reply not sent".
QCoro::Task<> notificationBackgroundActionHandler(NotificationResponse response, SettingsAccess &settings,
                                                  std::shared_ptr<LocalNotifications> local = nullptr);

} // namespace nolu
