/*
 * Splits the build's version text at its first plus sign into a name and a build number, which is
 * empty when there is no plus.
 */
#include "core/config/AppInfo.h"

#include "BuildInfo.h"

namespace nolu {

namespace {
QString full()
{
    return QString::fromLatin1(build::kProductVersion);
}
} // namespace

QString AppInfo::versionName()
{
    return full().section(QLatin1Char('+'), 0, 0);
}

QString AppInfo::buildNumber()
{
    return full().contains(QLatin1Char('+')) ? full().section(QLatin1Char('+'), 1) : QString();
}

QString AppInfo::productName()
{
    return QString::fromLatin1(build::kProductName);
}

} // namespace nolu
