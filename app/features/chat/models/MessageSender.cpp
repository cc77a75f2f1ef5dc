#include "features/chat/models/MessageSender.h"

#include "core/utils/JsonRead.h"
#include "features/chat/models/MediaAddress.h"

namespace nolu {

MessageSender MessageSender::fromJson(const QJsonObject &json)
{
    MessageSender sender;
    sender.id = json::text(json, {"id", "uuid"});
    sender.username = json::optText(json, {"username"});
    sender.displayName = json::optText(json, {"display_name", "name"});
    const QJsonValue avatar = json::first(json, {"avatar", "profile_photo", "photo_url", "profile_picture"});
    if (json::isPresent(avatar)) {
        if (!avatar.isString())
            throw json::FormatError("sender avatar is not a text");
        sender.avatarUrl = models::mediaAddress(avatar.toString());
    }
    return sender;
}

} // namespace nolu
