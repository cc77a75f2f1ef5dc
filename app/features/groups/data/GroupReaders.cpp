#include "features/groups/data/GroupReaders.h"

#include "core/utils/JsonRead.h"

#include <algorithm>

namespace nolu::groups {

QJsonArray listFromData(const QJsonValue &data, const QString &key)
{
    if (data.isArray())
        return data.toArray();
    if (data.isObject()) {
        const QJsonValue list = data.toObject().value(key);
        if (list.isArray())
            return list.toArray();
    }
    return {};
}

QString userIdOf(const QJsonObject &user)
{
    return json::text(user, {"uuid", "id"});
}

MemberEntry readMember(const QJsonObject &entry)
{
    MemberEntry m;
    const QJsonValue user = entry.value(QLatin1String("user"));
    m.user = user.isObject() ? user.toObject() : entry;
    m.id = userIdOf(m.user);
    m.name = json::text(m.user, {"display_name", "username"}, QStringLiteral("User"));
    m.username = json::text(m.user, {"username"});
    m.photo = json::text(m.user, {"profile_photo"});
    m.role = json::text(entry, {"role"}, QStringLiteral("member"));
    return m;
}

GroupDetails readGroup(const QJsonObject &group)
{
    GroupDetails g;
    g.name = json::text(group, {"name"}, QStringLiteral("Group"));
    g.description = json::text(group, {"description"});
    g.photo = json::text(group, {"avatar", "photo_url", "avatar_media_uuid", "profile_photo"});
    return g;
}

bool codePointLess(const QString &a, const QString &b)
{
    const QList<uint> x = a.toUcs4();
    const QList<uint> y = b.toUcs4();
    return std::lexicographical_compare(x.begin(), x.end(), y.begin(), y.end());
}

} // namespace nolu::groups
