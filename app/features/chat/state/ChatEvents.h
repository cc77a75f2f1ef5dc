#pragma once

// The conversation's events as the chat holder acts on them: one typed value
// read from the feed's map, with the texts as they came (an edit's text may
// still be a payload). Events of another conversation and types the chat does
// not act on read as None.

#include "features/chat/models/MessageModel.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace nolu {

struct ChatEvent {
    enum class Kind {
        None,
        Message,
        Typing,
        Presence,
        Edit,
        Reactions,
        Receipt
    };
    Kind kind = Kind::None;

    std::optional<MessageModel> message; // Message
    QString clientMessageId;             // Message: the id its send carried, when echoed
    QString userId;                      // Typing, Presence
    bool on = false;                     // Typing: started; Presence: online; Receipt: bulk
    QString messageId;                   // Edit, Reactions, Receipt
    QString text;                        // Edit
    std::optional<QString> editedAt;     // Edit
    QList<ReactionItem> reactions;       // Reactions
    int reactionsOmitted = 0;            // Reactions: listed past the ones held
    QString status;                      // Receipt: "delivered" or "read"

    // A message the model cannot read gives no event (it is logged once).
    static ChatEvent read(const QJsonObject &event, const QString &conversationId, const QString &currentUserId);
};

} // namespace nolu
