/*
 * Logs exceptions that escaped a task, provides a timer-based delay and holds the replaceable
 * process clock.
 */
#include "core/async/Async.h"

#include <QCoroTimer>
#include <QTimer>

Q_LOGGING_CATEGORY(lcAsync, "nolu.async")

namespace nolu::async {

namespace {
Clock g_systemClock;
Clock *g_clock = &g_systemClock;
} // namespace

void detail::logEscaped(const char *tag, const std::exception_ptr &error)
{
    // Rethrowing is the way to get from the pointer to the exception's type and text.
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        qCWarning(lcAsync).noquote() << QStringLiteral("[%1] unhandled error: %2").arg(QLatin1String(tag), QString::fromUtf8(e.what()));
    } catch (...) {
        qCWarning(lcAsync).noquote() << QStringLiteral("[%1] unhandled error").arg(QLatin1String(tag));
    }
}

QCoro::Task<> delay(std::chrono::milliseconds ms)
{
    // Lives in the coroutine frame, so it outlasts the suspension.
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    timer.start(ms);
    co_await timer;
}

Clock &Clock::instance()
{
    return *g_clock;
}

void Clock::setInstance(Clock *clock)
{
    // Only the pointer is kept: a replacement must outlive its use.
    g_clock = clock ? clock : &g_systemClock;
}

} // namespace nolu::async
