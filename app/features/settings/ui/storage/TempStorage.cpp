#include "features/settings/ui/storage/TempStorage.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>

namespace nolu {

namespace {
bool isLink(const QFileInfo &info)
{
#ifdef Q_OS_WIN
    return info.isSymLink() || info.isJunction() || info.isShortcut();
#else
    return info.isSymLink();
#endif
}

qint64 sizeUnder(const QString &dir)
{
    qint64 total = 0;
    // Without FollowSymlinks the iterator does not descend into linked folders.
    QDirIterator it(dir, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        if (isLink(info) || !info.isFile())
            continue;
        total += std::max<qint64>(0, info.size());
    }
    return total;
}

bool removeTree(const QString &path)
{
    QDir dir(path);
    bool ok = true;
    const QFileInfoList entries =
        dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo &entry : entries) {
        if (entry.isDir() && !isLink(entry))
            ok = removeTree(entry.filePath()) && ok;
        else
            ok = QFile::remove(entry.filePath()) && ok;
    }
    return dir.rmdir(path) && ok;
}
} // namespace

qint64 TempStorage::count(const QString &root)
{
    if (root.isEmpty() || !QFileInfo(root).isDir())
        return 0;
    return sizeUnder(root);
}

bool TempStorage::removeEntry(const QFileInfo &entry)
{
    if (entry.isDir() && !isLink(entry))
        return removeTree(entry.filePath());
    return QFile::remove(entry.filePath());
}

QSet<QString> TempStorage::openFiles()
{
    QSet<QString> open;
#ifdef Q_OS_LINUX
    const QStringList pids = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &pid : pids) {
        bool numeric = false;
        pid.toInt(&numeric);
        if (!numeric)
            continue;
        // Other users' processes are not readable, and their files are not in our folder.
        QDirIterator fds(QStringLiteral("/proc/") + pid + QStringLiteral("/fd"), QDir::Files | QDir::System);
        while (fds.hasNext()) {
            const QString target = QFileInfo(fds.next()).symLinkTarget();
            if (target.startsWith(QLatin1Char('/')))
                open.insert(target);
        }
    }
#endif
    return open;
}

namespace {
// Removes `entry` unless it is, or holds, a file in `open`; counts what was kept.
bool removeUnlessOpen(const QFileInfo &entry, const QSet<QString> &open, const TempStorage::Remover &remove,
                      ClearResult &result)
{
    if (entry.isDir() && !isLink(entry)) {
        bool holdsOpen = false;
        for (const QString &path : open)
            if (path.startsWith(entry.canonicalFilePath() + QLatin1Char('/'))) {
                holdsOpen = true;
                break;
            }
        if (!holdsOpen)
            return remove(entry);
        bool ok = true;
        const QFileInfoList inner = QDir(entry.filePath())
                                        .entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        for (const QFileInfo &child : inner)
            ok = removeUnlessOpen(child, open, remove, result) && ok;
        return ok;
    }
    if (!isLink(entry) && open.contains(entry.canonicalFilePath())) {
        ++result.inUse;
        return true;
    }
    return remove(entry);
}
} // namespace

ClearResult TempStorage::clear(const QString &root, const Remover &remove, const InUse &inUse)
{
    ClearResult result;
    if (root.isEmpty() || !QFileInfo(root).isDir())
        return result;
    const QSet<QString> open = inUse ? inUse() : QSet<QString>{};
    const QFileInfoList entries =
        QDir(root).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo &entry : entries)
        if (!removeUnlessOpen(entry, open, remove, result))
            ++result.failed;
    result.remaining = count(root);
    return result;
}

} // namespace nolu
