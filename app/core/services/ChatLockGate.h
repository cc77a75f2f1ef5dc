#pragma once

// The one place that decides whether a conversation may be shown, reached or
// asked about now. Lists, sheets, search results, notifications, links, the
// chat screen, the locked chats screen and the group-call check all ask it;
// dialogs only hand it what the user typed.
//
// A locked conversation never shows outside the gate (its name and last
// message stay out of every list and notification) and is reached only
// after an unlock through the gate: the system prompt when the biometric
// switch is on and the device offers it, else the chat PIN. A lock that has
// no usable means of unlocking (no PIN, no prompt) stays shut until the user
// sets a PIN; it never opens on any input. Unlocks last until released (the
// chat screen closes, the locked chats screen leaves, the account signs out).
//
// Wrong PINs are counted per account and kept across restarts: after five in
// a row every further try waits, 30 s after the fifth, twice as long after
// each one after it, at most 15 minutes; a right PIN clears the count. The
// PIN is checked off the interface's thread, one check at a time.

#include "core/async/Async.h"

#include <QCoroTask>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>

#include <chrono>

namespace nolu {

class ChatLockService;

class ChatLockGate : public QObject {
    Q_OBJECT

public:
    // What stands between the user and guarded content.
    enum class Unlock {
        Open,        // nothing to guard
        Prompt,      // the system prompt first (a PIN, when set, if it fails)
        Pin,         // the chat PIN
        SetPinFirst, // guarded, yet nothing can unlock it: a PIN must be set
        Shut,        // the prompt refused and no PIN exists: stays closed
    };
    Q_ENUM(Unlock)

    // The answer to a typed PIN.
    struct PinAnswer {
        enum class Outcome {
            Accepted, // the PIN matched (the scope is granted)
            Wrong,    // it did not; counted
            Waiting,  // not checked: the next try is not allowed yet
            NoPin,    // no PIN is set
            Busy,     // not checked: another check is running
        };
        Outcome outcome = Outcome::Wrong;
        // Seconds until the next try is allowed (0: now).
        qint64 waitSeconds = 0;
        bool accepted() const { return outcome == Outcome::Accepted; }
    };

    static constexpr int kFreePinAttempts = 5;
    static constexpr std::chrono::seconds kFirstPinWait{30};
    static constexpr std::chrono::seconds kLongestPinWait{15 * 60};
    // The wait after `failed` wrong PINs in a row.
    static std::chrono::seconds pinWaitAfter(int failed);
    // "Try again in N s".
    static QString pinWaitText(qint64 seconds);

    // The scope of the locked chats screen's own unlock; never a conversation id.
    static inline const QString kLockedListScope = QStringLiteral("#locked-chats");

    static ChatLockGate &instance();
    // `clock` (the process clock when none) times the waits between PINs.
    explicit ChatLockGate(ChatLockService &lock, QObject *parent = nullptr);
    ChatLockGate(ChatLockService &lock, const async::Clock *clock, QObject *parent = nullptr);

    ChatLockService &lock() const { return m_lock; }

    // Outside the gate (chat list, archived sheet, forward and share sheets,
    // search results, notification texts): false for every locked chat, and
    // for every chat while the lock lists are unknown.
    bool mayShow(const QString &conversationId) const;
    // Opening it, sending into it, asking the service about it.
    bool mayReach(const QString &conversationId) const;
    // The locked chats screen's rows.
    bool lockedListOpen() const { return m_granted.contains(kLockedListScope); }

    // What unlocks `scope` (a conversation id or kLockedListScope). The locked
    // list with no PIN and nothing locked has nothing to guard.
    Unlock unlockFor(const QString &scope) const;
    // After a failed or unavailable prompt: the PIN when one is set; without
    // one, Shut when the device's prompt exists (it refused), else SetPinFirst.
    Unlock afterPrompt(bool promptAvailable) const;

    // The system prompt; grants `scope` when it confirms.
    QCoro::Task<bool> tryPrompt(QString scope, QString reason);
    // Checks the PIN (counted, and refused while a wait runs); grants `scope`
    // when it matches.
    QCoro::Task<PinAnswer> submitPin(QString scope, QString pin);
    // The same check without a grant: the current PIN before a new one.
    QCoro::Task<PinAnswer> checkPin(QString pin);
    // Only while no PIN exists: stores it (4 to 8 characters) and grants
    // `scope`. Throws when it cannot be written; nothing is granted then.
    QCoro::Task<> setFirstPin(QString scope, QString pin);

    // A PIN is being checked: dialogs take no new entry meanwhile.
    bool checkingPin() const { return m_checking; }
    // Seconds until the next PIN may be tried (0: now).
    qint64 pinWaitSeconds() const;
    // "Try again in N s" while a wait runs, else empty.
    QString pinWait() const;

    void release(const QString &scope);
    void releaseAll();

Q_SIGNALS:
    // What may be shown or reached may have changed: the lock's lists or
    // passcode changed, or a grant was given or released.
    void changed();
    // checkingPin or pinWait changed (every second while a wait runs).
    void pinStateChanged();

private:
    bool guarded(const QString &scope) const;
    void grant(const QString &scope);
    QCoro::Task<PinAnswer> check(QString scope, QString pin, bool grants);
    qint64 nowMs() const;
    qint64 monotonicMs() const;
    // Takes a new stored wait as a deadline of this run.
    void syncWaitDeadline() const;
    void followWait();

    ChatLockService &m_lock;
    const async::Clock *m_clock = nullptr;
    QSet<QString> m_granted;
    bool m_checking = false;
    // Moves on when every grant goes (sign-in, sign-out): a check that was
    // running then neither grants nor counts.
    quint64 m_generation = 0;
    QTimer m_waitTick;
    // The stored instant of the next try is wall-clock time: the wait it
    // started in this run also ends by the monotonic clock, so setting the
    // system clock forward does not end it.
    mutable qint64 m_waitDeadlineFor = 0; // the stored instant it was taken from
    mutable qint64 m_waitDeadline = 0;    // monotonic ms; 0: none
};

} // namespace nolu
