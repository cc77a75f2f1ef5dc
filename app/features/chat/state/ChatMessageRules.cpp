#include "features/chat/state/ChatMessageRules.h"

#include "core/async/Async.h"
#include "core/utils/Timestamp.h"
#include "features/chat/data/MessageRepository.h"
#include "features/chat/state/ChatQuotes.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <limits>

// Designated initializers of the change sets leave the other members out on purpose.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace nolu::chatrules {

std::optional<qint64> createdMs(const MessageModel &m)
{
    if (!m.createdAt)
        return std::nullopt;
    // A long chat holds thousands of times, each compared often: each text
    // is read once. Bounded: a sign-in's worth.
    static QHash<QString, std::optional<qint64>> known;
    const auto it = known.constFind(*m.createdAt);
    if (it != known.cend())
        return *it;
    if (known.size() > 200000)
        known.clear();
    const auto at = Timestamp::parseMs(*m.createdAt);
    known.insert(*m.createdAt, at);
    return at;
}

namespace {
std::optional<qint64> timeOf(const MessageModel &m)
{
    return createdMs(m);
}

bool isOwn(const MessageModel &m, const QString &currentUserId)
{
    return m.sender && !currentUserId.isEmpty() && m.sender->id == currentUserId;
}

ReactionItem withoutUser(const ReactionItem &r, const QString &userId)
{
    ReactionItem out;
    out.emoji = r.emoji;
    out.count = r.userReacted ? r.count - 1 : r.count;
    out.userIds = r.userIds;
    out.userIds.removeAll(userId);
    out.userReacted = false;
    out.usersOmitted = r.usersOmitted;
    return out;
}
} // namespace

int statusRank(const QString &status)
{
    if (status == QLatin1String("read"))
        return 3;
    if (status == QLatin1String("delivered"))
        return 2;
    if (status == QLatin1String("sent"))
        return 1;
    return 0;
}

bool isTemporaryId(const QString &id)
{
    return id.startsWith(QLatin1String("temp_"));
}

QString newTemporaryId()
{
    // The clock alone repeats for sends in the same millisecond (an upload of
    // several files), and one temporary message would then replace another.
    static std::atomic<quint64> counter{0};
    return QStringLiteral("temp_%1_%2").arg(async::Clock::instance().nowMs()).arg(++counter);
}

bool isUnsent(const QString &id, const QString &status)
{
    return isTemporaryId(id) || status == QLatin1String("pending") || status == QLatin1String("failed");
}

QList<MessageModel> sortedAsc(QList<MessageModel> messages)
{
    // A message without a readable time has no place of its own: it keeps the
    // one it has in the list as given (the service's or the cache's order),
    // right after the timed message before it, and moves with that message.
    // Each timed message and the untimed ones after it form a group; groups
    // are ordered by their time, their place in the service's order and id,
    // and as given where none has a place. Untimed ones at the very start
    // stay first. The result depends only on the input, and sorting it again
    // changes nothing.
    struct Group {
        qint64 at;
        qint64 place;
        const QString *id; // only for a group with a place
        qsizetype first;
        qsizetype count;
    };
    static const QString none;
    const auto less = [](const Group &a, const Group &b) {
        if (a.at != b.at)
            return a.at < b.at;
        if (a.place != b.place)
            return a.place < b.place;
        return *a.id < *b.id;
    };
    QList<Group> groups;
    bool sorted = true;
    for (qsizetype i = 0; i < messages.size(); ++i) {
        const auto at = timeOf(messages[i]);
        // A message still being sent stands below everything the service
        // has: its local time can be behind the service's clock, and it would
        // jump above a message it was sent after.
        const bool sending = isTemporaryId(messages[i].id) && messages[i].status == QLatin1String("pending");
        if (!at && !sending && !groups.isEmpty()) {
            ++groups.last().count;
            continue;
        }
        const qint64 key = sending ? std::numeric_limits<qint64>::max() : at ? *at
                                                                             : std::numeric_limits<qint64>::min();
        const std::optional<qint64> &place = messages[i].serviceOrder;
        const Group g{key, place.value_or(0), place ? &messages[i].id : &none, i, 1};
        if (!groups.isEmpty() && less(g, groups.last()))
            sorted = false;
        groups << g;
    }
    if (sorted)
        return messages;
    std::stable_sort(groups.begin(), groups.end(), less);
    QList<MessageModel> out;
    out.reserve(messages.size());
    for (const Group &g : std::as_const(groups))
        for (qsizetype i = g.first; i < g.first + g.count; ++i)
            out << std::move(messages[i]);
    return out;
}

QList<MessageModel> oldestFirst(QList<MessageModel> page)
{
    std::optional<qint64> first, last;
    for (const auto &m : std::as_const(page)) {
        if (const auto at = timeOf(m)) {
            if (!first)
                first = at;
            last = at;
        }
    }
    if (first && *first < *last)
        return page;
    // Newest first: turned whole, so a message without a readable time keeps
    // its place between the two it was given between.
    std::reverse(page.begin(), page.end());
    return page;
}

QList<MessageModel> uniqueById(QList<MessageModel> messages)
{
    QSet<QString> seen;
    seen.reserve(messages.size());
    QList<MessageModel> out;
    out.reserve(messages.size());
    for (auto &m : messages) {
        if (seen.contains(m.id))
            continue;
        seen.insert(m.id);
        out << std::move(m);
    }
    return out;
}

Settled settled(QList<MessageModel> messages, const QString &currentUserId)
{
    Settled out;
    // One copy per id: the first, with the highest status any copy has.
    QHash<QString, qsizetype> at;
    at.reserve(messages.size());
    QList<MessageModel> list;
    list.reserve(messages.size());
    for (auto &m : messages) {
        const auto it = at.constFind(m.id);
        if (it == at.cend()) {
            at.insert(m.id, list.size());
            list << std::move(m);
        } else if (statusRank(m.status) > statusRank(list[*it].status) && !isUnsent(list[*it])) {
            list[*it].status = m.status;
        }
    }

    // Server copies of one send, by sender and client message id, whoever
    // sent it: the older one stands for the message.
    const auto sendKey = [](const QString &senderId, const QString &clientId) {
        return senderId + QLatin1Char('\n') + clientId;
    };
    QHash<QString, qsizetype> byClientId;
    QSet<qsizetype> dropped;
    for (qsizetype i = 0; i < list.size(); ++i) {
        const MessageModel &m = list[i];
        if (isUnsent(m) || !m.clientMessageId || m.clientMessageId->isEmpty() || !m.sender || m.sender->id.isEmpty())
            continue;
        const QString key = sendKey(m.sender->id, *m.clientMessageId);
        const auto it = byClientId.constFind(key);
        if (it == byClientId.cend()) {
            byClientId.insert(key, i);
            continue;
        }
        const auto mine = timeOf(m), kept = timeOf(list[*it]);
        const qsizetype later = (mine && kept && *mine < *kept) ? *it : i;
        const qsizetype older = later == i ? *it : i;
        if (statusRank(list[later].status) > statusRank(list[older].status))
            list[older].status = list[later].status;
        dropped.insert(later);
        byClientId.insert(key, older);
    }

    // Unsent copies whose send the service shows stored.
    for (qsizetype i = 0; i < list.size(); ++i) {
        const MessageModel &m = list[i];
        // Only the user's own stored copy is the copy of the user's send.
        if (isUnsent(m) && m.clientMessageId && !currentUserId.isEmpty()
            && byClientId.contains(sendKey(currentUserId, *m.clientMessageId))) {
            dropped.insert(i);
            out.replaced << m.id;
        }
    }
    // A stored twin sent without a client id stands for a failed send whose
    // outcome is open only when it can be that one send alone, and no send
    // of its text is still out.
    const auto couldBe = [&](const MessageModel &twin, const MessageModel &failed) {
        if (failed.status != QLatin1String("failed") || !failed.heldAtSend || failed.heldAtSend->contains(twin.id))
            return false;
        const auto failedAt = timeOf(failed), twinAt = timeOf(twin);
        return failedAt && twinAt && *twinAt >= *failedAt - kTwinClockAllowanceMs
               && *twinAt <= *failedAt + kTwinWindowMs;
    };
    QList<qsizetype> unsentRows;
    for (qsizetype i = 0; i < list.size(); ++i)
        if (isUnsent(list[i]) && !dropped.contains(i))
            unsentRows << i;
    for (qsizetype j = 0; j < list.size() && !unsentRows.isEmpty(); ++j) {
        const MessageModel &twin = list[j];
        if (isUnsent(twin) || dropped.contains(j) || !isOwn(twin, currentUserId)
            || (twin.clientMessageId && !twin.clientMessageId->isEmpty()) || !twin.text || twin.text->isEmpty())
            continue;
        qsizetype match = -1;
        bool open = false;
        for (const qsizetype i : std::as_const(unsentRows)) {
            const MessageModel &u = list[i];
            if (!isUnsent(u) || dropped.contains(i) || u.type != twin.type || u.text != twin.text)
                continue;
            if (u.status != QLatin1String("failed") || (couldBe(twin, u) && match >= 0)) {
                open = true;
                break;
            }
            if (couldBe(twin, u))
                match = i;
        }
        if (open || match < 0)
            continue;
        dropped.insert(match);
        out.replaced << list[match].id;
        unsentRows.removeOne(match);
    }

    QList<MessageModel> result;
    result.reserve(list.size() - dropped.size());
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (!dropped.contains(i))
            result << std::move(list[i]);
    }
    out.requoted = followQuotes(result);
    out.messages = sortedAsc(std::move(result));
    return out;
}

QList<MessageModel> newestCached(QList<MessageModel> cached, int limit)
{
    if (cached.size() <= limit)
        return cached;
    cached = sortedAsc(std::move(cached));
    const qsizetype firstKept = cached.size() - limit;
    QList<MessageModel> kept;
    kept.reserve(limit);
    for (qsizetype i = 0; i < cached.size(); ++i)
        if (i >= firstKept || isUnsent(cached[i]))
            kept << std::move(cached[i]);
    return kept;
}

QList<MessageModel> mergedWithCached(const QList<MessageModel> &loaded, QList<MessageModel> cached)
{
    QSet<QString> ids;
    for (const auto &m : loaded)
        ids.insert(m.id);
    QList<MessageModel> list = loaded;
    for (auto &m : cached)
        if (!ids.contains(m.id))
            list << std::move(m);
    return sortedAsc(std::move(list));
}

QList<ReactionItem> reactedWith(const QList<ReactionItem> &current, const QString &emoji, const QString &userId)
{
    QList<ReactionItem> reactions;
    for (const auto &r : current) {
        if (!r.userReacted) {
            reactions << r;
            continue;
        }
        ReactionItem reduced = withoutUser(r, userId);
        if (reduced.count >= 1)
            reactions << reduced;
    }
    for (auto &r : reactions) {
        if (r.emoji == emoji) {
            r.count += 1;
            r.userIds << userId;
            r.users.clear();
            r.userReacted = true;
            return reactions;
        }
    }
    reactions << ReactionItem{emoji, 1, {userId}, {}, true, 0};
    return reactions;
}

QList<ReactionItem> reactedWithout(const QList<ReactionItem> &current, const std::optional<QString> &emoji,
                                   const QString &userId)
{
    QList<ReactionItem> reactions;
    for (const auto &r : current) {
        if (emoji && r.emoji != *emoji && !r.userReacted) {
            reactions << r;
            continue;
        }
        ReactionItem reduced = withoutUser(r, userId);
        if (reduced.count >= 1)
            reactions << reduced;
    }
    return reactions;
}

} // namespace nolu::chatrules
