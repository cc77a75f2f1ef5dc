#include "features/conversations/models/GroupInfo.h"

#include "core/utils/JsonRead.h"
#include "features/chat/models/MediaAddress.h"

namespace nolu {

GroupInfo GroupInfo::fromJson(const QJsonObject &json)
{
    GroupInfo g;
    g.id = json::text(json, {"uuid", "id"});
    g.name = json::text(json, {"name"});
    if (const auto avatar = json::optText(json, {"photo_url", "avatar", "avatar_media_uuid", "profile_photo"}))
        g.avatar = models::mediaAddress(*avatar);
    return g;
}

} // namespace nolu
