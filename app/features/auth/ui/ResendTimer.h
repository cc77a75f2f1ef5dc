#pragma once

// The countdown before a code may be sent again: `start()` sets `seconds` to
// the full period and counts it down once a tick (1 s) until 0, where
// `expired` fires. Screens show "Resend ... in <seconds> s" while it runs.

#include <QObject>
#include <QQmlEngine>
#include <QTimer>

#include <chrono>

namespace nolu {

class ResendTimer : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(int seconds READ seconds NOTIFY secondsChanged)
    Q_PROPERTY(bool running READ running NOTIFY secondsChanged)
    Q_PROPERTY(int period READ period WRITE setPeriod NOTIFY periodChanged)
public:
    static constexpr int kDefaultPeriod = 45;

    explicit ResendTimer(QObject *parent = nullptr);

    int seconds() const { return m_seconds; }
    bool running() const { return m_timer.isActive(); }
    int period() const { return m_period; }
    void setPeriod(int seconds);
    // Tests shorten the tick.
    void setTickInterval(std::chrono::milliseconds tick) { m_timer.setInterval(tick); }

    // (Re)starts from `seconds`, or from `period` when none is given.
    Q_INVOKABLE void start(int seconds = -1);
    // Cancels the countdown; `seconds` keeps its value.
    Q_INVOKABLE void stop();

Q_SIGNALS:
    void secondsChanged();
    void periodChanged();
    void expired();

private:
    void tick();

    QTimer m_timer;
    int m_seconds;
    int m_period = kDefaultPeriod;
};

} // namespace nolu
