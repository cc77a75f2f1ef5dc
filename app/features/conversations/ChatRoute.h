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
    static QVariantMap tileExtras(const ConversationModel &conversation);
    // The chat screen embedded beside the list: conversationId, name, avatar,
    // otherUserId (null without one), isGroup, isSavedMessages (always false),
    // groupId (the id for a group, else null) and embedded.
    static QVariantMap embeddedArguments(const ConversationModel &conversation);
    // The saved-messages conversation opened from the chat list's row.
    static QVariantMap savedMessagesExtras(const QString &userId, const QVariant &profilePhoto);
    // The same opened from the welcome pane's chip.
    static QVariantMap welcomeSavedMessagesExtras();
    // A private chat opened from a person (contacts, search, user details):
    // "name", "avatar" (null without a photo) and, when given, "otherUserId".
    static QVariantMap personExtras(const QString &name, const std::optional<QString> &avatar,
                                    const std::optional<QString> &otherUserId = std::nullopt);
};

} // namespace nolu
