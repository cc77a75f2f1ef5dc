#pragma once

// The conversation list (and its local cache), private chats, groups,
// deletion and typing signals over the service's endpoints.

#include "core/api/ApiClient.h"
#include "core/database/Box.h"
#include "features/conversations/models/ConversationModel.h"

#include <QCoroTask>
#include <QJsonArray>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QVariantList>
#include <QStringList>
#include <optional>

namespace nolu {

// One answer of the conversation list: the models, and the maps as they came
// (last messages still encrypted), which are what the cache keeps.
struct ConversationListAnswer {
    QList<ConversationModel> models;
    // The items as received; converted for the cache only when the list changed.
    QJsonArray items;
    QVariantList raw() const { return items.toVariantList(); }
    // Their cache frame when made beforehand (off the GUI thread, for a large list).
    std::optional<db::Box::Prepared> cacheFrame;
    // Makes the cache frame now; safe on the thread pool.
    void prepareCacheFrame();
};

class ConversationRepository {
public:
    explicit ConversationRepository(ApiClient &client) : m_client(client) {}

    // Nothing is cached here: only the list's holder knows whether an answer
    // is the newest one and still the signed-in user's, so it caches what it
    // shows (cacheConversations).
    QCoro::Task<ConversationListAnswer> fetchConversations();
    // The list's answer unread, and its reading (both throw as fetchConversations does).
    QCoro::Task<ApiAnswer> fetchConversationsAnswer();
    static ConversationListAnswer readConversations(const ApiAnswer &answer);
    // The same of an answer's envelope; safe on the thread pool.
    static ConversationListAnswer readConversations(const QJsonObject &envelope);
    QCoro::Task<QList<ConversationModel>> getConversations();
    QCoro::Task<> cacheConversations(QVariantList raw);
    QCoro::Task<> cachePreparedConversations(db::Box::Prepared prepared);
    QList<ConversationModel> getCachedConversations();
    QCoro::Task<QList<ConversationModel>> getCachedConversationsAsync();
    QCoro::Task<ConversationModel> createPrivate(QString userId);
    QCoro::Task<ConversationModel> createGroup(std::optional<QString> description, QStringList memberIds, QString name);
    QCoro::Task<> deleteConversation(QString conversationId);
    // Best effort: failures are dropped.
    QCoro::Task<> sendTyping(QString conversationId, bool isTyping);

    // The element list of a "data" value in either shape the service uses.
    static QJsonArray conversationList(const QJsonValue &data);

private:
    ApiClient &m_client;
};

ConversationRepository &conversationRepositoryProvider();

} // namespace nolu
