#pragma once

// The conversation list (and its local cache), private chats, groups,
// deletion and typing signals over the service's endpoints.

#include "features/conversations/models/ConversationModel.h"

#include <QCoroTask>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace nolu {

class ApiClient;

class ConversationRepository {
public:
    explicit ConversationRepository(ApiClient &client) : m_client(client) {}

    QCoro::Task<QList<ConversationModel>> getConversations();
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
