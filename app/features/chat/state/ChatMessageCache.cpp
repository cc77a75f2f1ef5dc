#include "features/chat/state/ChatMessageCache.h"

#include "core/database/LocalDb.h"
#include "core/di/Container.h"

namespace nolu {

QCoro::Task<QVariantList> LocalDbChatCache::getMessages(QString conversationId)
{
    return LocalDb::getMessages(std::move(conversationId));
}

QCoro::Task<> LocalDbChatCache::saveMessages(QString conversationId, QVariantList list)
{
    return LocalDb::saveMessages(std::move(conversationId), std::move(list));
}

QCoro::Task<> LocalDbChatCache::upsertMessage(QString conversationId, QVariantMap message)
{
    return LocalDb::upsertMessage(std::move(conversationId), std::move(message));
}

QCoro::Task<> LocalDbChatCache::removeMessage(QString conversationId, QString messageId)
{
    QVariantList list = co_await LocalDb::getMessages(conversationId);
    const qsizetype before = list.size();
    list.removeIf([&](const QVariant &entry) { return entry.toMap().value(QStringLiteral("id")).toString() == messageId; });
    if (list.size() != before)
        co_await LocalDb::saveMessages(conversationId, list);
}

QCoro::Task<> LocalDbChatCache::updateMessageStatus(QString conversationId, QString messageId, QString status)
{
    return LocalDb::updateMessageStatus(std::move(conversationId), std::move(messageId), std::move(status));
}

ChatMessageCache &chatMessageCacheProvider()
{
    return Container::instance().resolve<ChatMessageCache>([] { return std::make_unique<LocalDbChatCache>(); });
}

} // namespace nolu
