/*
 * Repeats an asynchronous tick with a pause between runs: pollNow() starts run() unless one is
 * under way, and the end of run() restarts the timer while polling is enabled.
 */
#include "features/chat/state/ChatPoller.h"

#include "core/async/Async.h"

#include <QPointer>
#include <QScopeGuard>

namespace nolu {

ChatPoller::ChatPoller(Tick tick, QObject *parent) : QObject(parent), m_tick(std::move(tick))
{
    m_timer.setSingleShot(true);
    m_timer.setInterval(std::chrono::milliseconds(5000));
    connect(&m_timer, &QTimer::timeout, this, &ChatPoller::pollNow);
}

void ChatPoller::start()
{
    m_enabled = true;
    if (!m_running)
        m_timer.start(); // restarts a waiting timer; the first tick comes one period later
}

void ChatPoller::stop()
{
    m_enabled = false;
    m_timer.stop();
}

void ChatPoller::pollNow()
{
    if (m_running)
        return;
    async::spawn(run(), "ChatPoller");
}

QCoro::Task<> ChatPoller::run()
{
    QPointer<ChatPoller> self(this);
    m_running = true;
    m_timer.stop();
    // Runs on a normal end and on a throw alike, so m_running cannot stay set and block later
    // ticks; self is null when the poller died during the tick.
    const auto finished = qScopeGuard([self] {
        if (!self)
            return;
        self->m_running = false;
        if (self->m_enabled)
            self->m_timer.start();
        Q_EMIT self->tickFinished();
    });
    const Tick tick = m_tick; // the poller may go during the tick
    co_await tick();
}

} // namespace nolu
