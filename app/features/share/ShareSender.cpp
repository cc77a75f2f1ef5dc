#include "features/share/ShareSender.h"

#include "core/api/ApiClient.h"
#include "core/services/E2eeService.h"
#include "features/chat/data/MessageRepository.h"

#include <stdexcept>

namespace nolu {

QCoro::Task<QJsonObject> ApiShareSender::uploadFile(QString filePath, QString mediaType)
{
    ApiClient &client = m_client ? *m_client : apiClientProvider();
    co_return co_await client.uploadFile(QStringLiteral("/media"), filePath, QStringLiteral("file"), mediaType);
}

QCoro::Task<> ApiShareSender::sendMessage(QString conversationId, QString text, QString type,
                                          std::optional<QString> mediaId)
{
    QString content = text;
    if (type == QLatin1String("text")) {
        const auto encrypted = E2eeService::instance().encryptMessage(text, conversationId);
        if (!encrypted)
            throw std::runtime_error("the message could not be encrypted");
        content = *encrypted;
    }
    SendMessageOptions options;
    options.type = type;
    options.mediaId = mediaId;
    MessageRepository &repository = m_repository ? *m_repository : messageRepositoryProvider();
    co_await repository.sendMessage(content, conversationId, options);
}

} // namespace nolu
