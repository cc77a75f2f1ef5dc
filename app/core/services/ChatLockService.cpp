/*
 * Keeps the chat lock's state in memory and in step with a key-value store: the locked and
 * archived lists, the passcode record, the biometric switch and the wrong-PIN count. init loads it
 * all, and reset must run between two accounts, because a reload only ever raises the PIN count
 * and wait. List changes pass through changeLists into the store's modify, and memory then takes
 * what was stored and emits changed. PIN attempts take the same modify path but combine the stored
 * numbers with those in memory. The passcode is kept as a salted derived key, and the system
 * prompt is reached through a LocalAuthenticator.
 */
#include "core/services/ChatLockService.h"

#include "core/async/Async.h"
#include "core/storage/SettingsStore.h"
#include "engine/PluginRegistry.h"
#include "engine/plugins/LocalAuthPlugin.h"

#include <QByteArray>
#include <QJsonArray>
#include <QLoggingCategory>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <exception>
#include <stdexcept>

Q_LOGGING_CATEGORY(lcChatLock, "nolu.chatlock")

namespace nolu {

const QString ChatLockService::kDefaultReason = QStringLiteral("Unlock NOLU to access locked chats");

namespace {

// Layout: marker $ kdf $ iterations $ base64(salt) $ base64(key).
const QString kRecordMarker = QStringLiteral("nolu-pin-v1");
const QString kRecordKdf = QStringLiteral("pbkdf2-sha256");
constexpr int kSaltBytes = 16;
// This equals the SHA-256 output size, so PBKDF2 needs a single block for the whole key.
constexpr int kKeyBytes = 32;
// An edited file must not make verification hang.
constexpr int kMaxIterations = 10000000;

// The parsed form of a record. parseRecord only yields one with iterations from 1 to
// kMaxIterations, a salt of kSaltBytes and a key of kKeyBytes, and recordMatches relies on the key
// size when it compares.
struct PasscodeRecord {
    int iterations = 0;
    QByteArray salt;
    QByteArray key;
};

// Accepts only the one canonical encoding of exactly expectedBytes bytes: 24 characters for the
// 16-byte salt, 44 for the 32-byte key.
std::optional<QByteArray> strictBase64(const QString &text, int expectedBytes)
{
    const QByteArray encoded = text.toLatin1();
    auto decoded = QByteArray::fromBase64Encoding(encoded, QByteArray::AbortOnBase64DecodingErrors);
    // Encoding the result again and comparing catches text that decodes to the right bytes but is
    // written differently, such as with the padding left off.
    if (!decoded || decoded.decoded.size() != expectedBytes || decoded.decoded.toBase64() != encoded)
        return std::nullopt;
    return decoded.decoded;
}

std::optional<PasscodeRecord> parseRecord(const QString &text)
{
    // The base64 alphabet has no dollar sign, so a well-formed record splits into exactly five
    // parts.
    const QStringList parts = text.split(QLatin1Char('$'));
    if (parts.size() != 5 || parts[0] != kRecordMarker || parts[1] != kRecordKdf)
        return std::nullopt;
    bool ok = false;
    const int iterations = parts[2].toInt(&ok);
    // Comparing the number's text form with the input refuses other spellings of the same value:
    // "0600000" parses to 600000 but does not match it.
    if (!ok || iterations < 1 || iterations > kMaxIterations || QString::number(iterations) != parts[2])
        return std::nullopt;
    auto salt = strictBase64(parts[3], kSaltBytes);
    auto key = strictBase64(parts[4], kKeyBytes);
    if (!salt || !key)
        return std::nullopt;
    return PasscodeRecord{iterations, *salt, *key};
}

// Deterministic for the same passcode, salt and iterations, which is what lets recordMatches
// repeat it. It runs on the calling thread, and its time grows with the iterations.
QByteArray deriveKey(const QString &passcode, const QByteArray &salt, int iterations)
{
    QByteArray secret = passcode.toUtf8();
    QByteArray key(kKeyBytes, Qt::Uninitialized);
    const int ok = PKCS5_PBKDF2_HMAC(secret.constData(), int(secret.size()),
                                     reinterpret_cast<const unsigned char *>(salt.constData()), int(salt.size()),
                                     iterations, EVP_sha256(), kKeyBytes, reinterpret_cast<unsigned char *>(key.data()));
    // The UTF-8 copy is wiped before the result is checked, so the throwing path leaves no copy
    // behind either.
    OPENSSL_cleanse(secret.data(), size_t(secret.size()));
    if (ok != 1)
        throw std::runtime_error("passcode key derivation failed");
    return key;
}

// An absent value or one that is not an array gives an empty list, and items that are not strings
// are skipped. Duplicates stay in; OrderedIdSet drops them.
QStringList textList(const std::optional<QJsonValue> &value)
{
    QStringList ids;
    if (!value || !value->isArray())
        return ids;
    for (const QJsonValue &item : value->toArray()) {
        if (item.isString())
            ids.append(item.toString());
    }
    return ids;
}

QJsonArray toJson(const QStringList &ids)
{
    return QJsonArray::fromStringList(ids);
}

// The application's settings file. Its writes are synchronous; a failed
// write or a store that cannot be opened is a failed completion.
class SettingsFile : public ChatLockSettings {
public:
    // Null: the application's store.
    explicit SettingsFile(SettingsStore *own = nullptr) : m_own(own) {}

    QCoro::Task<std::optional<QJsonValue>> value(QString key) override
    {
        // Nobody's lists are known while nobody is signed in.
        if (SettingsStore::isAccountKey(key) && SettingsStore::account().isEmpty())
            throw std::runtime_error("no account is signed in");
        SettingsStore *store = open();
        // Absence is reported as nullopt, apart from a stored value, so that modify and init can
        // tell a missing key from an empty one.
        if (!store->contains(key))
            co_return std::nullopt;
        co_return store->value(key);
    }
    QCoro::Task<> setValue(QString key, QJsonValue value) override
    {
        SettingsStore *store = open();
        bool written = false;
        // The JSON type picks the typed setter. Null, undefined and objects reach the last branch
        // and throw before anything is written, so removing a key has to go through remove.
        if (value.isBool()) {
            written = store->setBool(key, value.toBool());
        } else if (value.isString()) {
            written = store->setString(key, value.toString());
        } else if (value.isDouble()) {
            written = store->setNumber(key, value.toDouble());
        } else if (value.isArray()) {
            QStringList items;
            for (const QJsonValue &item : value.toArray())
                items.append(item.toString());
            written = store->setStringList(key, items);
        } else {
            throw std::invalid_argument("unsupported settings value");
        }
        if (!written)
            throw std::runtime_error("settings file not written");
        co_return;
    }
    QCoro::Task<> remove(QString key) override
    {
        if (!open()->remove(key))
            throw std::runtime_error("settings file not written");
        co_return;
    }
    QCoro::Task<Values> modify(QStringList keys, std::function<bool(Values &)> change) override
    {
        if (SettingsStore::account().isEmpty())
            throw std::runtime_error("no account is signed in");
        Values values;
        if (!open()->updateValues(keys, change, values))
            throw std::runtime_error("settings file not written");
        co_return values;
    }
    QCoro::Task<> replaceShared(QString key, QJsonValue from, QJsonValue to) override
    {
        if (!open()->replaceSharedValue(key, from, to))
            throw std::runtime_error("settings file not written");
        co_return;
    }

    void watch(QObject *context, std::function<void()> onChange) override
    {
        // With context as the receiver, Qt drops the connection when that object is destroyed, so
        // a callback that captures it is not run afterwards.
        QObject::connect(m_own ? &m_own->watcher() : &SettingsStore::openedWatcher(), &SettingsWatcher::changedOnDisk,
                         context, std::move(onChange));
    }

private:
    // Every access goes through here, so the store's state is checked anew each time and a file
    // that becomes readable later works without building this object again.
    SettingsStore *open() const
    {
        SettingsStore *store = m_own ? m_own : SettingsStore::obtain();
        if (!store)
            throw std::runtime_error("settings store cannot be opened");
        // What the file held is unknown: no list read from it, none written over it.
        if (store->unreadable() || store->readFailed())
            throw std::runtime_error("settings file could not be read");
        return store;
    }

    // Not owned and not deleted here. When null, open asks SettingsStore::obtain at each access.
    SettingsStore *m_own;
};

// The host's local-authentication plug-in; without one, nothing is available.
class PluginAuthenticator : public LocalAuthenticator {
public:
    QCoro::Task<bool> canCheckBiometrics() override
    {
        auto *plugin = find();
        if (!plugin)
            co_return false;
        const bool can = co_await plugin->canCheckBiometrics();
        co_return can;
    }
    QCoro::Task<bool> isDeviceSupported() override
    {
        auto *plugin = find();
        if (!plugin)
            co_return false;
        const bool supported = co_await plugin->isDeviceSupported();
        co_return supported;
    }
    // The plug-in does not list enrolled kinds; availability then rests on
    // whether the device is supported.
    QCoro::Task<QStringList> availableBiometrics() override { co_return QStringList(); }
    QCoro::Task<bool> authenticate(LocalAuthPrompt prompt) override
    {
        auto *plugin = find();
        if (!plugin)
            co_return false;
        // Only the reason and biometricOnly are handed to the plug-in; the title, hint and other
        // prompt fields stop here.
        const bool confirmed = co_await plugin->authenticate(prompt.reason, prompt.biometricOnly);
        co_return confirmed;
    }

private:
    // Looked up on each call and not cached, so a plug-in registered after this object was made is
    // still found.
    static engine::LocalAuthPlugin *find()
    {
        return engine::PluginRegistry::instance().get<engine::LocalAuthPlugin>(
            QString::fromLatin1(engine::LocalAuthPlugin::kRegistrationName));
    }
};

} // namespace

std::shared_ptr<ChatLockSettings> chatLockSettingsFile()
{
    return std::make_shared<SettingsFile>();
}

// Keeps a pointer to the given store, which must therefore outlive the returned settings.
std::shared_ptr<ChatLockSettings> chatLockSettingsFile(SettingsStore &store)
{
    return std::make_shared<SettingsFile>(&store);
}

// Works on two copies: values stays as read, for putting back, while change edits the other. If
// change returns false, the untouched values are returned and no key is written.
QCoro::Task<ChatLockSettings::Values> ChatLockSettings::modify(QStringList keys, std::function<bool(Values &)> change)
{
    Values values;
    for (const QString &key : keys) {
        const auto stored = co_await value(key);
        values.insert(key, stored ? *stored : QJsonValue(QJsonValue::Undefined));
    }
    Values changed = values;
    if (!change(changed))
        co_return values;
    // Undefined stands for an absent key, so storing it means removing the key. The same helper
    // serves writing and restoring: a key that did not exist before is removed again.
    const auto store = [this](QString key, QJsonValue v) -> QCoro::Task<> {
        if (v.isUndefined())
            co_await remove(key);
        else
            co_await setValue(key, v);
    };
    QStringList written;
    // The exception is carried out of the handler because co_await is not allowed inside a catch
    // block, and restoring the keys has to await.
    std::exception_ptr failure;
    try {
        for (const QString &key : keys) {
            // Every key is written, changed or not, and one that change dropped from the hash
            // counts as Undefined and is removed. With two keys, if the second write throws, only
            // the first is in written and goes back.
            co_await store(key, changed.value(key, QJsonValue(QJsonValue::Undefined)));
            written << key;
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // The keys written so far go back, so the store keeps what memory shows.
        for (const QString &key : written) {
            // Each key is restored on its own, so one failed restore is logged and the rest are
            // still tried. The caller gets the first failure, not this one.
            try {
                co_await store(key, values.value(key));
            } catch (const std::exception &e) {
                qCWarning(lcChatLock) << "setting not restored after a failed write:" << key << e.what();
            }
        }
        std::rethrow_exception(failure);
    }
    co_return changed;
}

std::shared_ptr<LocalAuthenticator> hostLocalAuthenticator()
{
    return std::make_shared<PluginAuthenticator>();
}

// With these answers isBiometricAvailable is false, so the service's authenticate returns before
// it asks for a prompt.
QCoro::Task<bool> UnavailableLocalAuthenticator::canCheckBiometrics() { co_return false; }
QCoro::Task<bool> UnavailableLocalAuthenticator::isDeviceSupported() { co_return false; }
QCoro::Task<QStringList> UnavailableLocalAuthenticator::availableBiometrics() { co_return QStringList(); }
QCoro::Task<bool> UnavailableLocalAuthenticator::authenticate(LocalAuthPrompt) { co_return false; }

// Goes through insert, so a stored list with repeats is cleaned on loading: a, b, a becomes a, b.
OrderedIdSet::OrderedIdSet(const QStringList &ids)
{
    for (const QString &id : ids)
        insert(id);
}

// m_index answers contains quickly and m_order keeps the sequence. Both must hold the same ids, so
// each change touches both.
void OrderedIdSet::insert(const QString &id)
{
    if (m_index.contains(id))
        return;
    m_index.insert(id);
    m_order.append(id);
}

// The index is asked first, so an unknown id costs no list search. An id removed and inserted
// again goes to the end: a, b becomes b, a.
void OrderedIdSet::remove(const QString &id)
{
    if (m_index.remove(id))
        m_order.removeOne(id);
}

ChatLockService &ChatLockService::instance()
{
    // Allocated once and never deleted, so its destructor does not run during program exit, when
    // other static objects may already be gone.
    static ChatLockService *service =
        new ChatLockService(chatLockSettingsFile(), hostLocalAuthenticator());
    return *service;
}

ChatLockService::ChatLockService(std::shared_ptr<ChatLockSettings> settings, std::shared_ptr<LocalAuthenticator> auth,
                                 int passcodeIterations, QObject *parent)
    : QObject(parent), m_settings(std::move(settings)), m_auth(std::move(auth)), m_iterations(passcodeIterations)
{
    // Another window locked, unlocked or archived: follow the file.
    if (m_settings) {
        // Reloads only after an init has succeeded or failed. After construction or reset both
        // flags are false, so a change on disk does not load lists before someone calls init.
        m_settings->watch(this, [this] {
            if (m_listsKnown || m_loadFailed)
                async::spawn(init(), "ChatLock.reload");
        });
    }
}

namespace {
using Values = ChatLockSettings::Values;

// A missing value or one of another type gives nullopt, which the callers turn into 0.
std::optional<double> numberOf(const std::optional<QJsonValue> &value)
{
    return value && value->isDouble() ? std::optional<double>(value->toDouble()) : std::nullopt;
}
} // namespace

QCoro::Task<> ChatLockService::init()
{
    std::optional<QJsonValue> lockedValue;
    std::optional<QJsonValue> archivedValue;
    std::optional<QJsonValue> stored;
    std::optional<QJsonValue> biometric;
    std::optional<QJsonValue> failed;
    std::optional<QJsonValue> retryAt;
    // All six values are read before any loaded value is put into memory, so a read that fails
    // halfway cannot leave a mix of old and new ones.
    try {
        lockedValue = co_await m_settings->value(QString::fromLatin1(kLockedKey));
        archivedValue = co_await m_settings->value(QString::fromLatin1(kArchivedKey));
        stored = co_await m_settings->value(QString::fromLatin1(kPasscodeKey));
        biometric = co_await m_settings->value(QString::fromLatin1(kBiometricKey));
        failed = co_await m_settings->value(QString::fromLatin1(kFailedPinsKey));
        retryAt = co_await m_settings->value(QString::fromLatin1(kPinRetryAtKey));
    } catch (...) {
        // The signal is sent only when the lists go from known to unknown; further failed reloads
        // do not announce again.
        const bool wasKnown = m_listsKnown;
        m_listsKnown = false;
        // The file may become readable: the next change on disk loads again.
        m_loadFailed = true;
        if (wasKnown)
            Q_EMIT changed();
        throw;
    }
    const OrderedIdSet locked(textList(lockedValue));
    const OrderedIdSet archived(textList(archivedValue));
    m_locked = locked;
    m_archived = archived;
    // Anything but a stored boolean true leaves the switch off, including a missing key or a value
    // of another type.
    m_biometricEnabled = biometric && biometric->isBool() && biometric->toBool();
    // A count this run holds (its write may have failed) is never lowered by
    // a reload; an account change resets it first.
    m_failedPins = qMax(m_failedPins, int(qBound(0.0, numberOf(failed).value_or(0), 1000.0)));
    // The later instant wins, as the higher count does above: with 5 wrong PINs in memory and 3 in
    // the store, 5 stays. Negative stored values count as 0.
    m_pinRetryAtMs = qMax(m_pinRetryAtMs, qint64(qMax(0.0, numberOf(retryAt).value_or(0))));

    // A missing or non-string value is treated like empty text, which means that no passcode is
    // set.
    const QString text = stored && stored->isString() ? stored->toString() : QString();
    bool migrate = false;
    if (text.isEmpty()) {
        m_passcodeRecord.reset();
    } else if (isPasscodeRecord(text)) {
        m_passcodeRecord = text;
    } else {
        // An earlier version kept the passcode in plain: replace it at once.
        // Should the write fail, the record still guards this run.
        m_passcodeRecord = makePasscodeRecord(text, m_iterations);
        migrate = true;
    }
    // Set only after the lists, switch, counters and record are in place, so listeners to changed
    // read a complete state.
    m_listsKnown = true;
    m_loadFailed = false;
    Q_EMIT changed();
    if (migrate) {
        qCInfo(lcChatLock) << "replacing a plain stored passcode by a record";
        // Copied before the awaits, because m_passcodeRecord may be replaced or reset while the
        // writes are pending. Memory was set and announced earlier, so a failed write here throws
        // but leaves the loaded state in use.
        const QString record = *m_passcodeRecord;
        co_await m_settings->setValue(QString::fromLatin1(kPasscodeKey), record);
        // The copy other accounts still take must not hold it in plain either.
        co_await m_settings->replaceShared(QString::fromLatin1(kPasscodeKey), text, record);
    }
}

// Changes memory only; the store is left alone. Clearing the PIN count and wait matters here,
// because init takes the larger of memory and store and would carry one account's wait into the
// next.
void ChatLockService::reset()
{
    m_locked = OrderedIdSet();
    m_archived = OrderedIdSet();
    m_passcodeRecord.reset();
    m_biometricEnabled = false;
    m_listsKnown = false;
    m_loadFailed = false;
    m_failedPins = 0;
    m_pinRetryAtMs = 0;
    Q_EMIT changed();
}

QCoro::Task<> ChatLockService::setPinFailures(int failed, qint64 retryAtMs)
{
    m_failedPins = failed;
    m_pinRetryAtMs = retryAtMs;
    const QString failedKey = QString::fromLatin1(kFailedPinsKey);
    const QString retryKey = QString::fromLatin1(kPinRetryAtKey);
    const QStringList keys{failedKey, retryKey};
    co_await m_settings->modify(keys, [&](Values &v) {
        // A count of 0 removes both keys whatever retryAtMs says, and a missing key reads back as
        // 0. Other values are stored as doubles, which hold millisecond instants exactly.
        const bool clear = failed == 0;
        v.insert(failedKey, clear ? QJsonValue(QJsonValue::Undefined) : QJsonValue(double(failed)));
        v.insert(retryKey, clear ? QJsonValue(QJsonValue::Undefined) : QJsonValue(double(retryAtMs)));
        return true;
    });
}

QCoro::Task<> ChatLockService::countWrongPin(std::function<qint64(int failed)> retryAtAfter)
{
    const QString failedKey = QString::fromLatin1(kFailedPinsKey);
    const QString retryKey = QString::fromLatin1(kPinRetryAtKey);
    // Kept from before the increment, since the callback adds its own 1. With 2 in memory and 2
    // stored the result is 3; using the raised m_failedPins there would count this PIN twice.
    const int before = m_failedPins;
    const qint64 retryBefore = m_pinRetryAtMs;
    // Memory first: the wait holds for this run even when the write fails.
    m_failedPins = before + 1;
    m_pinRetryAtMs = qMax(retryBefore, retryAtAfter(m_failedPins));
    int failed = m_failedPins;
    qint64 retryAt = m_pinRetryAtMs;
    const QStringList keys{failedKey, retryKey};
    co_await m_settings->modify(keys, [&](Values &v) {
        // The clamp comes before the cast, so a huge or negative stored number cannot overflow the
        // int.
        const int stored = int(qBound(0.0, numberOf(v.value(failedKey)).value_or(0), 1000.0));
        const qint64 storedRetry = qint64(qMax(0.0, numberOf(v.value(retryKey)).value_or(0)));
        // Takes the higher count and adds this attempt: 4 stored by another window and 2 in memory
        // give 5. The wait is then worked out from 5, not from 3.
        failed = qMax(stored, before) + 1;
        retryAt = qMax(qMax(storedRetry, retryBefore), retryAtAfter(failed));
        v.insert(failedKey, double(failed));
        v.insert(retryKey, double(retryAt));
        return true;
    });
    // Reached only if the write succeeded; otherwise the count raised above stands. qMax is used
    // because a reload during the await may already have raised these members.
    m_failedPins = qMax(m_failedPins, failed);
    m_pinRetryAtMs = qMax(m_pinRetryAtMs, retryAt);
}

QCoro::Task<ChatLockService::PinReservation>
ChatLockService::reservePinAttempt(qint64 nowMs, std::function<qint64(int failed)> retryAtAfter)
{
    const QString failedKey = QString::fromLatin1(kFailedPinsKey);
    const QString retryKey = QString::fromLatin1(kPinRetryAtKey);
    const int before = m_failedPins;
    const qint64 retryBefore = m_pinRetryAtMs;
    PinReservation answer;
    // The callback overwrites these two with the merged values, and they go into memory once
    // modify returns.
    int failed = before;
    qint64 retryAt = retryBefore;
    const QStringList keys{failedKey, retryKey};
    try {
        co_await m_settings->modify(keys, [&](Values &v) {
            const int stored = int(qBound(0.0, numberOf(v.value(failedKey)).value_or(0), 1000.0));
            const qint64 storedRetry = qint64(qMax(0.0, numberOf(v.value(retryKey)).value_or(0)));
            failed = qMax(stored, before);
            retryAt = qMax(storedRetry, retryBefore);
            // A try at exactly the stored instant is allowed. A refusal writes nothing and does
            // not raise the count.
            if (retryAt > nowMs) {
                answer.refusedUntil = retryAt;
                return false;
            }
            // Every attempt is counted before its PIN is checked (a right one
            // clears it): windows that check at once each take one of the
            // attempts left, never the same one.
            failed += 1;
            // Example: 4 stored, 2 in memory and no wait running gives a count of 5, and the next
            // try moves to retryAtAfter(5) unless a later instant is already held.
            retryAt = qMax(retryAt, retryAtAfter(failed));
            v.insert(failedKey, double(failed));
            v.insert(retryKey, double(retryAt));
            answer.counted = true;
            return true;
        });
    } catch (const std::exception &e) {
        // Not stored: this run still counts and waits by its memory.
        qCWarning(lcChatLock) << "PIN attempt not stored:" << e.what();
        // Decided from the values held before the call, not from what the callback computed, since
        // none of that was stored.
        if (retryBefore > nowMs) {
            answer.refusedUntil = retryBefore;
            co_return answer;
        }
        m_failedPins = before + 1;
        m_pinRetryAtMs = qMax(retryBefore, retryAtAfter(m_failedPins));
        answer.counted = true;
        co_return answer;
    }
    // This runs after a refusal too, so the window takes over the higher count and later instant
    // that another window stored.
    m_failedPins = qMax(m_failedPins, failed);
    m_pinRetryAtMs = qMax(m_pinRetryAtMs, retryAt);
    co_return answer;
}

QCoro::Task<> ChatLockService::lockChat(QString conversationId)
{
    if (!m_passcodeRecord)
        throw std::runtime_error("set a passcode before locking a chat");
    // One change moves the chat between both lists, so no write leaves it locked and archived at
    // once. archiveChat does the reverse.
    co_await changeLists([&](OrderedIdSet &locked, OrderedIdSet &archived) {
        locked.insert(conversationId);
        archived.remove(conversationId);
        return true;
    });
}

// Needs no passcode and leaves the archive list alone. An id that is not locked leaves both lists
// as they were.
QCoro::Task<> ChatLockService::unlockChat(QString conversationId)
{
    co_await changeLists([&](OrderedIdSet &locked, OrderedIdSet &) {
        locked.remove(conversationId);
        return true;
    });
}

QCoro::Task<> ChatLockService::archiveChat(QString conversationId)
{
    // Set inside the callback and read after the await, so the refusal can be thrown once
    // changeLists has finished.
    bool lockedElsewhere = false;
    co_await changeLists([&](OrderedIdSet &locked, OrderedIdSet &archived) {
        // Archiving drops a lock: never one this window has not seen.
        if (locked.contains(conversationId) && !m_locked.contains(conversationId)) {
            lockedElsewhere = true;
            return false;
        }
        archived.insert(conversationId);
        locked.remove(conversationId);
        return true;
    });
    // By now changeLists has taken the stored lists into memory and announced them, so this window
    // knows the lock. Calling again for the same chat then passes the check and archives it.
    if (lockedElsewhere)
        throw std::runtime_error("the chat was locked in another window");
}

QCoro::Task<> ChatLockService::unarchiveChat(QString conversationId)
{
    co_await changeLists([&](OrderedIdSet &, OrderedIdSet &archived) {
        archived.remove(conversationId);
        return true;
    });
}

// The callback works on sets built from the stored values, not on m_locked and m_archived, so
// changes from other windows are kept. A missing list starts empty.
QCoro::Task<> ChatLockService::changeLists(std::function<bool(OrderedIdSet &locked, OrderedIdSet &archived)> change)
{
    const QString lockedKey = QString::fromLatin1(kLockedKey);
    const QString archivedKey = QString::fromLatin1(kArchivedKey);
    const QStringList keys{lockedKey, archivedKey};
    const Values stored = co_await m_settings->modify(keys, [&](Values &v) {
        OrderedIdSet locked(textList(v.value(lockedKey)));
        OrderedIdSet archived(textList(v.value(archivedKey)));
        if (!change(locked, archived))
            return false;
        v.insert(lockedKey, toJson(locked.toList()));
        v.insert(archivedKey, toJson(archived.toList()));
        return true;
    });
    const OrderedIdSet locked(textList(stored.value(lockedKey)));
    const OrderedIdSet archived(textList(stored.value(archivedKey)));
    // Order counts in this comparison. An operation that changes nothing, or is refused with
    // memory already current, sends no signal.
    if (locked.toList() == m_locked.toList() && archived.toList() == m_archived.toList())
        co_return;
    m_locked = locked;
    m_archived = archived;
    Q_EMIT changed();
}

QCoro::Task<> ChatLockService::setPasscode(QString passcode)
{
    if (passcode.isEmpty())
        throw std::invalid_argument("an empty passcode guards nothing");
    // Blocks for one key derivation. Each call draws a new salt, so setting the same passcode
    // twice gives two different records.
    const QString record = makePasscodeRecord(passcode, m_iterations);
    co_await m_settings->setValue(QString::fromLatin1(kPasscodeKey), record);
    m_passcodeRecord = record;
    Q_EMIT changed();
}

QCoro::Task<> ChatLockService::clearPasscode()
{
    const QString biometricKey = QString::fromLatin1(kBiometricKey);
    // The switch first: a prompt left as the only lock would turn into "set a
    // PIN first" wherever the prompt is missing.
    const bool switchWasOn = m_biometricEnabled;
    if (switchWasOn)
        co_await m_settings->setValue(biometricKey, false);
    // Holds the failure outside the handler, because turning the switch back on has to be awaited.
    std::exception_ptr failure;
    try {
        co_await m_settings->remove(QString::fromLatin1(kPasscodeKey));
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        if (switchWasOn) {
            try {
                co_await m_settings->setValue(biometricKey, true);
            } catch (const std::exception &e) {
                qCWarning(lcChatLock) << "biometric switch not restored after a failed write:" << e.what();
                // The store now holds the switch as off, so memory follows it. The passcode record
                // stays in memory, as its removal failed.
                m_biometricEnabled = false;
                Q_EMIT changed();
            }
        }
        std::rethrow_exception(failure);
    }
    m_passcodeRecord.reset();
    m_biometricEnabled = false;
    Q_EMIT changed();
}

// Uses nothing but its arguments. The iterations come from the record, so records made with
// another count still verify. Malformed text and a failed derivation both give false.
bool ChatLockService::recordMatches(const QString &recordText, const QString &entered)
{
    const auto record = parseRecord(recordText);
    if (!record)
        return false;
    try {
        const QByteArray key = deriveKey(entered, record->salt, record->iterations);
        // The comparison takes the same time wherever the first difference lies. Both buffers hold
        // kKeyBytes: deriveKey allocates that size and parseRecord insists on it.
        return CRYPTO_memcmp(key.constData(), record->key.constData(), size_t(kKeyBytes)) == 0;
    } catch (const std::exception &) {
        return false;
    }
}

bool ChatLockService::verifyPasscode(const QString &entered) const
{
    return m_passcodeRecord && recordMatches(*m_passcodeRecord, entered);
}

// Only turning on requires a passcode; turning off is allowed at any time.
QCoro::Task<> ChatLockService::setBiometricEnabled(bool enabled)
{
    if (enabled && !m_passcodeRecord)
        throw std::runtime_error("set a PIN before turning on biometric unlock");
    co_await m_settings->setValue(QString::fromLatin1(kBiometricKey), enabled);
    m_biometricEnabled = enabled;
    Q_EMIT changed();
}

QCoro::Task<bool> ChatLockService::isBiometricAvailable()
{
    if (!m_auth)
        co_return false;
    try {
        const bool canCheck = co_await m_auth->canCheckBiometrics();
        const bool supported = co_await m_auth->isDeviceSupported();
        if (!canCheck && !supported)
            co_return false;
        const QStringList enrolled = co_await m_auth->availableBiometrics();
        // A device that can check biometrics but is not supported needs at least one enrolled
        // kind; a supported one passes without any. As PluginAuthenticator lists none, its answer
        // is simply whether the device is supported.
        co_return !enrolled.isEmpty() || supported;
    } catch (...) {
        co_return false;
    }
}

QCoro::Task<bool> ChatLockService::authenticate(QString reason)
{
    // Also covers a null m_auth, for which the answer is false, so the call below always has an
    // authenticator.
    const bool available = co_await isBiometricAvailable();
    if (!available)
        co_return false;
    LocalAuthPrompt prompt;
    prompt.reason = reason;
    prompt.title = QStringLiteral("Locked Chats");
    prompt.hint = QStringLiteral("Touch fingerprint sensor or verify identity");
    prompt.cancelButton = QStringLiteral("Cancel");
    bool confirmed = false;
    // A prompt that throws counts as not confirmed. A confirmation changes no state here; the
    // caller acts on the result.
    try {
        confirmed = co_await m_auth->authenticate(prompt);
    } catch (...) {
        confirmed = false;
    }
    co_return confirmed;
}

// With 600000 iterations the text is nolu-pin-v1$pbkdf2-sha256$600000$ followed by 24 salt
// characters, a dollar sign and 44 key characters. Iterations must lie between 1 and
// kMaxIterations, or parseRecord will refuse the result.
QString ChatLockService::makePasscodeRecord(const QString &passcode, int iterations)
{
    QByteArray salt(kSaltBytes, Qt::Uninitialized);
    if (RAND_bytes(reinterpret_cast<unsigned char *>(salt.data()), kSaltBytes) != 1)
        throw std::runtime_error("no secure random source");
    const QByteArray key = deriveKey(passcode, salt, iterations);
    return QStringList{kRecordMarker, kRecordKdf, QString::number(iterations), QString::fromLatin1(salt.toBase64()),
                       QString::fromLatin1(key.toBase64())}
        .join(QLatin1Char('$'));
}

// init uses this to tell a record from a passcode stored as plain text. The marker alone has 11
// characters, more than the 8 a passcode may have.
bool ChatLockService::isPasscodeRecord(const QString &text)
{
    return parseRecord(text).has_value();
}

} // namespace nolu
