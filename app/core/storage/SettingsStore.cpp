#include "core/storage/SettingsStore.h"

#include "core/storage/StorageFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QSaveFile>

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
    currentAccount() = userId;
    if (userId.isEmpty())
        return true;
    SettingsStore *store = obtain();
    return store && store->migrateSharedAccountValues(userId);
}

bool SettingsStore::migrateSharedAccountValues(const QString &userId)
{
    const QString prefix = QLatin1String(storage::kSettingsPrefix);
    QJsonObject moved = m_members;
    bool any = false;
    for (const QString &name : m_members.keys()) {
        if (!name.startsWith(prefix))
            continue;
        const QString key = name.mid(prefix.size());
        if (!isAccountKey(key))
            continue;
        const QString target = accountMember(userId, key);
        if (!moved.contains(target))
            moved.insert(target, m_members.value(name));
        moved.remove(name);
        any = true;
    }
    if (!any)
        return true;
    const QJsonObject before = std::exchange(m_members, moved);
    if (flush()) {
        qCInfo(lcSettings) << "account values of an earlier version moved to the signed-in account";
        return true;
    }
    m_members = before;
    return false;
}

SettingsStore *SettingsStore::obtain()
{
    auto &store = opened();
    if (store)
        return store.get();
    const QString path = storage::dataFilePath(storage::kSettingsFileName);
    QJsonObject members;
    bool unreadable = false;
    if (!path.isEmpty()) {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly)) {
            const QByteArray bytes = file.readAll();
            if (!bytes.trimmed().isEmpty()) {
                QJsonParseError error{};
                const auto doc = QJsonDocument::fromJson(bytes, &error);
                if (error.error != QJsonParseError::NoError) {
                    qCDebug(lcSettings).noquote() << "settings file is not JSON:" << error.errorString();
                    return nullptr;
                }
                if (doc.isObject()) {
                    members = doc.object();
                } else {
                    qCWarning(lcSettings).noquote() << "settings file is JSON but not an object: its values are unknown";
                    unreadable = true;
                }
            }
        }
    }
    store.reset(new SettingsStore(path, members, unreadable));
    return store.get();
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
    const QJsonObject before = m_members;
    m_members.insert(name, value);
    if (flush())
        return true;
    m_members = before;
    return false;
}

bool SettingsStore::remove(const QString &key)
{
    const QString name = memberName(key);
    if (name.isEmpty())
        return false;
    const QJsonObject before = m_members;
    m_members.remove(name);
    if (flush())
        return true;
    m_members = before;
    return false;
}

bool SettingsStore::removeAll(const QStringList &keys)
{
    const QJsonObject before = m_members;
    for (const QString &key : keys) {
        const QString name = memberName(key);
        if (!name.isEmpty())
            m_members.remove(name);
    }
    if (m_members == before)
        return true;
    if (flush())
        return true;
    m_members = before;
    return false;
}

bool SettingsStore::keepUnreadableCopy()
{
    if (!m_unreadable || !m_unreadableCopy.isEmpty() || !QFileInfo::exists(m_path))
        return true;
    // Never over an earlier copy: each unreadable file is kept.
    QString copy = m_path + QStringLiteral(".unreadable");
    for (int n = 2; QFileInfo::exists(copy); ++n)
        copy = m_path + QStringLiteral(".unreadable-%1").arg(n);
    if (!QFile::copy(m_path, copy)) {
        qCWarning(lcSettings).noquote() << "could not keep a copy of the unreadable settings file; not rewritten";
        return false;
    }
    m_unreadableCopy = copy;
    qCInfo(lcSettings).noquote() << "unreadable settings file kept as" << copy;
    return true;
}

bool SettingsStore::flush()
{
    if (m_path.isEmpty()) {
        // The folder may have been configured after the store opened.
        m_path = storage::dataFilePath(storage::kSettingsFileName);
        if (m_path.isEmpty()) {
            qCDebug(lcSettings).noquote() << "Unable to determine where to write preferences.";
            return false;
        }
    }
    if (!keepUnreadableCopy())
        return false;
    QDir().mkpath(QFileInfo(m_path).absolutePath());
    QSaveFile file(m_path);
    const QByteArray bytes = QJsonDocument(m_members).toJson(QJsonDocument::Compact);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        qCDebug(lcSettings).noquote() << "Error saving preferences to disk: " + file.errorString();
        return false;
    }
    return true;
}

} // namespace nolu
