#pragma once

// Where a chat keeps its local copy of a conversation's messages. The
// application uses LocalDb; tests can give one client a cache of its own when
// two clients share a process.

#include <QCoroTask>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

namespace nolu {

class ChatMessageCache {
public:
    virtual ~ChatMessageCache() = default;
    virtual QCoro::Task<QVariantList> getMessages(QString conversationId) = 0;
    virtual QCoro::Task<> saveMessages(QString conversationId, QVariantList list) = 0;
    // Replaces the entry with the same "id", else appends.
    virtual QCoro::Task<> upsertMessage(QString conversationId, QVariantMap message) = 0;
    virtual QCoro::Task<> removeMessage(QString conversationId, QString messageId) = 0;
    virtual QCoro::Task<> updateMessageStatus(QString conversationId, QString messageId, QString status) = 0;
};

// The shared LocalDb cache.
class LocalDbChatCache final : public ChatMessageCache {
public:
    QCoro::Task<QVariantList> getMessages(QString conversationId) override;
    QCoro::Task<> saveMessages(QString conversationId, QVariantList list) override;
    QCoro::Task<> upsertMessage(QString conversationId, QVariantMap message) override;
    QCoro::Task<> removeMessage(QString conversationId, QString messageId) override;
    QCoro::Task<> updateMessageStatus(QString conversationId, QString messageId, QString status) override;
};

ChatMessageCache &chatMessageCacheProvider();

} // namespace nolu
