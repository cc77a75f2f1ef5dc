#include "features/chat/models/ReactionItem.h"

#include "core/utils/JsonRead.h"

#include <QJsonArray>

#include <algorithm>
#include <limits>

namespace nolu {

namespace {
int clampedCount(qsizetype n)
{
    return int(std::min<qsizetype>(n, std::numeric_limits<int>::max()));
}

QString idOf(const QJsonValue &entry)
{
    if (entry.isObject())
        return json::text(entry.toObject(), {"id", "uuid"});
    return json::textOf(entry).value_or(QStringLiteral("null"));
}
} // namespace

ReactionItem ReactionItem::fromJson(const QJsonObject &json)
{
    return fromJson(json, ReactionLimits::kMaxUsers);
}

ReactionItem ReactionItem::fromJson(const QJsonObject &json, int maxUsers, const QString &keepUserId)
{
    ReactionItem item;
    const QJsonValue users = json.value(QLatin1String("users"));
    qsizetype listed = 0;
    if (users.isArray()) {
        const QJsonArray list = users.toArray();
        listed = list.size();
        const qsizetype held = std::clamp<qsizetype>(maxUsers, 0, listed);
        for (qsizetype i = 0; i < held; ++i) {
            const ReactionUserInfo info = ReactionUserInfo::fromDynamic(list.at(i));
            item.users << info;
            item.userIds << info.id;
        }
        if (!keepUserId.isEmpty() && !item.userIds.contains(keepUserId)) {
            for (qsizetype i = held; i < listed; ++i) {
                if (idOf(list.at(i)) == keepUserId) {
                    const ReactionUserInfo info = ReactionUserInfo::fromDynamic(list.at(i));
                    item.users << info;
                    item.userIds << info.id;
                    break;
                }
            }
        }
        item.usersOmitted = clampedCount(listed - item.userIds.size());
    }
    item.emoji = json::text(json, {"emoji"});
    const auto count = json::truncatedNumber(json.value(QLatin1String("count")));
    item.count = count ? int(std::clamp<qint64>(*count, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()))
                       : clampedCount(listed);
    const QJsonValue reacted = json.value(QLatin1String("user_reacted"));
    // Not the loose rule: the text "true" does not count here.
    item.userReacted = reacted.isBool() ? reacted.toBool() : (reacted.isDouble() && reacted.toDouble() == 1.0);
    return item;
}

ReactionItem ReactionItem::fromIds(const QString &emoji, const QJsonArray &ids, int maxUsers, const QString &keepUserId)
{
    ReactionItem item;
    item.emoji = emoji;
    const qsizetype listed = ids.size();
    const qsizetype held = std::clamp<qsizetype>(maxUsers, 0, listed);
    for (qsizetype i = 0; i < held; ++i)
        item.userIds << idOf(ids.at(i));
    if (!keepUserId.isEmpty() && !item.userIds.contains(keepUserId)) {
        for (qsizetype i = held; i < listed; ++i) {
            if (idOf(ids.at(i)) == keepUserId) {
                item.userIds << keepUserId;
                break;
            }
        }
    }
    item.usersOmitted = clampedCount(listed - item.userIds.size());
    item.count = clampedCount(listed);
    return item;
}

ReactionList ReactionList::read(const QJsonValue &value, const QString &keepUserId)
{
    ReactionList out;
    int budget = ReactionLimits::kMaxUsers;
    const auto take = [&](ReactionItem item) {
        budget = std::max(0, budget - int(item.userIds.size()));
        out.items << std::move(item);
    };
    if (value.isArray()) {
        const QJsonArray list = value.toArray();
        for (const QJsonValue &element : list) {
            if (!element.isObject())
                continue;
            if (out.items.size() >= ReactionLimits::kMaxItems) {
                ++out.omitted;
                continue;
            }
            take(ReactionItem::fromJson(element.toObject(), budget, keepUserId));
        }
    } else if (value.isObject()) {
        // {"👍": ["user-1", "user-2"], ...}
        const QJsonObject byEmoji = value.toObject();
        for (auto it = byEmoji.begin(); it != byEmoji.end(); ++it) {
            if (out.items.size() >= ReactionLimits::kMaxItems) {
                out.omitted = clampedCount(byEmoji.size() - out.items.size());
                break;
            }
            take(ReactionItem::fromIds(it.key(), it.value().toArray(), budget, keepUserId));
        }
    }
    return out;
}

} // namespace nolu
