/*
 * Measures a folder tree in bytes and empties it while leaving the top folder itself in place.
 * Clearing hands each direct entry to a remover, which by default deletes depth first, and then
 * measures the root afresh, so the reported remainder comes from the disk and not from
 * subtraction. No state is kept between calls.
 */
#include "features/settings/storage/TempStorage.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>

namespace nolu {

namespace {
// isDir() answers for a link's target, so the removal code asks this before it descends into an
// entry.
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
        // The removal stands left of && so that it still runs after an earlier failure; ok only
        // remembers that failure.
        if (entry.isDir() && !isLink(entry))
            ok = removeTree(entry.filePath()) && ok;
        else
            ok = QFile::remove(entry.filePath()) && ok;
    }
    // rmdir takes only an empty folder: if one of three files cannot be removed, the other two
    // still go and the result is false.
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

ClearResult TempStorage::clear(const QString &root, const Remover &remove)
{
    ClearResult result;
    if (root.isEmpty() || !QFileInfo(root).isDir())
        return result;
    const QFileInfoList entries =
        QDir(root).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    // A folder adds one failure however many files inside it could not be removed.
    for (const QFileInfo &entry : entries)
        if (!remove(entry))
            ++result.failed;
    result.remaining = count(root);
    return result;
}

} // namespace nolu
