#include "features/chat/state/ChatPageJoin.h"

#include "features/chat/state/ChatMessageRules.h"

#include <QLoggingCategory>

namespace nolu::chatjoin {

using namespace chatrules;

namespace {
Q_LOGGING_CATEGORY(lcJoin, "nolu.chat.join")

// The gaps still standing: those above a message held, once each.
QStringList standing(const QStringList &gaps, const ChatTimeline &timeline)
{
    QStringList out;
    for (const QString &id : gaps)
        if (timeline.indexOf(id) >= 0 && !out.contains(id))
            out << id;
    return out;
}

// A gap above `seamId` when a message from the service stands above it.
QStringList withGapAbove(QStringList gaps, const ChatTimeline &timeline, const QString &seamId)
{
    const int seam = timeline.indexOf(seamId);
    if (seam < 0 || gaps.contains(seamId))
        return gaps;
    for (int row = 0; row < seam; ++row) {
        if (!isUnsent(timeline.rows()[row])) {
            gaps << seamId;
            break;
        }
    }
    return gaps;
}

// `older` put before `pages` (both oldest first), without the ids already there.
void prepend(QList<MessageModel> &pages, QList<MessageModel> older)
{
    QSet<QString> ids;
    for (const auto &m : std::as_const(pages))
        ids.insert(m.id);
    older.removeIf([&](const MessageModel &m) { return ids.contains(m.id); });
    pages = older + pages;
}

// One older page, or that it could not be read: the failure comes back as a
// value. The loops below keep no cursor of their own across their pages and
// take it from what they fetched: GCC 12's optimised build misplaced a local
// copied from a parameter before such a loop (`QString before = seamId;`),
// so the loop read its cursor from the wrong place (the same page asked
// again) and freed the id it shared with the caller.
struct Attempt {
    PageRead page;
    bool failed = false;
};

QCoro::Task<Attempt> readOlder(const PageReader &read, const QString &before, const char *onFailure)
{
    Attempt out;
    try {
        std::optional<QString> cursor(before);
        QCoro::Task<PageRead> page = read(std::move(cursor));
        out.page = co_await std::move(page);
    } catch (const std::exception &e) {
        qCDebug(lcJoin) << onFailure << e.what();
        out.failed = true;
    } catch (...) {
        out.failed = true;
    }
    co_return out;
}
} // namespace

QString oldestId(const QList<MessageModel> &page)
{
    return page.isEmpty() ? QString() : page.first().id;
}

bool pageJoins(const HeldList &held, const PageRead &page)
{
    if (page.reachesFirst() || !held.anyAnchored)
        return true;
    for (const auto &m : page.messages)
        if (held.anchored(m.id))
            return true;
    return false;
}

QCoro::Task<Join> joinNewest(PageReader read, HeldSource held, PageRead newest)
{
    Join out;
    std::optional<HeldList> now = held();
    if (!now) {
        out.gone = true;
        co_return out;
    }
    out.joined = pageJoins(*now, newest);
    out.more = newest.more();
    out.reachesFirst = newest.reachesFirst();
    out.page = std::move(newest.messages);
    // A hole between the newest page and the list would never fill by
    // scrolling, and a read report would cover it.
    for (int back = 0; !out.joined && back < kJoinPages && !out.page.isEmpty(); ++back) {
        const QString cursor = oldestId(out.page);
        Attempt got = co_await readOlder(read, cursor, "older page not joined:");
        PageRead older = std::move(got.page);
        out.failed = got.failed;
        now = held();
        if (!now) {
            out.gone = true;
            co_return out;
        }
        if (out.failed)
            break;
        if (older.reachesFirst()) {
            out.joined = true; // back to the conversation's first message
            out.reachesFirst = true;
            out.more = older.more();
        } else if (pageJoins(*now, older)) {
            out.joined = true;
            out.more = now->hasMore;
        }
        prepend(out.page, std::move(older.messages));
    }
    if (!out.joined)
        out.more = now->hasMore; // the held rows still stand at the top
    co_return out;
}

QCoro::Task<Join> fillGap(PageReader read, HeldSource held, QString seamId)
{
    Join out;
    out.joined = false;
    for (int back = 0; back < kJoinPages; ++back) {
        // Before the seam, then before the oldest page fetched.
        const QString cursor = out.page.isEmpty() ? seamId : oldestId(out.page);
        Attempt got = co_await readOlder(read, cursor, "gap not filled:");
        PageRead older = std::move(got.page);
        out.failed = got.failed;
        const std::optional<HeldList> now = held();
        if (!now) {
            out.gone = true;
            co_return out;
        }
        if (out.failed)
            break;
        // It joins a held row above the seam.
        const int seam = now->rowOf(seamId);
        bool reached = older.reachesFirst();
        for (const auto &m : std::as_const(older.messages)) {
            const int row = now->rowOf(m.id);
            if (row >= 0 && (seam < 0 || row < seam) && now->anchored(m.id))
                reached = true;
        }
        out.joined = reached;
        out.reachesFirst = older.reachesFirst();
        // A page that brings nothing new would only be asked again.
        const qsizetype had = out.page.size();
        prepend(out.page, std::move(older.messages));
        if (out.joined || out.page.size() == had)
            break;
    }
    co_return out;
}

Merged withNewest(ChatTimeline &timeline, const QStringList &gaps, const Join &join, const QSet<QString> &changing)
{
    Merged out;
    ChatTimeline::Page page;
    page.messages = join.page;
    page.reachesFirst = join.joined && join.reachesFirst;
    page.kind = ChatTimeline::PageKind::Newest;
    page.askedAt = join.askedAt;
    out.outcome = timeline.mergePage(std::move(page), changing);
    out.gaps = standing(gaps, timeline);
    if (!join.joined)
        out.gaps = withGapAbove(out.gaps, timeline, oldestId(join.page));
    return out;
}

Merged withFilledGap(ChatTimeline &timeline, const QStringList &gaps, const QString &seamId, const Join &fill,
                     const QSet<QString> &changing)
{
    Merged out;
    if (fill.page.isEmpty()) {
        out.gaps = standing(gaps, timeline);
        return out;
    }
    ChatTimeline::Page page;
    page.messages = fill.page;
    page.reachesFirst = fill.reachesFirst;
    page.kind = ChatTimeline::PageKind::Fill;
    page.askedAt = fill.askedAt;
    out.outcome = timeline.mergePage(std::move(page), changing);
    QStringList rest = gaps;
    rest.removeAll(seamId);
    out.gaps = standing(rest, timeline);
    if (!fill.joined)
        out.gaps = withGapAbove(out.gaps, timeline, oldestId(fill.page));
    return out;
}

bool replacesEveryRow(qsizetype shown, const ChatTimeline::Outcome &merged)
{
    // Rows leave only as `gone`; one that came in by this merge and went again was not shown.
    const QSet<QString> fresh(merged.fresh.cbegin(), merged.fresh.cend());
    QSet<QString> went;
    for (const QString &id : merged.gone)
        if (!fresh.contains(id))
            went.insert(id);
    return shown > 0 && went.size() >= shown;
}

} // namespace nolu::chatjoin
