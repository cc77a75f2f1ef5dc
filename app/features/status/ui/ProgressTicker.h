#pragma once

// What moves a status's progress on: ticks with the milliseconds elapsed
// since the last one, only while started. The app ticks with the frame rate;
// tests advance by hand.

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

namespace nolu {

class ProgressTicker : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual void start() = 0;
    virtual void stop() = 0;
    virtual bool isActive() const = 0;

Q_SIGNALS:
    void ticked(qint64 elapsedMs);
};

class TimerTicker final : public ProgressTicker {
    Q_OBJECT
public:
    explicit TimerTicker(QObject *parent = nullptr);
    void start() override;
    void stop() override;
    bool isActive() const override { return m_timer.isActive(); }

private:
    QTimer m_timer;
    QElapsedTimer m_since;
};

// Tests: time passes only through advance().
class ManualTicker final : public ProgressTicker {
    Q_OBJECT
public:
    using ProgressTicker::ProgressTicker;
    void start() override { m_active = true; }
    void stop() override { m_active = false; }
    bool isActive() const override { return m_active; }
    // Moves time on in steps of at most `stepMs`, ticking while active.
    void advance(qint64 ms, qint64 stepMs = 50)
    {
        while (ms > 0) {
            const qint64 step = qMin(ms, stepMs);
            ms -= step;
            if (m_active)
                Q_EMIT ticked(step);
        }
    }

private:
    bool m_active = false;
};

} // namespace nolu
