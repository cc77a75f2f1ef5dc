#include "features/chat/models/ReactionUserInfo.h"

#include "core/utils/JsonRead.h"
#include "features/chat/models/MediaAddress.h"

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
    info.name = json::text(o, {"display_name", "name", "username"}, QStringLiteral("User"));
    const QJsonValue avatar = json::first(o, {"avatar", "profile_photo"});
    if (avatar.isString())
        info.avatar = models::mediaAddress(avatar.toString());
    return info;
}

} // namespace nolu
