#include "features/chat/state/ChatEvents.h"

#include "core/utils/JsonRead.h"

#include <QJsonArray>

namespace nolu {

namespace {
QString payloadText(const QJsonObject &payload, const char *key)
{
    return json::textOf(payload.value(QLatin1String(key))).value_or(QString());
}

QString payloadText(const QJsonObject &payload, const char *key, const char *fallbackKey)
{
    const QJsonValue v = payload.value(QLatin1String(key));
    return json::textOf(json::isPresent(v) ? v : payload.value(QLatin1String(fallbackKey))).value_or(QString());
}
} // namespace

ChatEvent ChatEvent::read(const QJsonObject &event, const QString &conversationId, const QString &currentUserId)
{
    ChatEvent out;
    const QString type = json::textOf(event.value(QLatin1String("type"))).value_or(QString());
    const QJsonValue payloadValue = event.value(QLatin1String("payload"));
    const QJsonObject payload = payloadValue.isObject() ? payloadValue.toObject() : QJsonObject();
    const QString conversation = payloadText(payload, "conversation_id", "conversation_uuid");
    if (!conversation.isEmpty() && conversation != conversationId)
        return out;

    if (type == QLatin1String("new_message") || type == QLatin1String("message_sent")) {
        const QJsonValue message = payload.value(QLatin1String("message"));
        if (!message.isObject())
            return out;
        const QJsonObject raw = message.toObject();
        out.message = MessageModel::tryFromJson(raw);
        if (!out.message)
            return out; // unreadable: skipped (and logged once), later events still come
        out.clientMessageId = payloadText(raw, "client_message_id");
        out.kind = Kind::Message;
    } else if (type == QLatin1String("typing") || type == QLatin1String("typing_started")
               || type == QLatin1String("typing_stopped")) {
        out.kind = Kind::Typing;
        out.userId = payloadText(payload, "user_id", "sender_id");
        // The service reports a stop as "typing" with "is_typing": false; read
        // as a start it would keep the sign up after the message arrived.
        out.on = type != QLatin1String("typing_stopped") && payload.value(QLatin1String("is_typing")) != QJsonValue(false);
    } else if (type == QLatin1String("user_online") || type == QLatin1String("user_offline")) {
        out.kind = Kind::Presence;
        out.userId = payloadText(payload, "user_id");
        out.on = type == QLatin1String("user_online");
    } else if (type == QLatin1String("message_edited")) {
        out.messageId = payloadText(payload, "message_uuid");
        if (out.messageId.isEmpty())
            return out;
        out.kind = Kind::Edit;
        out.text = payloadText(payload, "text");
        out.editedAt = json::textOf(payload.value(QLatin1String("edited_at")));
    } else if (type == QLatin1String("message_reaction")) {
        out.messageId = payloadText(payload, "message_uuid");
        const QJsonValue list = payload.value(QLatin1String("reactions"));
        if (out.messageId.isEmpty() || !list.isArray())
            return out;
        out.kind = Kind::Reactions;
        // The current user is held in every item that lists them, past the cap too.
        ReactionList read = ReactionList::read(list, currentUserId);
        for (ReactionItem &item : read.items) {
            // A list broadcast to every member says "user_reacted" for whoever
            // caused it; who reacted is read from the users when they are given.
            if ((!item.userIds.isEmpty() || item.usersOmitted > 0) && !currentUserId.isEmpty())
                item.userReacted = item.userIds.contains(currentUserId);
        }
        out.reactions = std::move(read.items);
        out.reactionsOmitted = read.omitted;
    } else if (type == QLatin1String("message_delivered") || type == QLatin1String("message_read")) {
        out.kind = Kind::Receipt;
        out.messageId = payloadText(payload, "message_uuid");
        out.on = payload.value(QLatin1String("bulk")) == QJsonValue(true);
        out.status = type == QLatin1String("message_read") ? QStringLiteral("read") : QStringLiteral("delivered");
    }
    return out;
}

} // namespace nolu
