#include "features/chat/models/MessageSender.h"

#include "core/utils/JsonRead.h"
#include "core/utils/TextCut.h"
#include "core/utils/MediaUrl.h"

namespace nolu {

MessageSender MessageSender::fromJson(const QJsonObject &json)
{
    MessageSender sender;
    sender.id = json::text(json, {"id", "uuid"});
    sender.username = textcut::cut(json::optText(json, {"username"}), textcut::kNameChars);
    sender.displayName = textcut::cut(json::optText(json, {"display_name", "name"}), textcut::kNameChars);
    const QJsonValue avatar = json::first(json, {"avatar", "profile_photo", "photo_url", "profile_picture"});
    if (json::isPresent(avatar)) {
        if (!avatar.isString())
            throw json::FormatError("sender avatar is not a text");
        sender.avatarUrl = MediaUrl::fromUuid(avatar.toString());
    }
    return sender;
}

} // namespace nolu
