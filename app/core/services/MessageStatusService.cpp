#include "core/services/MessageStatusService.h"

#include "core/api/ApiClient.h"
#include "core/api/ApiEndpoints.h"
#include "core/di/Container.h"

namespace nolu {

QCoro::Task<> MessageStatusService::markMessageDelivered(QString messageId)
{
    try {
        co_await m_client.patch(ApiEndpoints::messageStatus(messageId),
                                QJsonObject{{QStringLiteral("status"), QStringLiteral("delivered")}});
    } catch (...) {
    }
}

QCoro::Task<> MessageStatusService::markConversationRead(QString conversationId)
{
    try {
        co_await m_client.patch(QStringLiteral("/messages/bulk-status"),
                                QJsonObject{{QStringLiteral("conversation_uuid"), conversationId},
                                            {QStringLiteral("status"), QStringLiteral("read")}});
    } catch (...) {
    }
}

MessageStatusService &messageStatusServiceProvider()
{
    return Container::instance().resolve<MessageStatusService>(
        [] { return std::make_unique<MessageStatusService>(apiClientProvider()); });
}

} // namespace nolu
