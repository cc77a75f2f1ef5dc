#pragma once

// A chat's local copy of one conversation, as the holder writes it: messages
// in the form of MessageModel::toJson, plain texts. A cache step that fails
// (a box held by another process) never stops the holder's work: each step
// here logs its failure and returns; reads give an empty list then.

#include "features/chat/models/MessageModel.h"

#include <QCoroTask>
#include <QList>
#include <QString>

namespace nolu {

class ChatMessageCache;

class ChatCacheWriter {
public:
    ChatCacheWriter(ChatMessageCache *cache, QString conversationId)
        : m_cache(cache), m_conversationId(std::move(conversationId))
    {
    }

    // The cached messages, as stored (oldest first), one per id; unreadable entries skipped.
    QCoro::Task<QList<MessageModel>> read() const;
    // Replaces the entry with the message's id, else appends.
    QCoro::Task<> put(MessageModel message) const;
    // A sent message taking its temporary entry's place, in one step.
    QCoro::Task<> replace(QString temporaryId, MessageModel message) const;
    QCoro::Task<> remove(QString messageId) const;
    // A newest page merged into the stored list (ChatMessageCache::mergedPage).
    QCoro::Task<> mergePage(QList<MessageModel> page) const;
    QCoro::Task<> clear() const;

    // The same, started without waiting.
    void putLater(const MessageModel &message) const;
    void statusLater(const QString &messageId, const QString &status) const;
    void removeLater(const QString &messageId) const;

private:
    ChatMessageCache *m_cache;
    QString m_conversationId;
};

} // namespace nolu
