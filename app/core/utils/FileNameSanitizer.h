#pragma once

#include <QString>

namespace nolu {

// Turns a file name chosen by a peer into one safe to create in a folder.
class FileNameSanitizer {
public:
    // Trims `name`; a blank name (or one that is only dots) becomes
    // `fallbackPrefix` followed by `nowMs`. Separators and other characters
    // Windows forbids, and control characters, become "_"; a reserved
    // device name gets a leading "_".
    static QString sanitize(const QString &name, const QString &fallbackPrefix, qint64 nowMs);
};

} // namespace nolu
