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

#include <QCoroTask>
#include <QObject>
#include <QSet>
#include <QString>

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

    // The scope of the locked chats screen's own unlock; never a conversation id.
    static inline const QString kLockedListScope = QStringLiteral("#locked-chats");

    static ChatLockGate &instance();
    explicit ChatLockGate(ChatLockService &lock, QObject *parent = nullptr);

    ChatLockService &lock() const { return m_lock; }

    // Outside the gate (chat list, archived sheet, forward and share sheets,
    // search results, notification texts): false for every locked chat.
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
    // Checks the PIN; grants `scope` on a match. False without a PIN.
    bool submitPin(const QString &scope, const QString &pin);
    // Only while no PIN exists: stores it (4 to 8 characters) and grants
    // `scope`. Throws when it cannot be written; nothing is granted then.
    QCoro::Task<> setFirstPin(QString scope, QString pin);

    void release(const QString &scope);
    void releaseAll();

Q_SIGNALS:
    void changed();

private:
    bool guarded(const QString &scope) const;
    void grant(const QString &scope);

    ChatLockService &m_lock;
    QSet<QString> m_granted;
};

} // namespace nolu
