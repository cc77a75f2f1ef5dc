#pragma once

// The rules of a chat's message list that act on whole lists, apart from the
// timeline (ChatTimeline) that applies them: which messages are unsent, how
// statuses rank, how a cached list is sorted and settled when a chat opens,
// and how the user's reactions change a message. All pure.

#include "features/chat/models/MessageModel.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <optional>

namespace nolu::chatrules {

// A message's creation time in ms since the epoch, when it reads as one.
std::optional<qint64> createdMs(const MessageModel &m);

// "read" 3, "delivered" 2, "sent" 1, anything else 0.
int statusRank(const QString &status);
// A message this client added before the service answered.
bool isTemporaryId(const QString &id);
// "temp_<ms>_<n>": unique in the process even within one millisecond.
QString newTemporaryId();

// The one rule for "not (yet) on the service": a temporary message, or one
// whose send is pending or has failed. A page or a cache merge never drops
// one; every other message came from the service.
bool isUnsent(const QString &id, const QString &status);
inline bool isUnsent(const MessageModel &m) { return isUnsent(m.id, m.status); }

// Oldest first by creation time, a total order: equal times by their place
// in the service's order (serviceOrder), then by id, and as given where
// neither has a place (a client's sends in one millisecond keep their
// order); a message without a readable time stays right after the message
// it follows in `messages`, and moves with it; a message still being sent
// (temporary, "pending") stands below all others. A cached list is put in
// order by it when a chat opens; every later change is placed by the timeline.
QList<MessageModel> sortedAsc(QList<MessageModel> messages);

// A page as the service gave it (newest first), oldest first in the
// service's order: a page whose times rise is taken as it comes, one whose
// times fall or tell nothing (all equal) is turned whole, a message without
// a readable time keeping its place between its neighbours.
QList<MessageModel> oldestFirst(QList<MessageModel> page);

// How much later than a failed own message its stored twin may be created,
// and how much earlier (the two clocks differ, and the service may write
// whole seconds).
inline constexpr qint64 kTwinWindowMs = 2 * 60 * 1000;
inline constexpr qint64 kTwinClockAllowanceMs = 5 * 1000;
// Before any answered send told how far the two clocks differ.
inline constexpr qint64 kUnknownClockAllowanceMs = 60 * 1000;
inline constexpr qint64 twinClockAllowanceMs(bool skewKnown)
{
    return skewKnown ? kTwinClockAllowanceMs : kUnknownClockAllowanceMs;
}

// The one form of a whole list (the cached one when a chat opens; the
// timeline keeps the same rules one row at a time):
//  - one copy per id: the first, with the highest status of its copies;
//  - one copy per send (sender and client message id), whoever sent it: of
//    two server copies the older one; an unsent copy gives way to the user's
//    own server copy;
//  - a failed own message whose outcome is open (heldAtSend: it timed out or
//    its answer was lost) gives way to a stored twin the service sent
//    without a client message id: an own message of the same type and text
//    that is not one held when the send began, created no earlier than the
//    failed copy (less kTwinClockAllowanceMs) and at most kTwinWindowMs after
//    it (each twin stands for one failed copy). A send the service refused
//    or never got keeps its failed copy whatever it holds;
//  - quotes follow the loaded messages they quote (followQuotes);
//  - in the total order (sortedAsc).
// `replaced` lists the unsent messages that gave way, for the cache;
// `requoted` the replies whose quote lost a deleted message's words.
struct Settled {
    QList<MessageModel> messages;
    QStringList replaced;
    QStringList requoted;
};
Settled settled(QList<MessageModel> messages, const QString &currentUserId);
// Only the first copy of each id, in order (for the cache's lists too).
QList<MessageModel> uniqueById(QList<MessageModel> messages);

// What an open shows of a cached list: its newest `limit` messages and every
// unsent one. The cache keeps about a page; a longer list (an older build's)
// would otherwise be built whole before the first frame.
QList<MessageModel> newestCached(QList<MessageModel> cached, int limit);

// The loaded list with the cached messages it lacks (it is at least as fresh).
QList<MessageModel> mergedWithCached(const QList<MessageModel> &loaded, QList<MessageModel> cached);

// One reaction per user: an earlier one with another emoji moves to this one.
QList<ReactionItem> reactedWith(const QList<ReactionItem> &current, const QString &emoji, const QString &userId);
// Without the user's reaction with that emoji (any of the user's, with none).
QList<ReactionItem> reactedWithout(const QList<ReactionItem> &current, const std::optional<QString> &emoji,
                                   const QString &userId);

} // namespace nolu::chatrules
