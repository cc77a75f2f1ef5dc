#pragma once

// Async helpers shared by the whole module: start a task without awaiting it,
// bound a task by a time limit, and an injectable clock.

#include <QCoroSignal>
#include <QCoroTask>
#include <QDateTime>
#include <QEventLoop>
#include <QLoggingCategory>
#include <QObject>
#include <QPointer>
#include <QString>

#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>

namespace nolu::async {

// Thrown by withTimeout when the limit passes first.
class TimeoutError : public std::runtime_error {
public:
    TimeoutError() : std::runtime_error("timeout") {}
};

namespace detail {
void logEscaped(const char *tag, const std::exception_ptr &error);

class Notifier : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
Q_SIGNALS:
    void finished();
};

template <typename T> struct RaceState {
    std::optional<T> value;
    std::exception_ptr error;
    bool done = false;
    Notifier notifier;
};
template <> struct RaceState<void> {
    std::exception_ptr error;
    bool done = false;
    Notifier notifier;
};
} // namespace detail

// Starts `task` and lets it run to its end; an exception that escapes it is
// logged with `tag` and never ends the process.
template <typename T> void spawn(QCoro::Task<T> task, const char *tag)
{
    [](QCoro::Task<T> t, const char *tag) -> QCoro::Task<> {
        try {
            co_await t;
        } catch (...) {
            detail::logEscaped(tag, std::current_exception());
        }
    }(std::move(task), tag);
}

// Awaits `task` for at most `limit`; throws TimeoutError past it. The task
// goes on in the background and its late result is dropped.
template <typename T> QCoro::Task<T> withTimeout(QCoro::Task<T> task, std::chrono::milliseconds limit)
{
    auto state = std::make_shared<detail::RaceState<T>>();
    [](QCoro::Task<T> t, std::shared_ptr<detail::RaceState<T>> s) -> QCoro::Task<> {
        try {
            if constexpr (std::is_void_v<T>)
                co_await t;
            else
                s->value.emplace(co_await t);
        } catch (...) {
            s->error = std::current_exception();
        }
        s->done = true;
        Q_EMIT s->notifier.finished();
    }(std::move(task), state);
    if (!state->done) {
        auto fired = co_await qCoro(&state->notifier, &detail::Notifier::finished, limit);
        if (!fired.has_value() && !state->done)
            throw TimeoutError();
    }
    if (state->error)
        std::rethrow_exception(state->error);
    if constexpr (!std::is_void_v<T>)
        co_return std::move(*state->value);
}

// Runs `task` to its end in a nested event loop and hands back its value or
// rethrows its exception (QCoro::waitFor hangs when the task throws).
template <typename T> T waitFor(QCoro::Task<T> task)
{
    QEventLoop loop;
    detail::RaceState<T> state;
    [](QCoro::Task<T> t, detail::RaceState<T> *s, QEventLoop *l) -> QCoro::Task<> {
        try {
            if constexpr (std::is_void_v<T>)
                co_await t;
            else
                s->value.emplace(co_await t);
        } catch (...) {
            s->error = std::current_exception();
        }
        s->done = true;
        l->quit();
    }(std::move(task), &state, &loop);
    if (!state.done)
        loop.exec();
    if (state.error)
        std::rethrow_exception(state.error);
    if constexpr (!std::is_void_v<T>)
        return std::move(*state.value);
}

// Awaits a single-shot delay that tests can shorten through the caller's own
// injected periods.
QCoro::Task<> delay(std::chrono::milliseconds ms);

// Wall clock that tests replace.
class Clock {
public:
    virtual ~Clock() = default;
    virtual QDateTime now() const { return QDateTime::currentDateTimeUtc(); }
    qint64 nowMs() const { return now().toMSecsSinceEpoch(); }
    // Milliseconds from an arbitrary start that setting the system clock
    // does not move: for waits that must hold within this run.
    virtual qint64 monotonicMs() const
    {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }

    static Clock &instance();
    // Replaces the process clock (nullptr restores the system clock).
    static void setInstance(Clock *clock);
};

// A fixed clock for tests, moved by hand.
class ManualClock : public Clock {
public:
    explicit ManualClock(QDateTime start = QDateTime::fromMSecsSinceEpoch(1700000000000, Qt::UTC)) : m_now(start) {}
    QDateTime now() const override { return m_now; }
    qint64 monotonicMs() const override { return m_monotonic; }
    // Time passes: both clocks move.
    void advance(qint64 ms)
    {
        m_now = m_now.addMSecs(ms);
        m_monotonic += ms;
    }
    // The system clock is set: only the wall clock moves.
    void set(QDateTime t) { m_now = std::move(t); }

private:
    QDateTime m_now;
    qint64 m_monotonic = 0;
};

// Guard for coroutines owned by a screen or holder: checked after each await.
class Generation {
public:
    quint64 current() const { return m_value; }
    quint64 next() { return ++m_value; }
    bool isCurrent(quint64 g) const { return g == m_value; }

private:
    quint64 m_value = 0;
};

} // namespace nolu::async
