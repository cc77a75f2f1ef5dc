/*
 * Counts unsent messages across the cached conversations and words the number as a note. A refresh
 * starts a count in the background, which reads each conversation's stored messages and tests them
 * with chatrules::isUnsent. Counts may overlap, so m_asked numbers them, and countChanged goes out
 * only when the number differs.
 */
#include "features/chat/state/UnsentMessages.h"

#include "core/async/Async.h"
#include "core/database/LocalDb.h"
#include "features/chat/state/ChatMessageCache.h"
#include "features/chat/state/ChatMessageRules.h"

#include <QPointer>
#include <QSet>
#include <QVariantMap>

namespace nolu {

namespace {
QStringList cachedConversationIds()
{
    QStringList ids;
    for (const QVariant &entry : LocalDb::getConversations()) {
        const QVariantMap map = entry.toMap();
        // The uuid stands in only when the id key is absent; an id present but empty is skipped.
        const QString id = map.value(QStringLiteral("id"), map.value(QStringLiteral("uuid"))).toString();
        if (!id.isEmpty())
            ids << id;
    }
    return ids;
}
} // namespace

UnsentMessages::UnsentMessages(QObject *parent)
    : UnsentMessages(chatMessageCacheProvider(), cachedConversationIds, parent)
{
}

UnsentMessages::UnsentMessages(ChatMessageCache &cache, Conversations conversations, QObject *parent)
    : QObject(parent), m_cache(&cache), m_conversations(std::move(conversations))
{
}

QString UnsentMessages::noteFor(int count)
{
    if (count <= 0)
        return {};
    if (count == 1)
        return QStringLiteral("You have 1 unsent message.");
    return QStringLiteral("You have %1 unsent messages.").arg(count);
}

QCoro::Task<int> UnsentMessages::countNow()
{
    // The pointer and the ids are copied to locals so that the loop touches no member after a
    // co_await, when this object may be gone.
    ChatMessageCache *cache = m_cache;
    const QStringList ids = m_conversations ? m_conversations() : QStringList();
    int unsent = 0;
    QSet<QString> seen;
    for (const QString &id : ids) {
        if (seen.contains(id))
            continue;
        seen.insert(id);
        QVariantList stored;
        try {
            stored = co_await cache->getMessages(id);
        } catch (...) {
            continue; // a box that cannot be read counts nothing
        }
        for (const QVariant &entry : stored) {
            const QVariantMap m = entry.toMap();
            if (chatrules::isUnsent(m.value(QStringLiteral("id")).toString(), m.value(QStringLiteral("status")).toString()))
                ++unsent;
        }
    }
    co_return unsent;
}

void UnsentMessages::refresh()
{
    QPointer<UnsentMessages> self(this);
    const quint64 asked = ++m_asked;
    // The lambda takes parameters, not captures: the coroutine keeps its own copies of them across
    // suspension. If refresh 5 starts while 4 runs, 4 finds m_asked at 5 and drops its result.
    async::spawn(
        [](QPointer<UnsentMessages> self, quint64 asked) -> QCoro::Task<> {
            const int n = co_await self->countNow();
            // Only the last count asked for lands.
            if (!self || asked != self->m_asked || n == self->m_count)
                co_return;
            self->m_count = n;
            Q_EMIT self->countChanged();
        }(self, asked),
        "UnsentMessages");
}

} // namespace nolu
