#pragma once

// Counting and clearing the app's temporary folder. Links are never followed:
// a link counts nothing and clearing removes the link, not what it points to.

#include <QFileInfo>
#include <QString>

#include <functional>

namespace nolu {

struct ClearResult {
    int failed = 0;        // direct entries that could not be removed (wholly)
    qint64 remaining = 0;  // bytes counted again after the clear
};

class TempStorage {
public:
    // Total size of the files under `root`, recursively; 0 when it cannot be listed.
    static qint64 count(const QString &root);
    // Removes each direct entry of `root` with everything inside it, going on
    // after a failure, then counts again.
    using Remover = std::function<bool(const QFileInfo &)>;
    static ClearResult clear(const QString &root, const Remover &remove = removeEntry);
    static bool removeEntry(const QFileInfo &entry);
};

} // namespace nolu
