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

namespace {
std::optional<qint64> timeOf(const MessageModel &m)
{
    if (!m.createdAt)
        return std::nullopt;
    // Every change of a chat's list sorts it again, and a long chat holds
    // thousands of times: each text is read once. Bounded: a sign-in's worth.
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

bool isOwn(const MessageModel &m, const QString &currentUserId)
{
    return m.sender && !currentUserId.isEmpty() && m.sender->id == currentUserId;
}

// Whether `page`'s edit is one `loaded` does not show yet: the loaded copy is
// unedited, or its edit is older.
bool isNewerEdit(const MessageModel &page, const MessageModel &loaded)
{
    if (!loaded.isEdited)
        return true;
    const auto pageAt = page.editedAt ? Timestamp::parseMs(*page.editedAt) : std::nullopt;
    const auto loadedAt = loaded.editedAt ? Timestamp::parseMs(*loaded.editedAt) : std::nullopt;
    if (pageAt && loadedAt)
        return *pageAt > *loadedAt;
    return pageAt.has_value() && page.text != loaded.text;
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

QList<MessageModel> inServiceOrder(QList<MessageModel> page, bool older)
{
    std::optional<qint64> first, last;
    for (const auto &m : std::as_const(page)) {
        if (const auto at = timeOf(m)) {
            if (!first)
                first = at;
            last = at;
        }
    }
    if (!first || *first >= *last) {
        // Turned by timed message: one without a readable time goes with the
        // message it follows as given (see sortedAsc); those before any timed
        // one stay first.
        QList<QList<MessageModel>> runs;
        QList<MessageModel> lead;
        for (auto &m : page) {
            if (timeOf(m))
                runs.append(QList<MessageModel>{});
            (runs.isEmpty() ? lead : runs.last()) << std::move(m);
        }
        page = std::move(lead);
        for (auto it = runs.rbegin(); it != runs.rend(); ++it)
            page << std::move(*it);
    }
    QHash<qint64, qint64> ofTime;
    for (const auto &m : std::as_const(page))
        if (const auto at = timeOf(m))
            ++ofTime[*at];
    QHash<qint64, qint64> placed;
    for (auto &m : page) {
        const auto at = timeOf(m);
        if (!at)
            continue;
        const qint64 place = placed[*at]++;
        m.serviceOrder = older ? place - ofTime.value(*at) : place;
    }
    return page;
}

MessageModel placedLast(const QList<MessageModel> &loaded, MessageModel message)
{
    const auto at = timeOf(message);
    if (message.serviceOrder || !at)
        return message;
    std::optional<qint64> highest;
    for (const auto &m : loaded)
        if (m.serviceOrder && m.id != message.id && timeOf(m) == at)
            highest = std::max(highest.value_or(*m.serviceOrder), *m.serviceOrder);
    message.serviceOrder = highest ? *highest + 1 : 0;
    return message;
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
    QSet<qsizetype> twinsUsed;
    for (qsizetype i = 0; i < list.size(); ++i) {
        const MessageModel &m = list[i];
        if (!isUnsent(m))
            continue;
        // Only the user's own stored copy is the copy of the user's send.
        if (m.clientMessageId && !currentUserId.isEmpty()
            && byClientId.contains(sendKey(currentUserId, *m.clientMessageId))) {
            dropped.insert(i);
            out.replaced << m.id;
            continue;
        }
        if (m.status != QLatin1String("failed") || !m.heldAtSend || !m.text || m.text->isEmpty())
            continue;
        const auto failedAt = timeOf(m);
        if (!failedAt)
            continue;
        for (qsizetype j = 0; j < list.size(); ++j) {
            const MessageModel &twin = list[j];
            if (isUnsent(twin) || dropped.contains(j) || twinsUsed.contains(j) || !isOwn(twin, currentUserId)
                || (twin.clientMessageId && !twin.clientMessageId->isEmpty()) || twin.type != m.type
                || twin.text != m.text || m.heldAtSend->contains(twin.id))
                continue;
            // An earlier send of the same text is never this one's copy.
            const auto twinAt = timeOf(twin);
            if (!twinAt || *twinAt < *failedAt - kTwinClockAllowanceMs || *twinAt > *failedAt + kTwinWindowMs)
                continue;
            twinsUsed.insert(j);
            dropped.insert(i);
            out.replaced << m.id;
            break;
        }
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

QStringList heldTwinsOf(const QList<MessageModel> &loaded, const MessageModel &sending, const QString &currentUserId)
{
    QStringList ids;
    for (const auto &m : loaded)
        if (!isUnsent(m) && isOwn(m, currentUserId) && m.type == sending.type && m.text == sending.text)
            ids << m.id;
    return ids;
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

QList<MessageModel> mergedWithPage(const QList<MessageModel> &loaded, const QList<MessageModel> &page,
                                   const QSet<QString> &changing)
{
    QHash<QString, qsizetype> index;
    QSet<QString> clientIds; // the sends of this client the page holds
    std::optional<qint64> oldest, newest;
    for (qsizetype i = 0; i < page.size(); ++i) {
        index.insert(page[i].id, i);
        if (page[i].clientMessageId)
            clientIds.insert(*page[i].clientMessageId);
        if (const auto at = timeOf(page[i])) {
            oldest = oldest ? std::min(*oldest, *at) : *at;
            newest = newest ? std::max(*newest, *at) : *at;
        }
    }
    // A page shorter than asked for reaches back to the conversation's first message.
    if (newest && page.size() < MessageRepository::kPageSize)
        oldest = std::numeric_limits<qint64>::min();
    QList<MessageModel> list;
    QSet<QString> taken;
    for (const auto &m : loaded) {
        const auto it = index.constFind(m.id);
        if (it == index.cend()) {
            if (isUnsent(m)) {
                if (!m.clientMessageId || !clientIds.contains(*m.clientMessageId))
                    list << m;
                continue;
            }
            const auto at = timeOf(m);
            const bool gone = at && oldest && newest && *at >= *oldest && *at <= *newest;
            if (!gone)
                list << m;
            continue;
        }
        const MessageModel &fresh = page[*it];
        MessageModel merged = changing.contains(m.id) ? m : fresh;
        if (fresh.serviceOrder)
            merged.serviceOrder = fresh.serviceOrder;
        if (statusRank(m.status) > statusRank(merged.status))
            merged.status = m.status;
        if (statusRank(fresh.status) > statusRank(merged.status))
            merged.status = fresh.status;
        list << merged;
        taken.insert(m.id);
    }
    for (const auto &m : page)
        if (!taken.contains(m.id))
            list << m;
    return sortedAsc(std::move(list));
}

bool pageJoins(const QList<MessageModel> &loaded, const QList<MessageModel> &page)
{
    if (page.size() < MessageRepository::kPageSize)
        return true;
    QSet<QString> held;
    for (const auto &m : loaded)
        if (!isUnsent(m))
            held.insert(m.id);
    if (held.isEmpty())
        return true;
    for (const auto &m : page)
        if (held.contains(m.id))
            return true;
    return false;
}

QList<MessageModel> unsentOf(const QList<MessageModel> &messages)
{
    QList<MessageModel> out;
    for (const auto &m : messages)
        if (isUnsent(m))
            out << m;
    return out;
}

QList<MessageModel> withOlderPage(const QList<MessageModel> &loaded, QList<MessageModel> page)
{
    QSet<QString> ids;
    for (const auto &m : loaded)
        ids.insert(m.id);
    QList<MessageModel> merged;
    for (auto &m : sortedAsc(std::move(page))) {
        if (ids.contains(m.id))
            continue;
        ids.insert(m.id);
        merged << std::move(m);
    }
    merged << loaded;
    return merged;
}

PollMerge mergedWithPoll(const QList<MessageModel> &loaded, const QList<MessageModel> &page,
                         const QSet<QString> &changing)
{
    // The feed announces no deletion, and an edit event may have been missed
    // while no screen showed the chat, so the page settles both; statuses only
    // rise. A message the user is changing keeps the change shown.
    QHash<QString, qsizetype> index;
    for (qsizetype i = 0; i < page.size(); ++i)
        index.insert(page[i].id, i);
    PollMerge out;
    out.messages = loaded;
    QSet<QString> ids;
    for (auto &m : out.messages) {
        if (isTemporaryId(m.id))
            continue;
        ids.insert(m.id);
        const auto it = index.constFind(m.id);
        if (it == index.constEnd())
            continue;
        const MessageModel &fresh = page[*it];
        if (statusRank(fresh.status) > statusRank(m.status))
            m.status = fresh.status;
        if (fresh.serviceOrder)
            m.serviceOrder = fresh.serviceOrder; // the service's order of equal times
        if (changing.contains(m.id))
            continue;
        if (fresh.isDeleted && !m.isDeleted) {
            m = m.copyWith({.isDeleted = true});
            m.reactions.clear();
            continue;
        }
        if (fresh.isEdited && !m.isDeleted && isNewerEdit(fresh, m))
            m = m.copyWith({.editedAt = fresh.editedAt, .isEdited = true, .text = fresh.text});
    }
    for (const auto &m : page)
        if (!ids.contains(m.id))
            out.fresh << m;
    return out;
}

int pendingFor(const QList<MessageModel> &loaded, const MessageModel &arrived, const QString &clientMessageId,
               const QString &currentUserId)
{
    const bool mine = isOwn(arrived, currentUserId);
    const QString clientId = !clientMessageId.isEmpty() ? clientMessageId : arrived.clientMessageId.value_or(QString());
    for (qsizetype i = 0; i < loaded.size(); ++i) {
        const MessageModel &m = loaded[i];
        if (!isTemporaryId(m.id))
            continue;
        // Only the user's own message is the copy of the user's send.
        if (!mine)
            continue;
        if (!clientId.isEmpty() && m.clientMessageId == clientId)
            return int(i);
        if (m.mediaId && arrived.mediaId && *m.mediaId == *arrived.mediaId)
            return int(i);
        if (!arrived.id.isEmpty() && m.id == arrived.id)
            return int(i);
    }
    return -1;
}

ReceiptMerge withReceipt(const QList<MessageModel> &loaded, const QString &messageId, const QString &status,
                         bool bulk, const QString &currentUserId)
{
    // Receipts only ever raise a status: a late or replayed "delivered" never
    // takes a message back from "read".
    ReceiptMerge out;
    out.messages = loaded;
    for (auto &m : out.messages) {
        if (isTemporaryId(m.id))
            continue;
        if (bulk) {
            if (!m.sender || m.sender->id != currentUserId)
                continue;
            const bool raises = status == QLatin1String("read")
                                    ? (m.status == QLatin1String("sent") || m.status == QLatin1String("delivered"))
                                    : m.status == QLatin1String("sent");
            if (!raises)
                continue;
        } else if (messageId.isEmpty() || m.id != messageId || statusRank(status) <= statusRank(m.status)) {
            continue;
        }
        m.status = status;
        out.changed << m.id;
        if (!bulk)
            break;
    }
    return out;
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
