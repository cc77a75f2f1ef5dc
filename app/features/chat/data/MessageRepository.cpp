/*
 * Sends requests to the service's message endpoints and turns the JSON answers into models; texts
 * pass through as given, with no encryption at this level. Answers about one message go through
 * readMessage(), which throws when the message is absent, while pages go through pageItems(),
 * which takes an unknown shape as an empty list. Both page reads fetch the raw answer first and
 * parse it through api::readAside(), and getNewestIfChanged() can stop between the two steps. No
 * digest or paging position is kept here, so the caller holds them and passes them in.
 */
#include "features/chat/data/MessageRepository.h"

#include "core/api/ApiClient.h"
#include "core/api/ApiEndpoints.h"
#include "core/api/ApiException.h"
#include "core/api/AnswerDigest.h"
#include "core/api/ReadAside.h"
#include "core/di/Container.h"
#include "core/utils/JsonRead.h"

#include <QJsonArray>
#include <QUuid>

namespace nolu {

namespace {
MessageModel readMessage(const QJsonObject &envelope, const char *error)
{
    // A missing, null or list value throws with the caller's text, so an empty model is not
    // mistaken for the service's answer.
    const QJsonValue data = envelope.value(QLatin1String("data"));
    if (!data.isObject())
        throw ApiException(QString::fromLatin1(error));
    return MessageModel::fromJson(data.toObject());
}
} // namespace

QString MessageRepository::newClientMessageId()
{
    // Gives 36 characters, hyphens included.
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

QCoro::Task<MessageModel> MessageRepository::sendMessage(QString content, QString conversationId,
                                                         SendMessageOptions options)
{
    QJsonObject body;
    body.insert(QLatin1String("conversation_uuid"), conversationId);
    body.insert(QLatin1String("type"), options.type);
    body.insert(QLatin1String("content"), content);
    // An unset option leaves its key out of the body instead of sending null.
    if (options.mediaId)
        body.insert(QString::fromUtf8("media_id"), *options.mediaId);
    // The request carries an id in either case. A caller that wants to match the service's copy,
    // or to repeat a send under the same id, must pass its own, since one made here is not handed
    // back separately.
    body.insert(QString::fromUtf8("client_message_id"),
                options.clientMessageId.isEmpty() ? newClientMessageId() : options.clientMessageId);
    if (options.replyToUuid)
        body.insert(QString::fromUtf8("reply_to_uuid"), *options.replyToUuid);
    const QJsonObject envelope = co_await m_client.post(QString::fromUtf8("/messages"), body);
    co_return readMessage(envelope, "Invalid message response");
}

namespace {
QJsonArray pageItems(const QJsonValue &data)
{
    // Takes a bare array, or an object holding the array under "messages" or "items". "messages"
    // wins when both are arrays; if it is null, "items" is still tried. Anything else leaves the
    // list empty and raises no error.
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
    return items;
}
} // namespace

QList<MessageModel> MessageRepository::readMessagePage(const QJsonValue &data)
{
    // One message that cannot be read costs only itself, never its page.
    return MessageModel::readList(pageItems(data));
}

MessageRepository::Page MessageRepository::readCountedPage(const QJsonValue &data, int limit)
{
    // The raw item count travels beside the messages because readList() can drop entries. With a
    // limit of 50, 50 items and one unreadable, the page holds 49 messages but a count of 50, so
    // it can still be recognised as full.
    const QJsonArray items = pageItems(data);
    return Page{MessageModel::readList(items), int(items.size()), limit};
}

QCoro::Task<MessageRepository::Page> MessageRepository::getPage(QString conversationId, std::optional<QString> before,
                                                                int limit)
{
    QVariantMap query;
    query.insert(QString::fromUtf8("conversation_uuid"), conversationId);
    query.insert(QString::fromUtf8("limit"), limit);
    // Without a position this is the same query that getNewestIfChanged() sends.
    if (before)
        query.insert(QString::fromUtf8("before"), *before);
    // A page of very long texts may pass the usual cap.
    ApiAnswer answer = co_await m_client.getAnswer(QString::fromUtf8("/messages"), query, api::kLargeAnswerCap);
    // A page holding a text of megabytes is read into messages aside.
    co_return co_await api::readAside(std::move(answer), [limit](const QJsonObject &envelope) {
        return readCountedPage(envelope.value(QLatin1String("data")), limit);
    });
}

QCoro::Task<QList<MessageModel>> MessageRepository::getMessages(QString conversationId, std::optional<QString> before)
{
    // Gives up the page's count and limit, so a caller who must tell a short page from one with
    // unreadable entries needs getPage() instead.
    Page page = co_await getPage(std::move(conversationId), std::move(before));
    co_return std::move(page.messages);
}

QCoro::Task<MessageRepository::NewestPage> MessageRepository::getNewestIfChanged(QString conversationId,
                                                                                 QByteArray lastDigest, int limit)
{
    QVariantMap query;
    query.insert(QString::fromUtf8("conversation_uuid"), conversationId);
    query.insert(QString::fromUtf8("limit"), limit);
    ApiAnswer answer = co_await m_client.getAnswer(QString::fromUtf8("/messages"), query, api::kLargeAnswerCap);
    NewestPage newest;
    // Taken before the answer is moved into readAside(), after which its body can no longer be
    // relied on.
    newest.digest = api::answerDigest(answer.body);
    // On a match the page stays unset and the parsing is spared, though the request has already
    // been made. An empty lastDigest, as on a first call, does not count as a match, so that call
    // reads the page.
    if (!lastDigest.isEmpty() && newest.digest == lastDigest)
        co_return newest;
    newest.page = co_await api::readAside(std::move(answer), [limit](const QJsonObject &envelope) {
        return readCountedPage(envelope.value(QLatin1String("data")), limit);
    });
    co_return newest;
}

QCoro::Task<MessageModel> MessageRepository::editMessage(QString messageId, QString content)
{
    QJsonObject body;
    body.insert(QLatin1String("content"), content);
    // The answer must hold the edited message, just as a send's answer holds the new one; without
    // it the call throws even though the request went through.
    const QJsonObject envelope = co_await m_client.patch(
        QString::fromUtf8("/messages/") + ApiEndpoints::segment(messageId) + QString::fromUtf8("/edit"), body);
    co_return readMessage(envelope, "Invalid edit response");
}

QCoro::Task<> MessageRepository::reactToMessage(QString messageId, QString emoji)
{
    QJsonObject body;
    body.insert(QLatin1String("emoji"), emoji);
    // The answer is dropped, so the caller gets no updated message and must learn the new
    // reactions another way.
    co_await m_client.post(QString::fromUtf8("/messages/") + ApiEndpoints::segment(messageId) + QString::fromUtf8("/react"),
                           body);
}

QCoro::Task<> MessageRepository::removeReaction(QString messageId, std::optional<QString> emoji)
{
    // Without an emoji the request has no body at all, which differs from an empty object. An
    // emoji that is set but empty still sends a body.
    std::optional<QJsonObject> body;
    if (emoji) {
        QJsonObject value;
        value.insert(QLatin1String("emoji"), *emoji);
        body = value;
    }
    co_await m_client.del(QString::fromUtf8("/messages/") + ApiEndpoints::segment(messageId) + QString::fromUtf8("/react"),
                          body);
}

MessageRepository &messageRepositoryProvider()
{
    // The API client is looked up inside the factory, so it is needed only when the factory runs.
    return Container::instance().resolve<MessageRepository>(
        [] { return std::make_unique<MessageRepository>(apiClientProvider()); });
}

} // namespace nolu
