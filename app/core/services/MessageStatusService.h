#pragma once

// Delivery and read receipts: best effort, never failing.

#include <QCoroTask>
#include <QString>

namespace nolu {

class ApiClient;

class MessageStatusService {
public:
    explicit MessageStatusService(ApiClient &client) : m_client(client) {}

    QCoro::Task<> markMessageDelivered(QString messageId);
    QCoro::Task<> markConversationRead(QString conversationId);

private:
    ApiClient &m_client;
};

MessageStatusService &messageStatusServiceProvider();

} // namespace nolu
