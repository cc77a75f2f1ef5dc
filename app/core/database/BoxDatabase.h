#pragma once

// The registry of open boxes: one folder for all box files, boxes registered
// under their lower-case names. All work runs on the thread that owns it.

#include "core/database/Box.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <memory>

namespace nolu::db {

class BoxDatabase {
public:
    BoxDatabase() = delete;

    // Sets the folder of every box file (done once at start-up).
    static void initialise(const QString &folder);
    static QString folder();

    // A box name is lower-cased before use; only [a-z0-9_-], 1 to 240
    // characters, may name a file.
    static bool isValidName(const QString &name);

    // Opens the box, or returns it when it is open already. Throws BoxError.
    static QCoro::Task<std::shared_ptr<Box>> open(QString name);
    static std::shared_ptr<Box> openNow(const QString &name);
    static bool isOpen(const QString &name);
    // The open box; throws BoxError when it is not open.
    static std::shared_ptr<Box> box(const QString &name);

    static void close(const QString &name);
    static void closeAll();

    // Names of the boxes that have a data or compaction file in the folder.
    static QStringList storedBoxNames();
    // Closes the box when it is open and deletes its files. Throws BoxError,
    // for one when another process has the box open.
    static void deleteFromDisk(const QString &name);
};

} // namespace nolu::db
