#pragma once

// Where a chat keeps its local copy of a conversation's messages. The
// application uses LocalDb; tests can give one client a cache of its own when
// two clients share a process.
//
// Every change is one step on the stored list: nothing written by another
// change in between is lost, and no moment leaves a sent message out.

#include <QCoroTask>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <optional>

namespace nolu {

class ChatMessageCache {
public:
    virtual ~ChatMessageCache() = default;
    virtual QCoro::Task<QVariantList> getMessages(QString conversationId) = 0;
    virtual QCoro::Task<> saveMessages(QString conversationId, QVariantList list) = 0;
    // Replaces the entry with the same "id", else appends.
    virtual QCoro::Task<> upsertMessage(QString conversationId, QVariantMap message) = 0;
    // The entry `replacedId` goes and the message takes its place (or replaces
    // the entry with its own id, else is appended).
    virtual QCoro::Task<> replaceMessage(QString conversationId, QString replacedId, QVariantMap message) = 0;
    // The entry with this id goes, if there is one.
    virtual QCoro::Task<> removeMessage(QString conversationId, QString messageId) = 0;
    // The stored list becomes mergedPage(stored, page).
    virtual QCoro::Task<> mergePage(QString conversationId, QVariantList page) = 0;
    virtual QCoro::Task<> updateMessageStatus(QString conversationId, QString messageId, QString status) = 0;
    // The service's clock ahead of this desktop's (ms), as the account's
    // answered sends last measured it; none kept by default.
    virtual QCoro::Task<std::optional<qint64>> clockSkew() { co_return std::nullopt; }
    virtual QCoro::Task<> saveClockSkew(qint64 ms)
    {
        Q_UNUSED(ms);
        co_return;
    }

    // A newest page merged into the stored list by id: the page's entries
    // (each keeping the higher status of its two copies), then the stored
    // entries the page does not hold that are still unsent (temporary,
    // pending, failed) or newer than the page's newest message, which arrived
    // after the page was asked for; one entry per id. Older stored entries go: the cache keeps
    // the newest page, not the whole history. An unsent entry whose
    // "client_message_id" a page entry carries goes too: the service took it.
    static QVariantList mergedPage(const QVariantList &stored, const QVariantList &page);
};

// The shared LocalDb cache.
class LocalDbChatCache final : public ChatMessageCache {
public:
    QCoro::Task<QVariantList> getMessages(QString conversationId) override;
    QCoro::Task<> saveMessages(QString conversationId, QVariantList list) override;
    QCoro::Task<> upsertMessage(QString conversationId, QVariantMap message) override;
    QCoro::Task<> replaceMessage(QString conversationId, QString replacedId, QVariantMap message) override;
    QCoro::Task<> removeMessage(QString conversationId, QString messageId) override;
    QCoro::Task<> mergePage(QString conversationId, QVariantList page) override;
    QCoro::Task<> updateMessageStatus(QString conversationId, QString messageId, QString status) override;
    QCoro::Task<std::optional<qint64>> clockSkew() override;
    QCoro::Task<> saveClockSkew(qint64 ms) override;
};

ChatMessageCache &chatMessageCacheProvider();

} // namespace nolu
