#pragma once

// Counting and clearing the app's temporary folder. Links are never followed:
// a link counts nothing and clearing removes the link, not what it points to.

#include <QFileInfo>
#include <QSet>
#include <QString>

#include <functional>

namespace nolu {

struct ClearResult {
    int failed = 0;       // direct entries that could not be removed (wholly)
    int inUse = 0;        // files kept because a program holds them open
    qint64 remaining = 0; // bytes counted again after the clear
};

class TempStorage {
public:
    // Total size of the files under `root`, recursively; 0 when it cannot be listed.
    static qint64 count(const QString &root);
    // Removes each direct entry of `root` with everything inside it, going on
    // after a failure, then counts again.
    // Files held open (a playing voice note, a document open in its program)
    // are kept, and so are the folders that hold them.
    using Remover = std::function<bool(const QFileInfo &)>;
    using InUse = std::function<QSet<QString>()>;
    static ClearResult clear(const QString &root, const Remover &remove = removeEntry,
                             const InUse &inUse = openFiles);
    static bool removeEntry(const QFileInfo &entry);
    // Canonical paths of the files any process of this user holds open
    // (Linux: /proc/<pid>/fd; elsewhere a file in use fails to delete instead).
    static QSet<QString> openFiles();
};

} // namespace nolu
