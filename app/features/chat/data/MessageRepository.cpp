#include "features/chat/data/MessageRepository.h"

#include "core/api/ApiClient.h"
#include "core/api/ApiEndpoints.h"
#include "core/api/ApiException.h"
#include "core/di/Container.h"
#include "core/utils/JsonRead.h"

#include <QJsonArray>
#include <QUuid>

namespace nolu {

namespace {
MessageModel readMessage(const QJsonObject &envelope, const char *error)
{
    const QJsonValue data = envelope.value(QLatin1String("data"));
    if (!data.isObject())
        throw ApiException(QString::fromLatin1(error));
    return MessageModel::fromJson(data.toObject());
}
} // namespace

QString MessageRepository::newClientMessageId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

QCoro::Task<MessageModel> MessageRepository::sendMessage(QString content, QString conversationId,
                                                         SendMessageOptions options)
{
    QJsonObject body{{QStringLiteral("conversation_uuid"), conversationId},
                     {QStringLiteral("type"), options.type},
                     {QStringLiteral("content"), content}};
    if (options.mediaId)
        body.insert(QStringLiteral("media_id"), *options.mediaId);
    body.insert(QStringLiteral("client_message_id"),
                options.clientMessageId.isEmpty() ? newClientMessageId() : options.clientMessageId);
    if (options.replyToUuid)
        body.insert(QStringLiteral("reply_to_uuid"), *options.replyToUuid);
    const QJsonObject envelope = co_await m_client.post(QStringLiteral("/messages"), body);
    co_return readMessage(envelope, "Invalid message response");
}

QList<MessageModel> MessageRepository::readMessagePage(const QJsonValue &data)
{
    QJsonArray items;
    if (data.isArray()) {
        items = data.toArray();
    } else if (data.isObject()) {
        const QJsonObject obj = data.toObject();
        if (obj.value(QLatin1String("messages")).isArray())
            items = obj.value(QLatin1String("messages")).toArray();
        else if (obj.value(QLatin1String("items")).isArray())
            items = obj.value(QLatin1String("items")).toArray();
    }
    QList<MessageModel> messages;
    messages.reserve(items.size());
    for (const QJsonValue &item : items) {
        if (!item.isObject())
            throw json::FormatError("message is not an object");
        messages.append(MessageModel::fromJson(item.toObject()));
    }
    return messages;
}

QCoro::Task<QList<MessageModel>> MessageRepository::getMessages(QString conversationId, std::optional<QString> before)
{
    QVariantMap query{{QStringLiteral("conversation_uuid"), conversationId}, {QStringLiteral("limit"), 50}};
    if (before)
        query.insert(QStringLiteral("before"), *before);
    const QJsonObject envelope = co_await m_client.get(QStringLiteral("/messages"), query);
    co_return readMessagePage(envelope.value(QLatin1String("data")));
}

QCoro::Task<MessageModel> MessageRepository::editMessage(QString messageId, QString content)
{
    const QJsonObject envelope = co_await m_client.patch(
        QStringLiteral("/messages/") + ApiEndpoints::segment(messageId) + QStringLiteral("/edit"),
        QJsonObject{{QStringLiteral("content"), content}});
    co_return readMessage(envelope, "Invalid edit response");
}

QCoro::Task<> MessageRepository::reactToMessage(QString messageId, QString emoji)
{
    co_await m_client.post(QStringLiteral("/messages/") + ApiEndpoints::segment(messageId) + QStringLiteral("/react"),
                           QJsonObject{{QStringLiteral("emoji"), emoji}});
}

QCoro::Task<> MessageRepository::removeReaction(QString messageId, std::optional<QString> emoji)
{
    std::optional<QJsonObject> body;
    if (emoji)
        body = QJsonObject{{QStringLiteral("emoji"), *emoji}};
    co_await m_client.del(QStringLiteral("/messages/") + ApiEndpoints::segment(messageId) + QStringLiteral("/react"),
                          body);
}

MessageRepository &messageRepositoryProvider()
{
    return Container::instance().resolve<MessageRepository>(
        [] { return std::make_unique<MessageRepository>(apiClientProvider()); });
}

} // namespace nolu
