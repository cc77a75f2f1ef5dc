#include "features/chat/state/ChatCacheWriter.h"

#include "core/async/Async.h"
#include "features/chat/state/ChatMessageCache.h"
#include "features/chat/state/ChatMessageRules.h"

#include <QJsonObject>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcChatCache, "nolu.chat.cache")

namespace nolu {

namespace {
const QString kText = QStringLiteral("text");

// A text can be megabytes: it goes between the stored entry and the model as
// the one shared string, not through JSON, which would copy and re-encode it
// each way.
QVariantMap entryOf(const MessageModel &message)
{
    if (!message.text)
        return message.toJson().toVariantMap();
    MessageModel rest = message;
    rest.text.reset();
    QVariantMap entry = rest.toJson().toVariantMap();
    entry.insert(kText, *message.text);
    return entry;
}

MessageModel messageOf(QVariantMap entry)
{
    if (entry.value(kText).typeId() != QMetaType::QString)
        return MessageModel::fromJson(QJsonObject::fromVariantMap(entry));
    const QString text = entry.take(kText).toString();
    MessageModel m = MessageModel::fromJson(QJsonObject::fromVariantMap(entry));
    m.text = text;
    return m;
}

QVariantList entriesOf(const QList<MessageModel> &messages)
{
    QVariantList entries;
    entries.reserve(messages.size());
    for (const auto &m : messages)
        entries << entryOf(m);
    return entries;
}
} // namespace

QCoro::Task<QList<MessageModel>> ChatCacheWriter::read() const
{
    QList<MessageModel> out;
    if (!m_cache)
        co_return out;
    QVariantList entries;
    try {
        entries = co_await m_cache->getMessages(m_conversationId);
    } catch (const std::exception &e) {
        qCDebug(lcChatCache) << "cache not read:" << e.what();
        co_return out;
    }
    for (const QVariant &entry : std::as_const(entries)) {
        try {
            out << messageOf(entry.toMap());
        } catch (const std::exception &e) {
            qCDebug(lcChatCache) << "cached message skipped:" << e.what();
        }
    }
    // An older build could store an id twice; it shows once.
    co_return chatrules::uniqueById(std::move(out));
}

QCoro::Task<> ChatCacheWriter::put(MessageModel message) const
{
    if (!m_cache)
        co_return;
    try {
        co_await m_cache->upsertMessage(m_conversationId, entryOf(message));
    } catch (const std::exception &e) {
        qCDebug(lcChatCache) << "message not cached:" << e.what();
    }
}

QCoro::Task<> ChatCacheWriter::replace(QString temporaryId, MessageModel message) const
{
    if (!m_cache)
        co_return;
    try {
        co_await m_cache->replaceMessage(m_conversationId, temporaryId, entryOf(message));
    } catch (const std::exception &e) {
        qCDebug(lcChatCache) << "sent message not cached:" << e.what();
    }
}

QCoro::Task<> ChatCacheWriter::remove(QString messageId) const
{
    if (!m_cache)
        co_return;
    try {
        co_await m_cache->removeMessage(m_conversationId, messageId);
    } catch (const std::exception &e) {
        qCDebug(lcChatCache) << "message not removed from the cache:" << e.what();
    }
}

QCoro::Task<> ChatCacheWriter::mergePage(QList<MessageModel> page) const
{
    if (!m_cache)
        co_return;
    try {
        co_await m_cache->mergePage(m_conversationId, entriesOf(page));
    } catch (const std::exception &e) {
        qCDebug(lcChatCache) << "page not cached:" << e.what();
    }
}

QCoro::Task<> ChatCacheWriter::clear() const
{
    if (!m_cache)
        co_return;
    const QVariantList none;
    try {
        co_await m_cache->saveMessages(m_conversationId, none);
    } catch (const std::exception &e) {
        qCDebug(lcChatCache) << "cache not cleared:" << e.what();
    }
}

void ChatCacheWriter::putLater(const MessageModel &message) const
{
    async::spawn(put(message), "ChatCacheWriter");
}

void ChatCacheWriter::removeLater(const QString &messageId) const
{
    async::spawn(remove(messageId), "ChatCacheWriter");
}

void ChatCacheWriter::statusLater(const QString &messageId, const QString &status) const
{
    if (!m_cache)
        return;
    async::spawn(m_cache->updateMessageStatus(m_conversationId, messageId, status), "ChatCacheWriter");
}

} // namespace nolu
