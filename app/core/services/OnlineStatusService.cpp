#include "core/services/OnlineStatusService.h"

#include "core/api/ApiClient.h"
#include "core/async/Async.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcOnline, "nolu.online")

namespace nolu {

namespace {
const QString kActivityPath = QStringLiteral("/users/me/activity");
const QString kOfflinePath = QStringLiteral("/users/me/offline");
} // namespace

OnlineStatusService::OnlineStatusService(ApiClient &apiClient, AppLifecycle &lifecycle, QObject *parent)
    : QObject(parent), m_apiClient(&apiClient), m_lifecycle(&lifecycle)
{
}

OnlineStatusService::~OnlineStatusService()
{
    QObject::disconnect(m_observer);
}

void OnlineStatusService::init()
{
    if (m_lifecycle && !m_observer)
        m_observer = connect(m_lifecycle, &AppLifecycle::stateChanged, this,
                             &OnlineStatusService::didChangeAppLifecycleState);
    markOnline();
    stopHeartbeat();
    startHeartbeat();
}

void OnlineStatusService::dispose()
{
    QObject::disconnect(m_observer);
    m_observer = {};
    stopHeartbeat();
    if (!m_signedOff)
        markOffline();
}

QCoro::Task<> OnlineStatusService::signOff()
{
    QObject::disconnect(m_observer);
    m_observer = {};
    stopHeartbeat();
    m_signedOff = true;
    co_await post(m_apiClient, kOfflinePath);
}

void OnlineStatusService::didChangeAppLifecycleState(AppLifecycle::State state)
{
    switch (state) {
    case AppLifecycle::State::Resumed:
        markOnline();
        if (!m_heartbeat)
            startHeartbeat();
        break;
    case AppLifecycle::State::Inactive:
    case AppLifecycle::State::Paused:
        stopHeartbeat();
        markOffline();
        break;
    case AppLifecycle::State::Detached:
        stopHeartbeat();
        markOfflineBeforeQuit();
        break;
    case AppLifecycle::State::Hidden:
        break;
    }
}

void OnlineStatusService::startHeartbeat()
{
    m_heartbeat = std::make_unique<QTimer>();
    m_heartbeat->setInterval(m_period);
    connect(m_heartbeat.get(), &QTimer::timeout, this, &OnlineStatusService::markOnline);
    m_heartbeat->start();
}

void OnlineStatusService::stopHeartbeat()
{
    m_heartbeat.reset();
}

void OnlineStatusService::markOnline()
{
    async::spawn(post(m_apiClient, kActivityPath), "OnlineStatus.online");
}

void OnlineStatusService::markOffline()
{
    async::spawn(post(m_apiClient, kOfflinePath), "OnlineStatus.offline");
}

void OnlineStatusService::markOfflineBeforeQuit()
{
    // Not awaited, the request would die with the process.
    try {
        async::waitFor(async::withTimeout(post(m_apiClient, kOfflinePath), m_quitWait));
    } catch (const async::TimeoutError &) {
        qCDebug(lcOnline) << "offline not confirmed before quit";
    } catch (...) {
    }
}

QCoro::Task<> OnlineStatusService::post(QPointer<ApiClient> client, QString path)
{
    if (!client)
        co_return;
    try {
        co_await client->post(path);
    } catch (const std::exception &e) {
        // The next heartbeat or life-cycle change sends again.
        qCDebug(lcOnline).noquote() << path << "failed:" << e.what();
    }
}

} // namespace nolu
