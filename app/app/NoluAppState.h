#pragma once

// The app shell's behaviour: starts and stops the per-sign-in services with
// the sign-in state, routes notification taps (held while signed out), sends
// quick replies and the stored pending reply (its account's own, once that
// account is signed in, with one client message id across attempts), and
// opens the incoming-call screen for a ringing inbox record.

#include "core/router/AuthStatus.h"
#include "core/services/placeholders/SettingsAccess.h"
#include "core/services/placeholders/ShellServices.h"

#include <QObject>
#include <QVariantMap>

#include <memory>
#include <optional>

namespace nolu {

class Router;
class RootNavigator;

class NoluAppState : public QObject {
    Q_OBJECT
public:
    static inline const QString kPendingReplyKey = QStringLiteral("pending_notification_reply");

    NoluAppState(Router &router, AuthStatus &auth, ShellServices services, SettingsAccess &settings,
                 QObject *parent = nullptr);
    ~NoluAppState() override;

    // Installs the notification callbacks and schedules the pending reply.
    void initState();
    // Follows the sign-in state; a state already signed in starts the
    // services in the next turn of the event loop.
    void build();
    // After the first frame: starts the share service.
    void onFirstFrame(RootNavigator &navigator);
    void dispose();

    void handleNotificationTap(const QString &conversationId, const QVariant &name, const QVariant &isGroup);
    void handleInboxRecord(const QVariantMap &record);
    void startOnlineStatus();
    void stopOnlineStatus();

    bool servicesStarted() const { return m_onlineStatus != nullptr; }
    bool hasPendingTap() const { return m_pendingTap.has_value(); }

private:
    void onAuthChanged();
    void replayPendingTap();
    void openChatAboveHome(const QString &conversationId, const QVariant &name, const QVariant &isGroup);
    QCoro::Task<> sendPendingReply();
    void trySendPendingReply();

    Router &m_router;
    AuthStatus &m_auth;
    ShellServices m_services;
    SettingsAccess &m_settings;
    std::unique_ptr<OnlineStatusSession> m_onlineStatus;
    std::optional<QVariantMap> m_pendingTap;
    QString m_listeningUserId;
    bool m_built = false;
    bool m_replyInFlight = false;
};

} // namespace nolu
