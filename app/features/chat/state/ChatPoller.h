#pragma once

// A chat's newest-page poll: one tick at a time. The timer is single shot and
// armed again when a tick ends, and a tick asked for while one runs does nothing.

#include <QCoroTask>
#include <QObject>
#include <QTimer>

#include <chrono>
#include <functional>

namespace nolu {

class ChatPoller : public QObject {
    Q_OBJECT
public:
    using Tick = std::function<QCoro::Task<>()>;

    explicit ChatPoller(Tick tick, QObject *parent = nullptr);

    void setPeriod(std::chrono::milliseconds period) { m_timer.setInterval(period); }
    // From now on a tick follows one period after the last one ended.
    void start();
    void stop();
    // One tick now, unless one is running (which arms the timer when it ends).
    void pollNow();

    bool isPolling() const { return m_enabled; }
    bool isRunning() const { return m_running; }

Q_SIGNALS:
    void tickFinished();

private:
    QCoro::Task<> run();

    Tick m_tick;
    QTimer m_timer;
    bool m_enabled = false;
    bool m_running = false;
};

} // namespace nolu
