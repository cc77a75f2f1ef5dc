/*
 * Carries conversation requests to the service and keeps a local copy of the list. Fetching runs
 * in two steps, the request and then the reading of its envelope, so that the reading can be done
 * elsewhere. Errors from fetching, creating and deleting reach the caller, whereas cache and
 * typing errors end here. Fetching does not write the cache: the caller passes the raw items, or a
 * frame prepared from them, to one of the cache methods.
 */
#include "features/conversations/data/ConversationRepository.h"

#include "core/api/ApiClient.h"
#include "core/api/ApiEndpoints.h"
#include "core/api/ApiException.h"
#include "core/database/LocalDb.h"
#include "core/di/Container.h"
#include "core/utils/JsonRead.h"

#include <QJsonArray>
#include <QJsonObject>

namespace nolu {

namespace {
// Shared by createPrivate and createGroup. An answer without an object in "data" throws, so
// neither can return a blank conversation as if it had been created.
ConversationModel readConversation(const QJsonObject &envelope)
{
    const QJsonValue data = envelope.value(QLatin1String("data"));
    if (!data.isObject())
        throw ApiException(QString::fromUtf8("Invalid conversation response"));
    return ConversationModel::fromJson(data.toObject());
}
} // namespace

QJsonArray ConversationRepository::conversationList(const QJsonValue &data)
{
    if (data.isArray())
        return data.toArray();
    if (data.isObject()) {
        const QJsonValue list = data.toObject().value(QLatin1String("conversations"));
        if (list.isArray())
            return list.toArray();
    }
    // Any other shape, a missing "data" included, counts as an empty list and not as an error.
    return {};
}

QCoro::Task<ConversationListAnswer> ConversationRepository::fetchConversations()
{
    const ApiAnswer answer = co_await fetchConversationsAnswer();
    co_return readConversations(answer);
}

QCoro::Task<ApiAnswer> ConversationRepository::fetchConversationsAnswer()
{
    // Each entry may carry its last message whole.
    QVariantMap noQuery;
    co_return co_await m_client.getAnswer(QString::fromUtf8("/conversations"), std::move(noQuery), api::kLargeAnswerCap);
}

ConversationListAnswer ConversationRepository::readConversations(const ApiAnswer &reply)
{
    return readConversations(ApiClient::envelope(reply));
}

ConversationListAnswer ConversationRepository::readConversations(const QJsonObject &envelope)
{
    const QJsonArray items = conversationList(envelope.value(QLatin1String("data")));
    ConversationListAnswer answer;
    answer.models.reserve(items.size());
    for (const QJsonValue &item : items) {
        // One element of the wrong type rejects the whole answer, so models and items stay the
        // same length and in the same order.
        if (!item.isObject())
            throw json::FormatError("conversation is not an object");
        answer.models.append(ConversationModel::fromJson(item.toObject()));
    }
    answer.items = items;
    return answer;
}

QCoro::Task<QList<ConversationModel>> ConversationRepository::getConversations()
{
    ConversationListAnswer answer = co_await fetchConversations();
    co_return std::move(answer.models);
}

void ConversationListAnswer::prepareCacheFrame()
{
    // Works from the received items, not the models, so the cached maps keep fields the models do
    // not read.
    cacheFrame = LocalDb::prepareConversations(items.toVariantList());
}

QCoro::Task<> ConversationRepository::cachePreparedConversations(db::Box::Prepared prepared)
{
    try {
        co_await LocalDb::savePreparedConversations(std::move(prepared));
    } catch (...) {
    }
}

QCoro::Task<> ConversationRepository::cacheConversations(QVariantList raw)
{
    try {
        co_await LocalDb::saveConversations(std::move(raw));
    } catch (...) {
    }
}

QList<ConversationModel> ConversationRepository::getCachedConversations()
{
    // This synchronous read does not wait for the database; getCachedConversationsAsync does so
    // first and then comes here.
    if (!LocalDb::initialized())
        return {};
    try {
        QList<ConversationModel> models;
        const QVariantList cached = LocalDb::getConversations();
        for (const QVariant &item : cached)
            models.append(ConversationModel::fromJson(QJsonObject::fromVariantMap(item.toMap())));
        return models;
    } catch (...) {
        // An entry that throws discards those already read too: the result is the full cached list
        // or nothing.
        return {};
    }
}

QCoro::Task<QList<ConversationModel>> ConversationRepository::getCachedConversationsAsync()
{
    try {
        co_await LocalDb::ensureInitialized();
    } catch (...) {
        // A database that cannot be opened looks the same to the caller as an empty cache.
        co_return QList<ConversationModel>{};
    }
    co_return getCachedConversations();
}

QCoro::Task<ConversationModel> ConversationRepository::createPrivate(QString userId)
{
    QJsonObject body;
    body.insert(QLatin1String("type"), QString::fromUtf8("private"));
    body.insert(QLatin1String("user_uuid"), userId);
    const QJsonObject envelope = co_await m_client.post(QString::fromUtf8("/conversations"), body);
    co_return readConversation(envelope);
}

QCoro::Task<ConversationModel> ConversationRepository::createGroup(std::optional<QString> description,
                                                                   QStringList memberIds, QString name)
{
    QJsonObject body;
    body.insert(QLatin1String("name"), name);
    body.insert(QLatin1String("member_uuids"), QJsonArray::fromStringList(memberIds));
    // No description leaves the key out of the request, while an empty one is sent as an empty
    // text.
    if (description)
        body.insert(QLatin1String("description"), *description);
    const QJsonObject envelope = co_await m_client.post(QString::fromUtf8("/groups"), body);
    co_return readConversation(envelope);
}

QCoro::Task<> ConversationRepository::deleteConversation(QString conversationId)
{
    // The answer is ignored, but a failure is thrown to the caller, unlike in sendTyping.
    co_await m_client.del(ApiEndpoints::conversation(conversationId));
}

QCoro::Task<> ConversationRepository::sendTyping(QString conversationId, bool isTyping)
{
    QJsonObject body;
    body.insert(QLatin1String("is_typing"), isTyping);
    try {
        co_await m_client.post(ApiEndpoints::typing(conversationId), body);
    } catch (...) {
    }
}

ConversationRepository &conversationRepositoryProvider()
{
    // The repository holds the client by reference, so the client from apiClientProvider must
    // outlive it. Callers get a reference and do not own the repository.
    return Container::instance().resolve<ConversationRepository>(
        [] { return std::make_unique<ConversationRepository>(apiClientProvider()); });
}

} // namespace nolu
