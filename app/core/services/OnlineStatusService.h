#pragma once

// Tells the service whether the signed-in user is present: online at start and
// every heartbeat while the application is in the foreground, offline when it
// leaves the foreground, quits or the user signs out. One per sign-in.

#include "core/platform/AppLifecycle.h"
#include "core/services/placeholders/ShellServices.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <memory>

namespace nolu {

class ApiClient;

class OnlineStatusService : public QObject, public OnlineStatusSession {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kHeartbeat{60000};
    // How long a quit waits for "offline" to leave.
    static constexpr std::chrono::milliseconds kQuitWait{1500};

    OnlineStatusService(ApiClient &apiClient, AppLifecycle &lifecycle, QObject *parent = nullptr);
    ~OnlineStatusService() override;

    // Observes the life cycle, marks online and (re)starts the heartbeat.
    void init() override;
    // Stops observing and the heartbeat, marks offline.
    void dispose() override;
    QCoro::Task<> signOff() override;
    void didChangeAppLifecycleState(AppLifecycle::State state);

    void setHeartbeatPeriod(std::chrono::milliseconds period) { m_period = period; }
    void setQuitWait(std::chrono::milliseconds wait) { m_quitWait = wait; }
    bool hasHeartbeat() const { return m_heartbeat != nullptr; }

private:
    void startHeartbeat();
    void stopHeartbeat();
    void markOnline();
    void markOffline();
    // Sends "offline" and waits for its answer, at most m_quitWait.
    void markOfflineBeforeQuit();
    static QCoro::Task<> post(QPointer<ApiClient> client, QString path);

    bool m_signedOff = false;
    QPointer<ApiClient> m_apiClient;
    QPointer<AppLifecycle> m_lifecycle;
    QMetaObject::Connection m_observer;
    std::unique_ptr<QTimer> m_heartbeat;
    std::chrono::milliseconds m_period = kHeartbeat;
    std::chrono::milliseconds m_quitWait = kQuitWait;
};

} // namespace nolu
