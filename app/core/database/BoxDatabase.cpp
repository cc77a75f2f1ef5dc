/*
 * Keeps one process-wide table of open boxes and the folder that holds their files, and turns box
 * names into file paths. Opening and deleting check the lower-cased name first, since it becomes
 * part of a path; the lookups merely lower-case it, because a name that fails the check cannot
 * have entered the table. A folder must be set before a box can be opened or deleted, and changing
 * it leaves boxes that are already open as they are.
 */
#include "core/database/BoxDatabase.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QRegularExpression>

namespace nolu::db {

namespace {
struct Registry {
    QString folder;
    QHash<QString, std::shared_ptr<Box>> boxes;
};

Registry &registry()
{
    static Registry r;
    return r;
}

QString checkedName(const QString &name)
{
    const QString lower = name.toLower();
    if (!BoxDatabase::isValidName(lower))
        throw BoxError(QStringLiteral("Invalid box name."));
    return lower;
}
} // namespace

void BoxDatabase::initialise(const QString &folder)
{
    // An empty folder means no database: openNow() and deleteFromDisk() then throw, and
    // storedBoxNames() finds nothing.
    registry().folder = folder.isEmpty() ? QString() : QDir::cleanPath(folder);
}

QString BoxDatabase::folder()
{
    return registry().folder;
}

bool BoxDatabase::isValidName(const QString &name)
{
    static const QRegularExpression kName(QStringLiteral("^[a-z0-9_-]{1,240}$"));
    return kName.match(name.toLower()).hasMatch();
}

std::shared_ptr<Box> BoxDatabase::openNow(const QString &name)
{
    const QString lower = checkedName(name);
    auto &r = registry();
    // A box closed through its own pointer can still be registered, so the entry counts only while
    // it is open; otherwise a fresh box takes its place below.
    if (auto it = r.boxes.constFind(lower); it != r.boxes.cend() && (*it)->isOpen())
        return *it;
    if (r.folder.isEmpty())
        throw BoxError(QStringLiteral("The box database has no folder."));
    // When this throws, the table is left unchanged.
    auto box = Box::openFile(r.folder, lower);
    r.boxes.insert(lower, box);
    return box;
}

QCoro::Task<std::shared_ptr<Box>> BoxDatabase::open(QString name)
{
    co_return openNow(name);
}

bool BoxDatabase::isOpen(const QString &name)
{
    const auto &boxes = registry().boxes;
    const auto it = boxes.constFind(name.toLower());
    return it != boxes.cend() && (*it)->isOpen();
}

std::shared_ptr<Box> BoxDatabase::box(const QString &name)
{
    const auto &boxes = registry().boxes;
    const auto it = boxes.constFind(name.toLower());
    if (it == boxes.cend() || !(*it)->isOpen())
        throw BoxError(QStringLiteral("Box \"%1\" is not open.").arg(name.toLower()));
    return *it;
}

void BoxDatabase::close(const QString &name)
{
    // The entry leaves the table before the box is closed; an unknown name gives a null pointer
    // and nothing happens.
    if (auto box = registry().boxes.take(name.toLower()))
        box->close();
}

void BoxDatabase::closeAll()
{
    // Emptying the table first lets the loop run over a private copy that nothing done during
    // close() can alter.
    const auto boxes = std::exchange(registry().boxes, {});
    for (const auto &box : boxes)
        box->close();
}

QStringList BoxDatabase::storedBoxNames()
{
    const QString dataSuffix = kBoxDataExtension;
    const QString compactionSuffix = dataSuffix + kBoxCompactionSuffix;
    QStringList names;
    if (folder().isEmpty())
        return names;
    const auto files = QDir(folder()).entryList(QDir::Files);
    for (const QString &file : files) {
        QString base;
        if (file.endsWith(dataSuffix))
            base = file.chopped(dataSuffix.size());
        else if (file.endsWith(compactionSuffix))
            base = file.chopped(compactionSuffix.size());
        // A box with both a data and a compaction file yields the same base twice, hence the
        // duplicate test. A file with capitals in its name is skipped, because openNow() would
        // look for the lower-case one.
        if (isValidName(base) && base == base.toLower() && !names.contains(base))
            names.append(base);
    }
    return names;
}

void BoxDatabase::deleteFromDisk(const QString &name)
{
    const QString lower = checkedName(name);
    close(lower);
    if (folder().isEmpty())
        throw BoxError(QStringLiteral("The box database has no folder."));
    const QString stem = folder() + QLatin1Char('/') + lower;
    BoxLock lock;
    QString why;
    // The lock lives until the function ends, so it covers the removal of both files.
    if (!lock.acquire(stem + kBoxLockExtension, &why))
        throw BoxError(QStringLiteral("Cannot delete box \"%1\": %2.").arg(lower, why));
    const QString data = stem + kBoxDataExtension;
    const QString compacted = data + kBoxCompactionSuffix;
    for (const QString &file : {data, compacted}) {
        if (QFile::exists(file) && !QFile::remove(file))
            throw BoxError(QStringLiteral("Cannot delete box \"%1\".").arg(lower));
    }
}

} // namespace nolu::db
