#pragma once

// How a chat joins a newest page to the messages it holds, apart from the
// holder that asks for it: the older pages fetched until they reach the
// held ones, what a landed page replaces, and the hole left where they could
// not be reached. A hole stays in the list as a gap above the first message
// after it (its row offers Retry), and the held rows stay where they were:
// nothing the reader scrolled to is thrown away, and nothing unshown is
// reported read while a gap stands.

#include "features/chat/models/MessageModel.h"

#include <QCoroTask>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace nolu::chatjoin {

// A newest page this long or longer says older messages may exist.
inline constexpr int kHasMoreThreshold = 30;
// How many older pages one join or one Retry of a gap fetches at most.
inline constexpr int kJoinPages = 20;

// One page of the chat: the newest, or the one before `before`; throws on failure.
using PageReader = std::function<QCoro::Task<QList<MessageModel>>(std::optional<QString> before)>;
// The chat's list as it is now (it changes while pages come), and whether
// older messages may exist above it; nullopt once the chat has gone.
struct HeldList {
    QList<MessageModel> messages;
    bool hasMore = true;
};
using HeldSource = std::function<std::optional<HeldList>()>;

// Pages fetched to reach the held list: `joined` false when they did not
// (too far, or `failed`: a page could not be read). `gone`: the chat went meanwhile.
struct Join {
    QList<MessageModel> page;
    bool joined = true;
    bool more = false;
    bool failed = false;
    bool gone = false;
};

// The newest page and the older pages fetched before it until they join the
// held list (at most kJoinPages).
QCoro::Task<Join> joinNewest(PageReader read, HeldSource held, QList<MessageModel> newest);
// The pages before the message `seamId` until they reach the held messages
// above it (at most kJoinPages): a Retry of the gap there.
QCoro::Task<Join> fillGap(PageReader read, HeldSource held, QString seamId);

// A list with the gaps standing in it.
struct Merged {
    QList<MessageModel> messages;
    QStringList gaps; // ids of the messages a gap stands above
};
// The held list with a joined newest page: the page's copies (unless the
// user's change of one is on its way, `changing`), the rows the page
// replaces gone; a page that did not join goes after the held rows, with a
// gap above its oldest message.
Merged withNewest(const QList<MessageModel> &held, const QStringList &gaps, const Join &join,
                  const QSet<QString> &changing);
// The held list with the pages fetched into the gap above `seamId`: that gap
// closes; one that did not reach the rows above stays above the oldest fetched.
Merged withFilledGap(const QList<MessageModel> &held, const QStringList &gaps, const QString &seamId, const Join &fill,
                     const QSet<QString> &changing);

// `list` without the rows whose time cannot be read that `page` does not
// hold: the service no longer has them (its store was reset), and with no
// time they stand in no page's span. The user's unsent messages stay.
QList<MessageModel> withoutStrayUntimed(QList<MessageModel> list, const QList<MessageModel> &page);

// Whether none of the service's rows `shown` held is left in `now`: the
// place a reader had among them is gone with them.
bool replacesEveryRow(const QList<MessageModel> &shown, const QList<MessageModel> &now);

} // namespace nolu::chatjoin
