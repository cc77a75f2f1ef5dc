#include "features/auth/models/UserModel.h"

#include "core/utils/JsonRead.h"
#include "features/chat/models/MediaAddress.h"

namespace nolu {

namespace {
QJsonValue orNull(const std::optional<QString> &v)
{
    return v ? QJsonValue(*v) : QJsonValue(QJsonValue::Null);
}
} // namespace

UserModel UserModel::fromJson(const QJsonObject &json)
{
    UserModel u;
    u.id = json::text(json, {"id", "uuid"});
    u.username = json::optText(json, {"username"});
    u.displayName = json::text(json, {"display_name", "username"}, QStringLiteral("User"));
    u.email = json::optText(json, {"email"});
    u.phoneNumber = json::optText(json, {"phone_number", "phone"});
    if (const auto photo = json::optText(json, {"profile_photo"}))
        u.profilePhoto = models::mediaAddress(*photo);
    u.about = json::optText(json, {"about"});
    u.isOnline = json::looseBool(json, {"is_online"});
    u.lastSeen = json::optText(json, {"last_seen"});
    u.isVerified = json::looseBool(json, {"is_verified"});
    return u;
}

QJsonObject UserModel::toJson() const
{
    return QJsonObject{
        {QStringLiteral("id"), id},
        {QStringLiteral("username"), orNull(username)},
        {QStringLiteral("display_name"), displayName},
        {QStringLiteral("email"), orNull(email)},
        {QStringLiteral("phone_number"), orNull(phoneNumber)},
        {QStringLiteral("profile_photo"), orNull(profilePhoto)},
        {QStringLiteral("about"), orNull(about)},
        {QStringLiteral("is_online"), isOnline},
        {QStringLiteral("last_seen"), orNull(lastSeen)},
        {QStringLiteral("is_verified"), isVerified},
    };
}

} // namespace nolu
