#include "core/services/MessageStatusService.h"

#include "core/api/ApiClient.h"
#include "core/api/ApiEndpoints.h"
#include "core/di/Container.h"

namespace nolu {

QCoro::Task<> MessageStatusService::markMessageDelivered(QString messageId)
{
    try {
        QJsonObject body;
        body.insert(QLatin1String("status"), QLatin1String("delivered"));
        co_await m_client.patch(ApiEndpoints::messageStatus(messageId), body);
    } catch (...) {
    }
}

QCoro::Task<> MessageStatusService::markConversationRead(QString conversationId)
{
    try {
        QJsonObject body;
        body.insert(QLatin1String("conversation_uuid"), conversationId);
        body.insert(QLatin1String("status"), QLatin1String("read"));
        co_await m_client.patch(QString::fromUtf8("/messages/bulk-status"), body);
    } catch (...) {
    }
}

MessageStatusService &messageStatusServiceProvider()
{
    return Container::instance().resolve<MessageStatusService>(
        [] { return std::make_unique<MessageStatusService>(apiClientProvider()); });
}

} // namespace nolu
