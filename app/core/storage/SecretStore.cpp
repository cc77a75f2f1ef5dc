/*
 * Keeps string secrets as one JSON object, sealed by a DataProtector and stored in a single file.
 * Reads and changes both go through load(), which unseals, decodes and parses the file; changes
 * then alter the map and hand it to save(), which seals it and replaces the whole file. A change
 * must load and save under one FileLock, or two windows could each rewrite the file from an older
 * map and lose the other's change. The load mode decides whether a failed file read gives an empty
 * map or an exception.
 */
#include "core/storage/SecretStore.h"

#include "core/storage/StorageFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLockFile>
#include <QLoggingCategory>
#include <QSaveFile>
#include <QStringDecoder>

Q_LOGGING_CATEGORY(lcSecretStore, "nolu.storage.secret")

namespace nolu {

namespace {
bool readWholeFile(const QString &path, QByteArray &bytes, QString &error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        error = file.errorString();
        return false;
    }
    bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        error = file.errorString();
        return false;
    }
    return true;
}
bool writeWholeFile(const QString &path, const QByteArray &bytes, QString &error)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    // QSaveFile writes beside the target and replaces it at commit(), so a failed open, a short
    // write or a failed commit leaves the earlier file as it was.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        error = file.errorString();
        return false;
    }
    return true;
}
// How long an operation waits for another window's to finish.
constexpr int kLockWaitMs = 3000;

// Held for one whole operation on the file at `path`.
class FileLock {
public:
    explicit FileLock(const QString &path) : m_lock(path + QStringLiteral(".lock"))
    {
        // The lock file lies in the same folder, which must exist before tryLock() can create it.
        QDir().mkpath(QFileInfo(path).absolutePath());
        // A lock older than ten seconds may be taken over, so an operation must stay well below
        // that.
        m_lock.setStaleLockTime(10000);
        if (!m_lock.tryLock(kLockWaitMs))
            throw SecretStoreError("the secret file stays locked by another window");
    }

private:
    QLockFile m_lock;
};
} // namespace

SecretStore::SecretStore(std::function<QString()> filePath, DataProtector *protector)
    : m_filePath(std::move(filePath)), m_protector(protector)
{
    if (!m_filePath)
        m_filePath = [] { return storage::dataFilePath(storage::kSecretFileName); };
}

QString SecretStore::filePath() const
{
    return m_filePath();
}

DataProtector &SecretStore::protector()
{
    return m_protector ? *m_protector : dataProtectorProvider();
}

QMap<QString, QString> SecretStore::load(LoadMode mode)
{
    const QString path = filePath();
    if (path.isEmpty())
        throw SecretStoreError("no data folder");
    // In both modes a missing file is an empty store, so the first write can create it.
    if (!QFileInfo::exists(path))
        return {};
    QByteArray sealed;
    QString error;
    if (!(m_reader ? m_reader(path, sealed, error) : readWholeFile(path, sealed, error))) {
        // Inside a write, carrying on would replace every other stored value.
        if (mode == LoadMode::BeforeWrite)
            throw SecretStoreError("cannot read the secret file: " + error.toStdString());
        qCDebug(lcSecretStore).noquote() << "Reading file has been deleted by another process. " + error;
        return {};
    }

    auto discard = [&](const QString &line) {
        qCDebug(lcSecretStore).noquote() << line;
        QFile::remove(path);
    };
    QString text;
    try {
        const QByteArray plain = protector().unprotect(sealed);
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        // The conversion runs in this assignment, so hasError() has to come after it.
        text = utf8(plain);
        // Thrown as a DataProtectionError so that bad UTF-8 takes the corrupt-file path below: the
        // file is deleted and the caller gets a SecretStoreError.
        if (utf8.hasError())
            throw DataProtectionError(0, QStringLiteral("invalid UTF-8"));
    } catch (const KeyUnavailableError &e) {
        // Not corrupt: the key is out of reach for now. Keep the file.
        qCWarning(lcSecretStore).noquote() << QString::fromUtf8(e.what());
        // Plain reads throw here too, so a key out of reach isn't mistaken for an empty store.
        throw SecretStoreError(e.what());
    } catch (const DataProtectionError &e) {
        discard(QStringLiteral("Failed to decrypt data: %1 Delete corrupt file: %2").arg(QString::fromUtf8(e.what()), path));
        throw SecretStoreError(e.what());
    }
    QJsonParseError parseError{};
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        discard(QStringLiteral("Failed to parse JSON: %1 Delete corrupt file: %2").arg(parseError.errorString(), path));
        throw SecretStoreError(parseError.errorString().toStdString());
    }
    if (!doc.isObject()) {
        discard(QStringLiteral("Failed to parse JSON: Not an object. Delete corrupt file: %1").arg(path));
        throw SecretStoreError("JSON is not an object.");
    }
    QMap<QString, QString> members;
    const QJsonObject object = doc.object();
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (it.value().isString())
            members.insert(it.key(), it.value().toString());
    }
    return members;
}

void SecretStore::save(const QMap<QString, QString> &members)
{
    QJsonObject object;
    for (auto it = members.begin(); it != members.end(); ++it)
        object.insert(it.key(), it.value());
    // Sealed before the writer runs, so a protection failure leaves the file untouched.
    const QByteArray sealed = [&] {
        try {
            return protector().protect(QJsonDocument(object).toJson(QJsonDocument::Compact));
        } catch (const DataProtectionError &e) {
            throw SecretStoreError(e.what());
        }
    }();
    const QString path = filePath();
    QString error;
    if (!(m_writer ? m_writer(path, sealed, error) : writeWholeFile(path, sealed, error)))
        throw SecretStoreError("cannot write the secret file: " + error.toStdString());
}

std::optional<QString> SecretStore::read(const QString &key)
{
    const auto members = readAll();
    const auto it = members.constFind(key);
    if (it == members.constEnd())
        return std::nullopt;
    return *it;
}

QMap<QString, QString> SecretStore::readAll()
{
    const QString path = filePath();
    // Handled without the lock, since FileLock would create the folder and a lock file just to
    // find nothing: load() throws for an empty path and returns an empty map for a missing file.
    if (path.isEmpty() || !QFileInfo::exists(path))
        return load(LoadMode::PlainRead);
    // Never a file another window is replacing, nor one it is deleting as corrupt.
    FileLock lock(path);
    return load(LoadMode::PlainRead);
}

void SecretStore::write(const QString &key, const QString &value)
{
    writeAll({{key, value}});
}

void SecretStore::writeAll(const QMap<QString, QString> &values)
{
    const QString path = filePath();
    if (path.isEmpty())
        throw SecretStoreError("no data folder");
    FileLock lock(path);
    // Loaded under the same lock as the save: with a=1, b=2 in the file and b=3, c=4 in values,
    // the file ends as a=1, b=3, c=4.
    auto members = load(LoadMode::BeforeWrite);
    for (auto it = values.constBegin(); it != values.constEnd(); ++it)
        members.insert(it.key(), it.value());
    save(members);
}

void SecretStore::remove(const QString &key)
{
    const QString path = filePath();
    if (path.isEmpty())
        throw SecretStoreError("no data folder");
    FileLock lock(path);
    auto members = load(LoadMode::BeforeWrite);
    // An unknown key changes nothing, so the file isn't sealed and written again.
    if (members.remove(key) > 0)
        save(members);
}

} // namespace nolu
