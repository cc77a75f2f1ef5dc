#include "features/chat/models/ReactionUserInfo.h"

#include "core/utils/JsonRead.h"
#include "core/utils/MediaUrl.h"
#include "core/utils/TextCut.h"

#include <QJsonObject>

namespace nolu {

ReactionUserInfo ReactionUserInfo::fromDynamic(const QJsonValue &value)
{
    ReactionUserInfo info;
    if (!value.isObject()) {
        // A bare id: JSON null still names something, as its text "null".
        info.id = json::textOf(value).value_or(QStringLiteral("null"));
        return info;
    }
    const QJsonObject o = value.toObject();
    info.id = json::text(o, {"id", "uuid"});
    info.name = textcut::cut(json::text(o, {"display_name", "name", "username"}, QStringLiteral("User")), textcut::kNameChars);
    const QJsonValue avatar = json::first(o, {"avatar", "profile_photo"});
    if (avatar.isString())
        info.avatar = MediaUrl::fromUuid(avatar.toString());
    return info;
}

} // namespace nolu
