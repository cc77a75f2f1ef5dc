/*
 * Keeps settings as one JSON object in a file, with a copy in memory that the getters read. A key
 * is first turned into a member name, which for account keys holds the signed-in user's id; with
 * nobody signed in, value() finds nothing for them and setValue() refuses them. Changes go through
 * updateIf(), which locks, reads the file again, applies the change to what it found and replaces
 * the file, so windows don't undo each other's writes. A folder watcher reloads the copy when the
 * file changes. Unreadable content blocks writes until startFresh() sets it aside.
 */
#include "core/storage/SettingsStore.h"

#include "core/storage/StorageFiles.h"
#include "core/storage/StorageProblems.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLockFile>
#include <QLoggingCategory>
#include <QSaveFile>

#include <algorithm>
#include <memory>

Q_LOGGING_CATEGORY(lcSettings, "nolu.storage.settings")

namespace nolu {

namespace {
std::unique_ptr<SettingsStore> &opened()
{
    static std::unique_ptr<SettingsStore> store;
    return store;
}

QString prefixed(const QString &key)
{
    return QLatin1String(storage::kSettingsPrefix) + key;
}

// Shared by every store in the process. Empty means nobody is signed in.
QString &currentAccount()
{
    static QString account;
    return account;
}

// "<prefix>account:<user id>:<key>": a user id never holds the separator
// before the key, and the key follows the last one.
QString accountMember(const QString &userId, const QString &key)
{
    return QLatin1String(storage::kSettingsPrefix) + QStringLiteral("account:") + userId + QLatin1Char(':') + key;
}
} // namespace

// Takes the key without its prefix. A key added to this list moves to a per-account member name,
// so value() no longer looks at the plain name.
bool SettingsStore::isAccountKey(const QString &key)
{
    static const QStringList kExact = {
        QStringLiteral("nolu_locked_conversations"),
        QStringLiteral("nolu_archived_conversations"),
        QStringLiteral("nolu_chat_lock_passcode"),
        QStringLiteral("nolu_chat_lock_biometric"),
        QStringLiteral("nolu_chat_lock_failed_pins"),
        QStringLiteral("nolu_chat_lock_pin_retry_at"),
        QStringLiteral("nolu_quick_reactions"),
        QStringLiteral("nolu_emoji_recents"),
        QStringLiteral("pending_notification_reply"),
    };
    if (kExact.contains(key))
        return true;
    // Wallpapers, the per-chat ones and the global one ("custom:" names a
    // picture the user chose).
    return key.startsWith(QLatin1String("wallpaper_"));
}

// With user u1 signed in, "wallpaper_x" becomes the prefix plus "account:u1:wallpaper_x", while a
// key that isn't an account key, say "theme", becomes the prefix plus "theme". An empty result
// means an account key with nobody signed in; callers must test for it before they touch the
// members.
QString SettingsStore::memberName(const QString &key)
{
    if (!isAccountKey(key))
        return prefixed(key);
    const QString &account = currentAccount();
    if (account.isEmpty())
        return {};
    return accountMember(account, key);
}

QString SettingsStore::account()
{
    return currentAccount();
}

bool SettingsStore::setAccount(const QString &userId)
{
    // Set before the copy, which reads it. The switch stands even when false is returned; false
    // means that the earlier values could not be moved to the account.
    currentAccount() = userId;
    if (userId.isEmpty())
        return true;
    SettingsStore *store = obtain();
    return store && store->copySharedAccountValues();
}

namespace {
const QString kPendingReply = QStringLiteral("pending_notification_reply");

// Set in an account once it took its copy: a value it removed later never
// comes back from the shared one.
QString copiedMarker(const QString &userId)
{
    return accountMember(userId, QStringLiteral("nolu_shared_values_copied"));
}

bool isSharedAccountMember(const QString &name)
{
    const QString prefix = QLatin1String(storage::kSettingsPrefix);
    return name.startsWith(prefix) && SettingsStore::isAccountKey(name.mid(prefix.size()));
}
} // namespace

namespace {
QString &earlierOwnerHint()
{
    static QString owner;
    return owner;
}

// The account the earlier version's shared values were tied to, once known:
// later entries (the stored session gone, the shared cache moved) still know it.
QString earlierOwnerMember()
{
    return prefixed(QStringLiteral("nolu_earlier_values_owner"));
}

// What an upgrade never removes: the lock list and the passcode record with
// its switch and counters. Dropped, the chats they guard would open.
bool keptThroughUpgrade(const QString &key)
{
    return key == QLatin1String("nolu_locked_conversations") || key.startsWith(QLatin1String("nolu_chat_lock_"));
}
} // namespace

void SettingsStore::setEarlierValuesOwner(const QString &userId)
{
    // Held in memory until copySharedAccountValues() records it in the file, so it must be set
    // before setAccount() starts that copy.
    earlierOwnerHint() = userId;
}

QJsonValue SettingsStore::sharedValue(const QString &key) const
{
    if (!isAccountKey(key))
        return QJsonValue(QJsonValue::Undefined);
    return m_members.value(prefixed(key));
}

// Moves values stored without an account to the account they belong to, in one rewrite. The checks
// on m_members just save the lock and a read; the same questions are asked again inside updateIf()
// on the file's current content, and that answer counts. True also covers having nothing to do.
bool SettingsStore::copySharedAccountValues()
{
    const auto hasShared = [](const QJsonObject &members) {
        const QStringList names = members.keys();
        return std::any_of(names.cbegin(), names.cend(), isSharedAccountMember);
    };
    if (!hasShared(m_members))
        return true;
    const QString account = currentAccount();
    const QString hint = earlierOwnerHint();
    const QString recorded = m_members.value(earlierOwnerMember()).toString();
    // Nothing to record and nothing for this account: no rewrite.
    if ((recorded.isEmpty() && hint.isEmpty()) || (!recorded.isEmpty() && recorded != account))
        return true;
    const QString prefix = QLatin1String(storage::kSettingsPrefix);
    const auto onlyKept = [&](const QJsonObject &members) {
        const QStringList names = members.keys();
        return std::none_of(names.cbegin(), names.cend(), [&](const QString &name) {
            return isSharedAccountMember(name) && !keptThroughUpgrade(name.mid(prefix.size()));
        });
    };
    // The kept members stay shared for good, so hasShared() alone would send each sign-in of the
    // owner through the lock again. The marker and onlyKept() tell that the move is done.
    if (!recorded.isEmpty() && m_members.contains(copiedMarker(account)) && onlyKept(m_members))
        return true;
    bool copied = false;
    const bool written = updateIf([&](QJsonObject &members) {
        copied = false;
        if (!hasShared(members))
            return false;
        bool changed = false;
        QString owner = members.value(earlierOwnerMember()).toString();
        // A recorded owner wins over the hint, so a later, different hint can't hand the values to
        // someone else.
        if (owner.isEmpty() && !hint.isEmpty()) {
            owner = hint;
            members.insert(earlierOwnerMember(), owner);
            changed = true;
        }
        // Served to nobody until the account they belong to enters; an
        // account nothing ties to them never gets them.
        if (owner.isEmpty() || owner != account)
            return changed;
        // The loops walk this snapshot because they insert into and remove from members, which
        // would upset its iterators.
        const QJsonObject before = members;
        if (!members.contains(copiedMarker(account))) {
            for (auto it = before.constBegin(); it != before.constEnd(); ++it) {
                const QString &name = it.key();
                if (!isSharedAccountMember(name) || name.mid(prefix.size()) == kPendingReply)
                    continue;
                const QString target = accountMember(account, name.mid(prefix.size()));
                // A value the account already has wins over the shared one.
                if (!members.contains(target))
                    members.insert(target, it.value());
            }
            // Goes out in the same rewrite as the copies, so the file can't hold one without the
            // other.
            members.insert(copiedMarker(account), true);
            copied = true;
            changed = true;
        }
        // Taken: the rest leaves the shared keys (a reply typed under that
        // version names no account, and would go out as whoever signs in).
        for (auto it = before.constBegin(); it != before.constEnd(); ++it) {
            // After the move "nolu_quick_reactions" exists under the account alone,
            // "nolu_locked_conversations" under both names, and a pending reply is gone without
            // having been copied.
            if (isSharedAccountMember(it.key()) && !keptThroughUpgrade(it.key().mid(prefix.size()))) {
                members.remove(it.key());
                changed = true;
            }
        }
        return changed;
    });
    if (written && copied)
        qCInfo(lcSettings) << "account values of an earlier version copied to the account they belong to";
    return written;
}

bool SettingsStore::replaceSharedValue(const QString &key, const QJsonValue &from, const QJsonValue &to)
{
    if (!isAccountKey(key) || m_members.value(prefixed(key)) != from)
        return true;
    return update([&](QJsonObject &members) {
        // Compared again under the lock, since another window may have changed the value after
        // m_members was filled.
        if (members.value(prefixed(key)) == from)
            members.insert(prefixed(key), to);
    });
}

namespace {
enum class FileShape {
    Missing, // absent or empty: an empty store
    Object,
    Unreadable, // not JSON, or JSON that is not an object
    Failed,     // the file system refused the read
};

SettingsStore::FileReader &fileReader()
{
    static SettingsStore::FileReader reader;
    return reader;
}

std::optional<QByteArray> readBytes(const QString &path)
{
    // A reader set for tests replaces the file access for each store. Nullopt means the read
    // failed; an empty array is a successful read, which readFile() takes as a missing file.
    if (fileReader())
        return fileReader()(path);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    return bytes;
}

FileShape readFile(const QString &path, QJsonObject &members)
{
    members = {};
    if (path.isEmpty() || !QFileInfo::exists(path))
        return FileShape::Missing;
    const std::optional<QByteArray> read = readBytes(path);
    if (!read) {
        qCDebug(lcSettings).noquote() << "settings file could not be read:" << path;
        return FileShape::Failed;
    }
    const QByteArray &bytes = *read;
    // Blank content counts as an empty store and may be written over, unlike broken JSON.
    if (bytes.trimmed().isEmpty())
        return FileShape::Missing;
    QJsonParseError error{};
    const auto doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError) {
        qCWarning(lcSettings).noquote() << "settings file is not JSON:" << error.errorString();
        return FileShape::Unreadable;
    }
    if (!doc.isObject()) {
        qCWarning(lcSettings).noquote() << "settings file is JSON but not an object: its values are unknown";
        return FileShape::Unreadable;
    }
    members = doc.object();
    return FileShape::Object;
}

// How long a write waits for another window's write to finish.
constexpr int kLockWaitMs = 3000;
} // namespace

SettingsStore::SettingsStore(QString path, QJsonObject members, bool unreadable, bool readFailed)
    : m_path(std::move(path)), m_members(std::move(members)), m_unreadable(unreadable), m_readFailed(readFailed),
      m_watcher(std::make_unique<SettingsWatcher>())
{
    watch();
}

SettingsStore::~SettingsStore() = default;

std::unique_ptr<SettingsStore> SettingsStore::openFile(const QString &path)
{
    QJsonObject members;
    const FileShape shape = readFile(path, members);
    if (shape == FileShape::Failed)
        qCWarning(lcSettings).noquote() << "settings file could not be read; its values are unknown until it can be";
    return std::unique_ptr<SettingsStore>(
        new SettingsStore(path, members, shape == FileShape::Unreadable, shape == FileShape::Failed));
}

void SettingsStore::setFileReaderForTests(FileReader reader)
{
    fileReader() = std::move(reader);
}

void SettingsStore::watch()
{
    // Can be called again: it does nothing once a watcher exists, and updateIf() calls it after
    // creating a folder that was absent when the store opened.
    if (m_fileWatcher || m_path.isEmpty())
        return;
    // The folder, not the file: each rewrite replaces the file by a new one.
    const QString folder = QFileInfo(m_path).absolutePath();
    if (!QFileInfo::exists(folder))
        return;
    m_fileWatcher = new QFileSystemWatcher(QStringList{folder}, m_watcher.get());
    // Fires for other changes in the folder too, such as lock files and this store's own rewrites;
    // reload() compares the content, so these cause no signal.
    QObject::connect(m_fileWatcher, &QFileSystemWatcher::directoryChanged, m_watcher.get(), [this] {
        if (reload())
            Q_EMIT m_watcher->changedOnDisk();
    });
}

bool SettingsStore::reload()
{
    if (m_readFailed)
        return retryFailedRead();
    QJsonObject members;
    // A missing, broken or unreadable file leaves the values in memory as they are, so an outside
    // deletion doesn't wipe the running settings.
    if (readFile(m_path, members) != FileShape::Object || members == m_members)
        return false;
    m_members = members;
    return true;
}

// True means the file's state is now known, not that its values are good: broken JSON ends the
// wait as well, but sets m_unreadable, which keeps writes off.
bool SettingsStore::retryFailedRead()
{
    QJsonObject members;
    switch (readFile(m_path, members)) {
    case FileShape::Failed:
        return false;
    case FileShape::Unreadable:
        m_unreadable = true;
        break;
    case FileShape::Object:
    case FileShape::Missing:
        m_members = members;
        break;
    }
    m_readFailed = false;
    reportProblem();
    // The account entered while the file could not be read takes its copy now.
    if (this == opened().get() && !currentAccount().isEmpty() && !copySharedAccountValues())
        qCWarning(lcSettings) << "values of an earlier version not copied to the account";
    return true;
}

void SettingsStore::reportProblem() const
{
    if (this != opened().get())
        return;
    if (m_unreadable || m_readFailed)
        StorageProblems::instance().report(StorageProblems::Kind::Settings, m_path);
    else
        StorageProblems::instance().clear(StorageProblems::Kind::Settings);
}

// Opens the store at the first call. While the file could not be read, each later call tries
// again, so callers needn't ask for a retry.
SettingsStore *SettingsStore::obtain()
{
    auto &store = opened();
    if (!store) {
        store = openFile(storage::dataFilePath(storage::kSettingsFileName));
        // Passed on to a watcher that outlives the store, so listeners stay connected when
        // resetForTests() drops it and a new one opens.
        QObject::connect(store->m_watcher.get(), &SettingsWatcher::changedOnDisk, &openedWatcher(),
                         &SettingsWatcher::changedOnDisk);
        // Has to follow the assignment above, because reportProblem() ignores a store that isn't
        // the opened one.
        store->reportProblem();
    } else if (store->m_readFailed && store->retryFailedRead()) {
        // Those who follow the file (the chat lock) load what it holds; not
        // from inside this caller's read.
        QMetaObject::invokeMethod(store->m_watcher.get(), &SettingsWatcher::changedOnDisk, Qt::QueuedConnection);
    }
    return store.get();
}

SettingsWatcher &SettingsStore::openedWatcher()
{
    static SettingsWatcher watcher;
    return watcher;
}

void SettingsStore::resetForTests()
{
    opened().reset();
}

bool SettingsStore::contains(const QString &key) const
{
    const QString name = memberName(key);
    return !name.isEmpty() && m_members.contains(name);
}

QJsonValue SettingsStore::value(const QString &key) const
{
    const QString name = memberName(key);
    return name.isEmpty() ? QJsonValue(QJsonValue::Undefined) : m_members.value(name);
}

// Like the other typed getters, gives nullopt for an absent value and for one of another type,
// without converting: a stored number 5 is not returned as "5".
std::optional<QString> SettingsStore::getString(const QString &key) const
{
    const auto v = value(key);
    return v.isString() ? std::optional<QString>(v.toString()) : std::nullopt;
}

std::optional<bool> SettingsStore::getBool(const QString &key) const
{
    const auto v = value(key);
    return v.isBool() ? std::optional<bool>(v.toBool()) : std::nullopt;
}

std::optional<double> SettingsStore::getNumber(const QString &key) const
{
    const auto v = value(key);
    return v.isDouble() ? std::optional<double>(v.toDouble()) : std::nullopt;
}

std::optional<QStringList> SettingsStore::getStringList(const QString &key) const
{
    const auto v = value(key);
    if (!v.isArray())
        return std::nullopt;
    QStringList out;
    for (const auto &item : v.toArray()) {
        if (!item.isString())
            return std::nullopt;
        out << item.toString();
    }
    return out;
}

QStringList SettingsStore::keys() const
{
    QStringList out;
    const QString prefix = QLatin1String(storage::kSettingsPrefix);
    // Ends with the separator, so the names of user "u12" don't match those of "u1".
    const QString own = currentAccount().isEmpty() ? QString() : accountMember(currentAccount(), QString());
    const QString anyAccount = prefix + QStringLiteral("account:");
    for (const QString &name : m_members.keys()) {
        if (!own.isEmpty() && name.startsWith(own))
            out << name.mid(own.size());
        else if (name.startsWith(prefix) && !name.startsWith(anyAccount) && !isAccountKey(name.mid(prefix.size())))
            out << name.mid(prefix.size());
    }
    return out;
}

bool SettingsStore::setString(const QString &key, const QString &value)
{
    return setValue(key, value);
}
bool SettingsStore::setBool(const QString &key, bool value)
{
    return setValue(key, value);
}
bool SettingsStore::setNumber(const QString &key, double value)
{
    return setValue(key, value);
}
bool SettingsStore::setStringList(const QString &key, const QStringList &value)
{
    return setValue(key, QJsonArray::fromStringList(value));
}

bool SettingsStore::setValue(const QString &key, const QJsonValue &value)
{
    const QString name = memberName(key);
    if (name.isEmpty()) {
        qCDebug(lcSettings).noquote() << "no account signed in: not stored:" << key;
        return false;
    }
    return update([&](QJsonObject &members) { members.insert(name, value); });
}

bool SettingsStore::setStringForAccount(const QString &account, const QString &key, const QString &value)
{
    if (account.isEmpty())
        return false;
    const QString name = isAccountKey(key) ? accountMember(account, key) : prefixed(key);
    return update([&](QJsonObject &members) { members.insert(name, value); });
}

bool SettingsStore::remove(const QString &key)
{
    const QString name = memberName(key);
    if (name.isEmpty())
        return false;
    return update([&](QJsonObject &members) { members.remove(name); });
}

bool SettingsStore::removeAll(const QStringList &keys)
{
    QStringList names;
    for (const QString &key : keys) {
        const QString name = memberName(key);
        if (!name.isEmpty())
            names << name;
    }
    // Judged by memory: when none of the names is there, the file is neither locked nor rewritten.
    if (std::none_of(names.cbegin(), names.cend(), [&](const QString &n) { return m_members.contains(n); }))
        return true;
    return update([&](QJsonObject &members) {
        for (const QString &name : names)
            members.remove(name);
    });
}

bool SettingsStore::resolvePath()
{
    if (m_path.isEmpty()) {
        // The folder may have been configured after the store opened.
        m_path = storage::dataFilePath(storage::kSettingsFileName);
        if (m_path.isEmpty()) {
            qCDebug(lcSettings).noquote() << "Unable to determine where to write preferences.";
            return false;
        }
    }
    return true;
}

// Reads, changes and writes several keys under one lock. The change sees the file's values, not
// those in memory. When it returns false nothing is written, yet the result is true, with values
// holding what the file has; false means the store could not do the work.
bool SettingsStore::updateValues(const QStringList &keys, const std::function<bool(Values &)> &change,
                                 Values &values)
{
    QStringList names;
    for (const QString &key : keys) {
        names << memberName(key);
        if (names.last().isEmpty()) {
            qCDebug(lcSettings).noquote() << "no account signed in: not stored:" << key;
            return false;
        }
    }
    const bool done = updateIf([&](QJsonObject &members) {
        Values current;
        for (qsizetype i = 0; i < keys.size(); ++i)
            current.insert(keys[i], members.value(names[i]));
        values = current;
        if (!change(current))
            return false;
        for (qsizetype i = 0; i < keys.size(); ++i) {
            // A key the change took out, or left undefined, is removed from the file; a JSON null
            // is stored.
            const QJsonValue v = current.value(keys[i], QJsonValue(QJsonValue::Undefined));
            if (v.isUndefined())
                members.remove(names[i]);
            else
                members.insert(names[i], v);
        }
        values = current;
        return true;
    });
    return done;
}

bool SettingsStore::update(const std::function<void(QJsonObject &)> &change)
{
    return updateIf([&](QJsonObject &members) {
        change(members);
        return true;
    });
}

bool SettingsStore::updateIf(const std::function<bool(QJsonObject &)> &change)
{
    if (!resolvePath())
        return false;
    // A file that could not be read is not written over until the user
    // chose to start fresh: it may still hold the lock lists.
    if (m_unreadable) {
        qCDebug(lcSettings).noquote() << "Error saving preferences to disk: the file could not be read";
        return false;
    }
    // The folder must exist before the watcher and the lock file can be set up in it.
    QDir().mkpath(QFileInfo(m_path).absolutePath());
    watch();
    QLockFile lock(m_path + QStringLiteral(".lock"));
    // A lock older than ten seconds may be taken over, so the change must stay quick; a waiting
    // caller blocks for up to three.
    lock.setStaleLockTime(10000);
    if (!lock.tryLock(kLockWaitMs)) {
        qCDebug(lcSettings).noquote() << "Error saving preferences to disk: the settings file stays locked";
        return false;
    }
    // What another window wrote meanwhile is kept: only this change is made.
    QJsonObject members;
    switch (readFile(m_path, members)) {
    case FileShape::Object:
    case FileShape::Missing:
        break;
    case FileShape::Unreadable:
        m_unreadable = true;
        qCWarning(lcSettings).noquote() << "settings file became unreadable: not written over";
        return false;
    case FileShape::Failed:
        qCDebug(lcSettings).noquote() << "Error saving preferences to disk: the file could not be read first";
        return false;
    }
    // When change returns false the write is skipped, but the content just read still goes to
    // memory, including what another window added. A failed write returns before that, so memory
    // keeps its earlier values.
    if (change(members) && !write(members))
        return false;
    m_members = members;
    if (m_readFailed) {
        m_readFailed = false;
        reportProblem();
    }
    return true;
}

// Ends the unreadable state: under the lock it reads the file again, sets broken content aside and
// writes an empty object in its place. A file that turns out readable is written back with its
// values.
bool SettingsStore::startFresh()
{
    if (!resolvePath())
        return false;
    QLockFile lock(m_path + QStringLiteral(".lock"));
    lock.setStaleLockTime(10000);
    if (!lock.tryLock(kLockWaitMs))
        return false;
    QJsonObject members;
    switch (readFile(m_path, members)) {
    case FileShape::Unreadable:
        // Set first, as keepUnreadableCopy() makes no copy without it and the file may have broken
        // after the store opened.
        m_unreadable = true;
        if (!keepUnreadableCopy())
            return false;
        members = {};
        break;
    case FileShape::Failed:
        // Nothing is known of the file: never written over, not even empty.
        return false;
    case FileShape::Object:
    case FileShape::Missing:
        break;
    }
    // Whatever could be read (another window may have started fresh already) stays.
    if (!write(members))
        return false;
    m_members = members;
    m_unreadable = false;
    m_readFailed = false;
    reportProblem();
    return true;
}

bool SettingsStore::keepUnreadableCopy()
{
    if (!m_unreadable || !QFileInfo::exists(m_path))
        return true;
    // Never over an earlier copy: each unreadable file is kept.
    QString copy = m_path + QStringLiteral(".unreadable");
    // Numbers start at 2: ".unreadable" comes first, then ".unreadable-2" and ".unreadable-3".
    for (int n = 2; QFileInfo::exists(copy); ++n)
        copy = m_path + QStringLiteral(".unreadable-%1").arg(n);
    // False makes startFresh() stop before its write, or the rewrite would destroy the sole copy
    // of the content.
    if (!QFile::copy(m_path, copy)) {
        qCWarning(lcSettings).noquote() << "could not keep a copy of the unreadable settings file; not rewritten";
        return false;
    }
    m_unreadableCopy = copy;
    qCInfo(lcSettings).noquote() << "unreadable settings file kept as" << copy;
    return true;
}

bool SettingsStore::write(const QJsonObject &members)
{
    // Callers hold the lock. QSaveFile swaps the new file in at commit(), so readers see the old
    // content or the new, not a half-written file.
    QSaveFile file(m_path);
    const QByteArray bytes = QJsonDocument(members).toJson(QJsonDocument::Compact);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        qCDebug(lcSettings).noquote() << "Error saving preferences to disk: " + file.errorString();
        return false;
    }
    return true;
}

} // namespace nolu
