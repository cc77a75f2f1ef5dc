#include "features/conversations/models/ChatRoute.h"

#include "features/conversations/state/SavedMessages.h"

#include "core/utils/MediaUrl.h"

namespace nolu {

namespace {
QVariant textOrNull(const std::optional<QString> &v)
{
    return v ? QVariant(*v) : QVariant();
}
} // namespace

QVariantMap ChatRoute::tileExtras(const ConversationModel &c, const QString &ownUserId)
{
    return {
        {QStringLiteral("name"), c.displayName()},
        {QStringLiteral("avatar"), textOrNull(c.displayAvatar())},
        {QStringLiteral("otherUserId"), c.otherUser ? c.otherUser->id : QString()},
        {QStringLiteral("isGroup"), c.type == QLatin1String("group")},
        // The look of the user's own notes only for the user's own conversation.
        {QStringLiteral("isSavedMessages"), SavedMessages::isOwn(c, ownUserId)},
        {QStringLiteral("groupId"), c.id},
    };
}

QVariantMap ChatRoute::embeddedArguments(const ConversationModel &c)
{
    return {
        {QStringLiteral("conversationId"), c.id},
        {QStringLiteral("name"), c.displayName()},
        {QStringLiteral("avatar"), textOrNull(c.displayAvatar())},
        {QStringLiteral("otherUserId"), c.otherUser ? QVariant(c.otherUser->id) : QVariant()},
        {QStringLiteral("isGroup"), c.isGroup()},
        {QStringLiteral("isSavedMessages"), false},
        {QStringLiteral("groupId"), c.type == QLatin1String("group") ? QVariant(c.id) : QVariant()},
        {QStringLiteral("embedded"), true},
    };
}

QVariantMap ChatRoute::savedMessagesExtras(const QString &userId, const QVariant &profilePhoto)
{
    return {
        {QStringLiteral("name"), QStringLiteral("Saved Messages")},
        {QStringLiteral("avatar"), profilePhoto},
        {QStringLiteral("otherUserId"), userId},
        {QStringLiteral("isSavedMessages"), true},
    };
}

QVariantMap ChatRoute::welcomeSavedMessagesExtras()
{
    return {{QStringLiteral("name"), QStringLiteral("Saved Messages")}, {QStringLiteral("isSavedMessages"), true}};
}

QVariantMap ChatRoute::foundUserExtras(const QString &name, const QVariant &avatar, const QString &otherUserId)
{
    return {
        {QStringLiteral("name"), name},
        {QStringLiteral("avatar"), avatar},
        {QStringLiteral("otherUserId"), otherUserId},
    };
}

QVariant ChatRoute::avatarAddress(const std::optional<QString> &value)
{
    if (!value)
        return {};
    if (value->startsWith(QLatin1String("http")))
        return *value;
    return textOrNull(MediaUrl::fromUuid(*value));
}

QVariantMap ChatRoute::lockedTileExtras(const ConversationModel &c)
{
    const bool group = c.type == QLatin1String("group");
    QVariant otherUserId;
    if (!group && c.otherUser)
        otherUserId = c.otherUser->id;
    QVariant groupId;
    if (group && c.group)
        groupId = c.group->id;
    return {
        {QStringLiteral("name"), c.displayName()},
        {QStringLiteral("avatar"), avatarAddress(c.displayAvatar())},
        {QStringLiteral("isGroup"), group},
        {QStringLiteral("otherUserId"), otherUserId},
        {QStringLiteral("groupId"), groupId},
    };
}

QVariantMap ChatRoute::createdGroupExtras(const ConversationModel &c, const QString &subject)
{
    const bool hasName = c.group && !c.group->name.isEmpty();
    const bool hasId = c.group && !c.group->id.isEmpty();
    return {
        {QStringLiteral("name"), hasName ? c.group->name : subject},
        {QStringLiteral("isGroup"), true},
        {QStringLiteral("groupId"), hasId ? c.group->id : c.id},
    };
}

QVariantMap ChatRoute::personExtras(const QString &name, const std::optional<QString> &avatar,
                                    const std::optional<QString> &otherUserId)
{
    QVariantMap extras{{QStringLiteral("name"), name}, {QStringLiteral("avatar"), textOrNull(avatar)}};
    if (otherUserId)
        extras.insert(QStringLiteral("otherUserId"), *otherUserId);
    return extras;
}

} // namespace nolu
