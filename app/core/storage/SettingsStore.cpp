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
} // namespace

SettingsStore *SettingsStore::obtain()
{
    auto &store = opened();
    if (store)
        return store.get();
    const QString path = storage::dataFilePath(storage::kSettingsFileName);
    QJsonObject members;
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
                if (doc.isObject())
                    members = doc.object();
            }
        }
    }
    store.reset(new SettingsStore(path, members));
    return store.get();
}

void SettingsStore::resetForTests()
{
    opened().reset();
}

bool SettingsStore::contains(const QString &key) const
{
    return m_members.contains(prefixed(key));
}

QJsonValue SettingsStore::value(const QString &key) const
{
    return m_members.value(prefixed(key));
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
    for (const QString &name : m_members.keys()) {
        if (name.startsWith(prefix))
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
    m_members.insert(prefixed(key), value);
    return flush();
}

bool SettingsStore::remove(const QString &key)
{
    m_members.remove(prefixed(key));
    return flush();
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
