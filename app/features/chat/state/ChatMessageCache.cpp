#include "features/chat/state/ChatMessageCache.h"

#include "core/database/LocalDb.h"
#include "core/di/Container.h"
#include "core/utils/Timestamp.h"
#include "features/chat/state/ChatMessageRules.h"

#include <QHash>
#include <QSet>

#include <optional>

namespace nolu {

namespace {
const QString kId = QStringLiteral("id");
const QString kStatus = QStringLiteral("status");
const QString kClientId = QStringLiteral("client_message_id");

std::optional<qint64> createdMs(const QVariantMap &entry)
{
    return Timestamp::parseMs(entry.value(QStringLiteral("created_at")).toString());
}

bool isUnsent(const QVariantMap &entry)
{
    return chatrules::isUnsent(entry.value(kId).toString(), entry.value(kStatus).toString());
}
} // namespace

QVariantList ChatMessageCache::mergedPage(const QVariantList &stored, const QVariantList &page)
{
    QHash<QString, QString> storedStatus;
    QHash<QString, QString> storedClientId;
    for (const QVariant &v : stored) {
        const QVariantMap entry = v.toMap();
        storedStatus.insert(entry.value(kId).toString(), entry.value(kStatus).toString());
        if (const QString clientId = entry.value(kClientId).toString(); !clientId.isEmpty())
            storedClientId.insert(entry.value(kId).toString(), clientId);
    }
    QVariantList merged;
    QSet<QString> inPage;
    QSet<QString> clientIds;
    std::optional<qint64> newest;
    for (const QVariant &v : page) {
        QVariantMap entry = v.toMap();
        const QString id = entry.value(kId).toString();
        if (inPage.contains(id))
            continue; // one entry per id, the page's first
        inPage.insert(id);
        // A page's copy without the client message id keeps the one stored:
        // this client's send stays known as its own.
        if (entry.value(kClientId).toString().isEmpty() && storedClientId.contains(id))
            entry.insert(kClientId, storedClientId.value(id));
        if (const QString clientId = entry.value(kClientId).toString(); !clientId.isEmpty())
            clientIds.insert(clientId);
        const auto known = storedStatus.constFind(id);
        if (known != storedStatus.cend()
            && chatrules::statusRank(*known) > chatrules::statusRank(entry.value(kStatus).toString()))
            entry.insert(kStatus, *known);
        if (const auto at = createdMs(entry); at && (!newest || *at > *newest))
            newest = at;
        merged << entry;
    }
    for (const QVariant &v : stored) {
        const QVariantMap entry = v.toMap();
        const QString id = entry.value(kId).toString();
        if (inPage.contains(id))
            continue;
        inPage.insert(id); // a stored list that holds an id twice keeps its first
        const auto at = createdMs(entry);
        // An unsent entry whose send the page shows taken gives way to it.
        if (isUnsent(entry) ? !clientIds.contains(entry.value(kClientId).toString()) : (at && newest && *at > *newest))
            merged << v;
    }
    return merged;
}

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

QCoro::Task<> LocalDbChatCache::replaceMessage(QString conversationId, QString replacedId, QVariantMap message)
{
    return LocalDb::replaceMessage(std::move(conversationId), std::move(replacedId), std::move(message));
}

QCoro::Task<> LocalDbChatCache::removeMessage(QString conversationId, QString messageId)
{
    LocalDb::MessagesChange change = [messageId = std::move(messageId)](const QVariantList &stored) {
        QVariantList kept;
        for (const auto &entry : stored)
            if (entry.toMap().value(QStringLiteral("id")).toString() != messageId)
                kept << entry;
        return kept.size() == stored.size() ? std::nullopt : std::optional<QVariantList>(kept);
    };
    return LocalDb::updateMessages(std::move(conversationId), std::move(change));
}

QCoro::Task<> LocalDbChatCache::mergePage(QString conversationId, QVariantList page)
{
    LocalDb::MessagesChange change = [page = std::move(page)](const QVariantList &stored) {
        return std::optional<QVariantList>(mergedPage(stored, page));
    };
    return LocalDb::updateMessages(std::move(conversationId), std::move(change));
}

QCoro::Task<> LocalDbChatCache::updateMessageStatus(QString conversationId, QString messageId, QString status)
{
    return LocalDb::updateMessageStatus(std::move(conversationId), std::move(messageId), std::move(status));
}

namespace {
// The account's own entry beside its chats' (no conversation id has this form).
const QString kClockKey = QStringLiteral("_clock-skew");
const QString kSkewMs = QStringLiteral("skew_ms");
} // namespace

QCoro::Task<std::optional<qint64>> LocalDbChatCache::clockSkew()
{
    const QVariantList stored = co_await LocalDb::getMessages(kClockKey);
    if (stored.isEmpty())
        co_return std::nullopt;
    bool ok = false;
    const qint64 ms = stored.first().toMap().value(kSkewMs).toLongLong(&ok);
    co_return ok ? std::optional<qint64>(ms) : std::nullopt;
}

QCoro::Task<> LocalDbChatCache::saveClockSkew(qint64 ms)
{
    QVariantMap entry;
    entry.insert(kSkewMs, ms);
    return LocalDb::saveMessages(kClockKey, QVariantList{entry});
}

ChatMessageCache &chatMessageCacheProvider()
{
    return Container::instance().resolve<ChatMessageCache>([] { return std::make_unique<LocalDbChatCache>(); });
}

} // namespace nolu
