#include "features/chat/data/QuickReplySender.h"

#include "features/chat/data/MessageRepository.h"

namespace nolu {

QCoro::Task<> QuickReplySender::sendPlainText(const QString &conversationId, const QString &text)
{
    MessageRepository &repository = m_repository ? *m_repository : messageRepositoryProvider();
    co_await repository.sendMessage(text, conversationId);
}

} // namespace nolu
