#include "features/chat/state/ChatNotifier.h"

#include "core/api/ApiClient.h"
#include "core/api/ApiEndpoints.h"
#include "core/api/ApiException.h"
#include "core/async/Async.h"
#include "core/services/DecryptedTextMemo.h"
#include "core/services/E2eeService.h"
#include "core/services/MessageStatusService.h"
#include "features/chat/data/MessageRepository.h"
#include "features/chat/state/ChatEvents.h"
#include "features/chat/state/ChatMessageCache.h"
#include "features/chat/state/ChatMessageRules.h"
#include "features/chat/state/ChatPageJoin.h"
#include "features/chat/state/ChatRetry.h"
#include "features/conversations/data/ConversationRepository.h"

#include <QLoggingCategory>

#include <algorithm>
#include <cstdlib>

// Designated initializers of the change sets leave the other members out on purpose.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

Q_LOGGING_CATEGORY(lcChat, "nolu.chat")

namespace nolu {

using namespace chatrules;

namespace {
const QString kLoadFailed = QStringLiteral("Failed to load messages.");
const QString kSendFailed = QStringLiteral("Failed to send message.");
const QString kClearFailed = QStringLiteral("Failed to clear chat.");
// Why a send found "pending" in the cache, and carried by no send here, failed.
const QString kInterrupted = QStringLiteral("Sending was interrupted.");
// How small a page gets asked for when a larger one is too large to read.
constexpr int kSmallestPage = 3;
// List models take each publish as it is made, so only the last one's row
// changes are kept: older ones would hold the words of rows long gone.
constexpr int kLoggedPublishes = 1;

// A bare client message id names a send of this user's. On anyone else's
// message it is scoped by its sender: it still folds two copies of that
// person's send, but never passes for one of this user's (a peer repeating an
// id it saw in a page) to take an unsent message's place.
MessageModel scopedClientIdOf(MessageModel m, const QString &currentUserId)
{
    if (m.sender && m.sender->id != currentUserId && m.clientMessageId)
        m.clientMessageId = m.sender->id + QLatin1Char(':') + *m.clientMessageId;
    return m;
}

// A message as the service gave it: what only this client writes (its place,
// what it held when it sent) is never taken from outside.
MessageModel fromService(MessageModel m, const QString &currentUserId)
{
    m.serviceOrder.reset();
    m.orderAt.reset();
    m.heldAtSend.reset();
    return scopedClientIdOf(std::move(m), currentUserId);
}

// A page as read: the service's messages, oldest first in the service's order.
chatjoin::PageRead pageRead(MessageRepository::Page page, const QString &currentUserId)
{
    chatjoin::PageRead out;
    out.items = page.items;
    out.limit = page.limit;
    for (auto &m : page.messages)
        m = fromService(std::move(m), currentUserId);
    out.messages = oldestFirst(std::move(page.messages));
    return out;
}

// This client's own cap on an answer stopped the read (no status: the
// service said nothing). The service's own "too large" is an error to show.
bool isTooLarge(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const ApiException &e) {
        return e.errorCode() == QLatin1String("TOO_LARGE") && !e.statusCode();
    } catch (...) {
        return false;
    }
}

QString errorText(const std::exception_ptr &error, const QString &fallback)
{
    try {
        std::rethrow_exception(error);
    } catch (const ApiException &e) {
        return e.userMessage();
    } catch (...) {
        return fallback;
    }
}
} // namespace

ChatServices ChatServices::fromProviders()
{
    ChatServices s;
    s.api = &apiClientProvider();
    s.conversations = &conversationRepositoryProvider();
    s.messages = &messageRepositoryProvider();
    s.status = &messageStatusServiceProvider();
    s.events = &EventPollingService::instance();
    s.cache = &chatMessageCacheProvider();
    s.e2ee = &E2eeService::instance();
    return s;
}

ChatNotifier::ChatNotifier(ChatServices services, QString conversationId, QString currentUserId, QObject *parent)
    : QObject(parent), m_services(services), m_conversationId(std::move(conversationId)),
      m_currentUserId(std::move(currentUserId)), m_sender(services.messages, services.e2ee),
      m_cache(services.cache, m_conversationId), m_poller([this] { return pollTick(); }),
      m_healer([this] {
          // The pause of a failing chat has passed: its next full try.
          if (!m_disposed)
              async::spawn(load(true), "ChatNotifier.heal");
      }),
      m_timeline(m_currentUserId)
{
    connect(&m_poller, &ChatPoller::tickFinished, this, &ChatNotifier::pollFinished);
    m_sender.useMemo(std::make_shared<DecryptedTextMemo>()); // a polled page is not decrypted again
    m_typingTimer.setSingleShot(true);
    connect(&m_typingTimer, &QTimer::timeout, this, [this] {
        if (!m_disposed)
            publishKeepingError({.otherUserTyping = false});
    });
}

ChatNotifier::~ChatNotifier()
{
    dispose();
}

void ChatNotifier::dispose()
{
    if (m_disposed)
        return;
    m_disposed = true;
    m_typingTimer.stop();
    stopLive();
}

ChatState ChatNotifier::state() const
{
    ChatState s = m_state;
    s.messages = m_timeline.rows();
    return s;
}

std::optional<QList<TimelineChange>> ChatNotifier::changesSince(quint64 revision) const
{
    if (revision == m_publishedRevision)
        return QList<TimelineChange>{};
    QList<TimelineChange> out;
    quint64 at = revision;
    for (const LoggedChanges &logged : m_changeLog) {
        if (logged.to <= at)
            continue;
        if (logged.from != at)
            return std::nullopt; // that far back is not kept
        out += logged.changes;
        at = logged.to;
    }
    if (at != m_publishedRevision)
        return std::nullopt;
    return out;
}

void ChatNotifier::publishState(ChatState state)
{
    if (m_disposed)
        return;
    state.messages.clear(); // the timeline holds them
    // An unsent copy never stands beside its own stored copy.
    for (const QString &id : m_timeline.foldUnsentIntoHeld())
        m_cache.removeLater(id);
    // The cache keeps nothing of a deleted message's words in a quote either.
    for (const QString &id : m_timeline.takeRequoted())
        if (const MessageModel *reply = m_timeline.find(id))
            m_cache.putLater(*reply);
    const quint64 revision = m_timeline.revision();
    if (revision != m_publishedRevision) {
        // Only a change of the messages makes the next poll read its page again.
        m_pollDigest.clear();
        m_changeLog.append({m_publishedRevision, revision, m_timeline.takeChanges()});
        while (m_changeLog.size() > kLoggedPublishes)
            m_changeLog.removeFirst();
        m_publishedRevision = revision;
    }
    // A gap stands above a message shown, or not at all.
    if (!state.gaps.isEmpty())
        state.gaps.removeIf([this](const QString &id) { return m_timeline.indexOf(id) < 0; });
    // A send error outlives the changes that follow (a poll every 5 s would
    // clear it at once) for as long as its failed message is shown.
    if (!m_sendErrorFor.isEmpty()) {
        const MessageModel *failed = m_timeline.find(m_sendErrorFor);
        if (!failed || failed->status != QLatin1String("failed"))
            clearSendError();
        else if (!state.error)
            state.error = m_sendError;
    }
    m_state = std::move(state);
    Q_EMIT stateChanged();
}

void ChatNotifier::publishKeepingError(ChatChanges changes)
{
    changes.error = m_state.error;
    publish(changes);
}

void ChatNotifier::clearSendError()
{
    m_sendError.clear();
    m_sendErrorFor.clear();
}

bool ChatNotifier::isFromOther(const MessageModel &m) const
{
    return !m.sender || m.sender->id != m_currentUserId;
}

QSet<QString> ChatNotifier::changing() const
{
    QSet<QString> ids;
    for (auto it = m_changesInFlight.cbegin(); it != m_changesInFlight.cend(); ++it)
        ids.insert(it.key());
    return ids;
}

void ChatNotifier::writeOutcome(const ChatTimeline::Outcome &outcome)
{
    for (const QString &id : outcome.replaced)
        m_cache.removeLater(id);
    // The cache keeps what is newer than a page: what the service lost goes here.
    for (const QString &id : outcome.gone)
        m_cache.removeLater(id);
    // The cache keeps nothing of a deleted message's words, nor a stale place.
    for (const MessageModel &m : outcome.rewritten)
        if (m_timeline.indexOf(m.id) >= 0)
            m_cache.putLater(*m_timeline.find(m.id));
}

void ChatNotifier::markRead()
{
    // Before a load has landed the list may lack what came, and a gap hides
    // what did not come: nothing unshown is reported read.
    if (m_disposed || m_readers <= 0 || !m_loaded || !m_state.gaps.isEmpty())
        return;
    m_readDue = true;
    pumpReceipts();
}

void ChatNotifier::reportDelivered(const QString &messageId)
{
    if (m_disposed || messageId.isEmpty())
        return;
    m_deliveriesDue << messageId;
    pumpReceipts();
}

void ChatNotifier::pumpReceipts()
{
    if (m_receiptsRunning || !m_services.status)
        return;
    async::spawn(sendReceipts(), "ChatNotifier.receipts");
}

QCoro::Task<> ChatNotifier::sendReceipts()
{
    QPointer<ChatNotifier> self(this);
    MessageStatusService *status = m_services.status;
    const QString conversationId = m_conversationId;
    m_receiptsRunning = true;
    while (self && !m_disposed) {
        if (!m_deliveriesDue.isEmpty()) {
            co_await status->markMessageDelivered(m_deliveriesDue.takeFirst());
            continue;
        }
        // A read asked for while the chat was read, and still read now.
        if (!m_readDue || m_readers <= 0)
            break;
        m_readDue = false;
        co_await status->markConversationRead(conversationId);
    }
    if (self) {
        m_receiptsRunning = false;
        m_readDue = false;
    }
}

void ChatNotifier::holdOpen()
{
    ++m_viewers;
    m_letGo = false;
}

void ChatNotifier::letGo()
{
    if (m_viewers <= 0)
        return;
    if (--m_viewers > 0)
        return;
    m_letGo = true;
    m_readers = 0;
    m_readDue = false;
    // Until a reopen's load has landed, the list may lack what came meanwhile:
    // nothing is reported read before it.
    m_loaded = false;
    stopLive();
}

void ChatNotifier::stopLive()
{
    m_poller.stop();
    m_healer.stop();
    if (m_listener.isValid() && m_services.events)
        m_services.events->removeConversationListener(m_conversationId, m_listener);
    m_listener = {};
}

void ChatNotifier::startReading()
{
    if (++m_readers == 1 && m_loaded)
        markRead();
}

void ChatNotifier::stopReading()
{
    if (m_readers > 0 && --m_readers == 0)
        m_readDue = false;
}

// ---- loading ----

QCoro::Task<> ChatNotifier::loadMessages()
{
    co_await load(false);
}

QCoro::Task<chatjoin::PageRead> ChatNotifier::readPage(QPointer<ChatNotifier> self, ChatMessageSender sender,
                                                       QString conversationId, QString me,
                                                       std::optional<QString> before, int limit)
{
    // A page of texts too large to read is asked again with fewer messages,
    // and that size is kept for the chat.
    for (;;) {
        std::exception_ptr failure;
        try {
            MessageRepository::Page page = co_await sender.page(conversationId, before, limit);
            if (self)
                self->keepPageLimit(limit);
            co_return pageRead(std::move(page), me);
        } catch (...) {
            failure = std::current_exception();
        }
        if (!isTooLarge(failure) || limit <= kSmallestPage)
            std::rethrow_exception(failure);
        limit = std::max(kSmallestPage, limit / 2);
    }
}

void ChatNotifier::keepPageLimit(int limit)
{
    if (limit < m_pageLimit)
        m_pageLimit = limit;
}

QCoro::Task<> ChatNotifier::load(bool healing)
{
    QPointer<ChatNotifier> self(this);
    if (m_disposed)
        co_return;
    const quint64 generation = m_generation.current();
    // The cache keeps about one page (ChatMessageCache::mergedPage), shown at
    // once; of a longer list an older build left only the newest page shows,
    // the rest comes by paging.
    const ChatCacheWriter cache = m_cache;
    ChatMessageSender sender = m_sender; // the holder may go during a wait
    QList<MessageModel> cached = co_await cache.read();
    if (!self || m_disposed)
        co_return;
    if (!m_timeline.clockSkewKnown() && !m_savedSkewMs && m_services.cache) {
        // What the account's sends measured last run, until one of this run's answers.
        ChatMessageCache *store = m_services.cache;
        const std::optional<qint64> saved = co_await store->clockSkew();
        if (!self || m_disposed)
            co_return;
        if (saved && !m_timeline.clockSkewKnown()) {
            m_savedSkewMs = saved;
            m_timeline.restoreClockSkew(*saved);
        }
    }
    bool cachedShown = healing && m_timeline.size() > 0;
    // A reopen says what is true now: a failed send's banner has had its
    // say, and its bubble keeps the mark and Retry.
    if (!healing)
        clearSendError();
    if (!healing && m_generation.isCurrent(generation)) {
        if (!cached.isEmpty()) {
            cachedShown = true;
            cached = sender.decryptAll(chatrules::newestCached(std::move(cached), MessageRepository::kPageSize),
                                       m_conversationId);
            // A send still "pending" in the cache that this holder is not
            // sending was cut off (the app quit, the user signed out): it failed.
            // Rows held (a quick reopen) stay; the cached ones they lack join them.
            writeOutcome(m_timeline.openCached(std::move(cached), kInterrupted));
            publish({.isLoading = false});
            Q_EMIT scrollToBottom();
        } else {
            publish({.isLoading = m_timeline.size() == 0});
        }
    }

    const quint64 number = ++m_nextPage;
    const quint64 askedAt = m_timeline.learnMark();
    bool placeGone = false;
    try {
        chatjoin::PageRead newest =
            co_await readPage(self, sender, m_conversationId, m_currentUserId, std::nullopt, m_pageLimit);
        if (!self || m_disposed)
            co_return;
        // More than a page may have come since the list was filled (the chat
        // was let go a while, or its cache is old): older pages are fetched
        // until they join what is held (chatjoin::joinNewest).
        chatjoin::Join joined = co_await chatjoin::joinNewest(pageReader(), heldList(), newest);
        if (!self || joined.gone || m_disposed)
            co_return;
        joined.askedAt = askedAt;
        if (m_generation.isCurrent(generation) && number > m_appliedPage) {
            m_appliedPage = number;
            // Older pages asked for meanwhile may have reached the first
            // message: a page that joins the held list keeps that known (when
            // a page or the cache brought any of it: rows that came alone, or
            // none, know nothing of what lies below).
            const bool more =
                joined.joined && m_timeline.anyAnchored() ? m_state.hasMore && joined.more : joined.more;
            const qsizetype shown = m_timeline.size() - m_timeline.unsentCount();
            const chatjoin::Merged merged =
                chatjoin::withNewest(m_timeline, m_state.gaps, joined, changing());
            writeOutcome(merged.outcome);
            // The first older page goes before this page's oldest message, in the service's order.
            if (m_olderCursor.isEmpty() || !m_timeline.find(m_olderCursor))
                m_olderCursor = chatjoin::oldestId(joined.page);
            publish({.isLoading = false, .hasMore = more, .gaps = merged.gaps});
            placeGone = chatjoin::replacesEveryRow(shown, merged.outcome);
            // Stored oldest first, so the next open finds its newest page at
            // the end; the cache keeps about one page.
            QList<MessageModel> page;
            for (const auto &m : newest.messages)
                if (const MessageModel *held = m_timeline.find(m.id))
                    page << *held;
            co_await cache.mergePage(std::move(page));
            if (!self || m_disposed)
                co_return;
        } else {
            // Cleared meanwhile, or a newer page has landed already.
            publish({.isLoading = false});
        }
    } catch (...) {
        const QString error = errorText(std::current_exception(), kLoadFailed);
        if (!self || m_disposed)
            co_return;
        publish({.isLoading = false, .error = error});
        // An open chat does not stay stale: it tries again after a growing
        // pause, and its poll looks in on the service meanwhile.
        if (isOpen() && !m_letGo) {
            m_healer.failed();
            m_poller.start();
        }
        co_return;
    }

    m_healer.healed();
    if (m_letGo)
        co_return; // its screen closed while it loaded: a reopen loads again
    m_loaded = true;
    markRead();
    if (!m_listener.isValid() && m_services.events) {
        // One registration is enough: handling an event twice changes nothing further.
        m_listener = m_services.events->addConversationListener(
            m_conversationId, [this](const QJsonObject &event) { onEvent(event); }, this);
    }
    // A page that lands after the cached list showed leaves a reader who has
    // scrolled up since where they are, unless it replaced every row they saw.
    if (!cachedShown || !m_userScrolledUp || placeGone)
        Q_EMIT scrollToBottom();
    if (!m_disposed)
        m_poller.start();
}

chatjoin::PageReader ChatNotifier::pageReader()
{
    // Copies: the holder may go while a page comes.
    return [self = QPointer<ChatNotifier>(this), sender = m_sender, conversationId = m_conversationId,
            me = m_currentUserId, limit = m_pageLimit](std::optional<QString> before) -> QCoro::Task<chatjoin::PageRead> {
        return readPage(self, sender, conversationId, me, std::move(before), limit);
    };
}

chatjoin::HeldSource ChatNotifier::heldList()
{
    return [self = QPointer<ChatNotifier>(this)]() -> std::optional<chatjoin::HeldList> {
        if (!self || self->m_disposed)
            return std::nullopt;
        chatjoin::HeldList held;
        held.anchored = [self](const QString &id) { return self && self->m_timeline.isAnchored(id); };
        held.rowOf = [self](const QString &id) { return self ? self->m_timeline.indexOf(id) : -1; };
        held.anyAnchored = self->m_timeline.anyAnchored();
        held.hasMore = self->m_state.hasMore;
        return held;
    };
}

QCoro::Task<bool> ChatNotifier::fillGap(QString seamId)
{
    QPointer<ChatNotifier> self(this);
    if (m_disposed || !m_state.gaps.contains(seamId) || m_fillingGaps.contains(seamId))
        co_return false;
    const quint64 generation = m_generation.current();
    m_fillingGaps.insert(seamId);
    const quint64 askedAt = m_timeline.learnMark();
    chatjoin::Join fill = co_await chatjoin::fillGap(pageReader(), heldList(), seamId);
    if (!self || fill.gone || m_disposed)
        co_return false;
    fill.askedAt = askedAt;
    m_fillingGaps.remove(seamId);
    if (!m_generation.isCurrent(generation))
        co_return false;
    const chatjoin::Merged merged = chatjoin::withFilledGap(m_timeline, m_state.gaps, seamId, fill, changing());
    writeOutcome(merged.outcome);
    publish({.gaps = merged.gaps});
    // What the gap hid is shown now: it may be reported read.
    markRead();
    co_return fill.joined && !fill.failed;
}

QCoro::Task<> ChatNotifier::loadMore()
{
    QPointer<ChatNotifier> self(this);
    if (m_disposed || !m_state.hasMore || m_state.isLoading || m_state.isLoadingMore || m_timeline.size() == 0)
        co_return;
    // Before the oldest message of the last page in the service's order (a
    // time can be wrong; the service's order is the one it pages by), else
    // the oldest real message held: a temporary id means nothing to it.
    QString before = m_olderCursor;
    if (before.isEmpty() || !m_timeline.find(before))
        before = m_timeline.oldestStoredId();
    if (before.isEmpty())
        co_return;
    // Asked once and it brought nothing older: never the same request again
    // by itself (the "Load earlier" row asks once more, loadEarlier).
    if (m_cursorsAsked.contains(before))
        co_return;
    m_cursorsAsked.insert(before);
    publish({.isLoadingMore = true});
    const quint64 generation = m_generation.current();
    try {
        chatjoin::PageRead page =
            co_await readPage(self, m_sender, m_conversationId, m_currentUserId, before, m_pageLimit);
        if (!self || m_disposed)
            co_return;
        if (!m_generation.isCurrent(generation)) {
            publish({.isLoadingMore = false});
            co_return;
        }
        // A page that brings nothing older (no message, or it ends at a
        // message paged before already) ends the paging.
        const QString next = chatjoin::oldestId(page.messages);
        const bool more = page.more();
        if (!next.isEmpty() && !m_cursorsAsked.contains(next))
            m_olderCursor = next;
        ChatTimeline::Page older;
        older.messages = std::move(page.messages);
        older.reachesFirst = page.reachesFirst();
        older.kind = ChatTimeline::PageKind::Older;
        writeOutcome(m_timeline.mergePage(std::move(older), changing()));
        publish({.isLoadingMore = false, .hasMore = more});
    } catch (...) {
        if (self && !m_disposed) {
            m_cursorsAsked.remove(before);
            publish({.isLoadingMore = false});
        }
    }
}

QCoro::Task<> ChatNotifier::loadEarlier()
{
    // The reader asks: the page before the cursor that brought nothing older is asked once more.
    QString before = m_olderCursor;
    if (before.isEmpty() || !m_timeline.find(before))
        before = m_timeline.oldestStoredId();
    m_cursorsAsked.remove(before);
    co_await loadMore();
}

// ---- sending ----

void ChatNotifier::noteAnsweredSend(qint64 startedMs, qint64 answeredMs, const MessageModel &stored)
{
    m_timeline.noteAnsweredSend(startedMs, answeredMs, stored);
    // Kept for the account's next run, whose first sends have no answer yet.
    if (m_services.cache && m_timeline.clockSkewKnown()
        && (!m_savedSkewMs || std::abs(*m_savedSkewMs - m_timeline.clockSkewMs()) >= 500)) {
        m_savedSkewMs = m_timeline.clockSkewMs();
        async::spawn(m_services.cache->saveClockSkew(*m_savedSkewMs), "ChatNotifier.clock");
    }
}

QCoro::Task<ChatSendResult> ChatNotifier::sendMessage(QString text, ChatSendOptions options)
{
    QPointer<ChatNotifier> self(this);
    ChatSendResult result;
    if (m_disposed || (text.trimmed().isEmpty() && !options.mediaId))
        co_return result;
    // Sending again puts the last failure's banner away; its bubble still says why.
    clearSendError();

    MessageModel temp;
    temp.id = newTemporaryId();
    temp.type = options.type;
    temp.text = text;
    temp.mediaId = options.mediaId;
    temp.replyTo = options.replyInfo;
    temp.status = QStringLiteral("pending");
    const qint64 startedMs = async::Clock::instance().nowMs();
    temp.createdAt = async::Clock::instance().now().toUTC().toString(Qt::ISODateWithMs);
    temp.isPending = true;
    // One client message id for the message's whole life: a retry carries the
    // failed send's, so the service's copy of either is the same message.
    temp.clientMessageId =
        options.clientMessageId.isEmpty() ? MessageRepository::newClientMessageId() : options.clientMessageId;
    // What the service held of this text before: never this send's copy.
    temp.heldAtSend = m_timeline.heldLike(temp, startedMs);
    // A retry of a try that may have been stored late keeps that try's time
    // and what it held: its copy can be any stored since the first try began.
    if (options.retrying && options.retrying->heldAtSend) {
        temp.createdAt = options.retrying->createdAt;
        temp.heldAtSend = options.retrying->heldAtSend;
    }
    OutgoingMessage outgoing;
    outgoing.conversationId = m_conversationId;
    outgoing.text = text;
    outgoing.type = options.type;
    outgoing.mediaId = options.mediaId;
    outgoing.replyToUuid = options.replyToUuid;
    outgoing.clientMessageId = *temp.clientMessageId;
    // What the send needs after its waits, held apart from the holder, which
    // may be gone by then: the caller still learns the outcome.
    const ChatCacheWriter cache = m_cache;
    ChatMessageSender sender = m_sender;
    const QString me = m_currentUserId;
    const quint64 generation = m_generation.current();

    // A cache that fails never stops the send: the message goes out and shows
    // its outcome without a local copy.
    // A retry's copy replaces the failed entry in one step: whenever the holder
    // goes, the cache keeps one of the two.
    if (options.retrying)
        co_await cache.replace(options.retrying->id, temp);
    else
        co_await cache.put(temp);
    if (!self || m_disposed)
        co_return result;
    if (!m_generation.isCurrent(generation))
        co_return result; // cleared before it went out
    // The try being retried met its stored copy while the cache was written:
    // posting again would store the message twice.
    if (options.retrying && !m_timeline.find(options.retrying->id)) {
        if (const auto stored = chatretry::storedCopyOf(m_timeline.rows(), *options.retrying, m_currentUserId, m_timeline.clockSkewMs(),
                                                        m_timeline.clockAllowanceMs(), &m_timeline.rows(),
                                                        m_timeline.claimedStoredIds())) {
            co_await cache.replace(temp.id, *stored);
            result.status = ChatSendResult::Status::Sent;
            result.message = stored;
            co_return result;
        }
    }
    m_timeline.addOwn(temp, options.retrying ? options.retrying->id : QString());
    ++m_sendsInFlight;
    publish({.isSending = true});
    Q_EMIT scrollToBottom();

    const bool isText = options.type == QLatin1String("text") && !text.isEmpty();
    std::exception_ptr failure;
    MessageModel finalMessage;
    try {
        finalMessage = fromService(co_await sender.send(std::move(outgoing)), me);
        finalMessage.status = QStringLiteral("sent");
        finalMessage.isPending = false;
        if (isText)
            finalMessage.text = text;
        // A server copy without the quote keeps the one shown while sending.
        if (!finalMessage.replyTo && options.replyInfo)
            finalMessage.replyTo = options.replyInfo;
        if (!finalMessage.clientMessageId)
            finalMessage.clientMessageId = temp.clientMessageId;
    } catch (...) {
        failure = std::current_exception();
    }
    const qint64 answeredMs = async::Clock::instance().nowMs();
    // A clear while the send was out leaves nothing of it here; the service
    // decides whether the message outlived the clear, and the poll shows it.
    const bool cleared = self && !m_generation.isCurrent(generation);
    // The answer was lost, but the service's copy came meanwhile (an event or
    // a page, whether or not it took the temporary message's place yet): the
    // send went through.
    const bool gotAnswer = !failure;
    if (failure && self && !m_disposed && !cleared) {
        MessageModel asFailed = temp;
        asFailed.status = QStringLiteral("failed");
        if (const auto stored = chatretry::storedCopyOf(m_timeline.rows(), asFailed, m_currentUserId, m_timeline.clockSkewMs(),
                                                        m_timeline.clockAllowanceMs(), &m_timeline.rows(),
                                                        m_timeline.claimedStoredIds())) {
            failure = nullptr;
            finalMessage = *stored;
        }
    }

    if (failure) {
        result.status = ChatSendResult::Status::Failed;
        result.error = errorText(failure, kSendFailed);
        result.message =
            temp.copyWith({.isPending = false, .status = QStringLiteral("failed"), .sendError = result.error});
        // The service never took this try: no stored copy can be it, unless
        // an earlier try of the same message is still open.
        if (!chatretry::outcomeOpen(failure) && !(options.retrying && options.retrying->heldAtSend))
            result.message->heldAtSend.reset();
        if (!cleared)
            co_await cache.put(*result.message);
    } else {
        if (self && !m_disposed && gotAnswer) // a copy found otherwise says nothing of the clock
            noteAnsweredSend(startedMs, answeredMs, finalMessage);
        // One step: no moment where the cache holds neither copy.
        if (!cleared)
            co_await cache.replace(temp.id, finalMessage);
        result.status = ChatSendResult::Status::Sent;
        result.message = finalMessage;
    }
    if (!self)
        co_return result;
    --m_sendsInFlight;
    if (m_disposed)
        co_return result;
    if (!m_generation.isCurrent(generation)) {
        publish({.isSending = m_sendsInFlight > 0});
        co_return result;
    }

    if (failure) {
        // The failed message keeps its client message id: when the service did
        // take it (only its answer was lost), its copy takes the failed one's
        // place instead of showing beside it and inviting a second send.
        const MessageModel failed = *result.message;
        if (m_timeline.change(temp.id, [&](const MessageModel &) { return failed; })) {
            // The error stays until the user dismisses it, retries or sends again.
            m_sendError = result.error;
            m_sendErrorFor = temp.id;
        }
        publish({.isSending = m_sendsInFlight > 0, .error = result.error});
        co_return result;
    }
    writeOutcome(m_timeline.answered(temp.id, finalMessage));
    // The cache's copy takes the place the timeline gave it.
    if (const MessageModel *placed = m_timeline.find(finalMessage.id);
        placed && placed->serviceOrder != finalMessage.serviceOrder)
        m_cache.putLater(*placed);
    publish({.isSending = m_sendsInFlight > 0});
    co_return result;
}

QCoro::Task<ChatSendResult> ChatNotifier::retryFailed(QString messageId)
{
    const MessageModel *row = m_timeline.find(messageId);
    // A second press while the first is under way sends nothing more.
    if (m_disposed || !row || row->status != QLatin1String("failed") || m_retries.isRetrying(messageId))
        co_return ChatSendResult{};
    const MessageModel failed = *row;
    clearSendError();
    // Each is called while this holder is there (see chatretry::RetryChat).
    const auto began = createdMs(failed);
    const qint64 since = began ? *began + m_timeline.clockSkewMs() - m_timeline.clockAllowanceMs() : 0;
    chatretry::RetryChat chat{
        // Retries pressed together share one read: back to the earliest
        // time any of them waits for, not only this one's.
        .readNewest =
            [this, since] {
                qint64 earliest = since;
                for (const qint64 other : std::as_const(m_retrySinces))
                    earliest = std::min(earliest, other);
                return readNewestForRetry(earliest);
            },
        .messages = [self = QPointer<ChatNotifier>(this)]() -> std::optional<QList<MessageModel>> {
            if (!self || self->m_disposed)
                return std::nullopt;
            return self->m_timeline.rows();
        },
        .takeStored =
            [self = QPointer<ChatNotifier>(this), failedId = failed.id](const MessageModel &stored) {
                if (!self || self->m_disposed)
                    return;
                // The failed copy gives way to the stored one as to any arrival of it.
                self->addNewMessage(stored);
                // A stored copy held already is no arrival: the failed one goes by name.
                if (self->m_timeline.find(failedId) && self->m_timeline.find(stored.id)) {
                    self->m_timeline.remove(failedId);
                    self->publish({.isSending = self->m_state.isSending});
                    async::spawn(self->m_cache.replace(failedId, *self->m_timeline.find(stored.id)), "ChatNotifier");
                }
            },
        .send = [this](QString text, ChatSendOptions options) { return sendMessage(std::move(text), std::move(options)); },
        .currentUserId = m_currentUserId,
        .clockSkewMs = m_timeline.clockSkewMs(),
        .clockAllowanceMs = m_timeline.clockAllowanceMs(),
        .claimed = [self = QPointer<ChatNotifier>(this)] { return self ? self->m_timeline.claimedStoredIds() : QSet<QString>{}; },
    };
    QPointer<ChatNotifier> self(this);
    m_retrySinces << since;
    ChatSendResult result = co_await m_retries.retry(failed, std::move(chat));
    if (self)
        m_retrySinces.removeOne(since);
    co_return result;
}

QCoro::Task<std::optional<QList<MessageModel>>> ChatNotifier::readNewestForRetry(qint64 since)
{
    QPointer<ChatNotifier> self(this);
    const chatjoin::PageReader read = pageReader();
    QList<MessageModel> pages;
    std::optional<QString> before;
    try {
        // Back to the failed copy's time: a stored copy of it is no newer.
        for (int back = 0; back <= chatjoin::kJoinPages; ++back) {
            chatjoin::PageRead page = co_await read(before);
            if (!self || m_disposed)
                co_return std::nullopt;
            const bool reachesFirst = page.reachesFirst() || page.messages.isEmpty();
            const auto oldest = page.messages.isEmpty() ? std::nullopt : createdMs(page.messages.first());
            before = page.messages.isEmpty() ? QString() : page.messages.first().id;
            pages = page.messages + pages;
            if (reachesFirst || !oldest || *oldest < since)
                break;
        }
        co_return pages;
    } catch (const std::exception &e) {
        qCDebug(lcChat) << "retry: newest page not read:" << e.what();
    }
    co_return std::nullopt;
}

QCoro::Task<bool> ChatNotifier::discardFailed(QString messageId)
{
    const MessageModel *row = m_timeline.find(messageId);
    if (m_disposed || !row || row->status != QLatin1String("failed"))
        co_return false;
    m_timeline.remove(messageId);
    // A send error about this message goes with it (see publishState).
    publish({.isSending = m_state.isSending});
    const ChatCacheWriter cache = m_cache;
    co_await cache.remove(messageId);
    co_return true;
}

QCoro::Task<bool> ChatNotifier::clearMessages()
{
    QPointer<ChatNotifier> self(this);
    if (m_disposed)
        co_return false;
    const ChatCacheWriter cache = m_cache;
    ApiClient *api = m_services.api;
    const QString conversationId = m_conversationId;
    // The messages go only once the service has cleared them: a refused clear
    // keeps them and says why, instead of a cleared list the next poll refills.
    try {
        if (!api)
            throw std::runtime_error("no client");
        co_await api->del(ApiEndpoints::clearChat(conversationId));
    } catch (...) {
        const QString error = errorText(std::current_exception(), kClearFailed);
        if (self && !m_disposed)
            publish({.error = error});
        co_return false;
    }
    if (!self || m_disposed)
        co_return true;
    m_generation.next();
    m_appliedPage = m_nextPage; // no page asked for before the clear lands
    m_olderCursor.clear();
    m_cursorsAsked.clear();
    m_timeline.clear();
    publish({.hasMore = false, .gaps = QStringList{}});
    co_await cache.clear();
    co_return true;
}

void ChatNotifier::clearNewCounter()
{
    publish({.newMessagesWhileScrolled = 0});
}

void ChatNotifier::clearError()
{
    clearSendError();
    publish(ChatChanges{});
}

void ChatNotifier::setUserScrolledUp(bool value)
{
    m_userScrolledUp = value;
    if (!value)
        publishKeepingError({.newMessagesWhileScrolled = 0});
}

// ---- the poll and arriving messages ----

void ChatNotifier::pollNow()
{
    if (m_disposed) {
        m_poller.stop();
        return;
    }
    m_poller.pollNow();
}

QCoro::Task<> ChatNotifier::pollTick()
{
    QPointer<ChatNotifier> self(this);
    if (m_disposed)
        co_return;
    const quint64 generation = m_generation.current();
    const quint64 number = ++m_nextPage;
    const quint64 askedAt = m_timeline.learnMark();
    ChatMessageSender sender = m_sender; // the holder may go during the wait
    const ChatCacheWriter cache = m_cache;
    const bool failing = m_healer.isFailing();
    try {
        // The answer the list was last merged from comes back unread. (A
        // named value: GCC 12 destroys a conditional's temporary in a
        // co_await expression twice.)
        QByteArray lastDigest;
        if (!failing)
            lastDigest = m_pollDigest;
        MessageRepository::NewestPage newest =
            co_await sender.newestIfChanged(m_conversationId, std::move(lastDigest), m_pageLimit);
        if (!self || m_disposed)
            co_return;
        if (failing) {
            // The service answers again: the full try now, not after the pause.
            if (m_healer.isFailing())
                co_await load(true);
            co_return;
        }
        if (!newest.page)
            co_return;
        chatjoin::PageRead page = pageRead(*std::move(newest.page), m_currentUserId);
        if (!m_generation.isCurrent(generation) || number <= m_appliedPage)
            co_return; // cleared, or a newer page has landed already
        if (page.messages.isEmpty())
            co_return;
        // More than a page since the last tick (a sleeping laptop, a busy
        // group): the older pages are fetched as on a reopen.
        const std::optional<chatjoin::HeldList> held = heldList()();
        chatjoin::Join joined;
        joined.page = page.messages;
        joined.reachesFirst = page.reachesFirst();
        if (!held || !chatjoin::pageJoins(*held, page)) {
            joined = co_await chatjoin::joinNewest(pageReader(), heldList(), page);
            if (!self || m_disposed || joined.gone || !m_generation.isCurrent(generation) || number <= m_appliedPage)
                co_return;
        }
        joined.askedAt = askedAt;
        m_appliedPage = number;
        // A chat that held nothing from a page (it opened empty) learns from
        // this one whether older messages exist.
        const bool firstPage = !held || !held->anyAnchored;
        const chatjoin::Merged merged = chatjoin::withNewest(m_timeline, m_state.gaps, joined, changing());
        writeOutcome(merged.outcome);
        if (firstPage && m_olderCursor.isEmpty())
            m_olderCursor = chatjoin::oldestId(joined.page);
        if (firstPage)
            publish({.hasMore = page.more(), .gaps = merged.gaps});
        else
            publish({.gaps = merged.gaps});
        tellArrivals(merged.outcome.fresh);
        if (!self || m_disposed)
            co_return;
        // Any later change of the messages (publishState) forgets it.
        if (m_generation.isCurrent(generation))
            m_pollDigest = newest.digest;
        QList<MessageModel> stored;
        for (const auto &m : std::as_const(page.messages))
            if (const MessageModel *row = m_timeline.find(m.id))
                stored << *row;
        co_await cache.mergePage(std::move(stored));
    } catch (const std::exception &e) {
        qCDebug(lcChat) << "poll tick failed:" << e.what();
    }
}

void ChatNotifier::tellArrivals(const QStringList &ids)
{
    if (ids.isEmpty() || m_disposed)
        return;
    int quiet = 0;
    bool scroll = false;
    for (const QString &id : ids) {
        const MessageModel *m = m_timeline.find(id);
        if (!m)
            continue;
        const bool fromOther = isFromOther(*m);
        if (m_userScrolledUp && fromOther)
            ++quiet;
        else
            scroll = true;
        if (fromOther)
            reportDelivered(id);
    }
    m_typingTimer.stop();
    publishKeepingError(
        {.otherUserTyping = false, .newMessagesWhileScrolled = m_state.newMessagesWhileScrolled + quiet});
    if (scroll)
        Q_EMIT scrollToBottom();
    markRead();
}

void ChatNotifier::addNewMessage(const MessageModel &message, const QString &clientMessageId)
{
    if (m_disposed)
        return;
    MessageModel arrived = m_sender.decrypt(message, m_conversationId);
    if (!arrived.clientMessageId && !clientMessageId.isEmpty())
        arrived.clientMessageId = clientMessageId;
    arrived = fromService(std::move(arrived), m_currentUserId);
    // One feed answer is handed out in one turn of the event loop: the
    // timeline orders what it names within that turn.
    if (!m_feedTurn) {
        m_feedTurn = true;
        QTimer::singleShot(0, this, [this] {
            m_feedTurn = false;
            m_timeline.endFeedTurn();
        });
    }
    const QString id = arrived.id;
    const quint64 before = m_timeline.revision();
    const ChatTimeline::Arrival a = m_timeline.arrivedInFeed(std::move(arrived));
    for (const QString &gone : a.gaveWay)
        if (gone != a.replacedTemporaryId)
            m_cache.removeLater(gone);
    if (!a.replacedTemporaryId.isEmpty()) {
        publish({});
        // In one step, so the cache keeps no unsent copy beside the service's.
        if (const MessageModel *row = m_timeline.find(id))
            async::spawn(m_cache.replace(a.replacedTemporaryId, *row), "ChatNotifier");
        return;
    }
    if (!a.isNew) {
        if (m_timeline.revision() != before) {
            publishKeepingError({});
            if (const MessageModel *row = m_timeline.find(id))
                m_cache.putLater(*row);
        }
        return;
    }
    if (const MessageModel *row = m_timeline.find(id))
        m_cache.putLater(*row);
    tellArrivals({id});
}

// ---- events ----

void ChatNotifier::onEvent(const QJsonObject &json)
{
    if (m_disposed)
        return;
    const ChatEvent event = ChatEvent::read(json, m_conversationId, m_currentUserId);
    switch (event.kind) {
    case ChatEvent::Kind::None:
        break;
    case ChatEvent::Kind::Message:
        addNewMessage(*event.message, event.clientMessageId);
        break;
    case ChatEvent::Kind::Typing:
        setTyping(event.userId, event.on);
        break;
    case ChatEvent::Kind::Presence:
        if (event.userId != m_currentUserId)
            publishKeepingError({.otherUserOnline = event.on});
        break;
    case ChatEvent::Kind::Edit:
        applyEdit(event);
        break;
    case ChatEvent::Kind::Reactions: {
        const QList<ReactionItem> reactions = event.reactions;
        replaceMessage(event.messageId, [&](const MessageModel &m) {
            return m.copyWith({.reactions = reactions, .reactionsOmitted = event.reactionsOmitted});
        });
        break;
    }
    case ChatEvent::Kind::Receipt:
        applyReceipt(event);
        break;
    }
}

void ChatNotifier::setTyping(const QString &userId, bool typing)
{
    if (!userId.isEmpty() && userId == m_currentUserId)
        return;
    if (typing) {
        publishKeepingError({.otherUserTyping = true});
        m_typingTimer.start(m_typingClearDelay);
    } else {
        m_typingTimer.stop();
        publishKeepingError({.otherUserTyping = false});
    }
}

void ChatNotifier::replaceMessage(const QString &messageId, const MessageChange &change)
{
    m_timeline.change(messageId, change);
    // Every branch that changes the state publishes; so does one that found nothing.
    publish({});
}

void ChatNotifier::applyEdit(const ChatEvent &event)
{
    const QString text = m_sender.plainText(event.text, m_conversationId);
    const std::optional<QString> editedAt = event.editedAt;
    replaceMessage(event.messageId, [&](const MessageModel &m) {
        // A deletion is final: a late edit puts no words back.
        if (m.isDeleted)
            return m;
        MessageChanges changes{.isEdited = true, .text = text};
        if (editedAt)
            changes.editedAt = editedAt;
        return m.copyWith(changes);
    });
}

void ChatNotifier::applyReceipt(const ChatEvent &event)
{
    // Receipts only ever raise a status: a late or replayed "delivered" never
    // takes a message back from "read".
    const QString &status = event.status;
    const auto raise = [&](const MessageModel &m) {
        MessageModel raised = m;
        raised.status = status;
        return raised;
    };
    QStringList changed;
    if (event.on) {
        // A bulk receipt covers the user's own messages.
        changed = m_timeline.raiseOwn(status);
    } else if (const MessageModel *m = m_timeline.find(event.messageId);
               m && !isTemporaryId(m->id) && statusRank(status) > statusRank(m->status)) {
        if (m_timeline.change(event.messageId, raise))
            changed << event.messageId;
    }
    if (changed.isEmpty())
        return;
    for (const QString &id : std::as_const(changed))
        m_cache.statusLater(id, status);
    publish({});
}

// ---- user actions ----

QCoro::Task<> ChatNotifier::sendTyping(bool isTyping)
{
    if (m_services.conversations)
        co_await m_services.conversations->sendTyping(m_conversationId, isTyping);
}

QCoro::Task<bool> ChatNotifier::changeOptimistically(QString messageId, MessageChange change,
                                                     std::function<QCoro::Task<>()> send, const char *what)
{
    QPointer<ChatNotifier> self(this);
    std::optional<MessageModel> before, shown;
    if (const MessageModel *row = m_timeline.find(messageId)) {
        before = *row;
        shown = change(*before);
        m_timeline.change(messageId, [&](const MessageModel &) { return *shown; });
        if (const MessageModel *now = m_timeline.find(messageId))
            shown = *now; // as the timeline keeps it (its quote followed)
        publish({});
    }
    // A reload meanwhile keeps the change shown rather than the service's older copy.
    ++m_changesInFlight[messageId];
    bool taken = false;
    try {
        co_await send();
        taken = true;
    } catch (const std::exception &e) {
        qCDebug(lcChat) << what << "not taken:" << e.what();
    } catch (...) {
        qCDebug(lcChat) << what << "not taken";
    }
    if (!self)
        co_return taken;
    if (--m_changesInFlight[messageId] <= 0)
        m_changesInFlight.remove(messageId);
    // Undone only when nothing newer (an event, a reload) has changed the message since.
    if (!taken && !m_disposed && before) {
        const MessageModel *now = m_timeline.find(messageId);
        if (now && *now == *shown) {
            m_timeline.change(messageId, [&](const MessageModel &) { return *before; });
            publish({});
        }
    }
    co_return taken;
}

QCoro::Task<bool> ChatNotifier::editMessage(QString messageId, QString newText)
{
    QPointer<ChatNotifier> self(this);
    if (m_disposed)
        co_return false;
    ChatMessageSender sender = m_sender;
    const QString conversationId = m_conversationId;
    std::optional<MessageModel> answer;
    const MessageChange change = [&](const MessageModel &m) {
        return m.copyWith({.isEdited = true, .text = newText});
    };
    const std::function<QCoro::Task<>()> send = [&]() -> QCoro::Task<> {
        answer = co_await sender.edit(conversationId, messageId, newText);
    };
    const bool taken = co_await changeOptimistically(messageId, change, send, "edit");
    if (!taken || !self || m_disposed)
        co_return taken;

    // The answer settles what the edit changed, on the message as it is now: a
    // receipt or reaction that came in meanwhile stays, and a status never falls.
    const MessageModel &server = *answer;
    const bool found = m_timeline.change(messageId, [&](const MessageModel &m) {
        MessageChanges settle{.editedAt = server.editedAt, .isEdited = true, .text = server.text.value_or(newText)};
        if (statusRank(server.status) > statusRank(m.status))
            settle.status = server.status;
        return m.copyWith(settle);
    });
    if (!found && indexOf(messageId) < 0)
        co_return true;
    publish({});
    if (const MessageModel *row = m_timeline.find(messageId))
        m_cache.putLater(*row);
    co_return true;
}

QCoro::Task<bool> ChatNotifier::deleteMessage(QString messageId)
{
    QPointer<ChatNotifier> self(this);
    if (m_disposed)
        co_return false;
    ApiClient *api = m_services.api;
    const QString path = ApiEndpoints::messageDelete(messageId);
    const MessageChange change = [](const MessageModel &m) { return m.copyWith({.isDeleted = true}); };
    const std::function<QCoro::Task<>()> send = [&]() -> QCoro::Task<> { co_await api->del(path); };
    const bool taken = co_await changeOptimistically(messageId, change, send, "deletion");
    if (!self || m_disposed)
        co_return taken;
    if (!taken) {
        co_await loadMessages(); // the service's copy settles it
        co_return false;
    }
    m_timeline.noteDeleted(messageId);
    // A reopened chat shows it deleted, not as the cache last had it.
    if (const MessageModel *row = m_timeline.find(messageId))
        m_cache.putLater(*row);
    co_return true;
}

QCoro::Task<bool> ChatNotifier::reactToMessage(QString messageId, QString emoji)
{
    if (m_disposed)
        co_return false;
    if (const MessageModel *row = m_timeline.find(messageId)) {
        for (const auto &r : row->reactions) {
            if (r.emoji == emoji && r.userReacted)
                co_return co_await removeReaction(messageId, emoji);
        }
    }
    const QString me = m_currentUserId;
    MessageRepository *repository = m_services.messages;
    const MessageChange change = [&](const MessageModel &m) {
        return m.copyWith({.reactions = reactedWith(m.reactions, emoji, me)});
    };
    const std::function<QCoro::Task<>()> send = [&] { return repository->reactToMessage(messageId, emoji); };
    co_return co_await changeOptimistically(messageId, change, send, "reaction");
}

QCoro::Task<bool> ChatNotifier::removeReaction(QString messageId, std::optional<QString> emoji)
{
    if (m_disposed)
        co_return false;
    const QString me = m_currentUserId;
    MessageRepository *repository = m_services.messages;
    const MessageChange change = [&](const MessageModel &m) {
        return m.copyWith({.reactions = reactedWithout(m.reactions, emoji, me)});
    };
    const std::function<QCoro::Task<>()> send = [&] { return repository->removeReaction(messageId, emoji); };
    co_return co_await changeOptimistically(messageId, change, send, "reaction removal");
}

} // namespace nolu
