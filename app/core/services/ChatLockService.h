#pragma once

// Which conversations are locked or archived, the chat passcode that guards
// locked ones, and the switch for unlocking them with the system prompt.
// Screens read it synchronously; loading, storing and the prompt are async.
//
// It fails closed: nothing is locked without a passcode, the biometric switch
// turns on only while a passcode exists (removing the passcode turns it off),
// a passcode check without a passcode is false, which chats are locked is
// unknown until the signed-in account's lists were read, and every change is
// written first and shown in memory only once the write succeeded (a failed
// write throws and changes nothing). Every change of what it holds is
// announced (changed), so lists and screens rebuild from it.
// What may be shown or reached is decided by ChatLockGate, beside it.

#include <QCoroTask>
#include <QHash>
#include <QJsonValue>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace nolu {

// The key-value settings the lock mirrors itself in. Writes throw on failure.
class ChatLockSettings {
public:
    virtual ~ChatLockSettings() = default;
    virtual QCoro::Task<std::optional<QJsonValue>> value(QString key) = 0;
    virtual QCoro::Task<> setValue(QString key, QJsonValue value) = 0;
    virtual QCoro::Task<> remove(QString key) = 0;
    // An earlier version kept `key` once for every account: its value there
    // becomes `to` while it still is `from`.
    virtual QCoro::Task<> replaceShared(QString key, QJsonValue from, QJsonValue to)
    {
        Q_UNUSED(key);
        Q_UNUSED(from);
        Q_UNUSED(to);
        co_return;
    }
    // One read-modify-write of `keys` on the values stored now (Undefined:
    // absent), so that another window's change made since this one last read
    // is never undone: `change` edits them (Undefined removes) and returns
    // false to write nothing. Yields the values stored afterwards. This
    // default reads and writes key by key, putting back what it wrote when a
    // later key fails (stores of one process only).
    using Values = QHash<QString, QJsonValue>;
    virtual QCoro::Task<Values> modify(QStringList keys, std::function<bool(Values &)> change);
    // Calls `onChange` (while `context` lives) when the values changed
    // outside this process's writes: another window wrote the file.
    virtual void watch(QObject *context, std::function<void()> onChange)
    {
        Q_UNUSED(context);
        Q_UNUSED(onChange);
    }
};

// How the system prompt is shown.
struct LocalAuthPrompt {
    QString reason;
    bool biometricOnly = false;   // the device's own sign-in is accepted too
    bool stickyAuth = true;       // survives a trip to the background
    bool useErrorDialogs = false; // callers show their own texts
    bool sensitiveTransaction = false;
    QString title;
    QString hint;
    QString cancelButton;
};

// The system's local user authentication. Any call may throw; the lock turns
// every error into a false answer.
class LocalAuthenticator {
public:
    virtual ~LocalAuthenticator() = default;
    virtual QCoro::Task<bool> canCheckBiometrics() = 0;
    virtual QCoro::Task<bool> isDeviceSupported() = 0;
    virtual QCoro::Task<QStringList> availableBiometrics() = 0;
    virtual QCoro::Task<bool> authenticate(LocalAuthPrompt prompt) = 0;
};

// What a machine without a biometric prompt can honestly say.
class UnavailableLocalAuthenticator : public LocalAuthenticator {
public:
    QCoro::Task<bool> canCheckBiometrics() override;
    QCoro::Task<bool> isDeviceSupported() override;
    QCoro::Task<QStringList> availableBiometrics() override;
    QCoro::Task<bool> authenticate(LocalAuthPrompt prompt) override;
};

// The application's settings file, and the host's local-authentication
// plug-in (nothing is available while none is registered). The lists are
// the signed-in account's: reading them while nobody is signed in fails
// instead of finding none, as does every use of a settings file that could
// not be read.
std::shared_ptr<ChatLockSettings> chatLockSettingsFile();
// The same over a store of its own (another window's, in tests).
class SettingsStore;
std::shared_ptr<ChatLockSettings> chatLockSettingsFile(SettingsStore &store);
std::shared_ptr<LocalAuthenticator> hostLocalAuthenticator();

// Ids in the order they were first added; adding again keeps the place.
class OrderedIdSet {
public:
    OrderedIdSet() = default;
    explicit OrderedIdSet(const QStringList &ids);
    bool contains(const QString &id) const { return m_index.contains(id); }
    void insert(const QString &id);
    void remove(const QString &id);
    const QStringList &toList() const { return m_order; }
    qsizetype size() const { return m_order.size(); }

private:
    QStringList m_order;
    QSet<QString> m_index;
};

class ChatLockService : public QObject {
    Q_OBJECT
public:
    static constexpr int kDefaultPasscodeIterations = 600000;
    static constexpr const char *kLockedKey = "nolu_locked_conversations";
    static constexpr const char *kArchivedKey = "nolu_archived_conversations";
    static constexpr const char *kPasscodeKey = "nolu_chat_lock_passcode";
    static constexpr const char *kBiometricKey = "nolu_chat_lock_biometric";
    // Wrong PINs in a row, and when the next try is allowed (ms since the epoch).
    static constexpr const char *kFailedPinsKey = "nolu_chat_lock_failed_pins";
    static constexpr const char *kPinRetryAtKey = "nolu_chat_lock_pin_retry_at";
    static const QString kDefaultReason;
    // Every place that sets a passcode takes 4 to 8 characters.
    static constexpr int kPasscodeMinLength = 4;
    static constexpr int kPasscodeMaxLength = 8;
    static bool passcodeLengthAllowed(const QString &passcode)
    {
        return passcode.size() >= kPasscodeMinLength && passcode.size() <= kPasscodeMaxLength;
    }

    static ChatLockService &instance();

    ChatLockService(std::shared_ptr<ChatLockSettings> settings, std::shared_ptr<LocalAuthenticator> auth,
                    int passcodeIterations = kDefaultPasscodeIterations, QObject *parent = nullptr);

    QCoro::Task<> init();
    // Back to the construction values (signed out: nobody's lists are known).
    void reset();
    // False until an init read the store (at construction, after reset, and
    // after an init that could not read it): which chats are locked is then
    // unknown, and the gate shows and opens none.
    bool listsKnown() const { return m_listsKnown; }

    bool isLocked(const QString &conversationId) const { return m_locked.contains(conversationId); }
    bool isArchived(const QString &conversationId) const { return m_archived.contains(conversationId); }
    QStringList lockedConversationIds() const { return m_locked.toList(); }
    QStringList archivedConversationIds() const { return m_archived.toList(); }

    QCoro::Task<> lockChat(QString conversationId);
    QCoro::Task<> unlockChat(QString conversationId);
    QCoro::Task<> archiveChat(QString conversationId);
    QCoro::Task<> unarchiveChat(QString conversationId);

    bool hasPasscode() const { return m_passcodeRecord.has_value(); }
    QCoro::Task<> setPasscode(QString passcode);
    // Also turns the biometric switch off: the prompt is never the only lock.
    QCoro::Task<> clearPasscode();
    // Blocks for one key derivation (a fraction of a second) when a passcode
    // is set; false without one. Screens check PINs through ChatLockGate,
    // which counts the attempts and derives off the interface's thread.
    bool verifyPasscode(const QString &entered) const;
    std::optional<QString> passcodeRecord() const { return m_passcodeRecord; }
    // Safe on any thread: whether `entered` is the passcode of `record`.
    static bool recordMatches(const QString &record, const QString &entered);

    // Wrong PINs in a row and the earliest time of the next try, as stored.
    int failedPins() const { return m_failedPins; }
    qint64 pinRetryAtMs() const { return m_pinRetryAtMs; }
    // Stores them; memory follows even when the write fails, so the wait
    // holds for this run at least.
    QCoro::Task<> setPinFailures(int failed, qint64 retryAtMs);
    // One more wrong PIN, counted on the stored count (other windows count
    // too); `retryAtAfter` gives the earliest next try after that many. A
    // wait already stored is never shortened.
    QCoro::Task<> countWrongPin(std::function<qint64(int failed)> retryAtAfter);
    // Takes one PIN attempt before the PIN is derived, in one locked
    // read-modify-write of the stored count and next-try instant, so the
    // windows of a profile share one budget: refused (`refusedUntil`, the
    // stored instant, left as it is) while that instant is after `nowMs`.
    // Otherwise the attempt is counted now, with the wait it earns
    // (`retryAtAfter` of the count after it; `counted`), whatever the PIN
    // proves to be: a right PIN then clears both (setPinFailures(0, 0)).
    // When the file cannot be written, memory counts (or refuses) for this
    // run.
    struct PinReservation {
        std::optional<qint64> refusedUntil;
        bool counted = false;
    };
    QCoro::Task<PinReservation> reservePinAttempt(qint64 nowMs, std::function<qint64(int failed)> retryAtAfter);

    bool biometricEnabled() const { return m_biometricEnabled; }
    QCoro::Task<> setBiometricEnabled(bool enabled);
    QCoro::Task<bool> isBiometricAvailable();
    QCoro::Task<bool> authenticate(QString reason = kDefaultReason);

    // Record helpers: a record is versioned text that no typed passcode can be.
    static QString makePasscodeRecord(const QString &passcode, int iterations);
    static bool isPasscodeRecord(const QString &text);

Q_SIGNALS:
    // The lists, the passcode, the switch or whether the lists are known changed.
    void changed();

private:
    // Changes both lists as stored now, in one write; `change` returns false
    // to write nothing. Memory then holds the stored lists.
    QCoro::Task<> changeLists(std::function<bool(OrderedIdSet &locked, OrderedIdSet &archived)> change);

    std::shared_ptr<ChatLockSettings> m_settings;
    std::shared_ptr<LocalAuthenticator> m_auth;
    int m_iterations;

    OrderedIdSet m_locked;
    OrderedIdSet m_archived;
    std::optional<QString> m_passcodeRecord;
    bool m_biometricEnabled = false;
    bool m_listsKnown = false;
    // The last init could not read the store (not signed out).
    bool m_loadFailed = false;
    int m_failedPins = 0;
    qint64 m_pinRetryAtMs = 0;
};

} // namespace nolu
