#include "features/chat/models/MessageModel.h"

#include "core/utils/JsonRead.h"
#include "core/utils/TextCut.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QMutex>
#include <QSet>

Q_LOGGING_CATEGORY(lcMessageModel, "nolu.messages")

namespace nolu {

const QString MessageModel::kUnreadableText = QStringLiteral("This message could not be shown");

namespace {
// Once per unreadable message: a poll brings the same page every few seconds.
void logUnreadable(const QJsonValue &element, const char *why)
{
    // Pages are also read on the thread pool.
    static QMutex mutex;
    static QSet<QByteArray> logged;
    QByteArray key;
    if (element.isObject()) {
        const QJsonObject o = element.toObject();
        key = json::text(o, {"id", "uuid"}).toUtf8();
    }
    if (key.isEmpty()) {
        const QByteArray raw = element.isObject() ? QJsonDocument(element.toObject()).toJson(QJsonDocument::Compact)
                                                  : QJsonDocument(QJsonArray{element}).toJson(QJsonDocument::Compact);
        key = QCryptographicHash::hash(raw, QCryptographicHash::Sha1);
    }
    {
        const QMutexLocker lock(&mutex);
        if (logged.contains(key))
            return;
        logged.insert(key);
    }
    // The id only: the text may be private.
    qCWarning(lcMessageModel).noquote() << "message cannot be read:" << why
                                        << (element.isObject() ? json::text(element.toObject(), {"id", "uuid"})
                                                               : QStringLiteral("(not an object)"));
}

QJsonValue orNull(const std::optional<QString> &v)
{
    return v ? QJsonValue(*v) : QJsonValue(QJsonValue::Null);
}
} // namespace

std::optional<MessageModel> MessageModel::tryFromJson(const QJsonObject &json)
{
    // Nothing to show and nobody to show it from: drawn, it would be an empty
    // bubble that looks like the user's own.
    if (!json::isPresent(json.value(QLatin1String("sender"))) && !json::optText(json, {"text", "content"})
        && !json::isPresent(json.value(QLatin1String("type")))) {
        logUnreadable(json, "no sender, text or type");
        return std::nullopt;
    }
    try {
        return fromJson(json);
    } catch (const std::exception &e) {
        logUnreadable(json, e.what());
    }
    // A message that cannot be read keeps its place in the chat, as a note,
    // so a gap never passes for the whole conversation. It names no sender:
    // it is nobody's to edit or delete.
    MessageModel unreadable;
    unreadable.id = json::text(json, {"id", "uuid"});
    if (unreadable.id.isEmpty())
        return std::nullopt;
    unreadable.conversationId = json::optText(json, {"conversation_id"});
    unreadable.text = kUnreadableText;
    unreadable.createdAt = json::optText(json, {"created_at"});
    unreadable.status = json::text(json, {"status"}, QStringLiteral("sent"));
    return unreadable;
}

QList<MessageModel> MessageModel::readList(const QJsonArray &items)
{
    QList<MessageModel> out;
    out.reserve(items.size());
    for (const QJsonValue &item : items) {
        if (!item.isObject()) {
            logUnreadable(item, "not an object");
            continue;
        }
        if (auto m = tryFromJson(item.toObject()))
            out << std::move(*m);
    }
    return out;
}

MessageModel MessageModel::fromJson(const QJsonObject &json)
{
    MessageModel m;
    m.id = json::text(json, {"id", "uuid"});
    m.conversationId = json::optText(json, {"conversation_id"});
    m.type = json::text(json, {"type"}, QStringLiteral("text"));
    m.text = json::optText(json, {"text", "content"});
    // A caption travels plain and is laid out no further than a bubble shows.
    if (m.type == QLatin1String("image") || m.type == QLatin1String("video") || m.type == QLatin1String("audio"))
        m.text = textcut::cut(std::move(m.text), textcut::kShownChars);
    m.mediaId = json::optText(json, {"media_uuid", "media_id", "media_url"});
    const QJsonValue reply = json.value(QLatin1String("reply_to"));
    if (reply.isObject())
        m.replyTo = ReplyInfo::fromJson(reply.toObject());
    m.isDeleted = json::looseBool(json, {"is_deleted"});
    m.isEdited = json::looseBool(json, {"is_edited"});
    m.editedAt = json::optText(json, {"edited_at"});
    const QJsonValue sender = json.value(QLatin1String("sender"));
    if (json::isPresent(sender)) {
        if (!sender.isObject())
            throw json::FormatError("message sender is not an object");
        m.sender = MessageSender::fromJson(sender.toObject());
    }
    m.status = json::text(json, {"status"}, QStringLiteral("sent"));
    m.createdAt = json::optText(json, {"created_at"});
    ReactionList reactions = ReactionList::read(json.value(QLatin1String("reactions")));
    m.reactions = std::move(reactions.items);
    m.reactionsOmitted = reactions.omitted;
    const QJsonValue duration = json.value(QLatin1String("media_duration"));
    if (json::isPresent(duration)) {
        m.mediaDuration = json::truncatedNumber(duration);
        if (!m.mediaDuration)
            throw json::FormatError("media_duration is not a number");
    }
    m.isPending = json::looseBool(json, {"is_pending"});
    m.clientMessageId = json::optText(json, {"client_message_id"});
    if (m.clientMessageId && m.clientMessageId->isEmpty())
        m.clientMessageId.reset();
    m.sendError = json::optText(json, {"send_error"});
    const QJsonValue held = json.value(QLatin1String("held_at_send"));
    if (held.isArray()) {
        QStringList ids;
        for (const QJsonValue &id : held.toArray())
            if (id.isString())
                ids << id.toString();
        m.heldAtSend = ids;
    }
    const QJsonValue order = json.value(QLatin1String("service_order"));
    if (order.isDouble())
        m.serviceOrder = qint64(order.toDouble());
    const QJsonValue orderAt = json.value(QLatin1String("order_at"));
    if (orderAt.isDouble())
        m.orderAt = qint64(orderAt.toDouble());
    return m;
}

QJsonObject MessageModel::toJson() const
{
    QJsonObject o{
        {QStringLiteral("id"), id},
        {QStringLiteral("conversation_id"), orNull(conversationId)},
        {QStringLiteral("type"), type},
        {QStringLiteral("text"), orNull(text)},
        {QStringLiteral("status"), status},
        {QStringLiteral("created_at"), orNull(createdAt)},
        {QStringLiteral("is_deleted"), isDeleted},
        {QStringLiteral("is_edited"), isEdited},
        {QStringLiteral("edited_at"), orNull(editedAt)},
        {QStringLiteral("is_pending"), isPending},
    };
    if (mediaDuration)
        o.insert(QStringLiteral("media_duration"), *mediaDuration);
    if (mediaId)
        o.insert(QStringLiteral("media_uuid"), *mediaId);
    if (clientMessageId)
        o.insert(QStringLiteral("client_message_id"), *clientMessageId);
    if (sendError)
        o.insert(QStringLiteral("send_error"), *sendError);
    if (heldAtSend)
        o.insert(QStringLiteral("held_at_send"), QJsonArray::fromStringList(*heldAtSend));
    if (serviceOrder)
        o.insert(QStringLiteral("service_order"), *serviceOrder);
    if (orderAt)
        o.insert(QStringLiteral("order_at"), *orderAt);
    if (sender) {
        o.insert(QStringLiteral("sender"), QJsonObject{
                                               {QStringLiteral("id"), sender->id},
                                               {QStringLiteral("uuid"), sender->id},
                                               {QStringLiteral("username"), orNull(sender->username)},
                                               {QStringLiteral("display_name"), orNull(sender->displayName)},
                                               {QStringLiteral("avatar"), orNull(sender->avatarUrl)},
                                               {QStringLiteral("profile_photo"), orNull(sender->avatarUrl)},
                                           });
    }
    if (replyTo) {
        // The cache keeps no more of a quote than a quote shows.
        const std::optional<QString> quote = replyTo->text ? std::optional(ReplyInfo::cutQuote(*replyTo->text))
                                                           : std::nullopt;
        o.insert(QStringLiteral("reply_to"), QJsonObject{
                                                 {QStringLiteral("id"), replyTo->id},
                                                 {QStringLiteral("text"), orNull(quote)},
                                                 {QStringLiteral("type"), replyTo->type},
                                                 {QStringLiteral("sender_name"), orNull(replyTo->senderName)},
                                             });
    }
    return o;
}

MessageModel MessageModel::copyWith(const MessageChanges &changes) const
{
    MessageModel m = *this;
    if (changes.editedAt)
        m.editedAt = changes.editedAt;
    if (changes.isDeleted)
        m.isDeleted = *changes.isDeleted;
    if (changes.isEdited)
        m.isEdited = *changes.isEdited;
    if (changes.isPending)
        m.isPending = *changes.isPending;
    if (changes.reactions)
        m.reactions = *changes.reactions;
    if (changes.reactionsOmitted)
        m.reactionsOmitted = *changes.reactionsOmitted;
    if (changes.replyTo)
        m.replyTo = changes.replyTo;
    if (changes.status)
        m.status = *changes.status;
    if (changes.text)
        m.text = changes.text;
    if (changes.sendError)
        m.sendError = changes.sendError;
    if (changes.isDeleted == true)
        m.text.reset();
    return m;
}

} // namespace nolu
