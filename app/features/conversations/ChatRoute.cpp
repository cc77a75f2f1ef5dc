/*
 * Builds the key/value maps with which a chat is opened, one function for each place it can be
 * opened from. They are pure functions without shared state. The maps differ on purpose in which
 * keys they hold and in how they express a missing value, as an empty text, a null or no key at
 * all, so they are not interchangeable.
 */
#include "features/conversations/ChatRoute.h"

namespace nolu {

namespace {
// An absent value becomes an invalid QVariant, which keeps the key in the map but stays distinct
// from an empty text.
QVariant textOrNull(const std::optional<QString> &v)
{
    return v ? QVariant(*v) : QVariant();
}
} // namespace

QVariantMap ChatRoute::tileExtras(const ConversationModel &c)
{
    return {
        {QStringLiteral("name"), c.displayName()},
        {QStringLiteral("avatar"), textOrNull(c.displayAvatar())},
        {QStringLiteral("otherUserId"), c.otherUser ? c.otherUser->id : QString()},
        {QStringLiteral("isGroup"), c.type == QLatin1String("group")},
        {QStringLiteral("isSavedMessages"), c.isSelf()},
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

QVariantMap ChatRoute::personExtras(const QString &name, const std::optional<QString> &avatar,
                                    const std::optional<QString> &otherUserId)
{
    QVariantMap extras{{QStringLiteral("name"), name}, {QStringLiteral("avatar"), textOrNull(avatar)}};
    // Without an id the key is left out entirely, unlike "avatar", which is present even when
    // null.
    if (otherUserId)
        extras.insert(QStringLiteral("otherUserId"), *otherUserId);
    return extras;
}

} // namespace nolu
