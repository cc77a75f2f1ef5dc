#include "features/conversations/models/GroupInfo.h"

#include "core/utils/JsonRead.h"
#include "core/utils/TextCut.h"
#include "core/utils/MediaUrl.h"

namespace nolu {

GroupInfo GroupInfo::fromJson(const QJsonObject &json)
{
    GroupInfo g;
    g.id = json::text(json, {"uuid", "id"});
    g.name = textcut::cut(json::text(json, {"name"}), textcut::kNameChars);
    if (const auto avatar = json::optText(json, {"photo_url", "avatar", "avatar_media_uuid", "profile_photo"}))
        g.avatar = MediaUrl::fromUuid(*avatar);
    return g;
}

} // namespace nolu
