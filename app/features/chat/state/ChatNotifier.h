#pragma once

// The state holder of one conversation: cached messages first, then the
// newest page; optimistic sends under a temporary id until the server's copy
// of that very send replaces it; a newest-page poll; the conversation's events
// (new messages, typing, presence, edits, reactions, receipts); and the user's
// edits, deletions and reactions, shown at once and then sent.
//
// Everything it keeps, in its state and in the cache, is plain text: texts
// leave and come back through the one message sender (ChatMessageSender),
// which alone encrypts and decrypts. Its jobs apart from the state live
// beside it: the list's merge rules (ChatMessageRules), the cache writer
// (ChatCacheWriter), the event reader (ChatEvents), the poll (ChatPoller),
// the page join (ChatPageJoin), the heal (ChatHealer) and the retry (ChatRetry).

#include "core/api/ApiClient.h" // EventPollingService holds a QPointer to it
#include "core/async/Async.h"
#include "core/services/EventPollingService.h"
#include "features/chat/data/ChatMessageSender.h"
#include "features/chat/models/MessageModel.h"
#include "features/chat/state/ChatCacheWriter.h"
#include "features/chat/state/ChatHealer.h"
#include "features/chat/state/ChatPageJoin.h"
#include "features/chat/state/ChatPoller.h"
#include "features/chat/state/ChatRetry.h"
#include "features/chat/state/ChatSend.h"
#include "features/chat/state/ChatState.h"
#include "features/chat/state/ChatTimeline.h"

#include <QCoroTask>
#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QTimer>

#include <chrono>
#include <functional>
#include <optional>

namespace nolu {

class ApiClient;
struct ChatEvent;
class ChatMessageCache;
class ConversationRepository;
class E2eeService;
class MessageRepository;
class MessageStatusService;

// What a holder works with; fromProviders() gives the application's.
struct ChatServices {
    ApiClient *api = nullptr;
    ConversationRepository *conversations = nullptr;
    MessageRepository *messages = nullptr;
    MessageStatusService *status = nullptr;
    EventPollingService *events = nullptr;
    ChatMessageCache *cache = nullptr;
    E2eeService *e2ee = nullptr;

    static ChatServices fromProviders();
};

class ChatNotifier : public QObject {
    Q_OBJECT
public:
    // A newest page this long or longer says older messages may exist. It is
    // lower than the page the repository asks for (MessageRepository::kPageSize):
    // a short page costs at most one more request that comes back empty.
    static constexpr int kHasMoreThreshold = chatjoin::kHasMoreThreshold;
    // How many older pages a load fetches to join its newest page to the
    // messages it holds; past that a gap stands at the seam (chatjoin).
    static constexpr int kJoinPages = chatjoin::kJoinPages;

    ChatNotifier(ChatServices services, QString conversationId, QString currentUserId, QObject *parent = nullptr);
    ~ChatNotifier() override;

    // A whole value: its messages are shared with the timeline, not copied.
    ChatState state() const;
    // The messages alone, oldest first (the timeline's rows, no copy).
    const QList<MessageModel> &messages() const { return m_timeline.rows(); }
    // The timeline's revision, and what changed in its rows since an earlier
    // one (in order); nullopt when that is no longer known (then compare whole).
    quint64 messagesRevision() const { return m_publishedRevision; }
    std::optional<QList<TimelineChange>> changesSince(quint64 revision) const;
    // The most messages a page asks for; less after a page too large to read.
    int pageLimit() const { return m_pageLimit; }
    const QString &conversationId() const { return m_conversationId; }
    const QString &currentUserId() const { return m_currentUserId; }
    bool isDisposed() const { return m_disposed; }
    bool isPolling() const { return m_poller.isPolling() && !m_disposed; }
    bool isListening() const { return m_listener.isValid(); }

    QCoro::Task<> loadMessages();
    QCoro::Task<> loadMore();
    // An older page asked by the reader (the "Load earlier" row): also the
    // one before a page that brought nothing older.
    QCoro::Task<> loadEarlier();
    // Never throws; the result says whether the service took the message.
    QCoro::Task<ChatSendResult> sendMessage(QString text, ChatSendOptions options = {});
    // Empties the list and the cache once the service has cleared the chat;
    // a refusal keeps the messages and shows its error. True when cleared.
    QCoro::Task<bool> clearMessages();
    // Sends a failed message of this client again: a new send of its text,
    // media and reply takes its place in the list and the cache. A retry of a
    // message already being retried does nothing (Skipped).
    QCoro::Task<ChatSendResult> retryFailed(QString messageId);
    // Drops a failed message of this client from the list and the cache; the
    // service never had it, so nothing is sent. False when it is not failed.
    QCoro::Task<bool> discardFailed(QString messageId);
    // The Retry of the gap above `seamId`: the pages hidden there, until they
    // reach the rows above it. True when the gap closed.
    QCoro::Task<bool> fillGap(QString seamId);
    void clearNewCounter();
    // Dismisses the error shown, a send error included.
    void clearError();
    // The failed message the shown error is about; empty for any other error.
    QString sendErrorMessageId() const
    {
        return m_state.error && *m_state.error == m_sendError ? m_sendErrorFor : QString();
    }
    // The service's clock ahead of this desktop's, estimated from answered sends (ms).
    qint64 clockSkewMs() const { return m_timeline.clockSkewMs(); }
    void setUserScrolledUp(bool value);
    bool userScrolledUp() const { return m_userScrolledUp; }

    QCoro::Task<> sendTyping(bool isTyping);
    // Each shows its change at once and never throws; true when the service
    // took it. A refused edit or reaction is undone; a refused deletion reloads.
    QCoro::Task<bool> editMessage(QString messageId, QString newText);
    QCoro::Task<bool> deleteMessage(QString messageId);
    QCoro::Task<bool> reactToMessage(QString messageId, QString emoji);
    QCoro::Task<bool> removeReaction(QString messageId, std::optional<QString> emoji);

    // The conversation's event listener (public so tests can hand events in).
    void onEvent(const QJsonObject &event);
    // Merges one message that arrived by the poll or an event. `clientMessageId`
    // is the id a send of this client carried, when the service echoed it.
    void addNewMessage(const MessageModel &message, const QString &clientMessageId = {});

    // A chat lives as long as a screen shows it. Each screen holds it open
    // while it exists; once loaded, an open chat polls and listens. When the
    // last screen lets go, the poll and the listener stop and nothing more is
    // marked read; the state stays for a quick reopen, whose load starts them
    // again. A holder no screen ever held (tests, the share sheet) polls
    // after its load as before.
    void holdOpen();
    void letGo();
    bool isOpen() const { return m_viewers > 0; }
    // Messages count as read only while a screen showing the chat is read
    // (on screen, the window active): then, and on each message arriving
    // meanwhile, the conversation is marked read, the newest message included.
    void startReading();
    void stopReading();
    bool isRead() const { return m_readers > 0; }

    // Stops the poll and the listener; nothing publishes afterwards.
    void dispose();

    // Tests shorten the periods.
    void setPollPeriod(std::chrono::milliseconds period) { m_poller.setPeriod(period); }
    void setTypingClearDelay(std::chrono::milliseconds delay) { m_typingClearDelay = delay; }
    void setHealPauses(std::chrono::milliseconds first, std::chrono::milliseconds longest)
    {
        m_healer.setPauses(first, longest);
    }
    // An open chat whose last load failed, trying again by itself (ChatHealer).
    bool isHealing() const { return m_healer.isFailing(); }
    // One newest-page poll, as a tick runs it; nothing while one is running.
    void pollNow();
    bool isPollRunning() const { return m_poller.isRunning(); }

Q_SIGNALS:
    void stateChanged();
    // The screen scrolls to the newest message on each.
    void scrollToBottom();
    // A poll tick has ended (tests wait on it).
    void pollFinished();

private:
    void publishState(ChatState state);
    void clearSendError();
    void publish(const ChatChanges &changes) { publishState(m_state.copyWith(changes)); }
    // A change of the other side's typing or presence keeps the error shown.
    void publishKeepingError(ChatChanges changes);
    bool isFromOther(const MessageModel &message) const;
    // The cache's part of an operation's outcome.
    void writeOutcome(const ChatTimeline::Outcome &outcome);
    // What a fresh message of the poll or an event does beyond its row.
    void tellArrivals(const QStringList &ids);
    void noteAnsweredSend(qint64 startedMs, qint64 answeredMs, const MessageModel &stored);
    int indexOf(const QString &messageId) const { return m_timeline.indexOf(messageId); }
    void markRead();
    void reportDelivered(const QString &messageId);
    void pumpReceipts();
    QCoro::Task<> sendReceipts();
    void stopLive();
    QSet<QString> changing() const;
    void applyReceipt(const ChatEvent &event);
    void applyEdit(const ChatEvent &event);
    void setTyping(const QString &userId, bool typing);
    using MessageChange = std::function<MessageModel(const MessageModel &)>;
    void replaceMessage(const QString &messageId, const MessageChange &change);
    QCoro::Task<bool> changeOptimistically(QString messageId, MessageChange change, std::function<QCoro::Task<>()> send,
                                           const char *what);
    QCoro::Task<> pollTick();
    // A retry's read of the newest pages before it posts, back to `since`
    // (bounded); nullopt when they could not be read. Merges nothing.
    QCoro::Task<std::optional<QList<MessageModel>>> readNewestForRetry(qint64 since);
    // `healing`: a try of an open chat whose load failed; what it shows (the
    // cached rows, the error) stays until its page lands.
    QCoro::Task<> load(bool healing);
    // Pages as the join reads them, and the list it joins them to.
    chatjoin::PageReader pageReader();
    // One page, asked again with a smaller limit while it is too large to read.
    static QCoro::Task<chatjoin::PageRead> readPage(QPointer<ChatNotifier> self, ChatMessageSender sender,
                                                    QString conversationId, QString me, std::optional<QString> before,
                                                    int limit);
    void keepPageLimit(int limit);
    chatjoin::HeldSource heldList();

    ChatServices m_services;
    QString m_conversationId;
    QString m_currentUserId;
    ChatMessageSender m_sender;
    ChatCacheWriter m_cache;
    ChatPoller m_poller;
    ChatHealer m_healer;
    ChatState m_state; // all but the messages, which the timeline holds
    ChatTimeline m_timeline;
    struct LoggedChanges {
        quint64 from = 0;
        quint64 to = 0;
        QList<TimelineChange> changes;
    };
    QList<LoggedChanges> m_changeLog; // the last few publishes' row changes
    quint64 m_publishedRevision = 0;
    int m_pageLimit = MessageRepository::kPageSize;
    // The clock skew the account's cache holds, as last read or written.
    std::optional<qint64> m_savedSkewMs;
    // A turn of the event loop hands out one feed answer (see addNewMessage).
    bool m_feedTurn = false;
    QTimer m_typingTimer;
    std::chrono::milliseconds m_typingClearDelay{5000};
    EventListenerHandle m_listener;
    bool m_userScrolledUp = false;
    bool m_disposed = false;
    int m_viewers = 0;
    int m_readers = 0;
    bool m_letGo = false;  // the last screen has gone: no poll or listener until a screen holds it again
    bool m_loaded = false; // a newest page has landed
    // Receipts leave one after the other, in the order they were asked for:
    // a delivery report that overtook the read report would take the
    // message back from "read" on the service.
    QStringList m_deliveriesDue;
    bool m_readDue = false;
    bool m_receiptsRunning = false;
    // Newest-page requests are numbered; an answer lands only when it is newer
    // than the last one that landed.
    quint64 m_nextPage = 0;
    // Older pages: the oldest message of the last page in the service's
    // order, and the ones asked before (each is asked once).
    QString m_olderCursor;
    // The times retries under way read back to (see retryFailed).
    QList<qint64> m_retrySinces;
    QSet<QString> m_cursorsAsked;
    quint64 m_appliedPage = 0;
    // The newest page's answer the list last took in whole; cleared by every change.
    QByteArray m_pollDigest;
    // Bumped by clearMessages: work begun before a clear publishes nothing.
    async::Generation m_generation;
    // Messages with a change of the user's still on its way to the service.
    QHash<QString, int> m_changesInFlight;
    int m_sendsInFlight = 0;
    chatretry::ChatRetries m_retries;
    // The last send error and its failed message: shown until dismissed,
    // retried, sent again, or the message is no longer shown as failed.
    QString m_sendError;
    QString m_sendErrorFor;
    QSet<QString> m_fillingGaps; // gaps a Retry is fetching
};

} // namespace nolu
