#pragma once

// How a chat joins a newest page to the messages it holds, apart from the
// holder that asks for it: the older pages fetched until they reach the
// held ones, and the hole left where they could not be reached. A hole
// stays in the list as a gap above the first message after it (its row
// offers Retry), and the held rows stay where they were: nothing the reader
// scrolled to is thrown away, and nothing unshown is reported read while a
// gap stands.

#include "features/chat/models/MessageModel.h"
#include "features/chat/state/ChatTimeline.h"

#include <QCoroTask>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <algorithm>

#include <functional>
#include <optional>

namespace nolu::chatjoin {

// A newest page this long or longer says older messages may exist.
inline constexpr int kHasMoreThreshold = 30;
// How many older pages one join or one Retry of a gap fetches at most.
inline constexpr int kJoinPages = 20;

// One page as the service answered it: its readable messages, oldest
// first, and how many items it held against how many were asked for.
struct PageRead {
    QList<MessageModel> messages;
    int items = 0;
    int limit = 0;
    // A short answer reaches back to the conversation's first message.
    bool reachesFirst() const { return items < limit; }
    // Older messages may exist (a smaller page asked for says so when full).
    bool more() const { return items >= std::min(kHasMoreThreshold, limit); }
};

// One page of the chat: the newest, or the one before `before`; throws on failure.
using PageReader = std::function<QCoro::Task<PageRead>(std::optional<QString> before)>;
// What the chat holds now (it changes while pages come); nullopt once it has gone.
struct HeldList {
    // Whether the chat holds this message as one a page or the cache brought
    // (a message that came alone, by an event or a send's answer, proves
    // nothing about what lies below it).
    std::function<bool(const QString &id)> anchored;
    // The row of a held message, -1 when it is not held.
    std::function<int(const QString &id)> rowOf;
    bool anyAnchored = false;
    bool hasMore = true;
};
using HeldSource = std::function<std::optional<HeldList>()>;

// The oldest message of a page (oldest first) in the service's order: older
// pages are read before it.
QString oldestId(const QList<MessageModel> &page);

// Whether `page` joins the held rows with no hole between: none held, one
// of the page's is anchored, or the page reaches the first message.
bool pageJoins(const HeldList &held, const PageRead &page);

// Pages fetched to reach the held list: `joined` false when they did not
// (too far, or `failed`: a page could not be read). `gone`: the chat went meanwhile.
struct Join {
    QList<MessageModel> page; // oldest first
    bool joined = true;
    bool more = false;
    bool reachesFirst = false;
    bool failed = false;
    bool gone = false;
    // The timeline's learnMark when the first page's request left.
    std::optional<quint64> askedAt;
};

// The newest page and the older pages fetched before it until they join the
// held list (at most kJoinPages).
QCoro::Task<Join> joinNewest(PageReader read, HeldSource held, PageRead newest);
// The pages before the message `seamId` until they reach the held messages
// above it (at most kJoinPages): a Retry of the gap there.
QCoro::Task<Join> fillGap(PageReader read, HeldSource held, QString seamId);

// The gaps standing after a merge.
struct Merged {
    QStringList gaps; // ids of the messages a gap stands above
    ChatTimeline::Outcome outcome;
};
// The timeline with a joined newest page: the page's copies (unless the
// user's change of one is on its way, `changing`), the rows the page shows
// gone, gone; a page that did not join goes after the held rows, with a gap
// above its oldest message.
Merged withNewest(ChatTimeline &timeline, const QStringList &gaps, const Join &join, const QSet<QString> &changing);
// The timeline with the pages fetched into the gap above `seamId`: that gap
// closes; one that did not reach the rows above stays above the oldest fetched.
Merged withFilledGap(ChatTimeline &timeline, const QStringList &gaps, const QString &seamId, const Join &fill,
                     const QSet<QString> &changing);

// Whether a merge took away every one of the `shown` stored rows held
// before it: the place a reader had among them is gone with them.
bool replacesEveryRow(qsizetype shown, const ChatTimeline::Outcome &merged);

} // namespace nolu::chatjoin
