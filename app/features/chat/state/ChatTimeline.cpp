/*
 * Keeps one conversation's messages in a single order (time, then place within that time, then id)
 * and merges pages, cached rows, single arrivals and answered sends into it. Rows and their sort
 * keys live in two parallel lists, and hashes lead from an id, a send or a quoted message back to
 * its rows. Operations give an incoming message a time and a place, let its quote follow the
 * quoted message, fold it with other copies of the same send, and then change rows through
 * insertRow, removeRowAt and replaceRowAt. These keep lists and hashes in step and log what
 * changed until takeChanges collects it; reset rebuilds everything and logs a single Reset.
 * Folding can remove rows, so a row number or reference taken before it has to be looked up again
 * by id.
 */
#include "features/chat/state/ChatTimeline.h"

#include "core/utils/Timestamp.h"
#include "features/chat/state/ChatMessageRules.h"

#include <algorithm>
#include <limits>
#include <utility>

// Designated initializers of the change sets leave the other members out on purpose.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace nolu {

using namespace chatrules;

namespace {
// The largest time puts a send that is still out below every dated row, whatever the device's
// clock says.
constexpr qint64 kSending = std::numeric_limits<qint64>::max();
// The smallest time puts a row that could borrow no time above every dated one.
constexpr qint64 kNoTime = std::numeric_limits<qint64>::min();

// Both conditions count: once a temporary row turns "failed" it is no longer sending, so its key
// falls back to its creation time and replaceRowAt may move it up from the end.
bool sending(const MessageModel &m)
{
    return isTemporaryId(m.id) && m.status == QLatin1String("pending");
}

// Whether `page`'s edit is one `held` does not show yet.
bool isNewerEdit(const MessageModel &page, const MessageModel &held)
{
    // Nothing of an edit is shown yet, so whatever the page has is news.
    if (!held.isEdited)
        return true;
    const auto pageAt = page.editedAt ? Timestamp::parseMs(*page.editedAt) : std::nullopt;
    const auto heldAt = held.editedAt ? Timestamp::parseMs(*held.editedAt) : std::nullopt;
    // Strictly later: the same edit read a second time has an equal time and is not taken for a
    // newer one.
    if (pageAt && heldAt)
        return *pageAt > *heldAt;
    // Without two readable times the order of the edits is unknown. A page edit with a time and
    // other words wins; one without a readable time loses, and the held text stays.
    return pageAt.has_value() && page.text != held.text;
}
} // namespace

// With an empty user id isOwn is false for every message, so no stored message is matched with an
// unsent one.
ChatTimeline::ChatTimeline(QString currentUserId) : m_me(std::move(currentUserId)) {}

// ---- order ----

qint64 ChatTimeline::timeOf(const MessageModel &m)
{
    // Tested before the creation time, which a pending row may well have but must not be sorted
    // by.
    if (sending(m))
        return kSending;
    if (const auto at = createdMs(m))
        return *at;
    // The borrowed time given by reset, openCached, mergePage or arrivedOne to a message whose own
    // time does not read.
    return m.orderAt.value_or(kNoTime);
}

ChatTimeline::Key ChatTimeline::keyOf(const MessageModel &m) const
{
    // A missing place counts as 0, the place that the first row of a time gets as well.
    return Key{timeOf(m), m.serviceOrder.value_or(0)};
}

// A strict total order as long as ids are unique, which the binary searches rely on. With time
// 5000 and place 0 on both sides, "a" stands before "b"; with places 0 and 10, the ids are not
// looked at.
bool ChatTimeline::precedes(const Key &a, const QString &aId, const Key &b, const QString &bId)
{
    if (a.at != b.at)
        return a.at < b.at;
    if (a.place != b.place)
        return a.place < b.place;
    return aId < bId;
}

bool ChatTimeline::less(const Key &a, const QString &aId, qsizetype row) const
{
    return precedes(a, aId, m_keys[row], m_rows[row].id);
}

// First row that does not stand before the key, or the row count when all do. It reads keys and
// ids side by side, so m_keys and m_rows must have equal length and order whenever it runs.
qsizetype ChatTimeline::lowerBound(const Key &key, const QString &id) const
{
    qsizetype lo = 0, hi = m_rows.size();
    while (lo < hi) {
        const qsizetype mid = lo + (hi - lo) / 2;
        if (precedes(m_keys[mid], m_rows[mid].id, key, id))
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

// With endOfTime this gives the half-open range of rows sharing a time. If no row has that time,
// both return the spot where one would go, and the range is empty.
qsizetype ChatTimeline::firstOfTime(qint64 at) const
{
    return std::partition_point(m_keys.cbegin(), m_keys.cend(), [at](const Key &k) { return k.at < at; })
           - m_keys.cbegin();
}

qsizetype ChatTimeline::endOfTime(qint64 at) const
{
    return std::partition_point(m_keys.cbegin(), m_keys.cend(), [at](const Key &k) { return k.at <= at; })
           - m_keys.cbegin();
}

// Walks up from the last row of the time, so a caller adding kPlaceGap to the result puts a
// message after all others of that time.
qint64 ChatTimeline::lastPlaceOfTime(qint64 at, const QString &except) const
{
    const qsizetype first = firstOfTime(at);
    for (qsizetype row = endOfTime(at) - 1; row >= first; --row)
        if (m_rows[row].id != except)
            return m_keys[row].place;
    return -kPlaceGap; // the first of its time takes place 0
}

// The hash holds the key, not the row number, so inserting or removing rows leaves its other
// entries valid; a binary search with that key then finds the row. The final id check turns a key
// that no longer matches the lists into -1.
int ChatTimeline::indexOf(const QString &id) const
{
    const auto it = m_keyById.constFind(id);
    if (it == m_keyById.cend())
        return -1;
    const qsizetype row = lowerBound(*it, id);
    return row < m_rows.size() && m_rows[row].id == id ? int(row) : -1;
}

// The pointer leads into m_rows: use it before the next insertion, removal or replacement, not
// after.
const MessageModel *ChatTimeline::find(const QString &id) const
{
    const int row = indexOf(id);
    return row < 0 ? nullptr : &m_rows[row];
}

QList<MessageModel> ChatTimeline::unsent() const
{
    QList<MessageModel> out;
    for (const QString &id : m_unsent)
        if (const MessageModel *m = find(id))
            out << *m;
    // m_unsent is in the order the rows were last indexed, which a replaced row changes, so the
    // list is sorted by key again.
    std::sort(out.begin(), out.end(), [this](const MessageModel &a, const MessageModel &b) {
        return precedes(keyOf(a), a.id, keyOf(b), b.id);
    });
    return out;
}

// True for a stored row that a page or the cache brought, false for a send, an unknown id, or a
// row that came alone and so tells nothing about its neighbours.
bool ChatTimeline::isAnchored(const QString &id) const
{
    const MessageModel *m = find(id);
    return m && !isUnsent(*m) && !m_loose.contains(id);
}

// Unsent rows are skipped, as the service does not know their ids. An empty string means that
// nothing stored is held.
QString ChatTimeline::oldestStoredId() const
{
    for (const auto &m : m_rows)
        if (!isUnsent(m))
            return m.id;
    return {};
}

bool ChatTimeline::isOwn(const MessageModel &m) const
{
    return m.sender && !m_me.isEmpty() && m.sender->id == m_me;
}

// The sender is part of the key, so equal client ids of two people stay apart. An empty result
// means the message cannot be matched by its send; callers test for that before using the hash.
QString ChatTimeline::sendKeyOf(const MessageModel &m) const
{
    if (isUnsent(m) || !m.clientMessageId || m.clientMessageId->isEmpty() || !m.sender || m.sender->id.isEmpty())
        return {};
    return m.sender->id + QLatin1Char('\n') + *m.clientMessageId;
}

QStringList ChatTimeline::foldUnsentIntoHeld()
{
    QStringList gone;
    if (m_me.isEmpty())
        return gone;
    // Works on a copy, since removeRowAt takes ids out of m_unsent during the loop.
    const QStringList unsentIds = m_unsent;
    for (const QString &id : unsentIds) {
        const int row = indexOf(id);
        if (row < 0)
            continue;
        const MessageModel &u = m_rows[row];
        if (!u.clientMessageId || u.clientMessageId->isEmpty())
            continue;
        // The stored copy is known either by the client id it carries or, when it came without
        // one, through m_twinOfSend. Either way it must still be held; otherwise removing the
        // unsent row would leave the message shown nowhere.
        const auto stored = m_bySend.constFind(m_me + QLatin1Char('\n') + *u.clientMessageId);
        if ((stored == m_bySend.cend() || indexOf(*stored) < 0)
            && indexOf(m_twinOfSend.value(*u.clientMessageId)) < 0)
            continue;
        removeRowAt(row);
        gone << id;
    }
    return gone;
}

// ---- primitives ----

void ChatTimeline::record(TimelineChange change)
{
    // Counts every recorded change, also one that is merged into the previous entry below.
    ++m_revision;
    using K = TimelineChange::Kind;
    // Only the last entry may absorb a change: row numbers are those at the time of each change,
    // so reaching further back would mix two numberings.
    if (!m_changes.isEmpty()) {
        TimelineChange &last = m_changes.last();
        if (change.kind == K::Inserted && last.kind == K::Inserted) {
            // The new row follows the block: a block of 2 at row 5 and an insertion at row 7
            // become a block of 3 at row 5.
            if (change.first == last.first + last.count) {
                last.count += change.count;
                last.rows += change.rows;
                return;
            }
            // Inserted at the block's own first row, it pushes the block down, so its rows go in
            // front. This is how a page merged from newest to oldest ends up as one block.
            if (change.first == last.first) {
                last.count += change.count;
                last.rows = change.rows + last.rows;
                return;
            }
        }
        if (change.kind == K::Removed && last.kind == K::Removed
            && (change.first == last.first || change.first + change.count == last.first)) {
            // Either the row that slid up into the gap was removed, or the one just above it.
            // After a removal at row 4, another at 4 gives rows 4 to 5, and one at 3 gives rows 3
            // to 4.
            last.first = std::min(last.first, change.first);
            last.count += change.count;
            return;
        }
        if (change.kind == K::Changed && (last.kind == K::Inserted || last.kind == K::Changed)) {
            // A row of the block just recorded: it is taken as it is now.
            if (change.first >= last.first && change.first + change.count <= last.first + last.count) {
                for (int k = 0; k < change.count; ++k)
                    last.rows[change.first - last.first + k] = change.rows[k];
                return;
            }
            // Only a changed block grows this way. A change just past an inserted block concerns a
            // row that was there before, so it gets its own entry.
            if (last.kind == K::Changed && change.first == last.first + last.count) {
                last.count += change.count;
                last.rows += change.rows;
                return;
            }
        }
    }
    m_changes << std::move(change);
}

QList<TimelineChange> ChatTimeline::takeChanges()
{
    // Hands the log over and leaves it empty. The entries have to be applied in order, each to the
    // list as the one before left it.
    return std::exchange(m_changes, {});
}

// Enters the row into every lookup that depends on its content. m_loose and m_learnedAt are left
// to the callers, because they tell how and when a row came, not what it says.
void ChatTimeline::index(const MessageModel &m)
{
    m_keyById.insert(m.id, keyOf(m));
    if (isUnsent(m)) {
        // Unsent rows go to their own list; a stored one claims its send's key only if no other
        // holds it, so the first copy indexed stays the one that foldInto compares with.
        m_unsent << m.id;
    } else if (const QString key = sendKeyOf(m); !key.isEmpty() && !m_bySend.contains(key)) {
        m_bySend.insert(key, m.id);
    }
    if (m.replyTo && !m.replyTo->id.isEmpty())
        m_quotedBy.insert(m.replyTo->id, m.id);
    // Only the user's stored rows whose status can still rise are kept in these sets, which lets
    // raiseOwn skip a walk over all rows.
    if (isOwn(m) && !isUnsent(m) && !isTemporaryId(m.id)) {
        if (m.status == QLatin1String("sent"))
            m_ownSent.insert(m.id);
        else if (m.status == QLatin1String("delivered"))
            m_ownDelivered.insert(m.id);
    }
}

// Must be given the row as it was indexed: a changed client id or quote would leave the old
// entries behind. It also drops the loose mark, so whoever wants to keep that has to read it
// first.
void ChatTimeline::unindex(const MessageModel &m)
{
    m_keyById.remove(m.id);
    m_loose.remove(m.id);
    m_unsent.removeOne(m.id);
    // Removed only if the key names this row; another copy of the same send may own it.
    if (const QString key = sendKeyOf(m); !key.isEmpty() && m_bySend.value(key) == m.id)
        m_bySend.remove(key);
    if (m.replyTo && !m.replyTo->id.isEmpty())
        m_quotedBy.remove(m.replyTo->id, m.id);
    m_ownSent.remove(m.id);
    m_ownDelivered.remove(m.id);
}

// Without a mark everything counts as known before. With mark 7, a row learned at 7 was known and
// one learned at 8 was not.
bool ChatTimeline::learnedBefore(const QString &id, const std::optional<quint64> &mark) const
{
    return !mark || m_learnedAt.value(id, 0) <= *mark;
}

// The id must not be held yet: m_keyById has one key per id, so a second row of that id could not
// be found. The row number is computed before either list grows, and both grow at the same index.
qsizetype ChatTimeline::insertRow(MessageModel m)
{
    const Key key = keyOf(m);
    const qsizetype row = lowerBound(key, m.id);
    index(m);
    m_learnedAt.insert(m.id, ++m_learnSeq);
    m_rows.insert(row, std::move(m));
    m_keys.insert(row, key);
    record({TimelineChange::Kind::Inserted, int(row), 1, 0, {m_rows[row]}});
    return row;
}

void ChatTimeline::removeRowAt(qsizetype row)
{
    m_learnedAt.remove(m_rows[row].id);
    // Reads the row, so it has to come before the row is taken out.
    unindex(m_rows[row]);
    m_rows.removeAt(row);
    m_keys.removeAt(row);
    record({TimelineChange::Kind::Removed, int(row), 1, 0, {}});
}

void ChatTimeline::replaceRowAt(qsizetype row, MessageModel m)
{
    // An equal message leaves the revision and the log untouched, so callers may pass an unchanged
    // copy freely.
    if (m_rows[row] == m)
        return;
    const Key key = keyOf(m);
    // Read now because unindex clears the mark. It is looked up by the new id: when a stored copy
    // takes a temporary row, callers set its mark themselves afterwards.
    const bool loose = m_loose.contains(m.id);
    if (m.id != m_rows[row].id) {
        // Another message takes the row (a send's stored copy): learned now.
        m_learnedAt.remove(m_rows[row].id);
        m_learnedAt.insert(m.id, ++m_learnSeq);
    }
    unindex(m_rows[row]);
    index(m);
    if (loose)
        m_loose.insert(m.id);
    // Still between its neighbours: changed in place.
    const auto fits = [&] {
        // The neighbours are compared with the new key while the old one is still in m_keys, which
        // does no harm as the row is not compared with itself.
        if (row > 0 && !precedes(m_keys[row - 1], m_rows[row - 1].id, key, m.id))
            return false;
        if (row + 1 < m_rows.size() && !less(key, m.id, row + 1))
            return false;
        return true;
    };
    if (fits()) {
        m_rows[row] = std::move(m);
        m_keys[row] = key;
        record({TimelineChange::Kind::Changed, int(row), 1, 0, {m_rows[row]}});
        return;
    }
    m_rows.removeAt(row);
    m_keys.removeAt(row);
    // Searched after the removal, so the target counts in the shortened list: of rows 0 to 4, row
    // 1 going behind row 3 lands at 3. The move is logged first and the content second, with the
    // new row number.
    const qsizetype to = lowerBound(key, m.id);
    m_rows.insert(to, std::move(m));
    m_keys.insert(to, key);
    record({TimelineChange::Kind::Moved, int(row), 0, int(to), {}});
    record({TimelineChange::Kind::Changed, int(to), 1, 0, {m_rows[to]}});
}

// ---- folds and quotes ----

bool ChatTimeline::foldInto(MessageModel &m, Outcome &out)
{
    // Folding settles whether the message gets a row: false means another copy stands for it.
    // Unsent ids that gave way go to `replaced`, stored ones to `gone`. An unsent message is
    // itself the one to give way, and no row is touched for it.
    if (isUnsent(m)) {
        // The user's send the service shows stored already.
        if (m.clientMessageId && !m_me.isEmpty()
            && (m_bySend.contains(m_me + QLatin1Char('\n') + *m.clientMessageId)
                || indexOf(m_twinOfSend.value(*m.clientMessageId)) >= 0)) {
            out.replaced << m.id;
            return false;
        }
        return true;
    }
    // Two stored copies of one send, whoever sent it: the older stands for it.
    if (const QString key = sendKeyOf(m); !key.isEmpty()) {
        const QString other = m_bySend.value(key);
        if (!other.isEmpty() && other != m.id) {
            const int row = indexOf(other);
            if (row >= 0) {
                // The held copy is older and stays, taking the newcomer's status if that ranks
                // higher; the newcomer is dropped.
                if (precedes(m_keys[row], m_rows[row].id, keyOf(m), m.id)) {
                    if (statusRank(m.status) > statusRank(m_rows[row].status)) {
                        MessageModel raised = m_rows[row];
                        raised.status = m.status;
                        replaceRowAt(row, std::move(raised));
                    }
                    return false;
                }
                // The newcomer is older and takes over. The higher status is saved before the held
                // row is removed, so what is shown does not fall back.
                if (statusRank(m_rows[row].status) > statusRank(m.status))
                    m.status = m_rows[row].status;
                removeRowAt(row);
                out.gone << other;
            }
        }
    }
    if (!isOwn(m))
        return true;
    // The user's unsent copy this stored one is, by the client id its send carried.
    if (m.clientMessageId && !m.clientMessageId->isEmpty()) {
        // A copy again, because each match is removed while looping. With a client id the match is
        // exact, and the search by text further down is not needed.
        const QStringList unsentIds = m_unsent;
        for (const QString &id : unsentIds) {
            const int row = indexOf(id);
            if (row < 0 || m_rows[row].clientMessageId != m.clientMessageId)
                continue;
            out.replaced << id;
            removeRowAt(row);
        }
        return true;
    }
    const int match = twinSendOf(m);
    if (match < 0)
        return true;
    const MessageModel &u = m_rows[match];
    // `u` refers into m_rows, so its ids are read before removeRowAt shifts the rows.
    out.replaced << u.id;
    // The send's client id stays beside the twin, not in it: a later copy
    // that carries it is then never taken for this message.
    if (u.clientMessageId && !u.clientMessageId->isEmpty())
        m_twinOfSend.insert(*u.clientMessageId, m.id);
    removeRowAt(match);
    return true;
}

int ChatTimeline::twinSendOf(const MessageModel &m) const
{
    // Stored without the client id: the twin of a send whose outcome is open,
    // created after it began (on the service's clock) and soon after. Equal
    // texts prove little: only when exactly one unsent row can be its send,
    // and no send of that text is still out (its own answer settles it).
    if (!m.text || m.text->isEmpty() || !isOwn(m) || (m.clientMessageId && !m.clientMessageId->isEmpty()))
        return -1;
    // An unreadable time matches no send, yet the loop still runs and ends without a match.
    const auto storedAt = createdMs(m);
    int match = -1;
    for (const QString &id : std::as_const(m_unsent)) {
        const int row = indexOf(id);
        if (row < 0)
            continue;
        const MessageModel &u = m_rows[row];
        if (u.type != m.type || u.text != m.text)
            continue;
        if (u.status != QLatin1String("failed"))
            return -1; // a send of that text is out
        // A message listed as held when the send began cannot be its result. A send without that
        // list is left alone, since nothing would tell an older equal text from its own.
        if (!u.heldAtSend || u.heldAtSend->contains(m.id) || !storedAt)
            continue;
        const auto began = createdMs(u);
        if (!began)
            continue;
        // The send's start, taken from the device's clock, is moved to the service's. With a start
        // at 10000 and a skew of 500, a stored time has to lie between 10500 less the allowance
        // and 10500 plus kTwinWindowMs.
        const qint64 start = *began + m_skewMs;
        if (*storedAt < start - clockAllowanceMs() || *storedAt > start + kTwinWindowMs)
            continue;
        if (match >= 0)
            return -1; // two sends it could be: neither is taken
        match = row;
    }
    return match;
}

void ChatTimeline::foldHeldTwins(const MessageModel &like, Outcome &out)
{
    // Stored copies of a text held while a send of it was out waited for
    // that send's answer. Once none is out, the failed sends of that text
    // and its unclaimed stored copies that could be theirs pair up in order,
    // when there are as many of one as of the other (one and one at least).
    if (!like.text || like.text->isEmpty())
        return;
    // Of `like` only the text and type are read, so callers may pass an otherwise empty message.
    QList<int> failed;
    for (const QString &id : std::as_const(m_unsent)) {
        const int row = indexOf(id);
        if (row < 0 || m_rows[row].text != like.text || m_rows[row].type != like.type)
            continue;
        if (m_rows[row].status != QLatin1String("failed"))
            return; // a send of that text is out
        // Only rows with a readable time get in, which is why the times of `failed` are
        // dereferenced unchecked below.
        if (m_rows[row].heldAtSend && createdMs(m_rows[row]))
            failed << row;
    }
    if (failed.isEmpty())
        return;
    // Row order is oldest first, as for `copies`, so equal positions in both lists form the pairs.
    std::sort(failed.begin(), failed.end());
    // The same window as in twinSendOf, here asked for one pair at a time.
    const auto couldBe = [&](const MessageModel &stored, const MessageModel &u) {
        const auto at = createdMs(stored), began = createdMs(u);
        if (!at || !began || u.heldAtSend->contains(stored.id))
            return false;
        const qint64 start = *began + m_skewMs;
        return *at >= start - clockAllowanceMs() && *at <= start + kTwinWindowMs;
    };
    // The earliest time that any of the failed sends allows; rows before it cannot match, so the
    // walk starts there and not at the top.
    qint64 from = std::numeric_limits<qint64>::max();
    for (const int row : std::as_const(failed))
        from = std::min(from, *createdMs(m_rows[row]) + m_skewMs - clockAllowanceMs());
    QList<int> copies;
    for (qsizetype row = firstOfTime(from); row < m_rows.size(); ++row) {
        const MessageModel &m = m_rows[row];
        if (isUnsent(m) || !isOwn(m) || m.text != like.text || m.type != like.type
            || (m.clientMessageId && !m.clientMessageId->isEmpty()) || isTwin(m.id))
            continue;
        if (std::any_of(failed.cbegin(), failed.cend(), [&](int f) { return couldBe(m, m_rows[f]); }))
            copies << int(row);
    }
    // Two failed sends and one copy leave open which of them arrived, so none is folded.
    if (copies.size() != failed.size())
        return;
    // All pairs are checked before anything is removed: one that does not fit leaves every row as
    // it was.
    for (qsizetype i = 0; i < failed.size(); ++i)
        if (!couldBe(m_rows[copies[i]], m_rows[failed[i]]))
            return;
    // Ids are collected first because each removal shifts the row numbers in both lists. The twins
    // are noted in the same pass, while those numbers still hold.
    QStringList gone;
    for (qsizetype i = 0; i < failed.size(); ++i) {
        const MessageModel &u = m_rows[failed[i]];
        gone << u.id;
        if (u.clientMessageId && !u.clientMessageId->isEmpty())
            m_twinOfSend.insert(*u.clientMessageId, m_rows[copies[i]].id);
    }
    for (const QString &id : std::as_const(gone)) {
        out.replaced << id;
        removeRowAt(indexOf(id));
    }
}

// m_twinOfSend is keyed by client id, so asking for a stored id means walking its values.
bool ChatTimeline::isTwin(const QString &storedId) const
{
    for (auto it = m_twinOfSend.cbegin(); it != m_twinOfSend.cend(); ++it)
        if (it.value() == storedId)
            return true;
    return false;
}

// Works on a copy and changes no row; callers put the result in place. It reads m_deleted and the
// held rows, so both must be up to date before the call.
MessageModel ChatTimeline::withQuoteFollowed(MessageModel m) const
{
    if (!m.replyTo)
        return m;
    // A deleted reply shows no quote at all.
    if (m.isDeleted) {
        m.replyTo.reset();
        return m;
    }
    const QString &quotedId = m.replyTo->id;
    if (quotedId.isEmpty())
        return m;
    const MessageModel *quoted = find(quotedId);
    // m_deleted also covers messages that are not held, so a reply to one shows the deletion
    // although the quoted row cannot be looked up.
    if (m_deleted.contains(quotedId) || (quoted && quoted->isDeleted)) {
        m.replyTo->text = ReplyInfo::kDeletedText;
    } else if (quoted && quoted->text && (quoted->isEdited || m.replyTo->text == ReplyInfo::kDeletedText)) {
        // Its edits, or its words again once a deletion was undone.
        m.replyTo->text = ReplyInfo::cutQuote(*quoted->text);
    }
    return m;
}

void ChatTimeline::requoteRepliesTo(const QString &quotedId)
{
    // A copy of the ids, since replaceRowAt takes the reply out of m_quotedBy and enters it again.
    const QStringList replies = m_quotedBy.values(quotedId);
    for (const QString &id : replies) {
        const int row = indexOf(id);
        if (row < 0)
            continue;
        MessageModel followed = withQuoteFollowed(m_rows[row]);
        if (followed == m_rows[row])
            continue;
        replaceRowAt(row, std::move(followed));
        // Each id is listed once until takeRequoted collects the list, however often its quote
        // changed.
        if (!m_requoted.contains(id))
            m_requoted << id;
    }
}

QStringList ChatTimeline::takeRequoted()
{
    return std::exchange(m_requoted, {});
}

void ChatTimeline::noteDeleted(const QString &id)
{
    if (id.isEmpty())
        return;
    // Noted before the replies are gone through, because withQuoteFollowed looks here. The id need
    // not be held: replies that come later find the note too.
    m_deleted.insert(id);
    requoteRepliesTo(id);
}

// ---- operations ----

ChatTimeline::Outcome ChatTimeline::reset(QList<MessageModel> messages)
{
    Outcome out;
    Settled settledList = settled(std::move(messages), m_me);
    out.replaced = settledList.replaced;
    m_requoted += settledList.requoted;
    QList<MessageModel> list = std::move(settledList.messages);
    // A row without a usable time keeps the place it stands at: the time of
    // the row before it, and a place just after.
    for (qsizetype i = 0; i < list.size(); ++i) {
        MessageModel &m = list[i];
        if (sending(m) || createdMs(m) || m.orderAt)
            continue;
        // Example: after a row at time 5000 and place 3, a row without a time gets time 5000 and
        // place 4. At the top of the list it gets kNoTime and place 1.
        m.orderAt = i > 0 ? timeOf(list[i - 1]) : kNoTime;
        m.serviceOrder = (i > 0 ? list[i - 1].serviceOrder.value_or(0) : 0) + 1;
        out.rewritten << m;
    }
    // The settle's order is the timeline's: rows of a time whose places do
    // not say the order given take places in it, so nothing moves now or later.
    std::stable_sort(list.begin(), list.end(),
                     [](const MessageModel &a, const MessageModel &b) { return timeOf(a) < timeOf(b); });
    placeInOrder(list, out);
    // m_deleted, m_twinOfSend and m_feedNamed are not emptied: what they know of deletions, sends
    // and the feed outlives a new list.
    m_rows.clear();
    m_keys.clear();
    m_keyById.clear();
    m_bySend.clear();
    m_unsent.clear();
    m_quotedBy.clear();
    // A row that came alone still came alone when the list is read again (a
    // reopen): it says nothing of what lies below it.
    const QSet<QString> loose = std::exchange(m_loose, {});
    m_learnedAt.clear();
    m_ownSent.clear();
    m_ownDelivered.clear();
    // One step for the whole list: from 7 all rows get 8, so a page asked for at mark 7 does not
    // remove them for being absent from it.
    ++m_learnSeq;
    m_rows.reserve(list.size());
    m_keys.reserve(list.size());
    for (auto &m : list) {
        index(m);
        if (loose.contains(m.id))
            m_loose.insert(m.id);
        m_learnedAt.insert(m.id, m_learnSeq);
        // The key is taken before the message is moved away in the next line.
        m_keys << keyOf(m);
        m_rows << std::move(m);
    }
    // Earlier entries describe rows that are gone; the Reset tells the reader to take the list
    // anew.
    m_changes.clear();
    record({TimelineChange::Kind::Reset, 0, 0, 0, {}});
    return out;
}

void ChatTimeline::clear()
{
    // Goes further than an empty reset: twins of sends and the feed's last names are dropped as
    // well. Noted deletions and the measured clock skew stay.
    m_loose.clear();
    reset({});
    m_twinOfSend.clear();
    m_feedNamed.clear();
}

void ChatTimeline::placeInOrder(QList<MessageModel> &list, Outcome &out)
{
    qsizetype i = 0;
    while (i < list.size()) {
        // Expects a list sorted by time and treats each stretch of equal times by itself.
        const qint64 at = timeOf(list[i]);
        qsizetype j = i + 1;
        while (j < list.size() && timeOf(list[j]) == at)
            ++j;
        bool inOrder = true;
        for (qsizetype k = i; k + 1 < j && inOrder; ++k) {
            const MessageModel &a = list[k], &b = list[k + 1];
            // One missing or badly ordered place is enough to renumber the whole stretch, as 0,
            // kPlaceGap, 2 * kPlaceGap and so on. The gaps leave room for later messages in
            // between.
            inOrder = a.serviceOrder && b.serviceOrder
                      && precedes(Key{at, *a.serviceOrder}, a.id, Key{at, *b.serviceOrder}, b.id);
        }
        if (!inOrder && j - i > 1) {
            for (qsizetype k = i; k < j; ++k) {
                const qint64 place = kPlaceGap * (k - i);
                if (list[k].serviceOrder == place)
                    continue;
                list[k].serviceOrder = place;
                // A sending row gets its place too, but is not reported as rewritten.
                if (!sending(list[k]))
                    out.rewritten << list[k];
            }
        }
        i = j;
    }
}

ChatTimeline::Outcome ChatTimeline::openCached(QList<MessageModel> cached, const QString &interrupted)
{
    Outcome out;
    for (auto &m : cached) {
        // A cached "pending" row that is not held becomes failed with the given error. One held
        // under the same id is not touched here, and its held version stands below.
        if (m.status == QLatin1String("pending") && indexOf(m.id) < 0) {
            m = m.copyWith({.isPending = false, .status = QStringLiteral("failed"), .sendError = interrupted});
            out.rewritten << m;
        }
    }
    if (m_rows.isEmpty()) {
        Outcome settledOut = reset(std::move(cached));
        // The rows turned to failed above come first, followed by those that reset rewrote.
        settledOut.rewritten = out.rewritten + settledOut.rewritten;
        return settledOut;
    }
    // Held rows stand; the cached ones they lack go in one by one, in the
    // cache's order (a row without a time borrows the one before it).
    QList<MessageModel> list = sortedAsc(uniqueById(std::move(cached)));
    std::optional<qint64> before;
    for (auto &m : list) {
        if (indexOf(m.id) >= 0) {
            // The held version wins and the cached one is dropped, but its time is what a
            // following row without a time borrows.
            before = timeOf(*find(m.id));
            continue;
        }
        bool rewrite = false;
        if (!sending(m) && !createdMs(m) && !m.orderAt) {
            m.orderAt = before.value_or(kNoTime);
            rewrite = true;
        }
        before = timeOf(m);
        // A stored place is kept only if it lies past every held place of that time. With a last
        // place of 10, a cached place of 4 is replaced by 10 + kPlaceGap, so the row follows those
        // already shown.
        if (const qint64 last = lastPlaceOfTime(timeOf(m)); !m.serviceOrder || last >= *m.serviceOrder) {
            m.serviceOrder = last + kPlaceGap;
            rewrite = rewrite || !sending(m);
        }
        if (rewrite)
            out.rewritten << m;
        m = withQuoteFollowed(std::move(m));
        if (!foldInto(m, out))
            continue;
        insertRow(std::move(m));
    }
    return out;
}

void ChatTimeline::placePage(QList<MessageModel> &page, PageKind kind, bool reachesFirst, Outcome &out)
{
    if (page.isEmpty())
        return;
    // The page must be sorted by time, with the service's order inside each time. The result is
    // written into its messages' serviceOrder, and held rows outside the page are renumbered where
    // that is needed.
    const qint64 oldest = timeOf(page.first());
    qsizetype i = 0;
    while (i < page.size()) {
        const qint64 at = timeOf(page[i]);
        qsizetype j = i;
        while (j < page.size() && timeOf(page[j]) == at)
            ++j;
        QSet<QString> inPage;
        for (qsizetype k = i; k < j; ++k)
            inPage.insert(page[k].id);
        const qsizetype lo = firstOfTime(at), hi = endOfTime(at);
        // A row of the page's time that the page lacks stands before or after
        // the page's run: where it stood against the held rows the page
        // holds, else by where the page sits (an older page lies below the
        // rows held; a newest page's oldest time goes on into older pages).
        std::optional<qint64> firstIn, lastIn;
        // Finds the lowest place among the held rows that the page also has: a row outside the
        // page with a lower place stood above them and stays above.
        for (qsizetype r = lo; r < hi; ++r) {
            if (!inPage.contains(m_rows[r].id))
                continue;
            const qint64 p = m_keys[r].place;
            firstIn = firstIn ? std::min(*firstIn, p) : p;
            lastIn = lastIn ? std::max(*lastIn, p) : p;
        }
        const bool heldBelow = kind != PageKind::Older && at == oldest && !reachesFirst;
        struct Entry {
            qsizetype page = -1;
            QString id;
            std::optional<qint64> place; // held rows only
        };
        QList<Entry> before, run, after;
        for (qsizetype r = lo; r < hi; ++r) {
            if (inPage.contains(m_rows[r].id))
                continue;
            const qint64 p = m_keys[r].place;
            const bool below = firstIn ? p < *firstIn : heldBelow;
            (below ? before : after) << Entry{-1, m_rows[r].id, p};
        }
        // The page's own order is kept; a message already held brings its present place along.
        for (qsizetype k = i; k < j; ++k) {
            const int row = indexOf(page[k].id);
            run << Entry{k, page[k].id, row >= 0 ? std::optional(m_keys[row].place) : std::nullopt};
        }
        QList<Entry> seq = before + run + after;

        // Held places stay where they already follow the page; new ones fit between.
        QList<qint64> places(seq.size());
        bool renumber = false;
        std::optional<qint64> last;
        // Held places may stay only if they rise strictly along the new sequence; otherwise the
        // whole time is renumbered.
        for (const Entry &e : std::as_const(seq)) {
            if (!e.place)
                continue;
            if (last && *e.place <= *last)
                renumber = true;
            last = e.place;
        }
        for (qsizetype s = 0; s < seq.size() && !renumber;) {
            if (seq[s].place) {
                places[s] = *seq[s].place;
                ++s;
                continue;
            }
            // A stretch of new messages, from s up to but not including e, is placed between the
            // known places on either side.
            qsizetype e = s;
            while (e < seq.size() && !seq[e].place)
                ++e;
            const qint64 n = e - s;
            const bool hasA = s > 0;
            const bool hasB = e < seq.size();
            const qint64 a = hasA ? places[s - 1] : 0;
            const qint64 b = hasB ? seq[e].place.value_or(0) : 0;
            // Too little room for n distinct whole numbers in between: between 4 and 6 one message
            // fits, at 5, but two do not.
            if (hasA && hasB && b - a <= n) {
                renumber = true;
                break;
            }
            // Between two neighbours the room is split evenly: three messages between 0 and 100
            // get 25, 50 and 75. With a neighbour on one side only they step away from it by
            // kPlaceGap, which may go below zero ahead of the first.
            for (qint64 t = 0; t < n; ++t) {
                if (hasA && hasB)
                    places[s + t] = a + (b - a) / (n + 1) * (t + 1);
                else if (hasA)
                    places[s + t] = a + kPlaceGap * (t + 1);
                else if (hasB)
                    places[s + t] = b - kPlaceGap * (n - t);
                else
                    places[s + t] = kPlaceGap * t;
            }
            s = e;
        }
        if (renumber)
            for (qsizetype t = 0; t < seq.size(); ++t)
                places[t] = kPlaceGap * t;
        for (qsizetype t = 0; t < seq.size(); ++t) {
            const Entry &e = seq[t];
            // Only the page's copy gets the place here. A held row that is also in the page takes
            // it over when mergePage merges the two.
            if (e.page >= 0) {
                page[e.page].serviceOrder = places[t];
                continue;
            }
            if (e.place == places[t])
                continue;
            const int row = indexOf(e.id);
            if (row < 0)
                continue;
            // The row is looked up by id for each entry, since an earlier replacement in this loop
            // may have moved it.
            MessageModel moved = m_rows[row];
            moved.serviceOrder = places[t];
            out.rewritten << moved;
            replaceRowAt(row, std::move(moved));
        }
        i = j;
    }
}

ChatTimeline::Outcome ChatTimeline::mergePage(Page page, const QSet<QString> &changing)
{
    Outcome out;
    QList<MessageModel> &pm = page.messages;
    // One copy per id, the first.
    {
        QSet<QString> seen;
        // A message without an id could not be found again, so it is dropped along with repeats.
        pm.removeIf([&](const MessageModel &m) {
            if (m.id.isEmpty() || seen.contains(m.id))
                return true;
            seen.insert(m.id);
            return false;
        });
    }
    if (pm.isEmpty())
        return out;

    // The page's span of time: from its oldest message to its newest in the
    // service's order. A time far off the others inside the page (a clock
    // that was wrong) widens nothing.
    std::optional<qint64> oldest, newest;
    for (const auto &m : std::as_const(pm)) {
        if (const auto at = createdMs(m)) {
            // The page is still in the service's order here. Times 10, 20, 99, 30 give a span from
            // 10 to 30; the 99 in the middle does not stretch it.
            if (!oldest)
                oldest = *at;
            newest = *at;
        }
    }
    // If the first readable time is later than the last, the span says nothing and no row is
    // removed.
    const bool spanReads = oldest && newest && *oldest <= *newest;
    // A row without a usable time: the place it has when held, else the time
    // of the page message before it (after it, for the first).
    for (qsizetype k = 0; k < pm.size(); ++k) {
        MessageModel &m = pm[k];
        if (createdMs(m))
            continue;
        // Keeping the borrowed time from before stops the row from jumping each time a page is
        // read again.
        if (const MessageModel *held = find(m.id); held && held->orderAt) {
            m.orderAt = held->orderAt;
            continue;
        }
        std::optional<qint64> borrowed;
        for (qsizetype b = k - 1; b >= 0 && !borrowed; --b)
            if (pm[b].orderAt || createdMs(pm[b]))
                borrowed = timeOf(pm[b]);
        for (qsizetype a = k + 1; a < pm.size() && !borrowed; ++a)
            if (const auto at = createdMs(pm[a]))
                borrowed = *at;
        // No message of the page has a time. An older page joins the oldest stored row; others
        // join the last row that is not sending. With nothing held the time is 0.
        if (!borrowed) {
            const bool older = page.kind == PageKind::Older;
            const QString anchor = older ? oldestStoredId() : QString();
            if (const MessageModel *held = anchor.isEmpty() ? nullptr : find(anchor))
                borrowed = timeOf(*held);
            else
                for (qsizetype r = m_rows.size() - 1; r >= 0 && !borrowed; --r)
                    if (!sending(m_rows[r]))
                        borrowed = m_keys[r].at;
        }
        m.orderAt = borrowed.value_or(0);
    }
    // Stable, because messages of one time must keep the service's order for placePage.
    std::stable_sort(pm.begin(), pm.end(),
                     [](const MessageModel &a, const MessageModel &b) { return timeOf(a) < timeOf(b); });

    QSet<QString> ids;
    for (const auto &m : std::as_const(pm))
        ids.insert(m.id);

    // What the service no longer has: strictly inside the span, whose edges
    // may hold messages this page does not carry.
    if (page.kind != PageKind::Older && spanReads) {
        const qint64 from = page.reachesFirst ? kNoTime : *oldest;
        // For a span from 10 to 30 only rows with times strictly between are considered. If the
        // page reaches the conversation's first message, nothing can lie above it, so every row
        // before 30 is.
        const qsizetype first = page.reachesFirst ? 0 : endOfTime(from);
        const qsizetype end = firstOfTime(*newest);
        QStringList gone;
        // A row without a time holds only a borrowed place: it goes when that
        // lies inside the span and a page or the cache brought it.
        for (qsizetype r = first; r < end; ++r)
            if (!isUnsent(m_rows[r]) && !ids.contains(m_rows[r].id) && (page.reachesFirst || m_keys[r].at > from)
                && (createdMs(m_rows[r]) || !m_loose.contains(m_rows[r].id)))
                gone << m_rows[r].id;
        // Past its newest second, the newest page holds every message the
        // service had: a row a page or the cache brought there is gone from
        // the service; one that came alone may be newer than the page's read.
        if (page.kind == PageKind::Newest) {
            // Rows that came alone are spared here, as are unsent ones.
            for (qsizetype r = endOfTime(*newest); r < m_rows.size(); ++r)
                if (!isUnsent(m_rows[r]) && !ids.contains(m_rows[r].id) && !m_loose.contains(m_rows[r].id))
                    gone << m_rows[r].id;
        }
        // Candidates are kept as ids, because each removal shifts the rows after it.
        for (const QString &id : std::as_const(gone)) {
            // Learned after the page's request left: newer than what it saw.
            if (!learnedBefore(id, page.askedAt))
                continue;
            if (const int row = indexOf(id); row >= 0) {
                removeRowAt(row);
                out.gone << id;
            }
        }
    }

    // Runs after the removals, so that rows that are gone take no places, and before the merge,
    // which copies the places from the page.
    placePage(pm, page.kind, page.reachesFirst, out);

    // Texts and types are noted now because the loop below moves the messages out of the page.
    // Pairing has to wait until all of the page's rows are in, or the counts would be wrong.
    QList<MessageModel> twinLike;
    for (const auto &m : std::as_const(pm))
        if (isOwn(m) && !isUnsent(m) && (!m.clientMessageId || m.clientMessageId->isEmpty())) {
            MessageModel like;
            like.text = m.text;
            like.type = m.type;
            twinLike << like;
        }
    // Newest first: a run above the held rows goes in as one block.
    for (qsizetype k = pm.size() - 1; k >= 0; --k) {
        MessageModel m = std::move(pm[k]);
        const QString id = m.id;
        const int row = indexOf(id);
        if (row < 0) {
            m = withQuoteFollowed(std::move(m));
            if (!foldInto(m, out))
                continue;
            insertRow(std::move(m));
            out.fresh << id;
            continue;
        }
        const MessageModel &held = m_rows[row];
        // For an id in `changing` the held content stands and only the page's time and place are
        // taken, so the page does not overwrite a change under way.
        MessageModel merged = changing.contains(m.id) ? held : m;
        merged.serviceOrder = m.serviceOrder;
        merged.orderAt = m.orderAt;
        // A stored row's status does not fall when a page was read earlier than the last update.
        // An unsent one has no such claim and takes the page's.
        if (statusRank(held.status) > statusRank(merged.status) && !isUnsent(held))
            merged.status = held.status;
        if (!merged.clientMessageId && held.clientMessageId)
            merged.clientMessageId = held.clientMessageId;
        if (!merged.replyTo && held.replyTo)
            merged.replyTo = held.replyTo;
        if (!changing.contains(m.id)) {
            // A held deletion survives a page that does not show it yet, and its reactions are
            // cleared.
            if (held.isDeleted && !merged.isDeleted) {
                merged = merged.copyWith({.isDeleted = true});
                merged.reactions.clear();
            } else if (held.isEdited && !merged.isDeleted && !isNewerEdit(m, held)) {
                // The page's edit is not newer than the held one, so text, mark and time are kept
                // together.
                merged.text = held.text;
                merged.isEdited = true;
                merged.editedAt = held.editedAt;
            }
        }
        merged = withQuoteFollowed(std::move(merged));
        // A page brought it, so its neighbours are now known and it may serve as an anchor.
        m_loose.remove(m.id);
        // Both comparisons have to come before foldInto, which may remove rows and leave `held`
        // pointing at something else.
        const bool deletedNow = merged.isDeleted && !held.isDeleted;
        const bool textNow = merged.text != held.text;
        Outcome folded;
        const bool keep = foldInto(merged, folded);
        out.replaced += folded.replaced;
        out.gone += folded.gone;
        const int at = indexOf(m.id); // folds may have moved it
        if (at < 0)
            continue;
        // Another row stands for this message, so its own row goes.
        if (!keep) {
            removeRowAt(at);
            out.gone << m.id;
            continue;
        }
        replaceRowAt(at, std::move(merged));
        // Noted before the replies are requoted, which read m_deleted.
        if (deletedNow)
            m_deleted.insert(m.id);
        if (deletedNow || textNow)
            requoteRepliesTo(m.id);
    }
    for (const MessageModel &like : std::as_const(twinLike))
        foldHeldTwins(like, out);
    return out;
}

ChatTimeline::Arrival ChatTimeline::arrivedInFeed(MessageModel m)
{
    // The time is read before the message is moved away. If the feed names A and then B, both at
    // 5000, B arrives with A as the one to stand after.
    const qint64 at = keyOf(m).at;
    const QString id = m.id;
    Arrival out = arrived(std::move(m), m_feedNamed.value(at));
    // A message that was folded away has no row and so cannot serve as the anchor for the next.
    if (indexOf(id) >= 0)
        m_feedNamed.insert(at, id);
    return out;
}

ChatTimeline::Arrival ChatTimeline::arrived(MessageModel m, const QString &feedAfter)
{
    MessageModel like;
    const bool twinLike = isOwn(m) && (!m.clientMessageId || m.clientMessageId->isEmpty()) && !isUnsent(m);
    // Text and type are kept, as the message itself is moved into arrivedOne before the held twins
    // are paired.
    if (twinLike) {
        like.text = m.text;
        like.type = m.type;
    }
    Arrival out = arrivedOne(std::move(m), feedAfter);
    if (twinLike) {
        Outcome folded;
        foldHeldTwins(like, folded);
        out.gaveWay += folded.replaced;
    }
    return out;
}

ChatTimeline::Arrival ChatTimeline::arrivedOne(MessageModel m, const QString &feedAfter)
{
    Arrival out;
    if (m.id.isEmpty())
        return out;
    if (!createdMs(m) && !m.orderAt) {
        const MessageModel *held = find(m.id);
        if (held && held->orderAt) {
            m.orderAt = held->orderAt;
        } else {
            // It is shown at the end: it keeps that place.
            for (qsizetype r = m_rows.size() - 1; r >= 0 && !m.orderAt; --r)
                if (!sending(m_rows[r]))
                    m.orderAt = m_keys[r].at;
            if (!m.orderAt)
                m.orderAt = 0;
        }
    }
    // The temporary copy of the user's send this is.
    int temporary = -1;
    // Looks for the user's temporary row by client id, by media id or by the very same id; the
    // first hit is taken.
    if (isOwn(m)) {
        for (const QString &id : std::as_const(m_unsent)) {
            const int row = indexOf(id);
            if (row < 0 || !isTemporaryId(id))
                continue;
            const MessageModel &u = m_rows[row];
            if ((m.clientMessageId && !m.clientMessageId->isEmpty() && u.clientMessageId == m.clientMessageId)
                || (u.mediaId && m.mediaId && *u.mediaId == *m.mediaId) || u.id == m.id) {
                temporary = row;
                break;
            }
        }
    }
    int row = indexOf(m.id);
    if (temporary >= 0) {
        out.replacedTemporaryId = m_rows[temporary].id;
        // Both are shown: the temporary row goes, and the stored one stays exactly as it is.
        if (row >= 0) {
            removeRowAt(temporary); // its copy is shown already
            return out;
        }
        // Without a place of its own it goes after all held rows of its time.
        if (!m.serviceOrder)
            m.serviceOrder = lastPlaceOfTime(timeOf(m)) + kPlaceGap;
        Outcome folded;
        MessageModel placed = withQuoteFollowed(std::move(m));
        foldInto(placed, folded);
        out.gaveWay += folded.replaced;
        // foldInto may have removed the temporary row by its client id, or moved it by removing
        // others. If it is gone, the message is inserted as a new row.
        temporary = indexOf(out.replacedTemporaryId);
        const QString id = placed.id;
        if (temporary >= 0)
            replaceRowAt(temporary, std::move(placed));
        else
            insertRow(std::move(placed));
        // It came alone, so nothing is known about what lies above it.
        if (find(id) && !isUnsent(*find(id)))
            m_loose.insert(id);
        return out;
    }
    if (row >= 0) {
        const MessageModel &held = m_rows[row];
        // For a message already held only a higher status and a missing client id are taken; text,
        // edits and deletions are left as they are.
        MessageModel raised = held;
        if (statusRank(m.status) > statusRank(held.status) && !isUnsent(held))
            raised.status = m.status;
        if (!raised.clientMessageId && m.clientMessageId)
            raised.clientMessageId = m.clientMessageId;
        replaceRowAt(row, std::move(raised));
    } else {
        if (!m.serviceOrder)
            m.serviceOrder = lastPlaceOfTime(timeOf(m)) + kPlaceGap;
        m = withQuoteFollowed(std::move(m));
        Outcome folded;
        const QString id = m.id;
        const bool keep = foldInto(m, folded);
        out.gaveWay += folded.replaced;
        if (!keep)
            return out;
        // A fold that took an unsent row means this is the user's own send coming back, so it is
        // reported as a replacement and not as new.
        if (!folded.replaced.isEmpty())
            out.replacedTemporaryId = folded.replaced.first();
        insertRow(std::move(m));
        m_loose.insert(id);
        out.isNew = out.replacedTemporaryId.isEmpty();
        row = indexOf(id);
    }
    // The feed lists in the service's order: what it named before this, of
    // the same time, stands before it.
    if (!feedAfter.isEmpty() && row >= 0) {
        const int anchor = indexOf(feedAfter);
        // Acts only if the message stands above the one named before it and both have the same
        // time; different times already decide the order.
        if (anchor >= 0 && anchor > row && m_keys[anchor].at == m_keys[row].at) {
            const qint64 at = m_keys[anchor].at;
            const qint64 after = m_keys[anchor].place;
            const qsizetype next = anchor + 1;
            MessageModel moved = m_rows[row];
            // Room means at least one free number: with places 0 and 100 the message gets 50, with
            // 0 and 1 there is none.
            if (next < endOfTime(at) && m_keys[next].place - after > 1) {
                moved.serviceOrder = after + (m_keys[next].place - after) / 2;
            } else if (next >= endOfTime(at)) {
                moved.serviceOrder = after + kPlaceGap;
            } else {
                // No room: the time's rows take places anew, this one after the anchor.
                const qsizetype first = firstOfTime(at), end = endOfTime(at);
                QStringList order;
                for (qsizetype r = first; r < end; ++r)
                    if (r != row)
                        order << m_rows[r].id;
                // Example: M, A, B with M to follow A becomes A, M, B, and these get the places 0,
                // kPlaceGap and 2 * kPlaceGap.
                order.insert(order.indexOf(feedAfter) + 1, moved.id);
                for (qsizetype t = 0; t < order.size(); ++t) {
                    const int r = indexOf(order[t]);
                    if (r < 0 || order[t] == moved.id)
                        continue;
                    MessageModel again = m_rows[r];
                    again.serviceOrder = kPlaceGap * t;
                    replaceRowAt(r, std::move(again));
                }
                moved.serviceOrder = kPlaceGap * order.indexOf(moved.id);
            }
            // Looked up again, since renumbering the others may have shifted this row.
            const int now = indexOf(moved.id);
            if (now >= 0)
                replaceRowAt(now, std::move(moved));
        }
    }
    return out;
}

void ChatTimeline::addOwn(const MessageModel &temporary, const QString &replacingId)
{
    MessageModel m = temporary;
    // Sends still out all share the time kSending, so this place keeps them in the order they were
    // added.
    m.serviceOrder = lastPlaceOfTime(timeOf(m)) + kPlaceGap;
    // The row named by `replacingId` is taken over first, then one with the same id; only when
    // neither is held does a new row appear.
    if (const int row = replacingId.isEmpty() ? -1 : indexOf(replacingId); row >= 0)
        replaceRowAt(row, std::move(m));
    else if (const int held = indexOf(m.id); held >= 0)
        replaceRowAt(held, std::move(m));
    else
        insertRow(std::move(m));
}

ChatTimeline::Outcome ChatTimeline::answered(const QString &temporaryId, MessageModel stored)
{
    Outcome out;
    const int held = indexOf(stored.id);
    const int temporary = indexOf(temporaryId);
    if (held >= 0) {
        // The poll or an event brought the service's copy first: it is this
        // send's (kept beside it when it came without the client id).
        if (stored.clientMessageId && !stored.clientMessageId->isEmpty()
            && m_rows[held].clientMessageId != stored.clientMessageId)
            m_twinOfSend.insert(*stored.clientMessageId, stored.id);
        // The held copy is left as it stands and nothing of `stored` is merged into it; only the
        // temporary row goes.
        if (temporary >= 0)
            removeRowAt(temporary);
        foldHeldTwins(stored, out);
        return out;
    }
    if (!stored.serviceOrder)
        stored.serviceOrder = lastPlaceOfTime(timeOf(stored)) + kPlaceGap;
    stored = withQuoteFollowed(std::move(stored));
    // Its temporary copy stands for it until it takes its place.
    if (temporary >= 0) {
        MessageModel self = m_rows[temporary];
        // Out of the lookups but still in m_rows: foldInto then does not find the temporary row
        // among the unsent ones and remove it, so it can be replaced where it stands, as one
        // change.
        unindex(self);
        const bool keep = foldInto(stored, out);
        index(self);
        // Folding may have removed rows above it, so its number is read anew, which works only
        // after index has entered it again.
        const int now = indexOf(temporaryId);
        if (!keep) {
            // A later copy of a send already shown: the shown one stands for both.
            if (now >= 0)
                removeRowAt(now);
            return out;
        }
        if (now >= 0) {
            const QString id = stored.id;
            // Kept because `stored` is moved into the row, while foldHeldTwins still needs its
            // text and type.
            const MessageModel sent = stored;
            replaceRowAt(now, std::move(stored));
            // Set after the replacement: replaceRowAt carries over only a mark that the new id
            // already had.
            m_loose.insert(id);
            foldHeldTwins(sent, out);
            return out;
        }
    } else if (!foldInto(stored, out)) {
        return out;
    }
    // No temporary row is held any more, so the stored message gets a row of its own.
    const QString id = stored.id;
    const MessageModel sent = stored;
    insertRow(std::move(stored));
    m_loose.insert(id);
    foldHeldTwins(sent, out);
    return out;
}

bool ChatTimeline::change(const QString &id, const std::function<MessageModel(const MessageModel &)> &fn)
{
    const int row = indexOf(id);
    if (row < 0)
        return false;
    // A copy, because the comparisons below need the old state after the row is replaced. `fn`
    // must leave the id alone, as the remaining steps go on using `id`.
    const MessageModel before = m_rows[row];
    MessageModel after = withQuoteFollowed(fn(before));
    // False also means that the row exists but nothing changed; then nothing is logged.
    if (after == before)
        return false;
    const bool deletedNow = after.isDeleted && !before.isDeleted;
    // A deletion undone (the service refused it): the quotes read it again.
    const bool undeletedNow = before.isDeleted && !after.isDeleted;
    const bool textNow = after.text != before.text;
    replaceRowAt(row, std::move(after));
    // m_deleted is brought up to date before the replies are requoted, or they would show the
    // state before this change.
    if (deletedNow)
        m_deleted.insert(id);
    if (undeletedNow)
        m_deleted.remove(id);
    if (deletedNow || undeletedNow || textNow)
        requoteRepliesTo(id);
    return true;
}

QStringList ChatTimeline::raiseOwn(const QString &status)
{
    // Copied out of the sets, since each change takes its row out of one and may enter it into
    // another.
    QStringList ids = QStringList(m_ownSent.cbegin(), m_ownSent.cend());
    // Rows already delivered take part only if the new status ranks above "delivered"; for a lower
    // or equal one they could not rise.
    if (statusRank(status) > statusRank(QStringLiteral("delivered")))
        ids += QStringList(m_ownDelivered.cbegin(), m_ownDelivered.cend());
    // In row order: neighbours' changes go out as one block.
    std::sort(ids.begin(), ids.end(), [this](const QString &a, const QString &b) {
        return precedes(m_keyById.value(a), a, m_keyById.value(b), b);
    });
    QStringList changed;
    for (const QString &id : std::as_const(ids)) {
        const bool raised = change(id, [&](const MessageModel &m) {
            MessageModel up = m;
            if (statusRank(status) > statusRank(m.status))
                up.status = status;
            return up;
        });
        if (raised)
            changed << id;
    }
    return changed;
}

QStringList ChatTimeline::heldLike(const MessageModel &send, qint64 startedMs) const
{
    QStringList held;
    // The send's start on the service's clock, less the allowance and one more minute. With a
    // start at 1000000 and no skew, this is 940000 less the allowance.
    const qint64 since = startedMs + m_skewMs - clockAllowanceMs() - 60 * 1000;
    for (qsizetype r = m_rows.size() - 1; r >= 0; --r) {
        const MessageModel &m = m_rows[r];
        const auto at = createdMs(m);
        // Rows are sorted by time, so everything above the first stored row older than the limit
        // can be skipped. Unsent rows and rows without a time do not end the walk. The ids come
        // out newest first.
        if (at && *at < since && !isUnsent(m))
            break;
        if (!isUnsent(m) && isOwn(m) && m.type == send.type && m.text == send.text)
            held << m.id;
    }
    return held;
}

void ChatTimeline::noteAnsweredSend(qint64 startedMs, qint64 answeredMs, const MessageModel &stored)
{
    // The service stamps whole seconds: its copy was made somewhere in the
    // second it names, while the request was out.
    const auto at = createdMs(stored);
    if (!at)
        return;
    // The middle of the stamped second against the middle of the request. Started at 10200,
    // answered at 10600 and stamped 12000, the sample is 12500 - 10400 = 2100: the service's clock
    // is ahead by that much.
    const qint64 sample = (*at + 500) - (startedMs + answeredMs) / 2;
    // A slow answer says little; the sample closest to no delay wins ties.
    if (!m_skewKnown || answeredMs - startedMs < 2000)
        m_skewMs = m_skewKnown ? (m_skewMs + sample) / 2 : sample;
    // The first sample is taken whole, however slow the answer. Later ones count only if the
    // answer took less than 2000 ms, and are averaged in: 2100 and 1900 give 2000.
    m_skewKnown = true;
}

// Takes the row away without noting a deletion, so replies keep quoting its text. False means the
// id was not held.
bool ChatTimeline::remove(const QString &id)
{
    const int row = indexOf(id);
    if (row < 0)
        return false;
    removeRowAt(row);
    return true;
}

} // namespace nolu
