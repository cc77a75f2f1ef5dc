#pragma once

// How the group screens read the service's maps: one id rule for every user
// map ("uuid", else "id"), member entries with or without a "user" object, the
// group object, and lists that come bare or wrapped in an object.

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

namespace nolu::groups {

// `data` when it is a list; its `key` member when it is an object holding a
// list there; otherwise empty.
QJsonArray listFromData(const QJsonValue &data, const QString &key);

// A user map's id: "uuid", else "id", as text; empty when neither.
QString userIdOf(const QJsonObject &user);

struct MemberEntry {
    QJsonObject user;
    QString id;
    QString name;     // "display_name", else "username", else "User"
    QString username; // empty when none
    QString photo;    // "profile_photo" as given; empty when none
    QString role;     // the entry's own "role", else "member"

    bool isAdminRole() const { return role == QLatin1String("admin") || role == QLatin1String("owner"); }
};
MemberEntry readMember(const QJsonObject &entry);

struct GroupDetails {
    QString name;        // "name", else "Group"
    QString description; // empty when none
    QString photo;       // "avatar", "photo_url", "avatar_media_uuid", "profile_photo"; empty when none
};
GroupDetails readGroup(const QJsonObject &group);

// Plain character order by code point, as the pickers sort names.
bool codePointLess(const QString &a, const QString &b);

} // namespace nolu::groups
