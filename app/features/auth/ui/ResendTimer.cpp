/*
 * Drives a QTimer whose ticks lower a counter, using one signal for both the value and the running
 * state.
 */
#include "features/auth/ui/ResendTimer.h"

namespace nolu {

ResendTimer::ResendTimer(QObject *parent) : QObject(parent), m_seconds(kDefaultPeriod)
{
    m_timer.setInterval(std::chrono::seconds(1));
    connect(&m_timer, &QTimer::timeout, this, &ResendTimer::tick);
}

void ResendTimer::setPeriod(int seconds)
{
    if (seconds == m_period || seconds < 0)
        return;
    m_period = seconds;
    Q_EMIT periodChanged();
}

void ResendTimer::start(int seconds)
{
    m_timer.stop();
    m_seconds = seconds >= 0 ? seconds : m_period;
    if (m_seconds > 0)
        m_timer.start();
    Q_EMIT secondsChanged();
    if (m_seconds == 0)
        Q_EMIT expired();
}

void ResendTimer::stop()
{
    if (!m_timer.isActive())
        return;
    m_timer.stop();
    Q_EMIT secondsChanged();
}

void ResendTimer::tick()
{
    if (m_seconds <= 1) {
        m_seconds = 0;
        // The timer stops before the signals go out, so listeners already see `running` as false,
        // and one that calls start() from expired() keeps its new countdown.
        m_timer.stop();
        Q_EMIT secondsChanged();
        Q_EMIT expired();
        return;
    }
    --m_seconds;
    Q_EMIT secondsChanged();
}

} // namespace nolu
