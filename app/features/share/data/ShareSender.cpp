#include "features/share/data/ShareSender.h"

#include "core/api/ApiClient.h"

namespace nolu {

QCoro::Task<QJsonObject> ApiShareSender::uploadFile(QString filePath, QString mediaType)
{
    ApiClient &client = m_client ? *m_client : apiClientProvider();
    co_return co_await client.uploadFile(QStringLiteral("/media"), filePath, QStringLiteral("file"), mediaType);
}

QCoro::Task<> ApiShareSender::sendMessage(QString conversationId, QString text, QString type,
                                          std::optional<QString> mediaId, QString clientMessageId)
{
    OutgoingMessage message;
    message.conversationId = std::move(conversationId);
    message.text = std::move(text);
    message.type = std::move(type);
    message.mediaId = std::move(mediaId);
    message.clientMessageId = std::move(clientMessageId);
    co_await m_messages.send(std::move(message));
}

} // namespace nolu
