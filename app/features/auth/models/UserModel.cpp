#include "features/auth/models/UserModel.h"

#include "core/utils/JsonRead.h"
#include "core/utils/TextCut.h"
#include "core/utils/MediaUrl.h"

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
    u.username = textcut::cut(json::optText(json, {"username"}), textcut::kNameChars);
    u.displayName = textcut::cut(json::text(json, {"display_name", "username"}, QStringLiteral("User")), textcut::kNameChars);
    u.email = json::optText(json, {"email"});
    // Shown as the name of a contact who has none.
    u.phoneNumber = textcut::cut(json::optText(json, {"phone_number", "phone"}), textcut::kNameChars);
    if (const auto photo = json::optText(json, {"profile_photo"}))
        u.profilePhoto = MediaUrl::fromUuid(*photo);
    u.about = textcut::cut(json::optText(json, {"about"}), textcut::kShownChars);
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
