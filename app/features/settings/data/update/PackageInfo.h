#pragma once

// The installed version name and build number, from the version block the
// build carries ("0.0.46+46": name "0.0.46", build "46").

#include <QString>

#include <functional>

namespace nolu {

struct PackageInfo {
    QString versionName;
    QString buildNumber;

    // The build number as a decimal integer; 0 when it does not parse.
    qint64 build() const;

    static PackageInfo current();
    // Replaces what current() gives (tests); an empty function restores it.
    static void setSource(std::function<PackageInfo()> source);
};

} // namespace nolu
