/*
 * Ticks about every 16 ms and reports the time really elapsed, so a late timeout makes a longer
 * step instead of losing time.
 */
#include "features/status/ui/ProgressTicker.h"

namespace nolu {

TimerTicker::TimerTicker(QObject *parent) : ProgressTicker(parent)
{
    m_timer.setInterval(16);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, [this] { Q_EMIT ticked(m_since.restart()); });
}

void TimerTicker::start()
{
    // Restarting the clock here would lose the time since the last tick.
    if (m_timer.isActive())
        return;
    m_since.start();
    m_timer.start();
}

void TimerTicker::stop()
{
    m_timer.stop();
}

} // namespace nolu
