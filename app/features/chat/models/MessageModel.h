#pragma once

#include "features/chat/models/MessageSender.h"
#include "features/chat/models/ReactionItem.h"
#include "features/chat/models/ReplyInfo.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace nolu {

// What copyWith may change; a member left empty keeps the current value.
// Call as message.copyWith({.isDeleted = true}).
struct MessageChanges {
    std::optional<QString> editedAt;
    std::optional<bool> isDeleted;
    std::optional<bool> isEdited;
    std::optional<bool> isPending;
    std::optional<QList<ReactionItem>> reactions;
    std::optional<int> reactionsOmitted;
    std::optional<ReplyInfo> replyTo;
    std::optional<QString> status;
    std::optional<QString> text;
    std::optional<QString> sendError;
};

// One chat message, an immutable value changed only by copying.
struct MessageModel {
    QString id; // a "temp_..." id while sending
    std::optional<QString> conversationId;
    QString type = QStringLiteral("text"); // "text", "image", "video", "audio", "document", "call", ...
    std::optional<QString> text;           // may hold an encrypted payload until decrypted
    std::optional<QString> mediaId;
    std::optional<ReplyInfo> replyTo;
    bool isDeleted = false;
    bool isEdited = false;
    std::optional<QString> editedAt;
    std::optional<MessageSender> sender;
    QString status = QStringLiteral("sent"); // "pending", "sent", "delivered", "read", "failed", ...
    std::optional<QString> createdAt;        // ISO 8601 as the service gives it
    // At most ReactionLimits::kMaxItems; the listed ones past that are only counted.
    QList<ReactionItem> reactions;
    int reactionsOmitted = 0;
    std::optional<qint64> mediaDuration; // seconds
    bool isPending = false;
    // The id this client's send carried ("client_message_id"): one per
    // message for its whole life, kept on a failed copy and in the cache, so
    // a retry or the service's copy of it is recognised as the same message.
    std::optional<QString> clientMessageId;
    // Why this client's send of it failed ("send_error"), on a "failed" message.
    std::optional<QString> sendError;
    // On this client's send whose outcome is open (still sending, timed out,
    // its answer lost): the ids of the user's stored messages of the same type
    // and text already held when it began ("held_at_send"), none of which is
    // its copy. Absent once the service is known not to have taken it.
    std::optional<QStringList> heldAtSend;
    // Its place among the chat's messages of the same time, in the order the
    // service gave them ("service_order"): pages come newest first, and a
    // time in whole seconds can be shared by several messages.
    std::optional<qint64> serviceOrder;
    // For a message without a usable time: the time of the place it was
    // first shown at ("order_at"), so it keeps that place across a restart.
    // It orders the message and is never shown as its time.
    std::optional<qint64> orderAt;

    // Throws json::FormatError when "sender" is not an object, "media_duration"
    // is not a number, or the sender's avatar is not a text.
    static MessageModel fromJson(const QJsonObject &json);
    static const QString kUnreadableText;
    // A message with no sender, text and type gives none; one that cannot be
    // read (fromJson throws) gives, when it has an id, a note in its place:
    // the text kUnreadableText, its time and status, no sender. Each such
    // message is logged once in the process, however often a page repeats it.
    static std::optional<MessageModel> tryFromJson(const QJsonObject &json);
    // The messages of a list through tryFromJson, in its order; elements that
    // are not objects or give none are skipped (and logged once), never the list.
    static QList<MessageModel> readList(const QJsonArray &items);

    // The cached form. Reactions are not written. (QJsonObject keeps its
    // members sorted by key, not in the order they are set.)
    QJsonObject toJson() const;

    // A deleted message loses its text whatever `changes.text` says.
    MessageModel copyWith(const MessageChanges &changes) const;

    bool operator==(const MessageModel &) const = default;
};

} // namespace nolu
