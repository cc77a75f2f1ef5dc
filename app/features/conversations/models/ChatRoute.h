#pragma once

// The chat route's extras (and the embedded chat screen's properties), built
// in one place for every screen that opens a conversation. The keys are the
// ones the route table reads: "name", "avatar", "otherUserId", "isGroup",
// "isSavedMessages", "groupId".

#include "features/conversations/models/ConversationModel.h"

#include <QString>
#include <QVariantMap>

#include <optional>

namespace nolu {

class ChatRoute {
public:
    // A row of the chat list: groupId is the conversation id for every type,
    // otherUserId the empty text when there is no other user.
    // isSavedMessages only for the conversation of `ownUserId` (SavedMessages).
    static QVariantMap tileExtras(const ConversationModel &conversation, const QString &ownUserId = QString());
    // The chat screen embedded beside the list: conversationId, name, avatar,
    // otherUserId (null without one), isGroup, isSavedMessages (always false),
    // groupId (the id for a group, else null) and embedded.
    static QVariantMap embeddedArguments(const ConversationModel &conversation);
    // The saved-messages conversation opened from the chat list's row.
    static QVariantMap savedMessagesExtras(const QString &userId, const QVariant &profilePhoto);
    // The same opened from the welcome pane's chip.
    static QVariantMap welcomeSavedMessagesExtras();
    // A user found by number or QR code: "name", "avatar" (text or null) and
    // "otherUserId".
    static QVariantMap foundUserExtras(const QString &name, const QVariant &avatar, const QString &otherUserId);
    // A row of the locked chats: avatar made absolute, otherUserId only for
    // a private chat and groupId only for a group (its group's id), else null.
    static QVariantMap lockedTileExtras(const ConversationModel &conversation);
    // A group just created: its group's name (else the subject) and id (else
    // the conversation id).
    static QVariantMap createdGroupExtras(const ConversationModel &conversation, const QString &subject);
    // An avatar value as an address: kept when it starts with "http", else
    // the media address of the id; null when there is none.
    static QVariant avatarAddress(const std::optional<QString> &value);
    // A private chat opened from a person (contacts, search, user details):
    // "name", "avatar" (null without a photo) and, when given, "otherUserId".
    static QVariantMap personExtras(const QString &name, const std::optional<QString> &avatar,
                                    const std::optional<QString> &otherUserId = std::nullopt);
};

} // namespace nolu
