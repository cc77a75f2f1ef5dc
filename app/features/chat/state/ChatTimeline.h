#pragma once

// One conversation's messages in the one order every screen shows them, and
// the operations that change them. Each input touches only what it names: an
// older page goes above, an arrival goes to its place, an answer replaces
// its temporary copy, a receipt raises one status. What changed is kept as
// row changes (inserted, removed, changed, moved) for the list model.
//
// The order, written once (keyOf): the service's time; for equal times a
// place (MessageModel::serviceOrder), which a page sets for the time groups
// it holds whole and fits between the places already held for the others,
// and which a message learned alone (an event, an own send's answer) takes
// after those of its time; then the id. A message without a usable time
// borrows the time of the place it was first shown at (MessageModel::orderAt).
// A message still being sent stands below every other.
//
// The rules that fold copies of one message (one row per id; one per sender
// and client message id; an unsent copy that gives way to the stored one)
// are applied where a row comes in, against an index by id and by send.

#include "features/chat/models/MessageModel.h"
#include "features/chat/state/ChatMessageRules.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace nolu {

struct TimelineChange {
    enum class Kind {
        Reset,
        Inserted, // rows [first, first + count) are new
        Removed,  // rows [first, first + count) went
        Changed,  // rows [first, first + count) hold another form of their message
        Moved,    // the row at `first` now stands at `to`
    };
    Kind kind = Kind::Reset;
    int first = 0;
    int count = 0;
    int to = 0;
    QList<MessageModel> rows; // Inserted, Changed: the rows as they are now
    bool operator==(const TimelineChange &) const = default;
};

class ChatTimeline {
public:
    // Where a row stands: time, then place, then id.
    struct Key {
        qint64 at = 0;
        qint64 place = 0;
    };
    // Room left between two places, so most arrivals fit between neighbours.
    static constexpr qint64 kPlaceGap = qint64(1) << 20;

    // How a page came: the newest (a load, a poll, a heal), one before the
    // oldest row (scrolling up), or the pages read into a gap.
    enum class PageKind {
        Newest,
        Older,
        Fill,
    };
    struct Page {
        QList<MessageModel> messages; // readable ones, oldest first
        bool reachesFirst = false;    // the answer was short: nothing older exists
        PageKind kind = PageKind::Newest;
        // learnMark() when its request left: a row learned since (an arrival,
        // an own answer) is newer than what the page could see, and stays.
        std::optional<quint64> askedAt;
    };
    // What an operation did beyond its rows, for the holder and the cache.
    struct Outcome {
        QStringList replaced;          // unsent rows that gave way to a stored copy
        QList<MessageModel> rewritten; // rows whose stored form changed beyond the page (a place, a quote)
        QStringList fresh;             // ids that were not held before
        QStringList gone;              // rows the service no longer has
    };

    explicit ChatTimeline(QString currentUserId = {});

    const QList<MessageModel> &rows() const { return m_rows; }
    qsizetype size() const { return m_rows.size(); }
    int indexOf(const QString &id) const;
    const MessageModel *find(const QString &id) const;
    // The user's messages not on the service, in order (a short list).
    QList<MessageModel> unsent() const;
    bool holdsStored() const { return m_rows.size() > m_unsent.size(); }
    qsizetype unsentCount() const { return m_unsent.size(); }
    // A stored row a page or the cache brought; one that came alone (an
    // event, a send's answer) says nothing of what lies below it.
    bool isAnchored(const QString &id) const;
    bool anyAnchored() const { return m_rows.size() > m_unsent.size() + m_loose.size(); }
    // The oldest row the service has, for the page before it.
    QString oldestStoredId() const;
    // Moves on with every change of the rows.
    quint64 revision() const { return m_revision; }
    // Moves on with every row learned; a page asked now sees the rows up to it.
    quint64 learnMark() const { return m_learnSeq; }
    QList<TimelineChange> takeChanges();

    // The service's clock ahead of this desktop's (ms), from answered sends;
    // the twin rule compares times on the service's clock.
    void setClockSkew(qint64 ms)
    {
        m_skewMs = ms;
        m_skewKnown = true;
    }
    // A sample from an answered send (its request's start and end on this
    // desktop's clock): a slow answer says little; the first or a quick one counts.
    void noteAnsweredSend(qint64 startedMs, qint64 answeredMs, const MessageModel &stored);
    qint64 clockSkewMs() const { return m_skewMs; }
    // What an earlier run measured: the centre of the window until an answer
    // of this run's measures it, the allowance staying wide (the clock may
    // have been set since).
    void restoreClockSkew(qint64 ms)
    {
        if (!m_skewKnown)
            m_skewMs = ms;
    }
    bool clockSkewKnown() const { return m_skewKnown; }
    // How far a stored twin's time may lie before its send began.
    qint64 clockAllowanceMs() const { return chatrules::twinClockAllowanceMs(m_skewKnown); }

    // The whole list at once, settled (reading the cache at open).
    Outcome reset(QList<MessageModel> messages);
    // The cached rows at an open: into an empty timeline as reset does; into
    // held rows (a quick reopen) each row the timeline lacks goes in by
    // itself, the held copies standing. A send the cache has as pending that
    // no held row is sending was cut off: it fails with `interrupted` (in
    // `rewritten`, for the cache).
    Outcome openCached(QList<MessageModel> cached, const QString &interrupted);
    void clear();
    Outcome mergePage(Page page, const QSet<QString> &changing = {});
    // A message learned alone (an event, the service's copy of a send).
    // `feedAfter`: the message the feed named before it in the same answer,
    // of the same time; the feed lists in the service's order.
    struct Arrival {
        bool isNew = false;          // a row was added for it
        QString replacedTemporaryId; // the unsent copy it took the place of
        QStringList gaveWay;         // other unsent rows that gave way to it
    };
    Arrival arrived(MessageModel message, const QString &feedAfter = {});
    // An arrival from the feed: within one answer (a feed turn, ended by
    // endFeedTurn), what the feed named before it of the same time stands before it.
    Arrival arrivedInFeed(MessageModel message);
    void endFeedTurn() { m_feedNamed.clear(); }
    // The user's new message, below every other while it is sent.
    void addOwn(const MessageModel &temporary, const QString &replacingId = {});
    // The answer to an own send: its temporary copy gives way to `stored`.
    Outcome answered(const QString &temporaryId, MessageModel stored);
    // A row changed in place (a receipt, an edit, a reaction, a deletion, a failure).
    bool change(const QString &id, const std::function<MessageModel(const MessageModel &)> &fn);
    bool remove(const QString &id);
    // A receipt for all of the user's stored messages: each below `status`
    // is raised to it. Touches only those; returns their ids.
    QStringList raiseOwn(const QString &status);
    // Ids the service told deleted: quotes of them say so, held or not.
    void noteDeleted(const QString &id);

    // The replies whose quote changed since the last take (an edit or a
    // deletion of what they quote), for the cache.
    QStringList takeRequoted();
    // Unsent rows whose stored copy (same client id) is already held give way
    // to it, whichever of the two came first; returns the rows that went.
    QStringList foldUnsentIntoHeld();

    // The user's stored rows of `send`'s type and text that a twin of it
    // could be mistaken for, recent enough to pass the twin window of a send
    // begun at `startedMs` (this desktop's clock): never that send's copy.
    QStringList heldLike(const MessageModel &send, qint64 startedMs) const;

    // Stored copies without a client id known as a send's (a twin, a copy
    // held before its send's answer).
    QSet<QString> claimedStoredIds() const
    {
        QSet<QString> ids;
        for (auto it = m_twinOfSend.cbegin(); it != m_twinOfSend.cend(); ++it)
            ids.insert(it.value());
        return ids;
    }
    // The place a message learned alone takes among those of its time.
    Key keyOf(const MessageModel &m) const;

private:
    static bool precedes(const Key &a, const QString &aId, const Key &b, const QString &bId);
    bool less(const Key &a, const QString &aId, qsizetype row) const;
    qsizetype lowerBound(const Key &key, const QString &id) const;
    qsizetype firstOfTime(qint64 at) const;
    qsizetype endOfTime(qint64 at) const;
    qint64 lastPlaceOfTime(qint64 at, const QString &except = {}) const;
    static qint64 timeOf(const MessageModel &m);
    bool isOwn(const MessageModel &m) const;
    QString sendKeyOf(const MessageModel &m) const;

    // The primitives: every change of m_rows goes through these.
    qsizetype insertRow(MessageModel m);
    void removeRowAt(qsizetype row);
    void replaceRowAt(qsizetype row, MessageModel m);
    void index(const MessageModel &m);
    void unindex(const MessageModel &m);
    void record(TimelineChange change);
    bool learnedBefore(const QString &id, const std::optional<quint64> &mark) const;
    // Rows of one time without places that say their order get places in
    // the order given (an older cache's rows).
    static void placeInOrder(QList<MessageModel> &list, Outcome &out);

    // A stored row coming in: the copies it folds (by send, an unsent copy, a twin).
    // False when it is itself the later copy of a send already held.
    bool foldInto(MessageModel &m, Outcome &out);
    // The row of the one failed own send a stored copy without a client id
    // can be, or -1 (none, two, or a send of its text still out).
    int twinSendOf(const MessageModel &m) const;
    void foldHeldTwins(const MessageModel &like, Outcome &out);
    Arrival arrivedOne(MessageModel message, const QString &feedAfter);
    bool isTwin(const QString &storedId) const;
    MessageModel withQuoteFollowed(MessageModel m) const;
    void requoteRepliesTo(const QString &quotedId);
    void placePage(QList<MessageModel> &page, PageKind kind, bool reachesFirst, Outcome &out);

    QString m_me;
    QList<MessageModel> m_rows;
    QList<Key> m_keys;
    QHash<QString, Key> m_keyById;
    QHash<QString, QString> m_bySend;        // sender and client id -> stored row
    QStringList m_unsent;                    // rows not on the service
    QMultiHash<QString, QString> m_quotedBy; // quoted id -> replies
    QSet<QString> m_deleted;
    QSet<QString> m_loose;               // stored rows no page has shown yet
    QHash<QString, quint64> m_learnedAt; // row -> learnMark when it came
    quint64 m_learnSeq = 0;
    // The user's stored rows a receipt can still raise, by status.
    QSet<QString> m_ownSent;
    QSet<QString> m_ownDelivered;
    // Per time, the last message the feed named in this turn.
    QHash<qint64, QString> m_feedNamed;
    QStringList m_requoted;
    QList<TimelineChange> m_changes;
    quint64 m_revision = 0;
    qint64 m_skewMs = 0;
    bool m_skewKnown = false;
    // An own send's client id -> its stored copy that came without it (a twin, or a copy held before the answer).
    QHash<QString, QString> m_twinOfSend;
};

} // namespace nolu
