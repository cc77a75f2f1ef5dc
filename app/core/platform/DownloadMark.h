#pragma once

#include <QString>

namespace nolu {

// Marks a file that came from a peer or the network as coming from the
// internet, so the system warns before it runs. Windows writes the zone
// mark; Linux has no such mark and this does nothing there.
class DownloadMark {
public:
    // True when the mark was written (always false where there is none).
    static bool mark(const QString &path);
};

} // namespace nolu
