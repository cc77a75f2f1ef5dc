/*
 * Splits the built-in version text at its first "+" into name and build number, unless setSource()
 * has put another source in place.
 */
#include "features/settings/data/update/PackageInfo.h"

#include "BuildInfo.h"

namespace nolu {

namespace {
std::function<PackageInfo()> &source()
{
    static std::function<PackageInfo()> s;
    return s;
}
} // namespace

qint64 PackageInfo::build() const
{
    bool ok = false;
    const qint64 n = buildNumber.toLongLong(&ok, 10);
    // An empty buildNumber, as current() leaves it for a version without "+", also ends here as 0.
    return ok ? n : 0;
}

PackageInfo PackageInfo::current()
{
    if (source())
        return source()();
    const QString full = QString::fromLatin1(build::kProductVersion);
    const qsizetype plus = full.indexOf(QLatin1Char('+'));
    return plus < 0 ? PackageInfo{full, QString()} : PackageInfo{full.left(plus), full.mid(plus + 1)};
}

void PackageInfo::setSource(std::function<PackageInfo()> s)
{
    source() = std::move(s);
}

} // namespace nolu
