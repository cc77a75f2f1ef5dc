#include "core/utils/AppTempFolder.h"

#include "core/storage/TokenStorage.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>

#ifndef Q_OS_WIN
#include <sys/stat.h>
#include <unistd.h>
#endif

Q_LOGGING_CATEGORY(lcAppTemp, "nolu.tempfolder")

namespace nolu {

namespace {
QString &overrideRoot()
{
    static QString dir;
    return dir;
}

// A real folder (no link) that belongs to this user and only this user can enter.
bool ownFolder(const QString &path)
{
#ifdef Q_OS_WIN
    const QFileInfo info(path);
    return info.isDir() && !info.isSymLink() && !info.isJunction();
#else
    struct stat st {};
    const QByteArray native = QFile::encodeName(path);
    if (::lstat(native.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
        return false;
    if ((st.st_mode & 077) != 0 && ::chmod(native.constData(), 0700) != 0)
        return false;
    return true;
#endif
}

} // namespace

namespace {
// Existing levels are taken as they are (a Documents folder may be a link).
bool makeLevels(const QString &dir)
{
    const QFileInfo info(dir);
    if (info.isDir())
        return true;
    const QString parent = info.absolutePath();
    if (parent != info.absoluteFilePath() && !makeLevels(parent))
        return false;
    if (!QDir().mkdir(dir) && !QFileInfo(dir).isDir())
        return false;
    return QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}
} // namespace

bool AppTempFolder::makePrivate(const QString &dir)
{
    return !QFileInfo(dir).isSymLink() && makeLevels(dir);
}

bool AppTempFolder::keepPrivate(const QString &dir)
{
    const QFileInfo info(dir);
    if (info.isSymLink() || (!info.isDir() && !makePrivate(dir)))
        return false;
    constexpr QFile::Permissions kOwner = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
    constexpr QFile::Permissions kOthers = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther
                                           | QFile::WriteOther | QFile::ExeOther;
    return !(QFile::permissions(dir) & kOthers) || QFile::setPermissions(dir, kOwner);
}

QString AppTempFolder::defaultRoot()
{
#ifdef Q_OS_WIN
    // %TEMP% is already the user's own.
    return QDir::tempPath() + QStringLiteral("/NOLU Messenger");
#else
    // /tmp is shared: one folder per user, so another user cannot plant one,
    // and per home folder, so profiles of one user (HOME set apart) never
    // meet each other's files.
    const QByteArray home = QFile::encodeName(QDir::homePath());
    const QString key = QString::fromLatin1(QCryptographicHash::hash(home, QCryptographicHash::Sha256).toHex().left(12));
    return QDir::tempPath() + QStringLiteral("/nolu-messenger-") + QString::number(::getuid()) + QLatin1Char('-') + key;
#endif
}

QString AppTempFolder::root()
{
    const QString dir = overrideRoot().isEmpty() ? defaultRoot() : overrideRoot();
    if (!QDir().mkpath(dir) || !ownFolder(dir)) {
        qCWarning(lcAppTemp) << "the temporary folder is not usable:" << dir;
        return {};
    }
    return QDir::cleanPath(dir);
}

QString AppTempFolder::subfolder(const QString &name)
{
    const QString base = root();
    if (base.isEmpty())
        return {};
    const QString dir = base + QLatin1Char('/') + name;
    const QFileInfo info(dir);
    if (info.isSymLink() || !makePrivate(dir))
        return {};
    return dir;
}

QString AppTempFolder::accountSubfolder(const QString &name)
{
    const QString user = TokenStorage::memoryUserUuid();
    if (user.isEmpty())
        return subfolder(name);
    // A digest of the id: any id makes one plain folder name.
    const QString key = QString::fromLatin1(
        QCryptographicHash::hash(user.toUtf8(), QCryptographicHash::Sha256).toHex().left(24));
    const QString accounts = subfolder(QStringLiteral("accounts"));
    if (accounts.isEmpty())
        return {};
    const QString dir = accounts + QLatin1Char('/') + key + QLatin1Char('/') + name;
    if (QFileInfo(accounts + QLatin1Char('/') + key).isSymLink() || QFileInfo(dir).isSymLink() || !makePrivate(dir))
        return {};
    return dir;
}

void AppTempFolder::setRoot(const QString &dir)
{
    overrideRoot() = dir;
}

} // namespace nolu
