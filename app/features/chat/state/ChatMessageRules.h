#pragma once

// The rules of a chat's message list, apart from the holder that applies
// them: which messages are unsent, how statuses rank, how a list is sorted,
// how a page, a cached copy or an older page merges into what is shown, which
// temporary message an arriving one replaces, and how receipts and the user's
// reactions change a message. All pure: they take lists and give lists.

#include "features/chat/models/MessageModel.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <optional>

namespace nolu::chatrules {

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
// (temporary, "pending") stands below all others. Every change of a chat's
// list is placed by it, so all clients show their messages in the service's
// order, live, after a reopen and after a restart.
QList<MessageModel> sortedAsc(QList<MessageModel> messages);

// A page as the service gave it, put oldest first, each message with its
// place among the page's messages of the same time. The service sends pages
// newest first: a page whose times rise is taken as it comes, one whose
// times fall or tell nothing (all equal) is turned. An older page's places
// count below a newest page's, so a second split between two pages keeps its
// order.
QList<MessageModel> inServiceOrder(QList<MessageModel> page, bool older);
// A message that came after the loaded ones (an event, an own send's
// answer) without a place: it takes the place after theirs of its time.
MessageModel placedLast(const QList<MessageModel> &loaded, MessageModel message);

// How much later than a failed own message its stored twin may be created,
// and how much earlier (the two clocks differ, and the service may write
// whole seconds).
inline constexpr qint64 kTwinWindowMs = 2 * 60 * 1000;
inline constexpr qint64 kTwinClockAllowanceMs = 5 * 1000;

// The user's stored messages a send of `sending` cannot be stored as: those
// of its type and text held when it begins (for MessageModel::heldAtSend).
QStringList heldTwinsOf(const QList<MessageModel> &loaded, const MessageModel &sending, const QString &currentUserId);

// The one form of a chat's list, whatever brought the change (a page, the
// cache, an event, the poll, an own send):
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

// A newest page merged into the loaded list by id: a page message takes the
// page's copy unless the user's change of it is on its way (`changing`), and
// keeps the higher status of the two. Loaded messages the page lacks stay
// (older pages, unsent ones, those that arrived after it was asked for),
// except one inside the page's span of time, which the service no longer has,
// and an unsent one whose client message id a page message carries: the
// service took that send after all.
QList<MessageModel> mergedWithPage(const QList<MessageModel> &loaded, const QList<MessageModel> &page,
                                   const QSet<QString> &changing);

// Whether a newest page joins the loaded list with no hole between them: the
// list holds no message from the service, the page holds one of the list's,
// or the page is short of a full one (it reaches back to the first message).
bool pageJoins(const QList<MessageModel> &loaded, const QList<MessageModel> &page);
// The list's unsent messages, in its order.
QList<MessageModel> unsentOf(const QList<MessageModel> &messages);

// An older page put before the loaded list, without the ids already shown.
QList<MessageModel> withOlderPage(const QList<MessageModel> &loaded, QList<MessageModel> page);

// What a poll tick takes from the newest page: for loaded messages, higher
// statuses, a deletion for everyone and a newer edit (the last two not for
// messages in `changing`, whose user change is on its way); and the page's
// messages not loaded yet (in page order).
struct PollMerge {
    QList<MessageModel> messages;
    QList<MessageModel> fresh;
};
PollMerge mergedWithPoll(const QList<MessageModel> &loaded, const QList<MessageModel> &page,
                         const QSet<QString> &changing = {});

// The temporary message (pending or failed) an arriving server message takes
// the place of, or -1: matched by the client message id its send carried (the
// arrived message's own, or `clientMessageId` when the event gave it apart),
// else, for a message that is not someone else's, by media id or id. Equal
// texts prove nothing.
int pendingFor(const QList<MessageModel> &loaded, const MessageModel &arrived, const QString &clientMessageId,
               const QString &currentUserId);

// A receipt applied to the loaded list; `changed` lists the messages whose
// status rose (receipts never lower one). A bulk receipt covers the user's own
// messages; a single one its message.
struct ReceiptMerge {
    QList<MessageModel> messages;
    QStringList changed;
};
ReceiptMerge withReceipt(const QList<MessageModel> &loaded, const QString &messageId, const QString &status,
                         bool bulk, const QString &currentUserId);

// One reaction per user: an earlier one with another emoji moves to this one.
QList<ReactionItem> reactedWith(const QList<ReactionItem> &current, const QString &emoji, const QString &userId);
// Without the user's reaction with that emoji (any of the user's, with none).
QList<ReactionItem> reactedWithout(const QList<ReactionItem> &current, const std::optional<QString> &emoji,
                                   const QString &userId);

} // namespace nolu::chatrules
