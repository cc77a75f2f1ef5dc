#include "core/services/ChatLockGate.h"

#include "core/services/ChatLockService.h"

#include <QCoroFuture>
#include <QLoggingCategory>
#include <QPointer>
#include <QtConcurrent>

#include <algorithm>
#include <functional>

Q_LOGGING_CATEGORY(lcLockGate, "nolu.chatlock.gate")

namespace nolu {

ChatLockGate &ChatLockGate::instance()
{
    static ChatLockGate *gate = new ChatLockGate(ChatLockService::instance());
    return *gate;
}

ChatLockGate::ChatLockGate(ChatLockService &lock, QObject *parent) : ChatLockGate(lock, nullptr, parent) {}

ChatLockGate::ChatLockGate(ChatLockService &lock, const async::Clock *clock, QObject *parent)
    : QObject(parent), m_lock(lock), m_clock(clock)
{
    connect(&m_lock, &ChatLockService::changed, this, [this] {
        Q_EMIT changed();
        followWait();
    });
    m_waitTick.setInterval(1000);
    connect(&m_waitTick, &QTimer::timeout, this, [this] {
        Q_EMIT pinStateChanged();
        followWait();
    });
    followWait();
}

std::chrono::seconds ChatLockGate::pinWaitAfter(int failed)
{
    if (failed < kFreePinAttempts)
        return std::chrono::seconds(0);
    const int doublings = std::min(failed - kFreePinAttempts, 10);
    return std::min(std::chrono::seconds(kFirstPinWait.count() << doublings), kLongestPinWait);
}

QString ChatLockGate::pinWaitText(qint64 seconds)
{
    return seconds > 0 ? QStringLiteral("Try again in %1 s").arg(seconds) : QString();
}

qint64 ChatLockGate::nowMs() const
{
    return (m_clock ? *m_clock : async::Clock::instance()).nowMs();
}

qint64 ChatLockGate::monotonicMs() const
{
    return (m_clock ? *m_clock : async::Clock::instance()).monotonicMs();
}

void ChatLockGate::syncWaitDeadline() const
{
    const qint64 retryAt = m_lock.pinRetryAtMs();
    if (retryAt <= 0) {
        // Cleared (a right PIN, another account): no wait.
        m_waitDeadlineFor = 0;
        m_waitDeadline = 0;
        return;
    }
    if (retryAt == m_waitDeadlineFor)
        return;
    // A wait set here, read at start or by another window: from now on it
    // runs by the monotonic clock too. A longer one held stays.
    const qint64 longest = std::chrono::milliseconds(pinWaitAfter(m_lock.failedPins())).count();
    const qint64 left = std::min(retryAt - nowMs(), longest);
    if (left > 0)
        m_waitDeadline = std::max(m_waitDeadline, monotonicMs() + left);
    m_waitDeadlineFor = retryAt;
}

qint64 ChatLockGate::pinWaitSeconds() const
{
    syncWaitDeadline();
    // A clock set back never makes the wait longer than the longest one.
    const qint64 longest = std::chrono::milliseconds(pinWaitAfter(m_lock.failedPins())).count();
    const qint64 byWall = std::min(m_lock.pinRetryAtMs() - nowMs(), longest);
    const qint64 byMonotonic = m_waitDeadline > 0 ? m_waitDeadline - monotonicMs() : 0;
    const qint64 left = std::max(byWall, byMonotonic);
    return left > 0 ? (left + 999) / 1000 : 0;
}

QString ChatLockGate::pinWait() const
{
    return pinWaitText(pinWaitSeconds());
}

void ChatLockGate::followWait()
{
    // The tick runs only while a wait does: nothing wakes up when idle.
    const bool waiting = pinWaitSeconds() > 0;
    if (waiting && !m_waitTick.isActive())
        m_waitTick.start();
    else if (!waiting && m_waitTick.isActive())
        m_waitTick.stop();
}

bool ChatLockGate::mayShow(const QString &conversationId) const
{
    return m_lock.listsKnown() && !m_lock.isLocked(conversationId);
}

bool ChatLockGate::mayReach(const QString &conversationId) const
{
    return m_lock.listsKnown() && (!m_lock.isLocked(conversationId) || m_granted.contains(conversationId));
}

bool ChatLockGate::guarded(const QString &scope) const
{
    if (scope == kLockedListScope)
        return m_lock.hasPasscode() || m_lock.biometricEnabled() || !m_lock.lockedConversationIds().isEmpty();
    return m_lock.isLocked(scope);
}

ChatLockGate::Unlock ChatLockGate::unlockFor(const QString &scope) const
{
    if (!m_lock.listsKnown())
        return Unlock::Shut;
    if (!guarded(scope) || m_granted.contains(scope))
        return Unlock::Open;
    if (m_lock.biometricEnabled())
        return Unlock::Prompt;
    return m_lock.hasPasscode() ? Unlock::Pin : Unlock::SetPinFirst;
}

ChatLockGate::Unlock ChatLockGate::afterPrompt(bool promptAvailable) const
{
    if (m_lock.hasPasscode())
        return Unlock::Pin;
    return promptAvailable ? Unlock::Shut : Unlock::SetPinFirst;
}

QCoro::Task<bool> ChatLockGate::tryPrompt(QString scope, QString reason)
{
    if (!m_lock.biometricEnabled())
        co_return false;
    QPointer<ChatLockGate> self(this);
    const quint64 generation = m_generation;
    const bool confirmed = co_await m_lock.authenticate(reason);
    if (!self || generation != m_generation)
        co_return false;
    if (confirmed)
        grant(scope);
    co_return confirmed;
}

QCoro::Task<ChatLockGate::PinAnswer> ChatLockGate::submitPin(QString scope, QString pin)
{
    return check(std::move(scope), std::move(pin), true);
}

QCoro::Task<ChatLockGate::PinAnswer> ChatLockGate::checkPin(QString pin)
{
    return check(QString(), std::move(pin), false);
}

QCoro::Task<ChatLockGate::PinAnswer> ChatLockGate::check(QString scope, QString pin, bool grants)
{
    using Outcome = PinAnswer::Outcome;
    if (m_checking)
        co_return PinAnswer{Outcome::Busy, pinWaitSeconds()};
    const auto record = m_lock.passcodeRecord();
    if (!m_lock.listsKnown() || !record)
        co_return PinAnswer{Outcome::NoPin, 0};
    if (const qint64 wait = pinWaitSeconds(); wait > 0)
        co_return PinAnswer{Outcome::Waiting, wait};

    QPointer<ChatLockGate> self(this);
    const quint64 generation = m_generation;
    ChatLockService &lock = m_lock;
    m_checking = true;
    Q_EMIT pinStateChanged();
    // The attempt is taken on the stored count before the PIN is derived:
    // every window of the profile draws on one budget, and one whose memory
    // lags behind another's wait is refused by the file.
    const qint64 now = nowMs();
    const std::function<qint64(int)> retryAtAfter = [now](int failed) -> qint64 {
        const auto wait = pinWaitAfter(failed);
        return wait.count() > 0 ? now + std::chrono::milliseconds(wait).count() : 0;
    };
    const ChatLockService::PinReservation reservation = co_await lock.reservePinAttempt(now, retryAtAfter);
    if (!self)
        co_return PinAnswer{Outcome::Busy, 0};
    const bool refused = reservation.refusedUntil.has_value();
    if (refused || generation != m_generation) {
        m_checking = false;
        followWait();
        Q_EMIT pinStateChanged();
        if (refused)
            co_return PinAnswer{Outcome::Waiting, std::max<qint64>(pinWaitSeconds(), 1)};
        co_return PinAnswer{Outcome::Busy, 0};
    }
    // The derivation takes a noticeable moment: never on the interface's thread.
    QFuture<bool> derivation = QtConcurrent::run([record = *record, pin] { return ChatLockService::recordMatches(record, pin); });
    const bool matched = co_await derivation;
    if (!self)
        co_return PinAnswer{Outcome::Busy, 0};
    m_checking = false;
    // Signed out or in meanwhile, or the PIN changed: the answer is for no
    // one now (the attempt stays counted).
    if (generation != m_generation || m_lock.passcodeRecord() != record) {
        followWait();
        Q_EMIT pinStateChanged();
        co_return PinAnswer{Outcome::Busy, 0};
    }

    if (matched) {
        if (lock.failedPins() > 0 || lock.pinRetryAtMs() > 0) {
            try {
                co_await lock.setPinFailures(0, 0);
            } catch (const std::exception &e) {
                qCWarning(lcLockGate) << "cleared PIN attempts not stored:" << e.what();
            }
            if (!self)
                co_return PinAnswer{Outcome::Accepted, 0};
        }
        // The reserved attempt's wait is gone with the count.
        m_waitDeadline = 0;
        m_waitDeadlineFor = 0;
        if (grants && generation == m_generation)
            grant(scope);
        followWait();
        Q_EMIT pinStateChanged();
        co_return PinAnswer{Outcome::Accepted, 0};
    }

    // Wrong: the attempt was counted when it was taken.
    followWait();
    Q_EMIT pinStateChanged();
    co_return PinAnswer{Outcome::Wrong, pinWaitSeconds()};
}

QCoro::Task<> ChatLockGate::setFirstPin(QString scope, QString pin)
{
    if (m_lock.hasPasscode())
        throw std::logic_error("a PIN is set already");
    if (!ChatLockService::passcodeLengthAllowed(pin))
        throw std::invalid_argument("PIN must be 4 to 8 digits");
    QPointer<ChatLockGate> self(this);
    const quint64 generation = m_generation;
    co_await m_lock.setPasscode(pin);
    if (self && generation == m_generation)
        grant(scope);
}

void ChatLockGate::grant(const QString &scope)
{
    if (m_granted.contains(scope))
        return;
    m_granted.insert(scope);
    Q_EMIT changed();
}

void ChatLockGate::release(const QString &scope)
{
    if (m_granted.remove(scope))
        Q_EMIT changed();
}

void ChatLockGate::releaseAll()
{
    ++m_generation;
    if (m_granted.isEmpty())
        return;
    m_granted.clear();
    Q_EMIT changed();
}

} // namespace nolu
