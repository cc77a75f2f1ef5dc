/*
 * Builds the version record from a JSON object in which each value may stand under either of two
 * keys.
 */
#include "features/settings/ui/about/AppVersionInfo.h"

#include "core/utils/JsonRead.h"

namespace nolu {

AppVersionInfo AppVersionInfo::fromJson(const QJsonObject &json)
{
    AppVersionInfo info;
    info.versionName = json::text(json, {"version_name", "version"}, info.versionName);
    const QJsonValue code = json::first(json, {"version_code", "build"});
    if (!code.isUndefined()) {
        if (!code.isDouble())
            throw json::FormatError("version_code is not a number");
        // A number that yields no integer falls back to 1, the same value an absent key leaves.
        info.versionCode = json::truncatedNumber(code).value_or(1);
    }
    info.releaseNotes = json::text(json, {"release_notes", "changelog"});
    info.releaseDate = json::text(json, {"release_date", "released_at"});
    // The flag is checked for its type but not stored.
    const QJsonValue forced = json::first(json, {"force_update", "force"});
    if (!forced.isUndefined() && !forced.isBool())
        throw json::FormatError("force_update is not a boolean");
    return info;
}

} // namespace nolu
