#include "features/chat/models/ReactionItem.h"

#include "core/utils/JsonRead.h"

#include <QJsonArray>

#include <algorithm>
#include <limits>

namespace nolu {

ReactionItem ReactionItem::fromJson(const QJsonObject &json)
{
    ReactionItem item;
    const QJsonValue users = json.value(QLatin1String("users"));
    if (users.isArray()) {
        for (const QJsonValue &u : users.toArray()) {
            const ReactionUserInfo info = ReactionUserInfo::fromDynamic(u);
            item.users << info;
            item.userIds << info.id;
        }
    }
    item.emoji = json::text(json, {"emoji"});
    const auto count = json::truncatedNumber(json.value(QLatin1String("count")));
    item.count = count ? int(std::clamp<qint64>(*count, std::numeric_limits<int>::min(), std::numeric_limits<int>::max())) : int(item.userIds.size());
    const QJsonValue reacted = json.value(QLatin1String("user_reacted"));
    // Not the loose rule: the text "true" does not count here.
    item.userReacted = reacted.isBool() ? reacted.toBool() : (reacted.isDouble() && reacted.toDouble() == 1.0);
    return item;
}

} // namespace nolu
