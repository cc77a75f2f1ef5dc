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

QList<MessageModel> withScopedClientIds(QList<MessageModel> messages, const QString &currentUserId)
{
    for (auto &m : messages)
        m = scopedClientIdOf(std::move(m), currentUserId);
    return messages;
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
      m_healer([this] { m_poller.pollNow(); }) // a tick of a failing chat is a load
{
    connect(&m_poller, &ChatPoller::tickFinished, this, &ChatNotifier::pollFinished);
    m_sender.useMemo(std::make_shared<DecryptedTextMemo>()); // a polled page is not decrypted again
    m_typingTimer.setSingleShot(true);
    connect(&m_typingTimer, &QTimer::timeout, this, [this] {
        if (!m_disposed)
            publish({.otherUserTyping = false});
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

void ChatNotifier::publishState(ChatState state)
{
    if (m_disposed)
        return;
    m_pollDigest.clear();
    // Every arrival goes through here: one copy per message, one order.
    if (!state.messages.isSharedWith(m_state.messages) || state.messages.size() != m_state.messages.size()) {
        Settled settledList = settled(std::move(state.messages), m_currentUserId);
        state.messages = std::move(settledList.messages);
        for (const QString &id : std::as_const(settledList.replaced))
            m_cache.removeLater(id);
        // The cache keeps nothing of a deleted message's words either.
        for (const QString &id : std::as_const(settledList.requoted))
            for (const auto &m : std::as_const(state.messages))
                if (m.id == id)
                    m_cache.putLater(m);
    }
    // A gap stands above a message shown, or not at all.
    if (!state.gaps.isEmpty()) {
        QStringList standing;
        for (const QString &id : std::as_const(state.gaps))
            for (const auto &m : std::as_const(state.messages))
                if (m.id == id) {
                    standing << id;
                    break;
                }
        state.gaps = standing;
    }
    // A send error outlives the changes that follow (a poll every 5 s would
    // clear it at once) for as long as its failed message is shown.
    if (!m_sendErrorFor.isEmpty()) {
        const bool shown = std::any_of(state.messages.cbegin(), state.messages.cend(), [this](const MessageModel &m) {
            return m.id == m_sendErrorFor && m.status == QLatin1String("failed");
        });
        if (!shown)
            clearSendError();
        else if (!state.error)
            state.error = m_sendError;
    }
    m_state = std::move(state);
    Q_EMIT stateChanged();
}

void ChatNotifier::clearSendError()
{
    m_sendError.clear();
    m_sendErrorFor.clear();
}

QList<MessageModel> ChatNotifier::ownClientIdsOnly(QList<MessageModel> messages) const
{
    return withScopedClientIds(std::move(messages), m_currentUserId);
}

QList<MessageModel> ChatNotifier::received(QList<MessageModel> page, bool older) const
{
    return inServiceOrder(ownClientIdsOnly(std::move(page)), older);
}

MessageModel ChatNotifier::withScopedClientId(MessageModel m) const
{
    return scopedClientIdOf(std::move(m), m_currentUserId);
}

bool ChatNotifier::isFromOther(const MessageModel &m) const
{
    return !m.sender || m.sender->id != m_currentUserId;
}

int ChatNotifier::indexOf(const QString &messageId) const
{
    for (qsizetype i = 0; i < m_state.messages.size(); ++i)
        if (m_state.messages[i].id == messageId)
            return int(i);
    return -1;
}

QSet<QString> ChatNotifier::changing() const
{
    QSet<QString> ids;
    for (auto it = m_changesInFlight.cbegin(); it != m_changesInFlight.cend(); ++it)
        ids.insert(it.key());
    return ids;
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

QCoro::Task<> ChatNotifier::load(bool healing)
{
    QPointer<ChatNotifier> self(this);
    if (m_disposed)
        co_return;
    const quint64 generation = m_generation.current();
    // The cache keeps about one page (ChatMessageCache::mergedPage), shown at
    // once; of a longer list an older build left only the newest page shows,
    // the rest comes by paging, and the page merge below trims the cache.
    const ChatCacheWriter cache = m_cache;
    ChatMessageSender sender = m_sender; // the holder may go during a wait
    QList<MessageModel> cached = co_await cache.read();
    if (!self || m_disposed)
        co_return;
    bool cachedShown = healing && !m_state.messages.isEmpty();
    if (!healing && m_generation.isCurrent(generation)) {
        if (!cached.isEmpty()) {
            cachedShown = true;
            cached = sender.decryptAll(chatrules::newestCached(std::move(cached), MessageRepository::kPageSize),
                                       m_conversationId);
            // A send still "pending" in the cache that this holder is not
            // sending was cut off (the app quit, the user signed out): it failed.
            for (auto &m : cached) {
                if (m.status == QLatin1String("pending") && indexOf(m.id) < 0) {
                    m = m.copyWith({.isPending = false, .status = QStringLiteral("failed"), .sendError = kInterrupted});
                    m_cache.putLater(m);
                }
            }
            publish({.messages = mergedWithCached(m_state.messages, std::move(cached)), .isLoading = false});
            Q_EMIT scrollToBottom();
        } else {
            publish({.isLoading = m_state.messages.isEmpty()});
        }
    }

    const quint64 number = ++m_nextPage;
    bool placeGone = false;
    try {
        const QList<MessageModel> newest = received(co_await sender.page(m_conversationId), false);
        if (!self || m_disposed)
            co_return;
        // More than a page may have come since the list was filled (the chat
        // was let go a while, or its cache is old): older pages are fetched
        // until they join what is held (chatjoin::joinNewest).
        const chatjoin::Join joined = co_await chatjoin::joinNewest(pageReader(), heldList(), newest);
        if (!self || joined.gone)
            co_return;
        if (m_generation.isCurrent(generation) && number > m_appliedPage) {
            m_appliedPage = number;
            // Older pages asked for meanwhile may have reached the first
            // message: a page that joins the held list keeps that known.
            const bool more = joined.joined ? m_state.hasMore && joined.more : joined.more;
            const QList<MessageModel> shown = m_state.messages;
            const chatjoin::Merged merged = chatjoin::withNewest(shown, m_state.gaps, joined, changing());
            publish({.messages = merged.messages, .isLoading = false, .hasMore = more, .gaps = merged.gaps});
            placeGone = chatjoin::replacesEveryRow(shown, m_state.messages);
            // Stored oldest first, so the next open finds its newest page at
            // the end; the cache keeps about one page.
            co_await cache.mergePage(sortedAsc(newest));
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
        // An open chat does not stay stale: it tries again, and its poll
        // shows the service back within one period.
        if (isOpen() && !m_letGo) {
            m_healer.failed();
            m_poller.start();
        }
        co_return;
    }

    m_healer.healed();
    m_loaded = true;
    markRead();
    if (m_letGo)
        co_return; // its screen closed while it loaded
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

chatjoin::PageReader ChatNotifier::pageReader() const
{
    // Copies: the holder may go while a page comes.
    return [sender = m_sender, conversationId = m_conversationId,
            me = m_currentUserId](std::optional<QString> before) mutable -> QCoro::Task<QList<MessageModel>> {
        QList<MessageModel> page = co_await sender.page(conversationId, before);
        co_return inServiceOrder(withScopedClientIds(std::move(page), me), true);
    };
}

chatjoin::HeldSource ChatNotifier::heldList()
{
    return [self = QPointer<ChatNotifier>(this)]() -> std::optional<chatjoin::HeldList> {
        if (!self || self->m_disposed)
            return std::nullopt;
        return chatjoin::HeldList{self->m_state.messages, self->m_state.hasMore};
    };
}

QCoro::Task<bool> ChatNotifier::fillGap(QString seamId)
{
    QPointer<ChatNotifier> self(this);
    if (m_disposed || !m_state.gaps.contains(seamId) || m_fillingGaps.contains(seamId))
        co_return false;
    const quint64 generation = m_generation.current();
    m_fillingGaps.insert(seamId);
    const chatjoin::Join fill = co_await chatjoin::fillGap(pageReader(), heldList(), seamId);
    if (!self || fill.gone)
        co_return false;
    m_fillingGaps.remove(seamId);
    if (!m_generation.isCurrent(generation))
        co_return false;
    const chatjoin::Merged merged = chatjoin::withFilledGap(m_state.messages, m_state.gaps, seamId, fill, changing());
    publish({.messages = merged.messages, .gaps = merged.gaps});
    // What the gap hid is shown now: it may be reported read.
    markRead();
    co_return fill.joined && !fill.failed;
}

QCoro::Task<> ChatNotifier::loadMore()
{
    QPointer<ChatNotifier> self(this);
    if (m_disposed || !m_state.hasMore || m_state.isLoading || m_state.isLoadingMore || m_state.messages.isEmpty())
        co_return;
    // A temporary id means nothing to the service; page before the oldest real message.
    QString before;
    for (const auto &m : m_state.messages) {
        if (!isTemporaryId(m.id)) {
            before = m.id;
            break;
        }
    }
    if (before.isEmpty())
        co_return;
    publish({.isLoadingMore = true});
    const quint64 generation = m_generation.current();
    ChatMessageSender sender = m_sender; // the holder may go during the wait
    try {
        QList<MessageModel> page = received(co_await sender.page(m_conversationId, before), true);
        if (!self || m_disposed)
            co_return;
        if (!m_generation.isCurrent(generation)) {
            publish({.isLoadingMore = false});
            co_return;
        }
        const bool more = page.size() >= kHasMoreThreshold;
        publish({.messages = withOlderPage(m_state.messages, std::move(page)), .isLoadingMore = false, .hasMore = more});
    } catch (...) {
        if (self && !m_disposed)
            publish({.isLoadingMore = false});
    }
}

// ---- sending ----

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
    temp.createdAt = async::Clock::instance().now().toUTC().toString(Qt::ISODateWithMs);
    temp.isPending = true;
    // One client message id for the message's whole life: a retry carries the
    // failed send's, so the service's copy of either is the same message.
    temp.clientMessageId =
        options.clientMessageId.isEmpty() ? MessageRepository::newClientMessageId() : options.clientMessageId;
    // What the service held of this text before: never this send's copy.
    temp.heldAtSend = heldTwinsOf(m_state.messages, temp, m_currentUserId);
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
    QList<MessageModel> shown = m_state.messages;
    if (options.retrying) {
        if (const int failedAt = indexOf(options.retrying->id); failedAt >= 0)
            shown.removeAt(failedAt);
    }
    shown << temp;
    ++m_sendsInFlight;
    publish({.messages = shown, .isSending = true});
    Q_EMIT scrollToBottom();

    const bool isText = options.type == QLatin1String("text") && !text.isEmpty();
    std::exception_ptr failure;
    MessageModel finalMessage;
    try {
        finalMessage = co_await sender.send(std::move(outgoing));
        finalMessage.status = QStringLiteral("sent");
        finalMessage.isPending = false;
        if (isText)
            finalMessage.text = text;
        // A server copy without the quote keeps the one shown while sending.
        if (!finalMessage.replyTo && options.replyInfo)
            finalMessage.replyTo = options.replyInfo;
        if (!finalMessage.clientMessageId)
            finalMessage.clientMessageId = temp.clientMessageId;
        // After what the chat held of its time, in the cache too.
        if (self)
            finalMessage = placedLast(m_state.messages, std::move(finalMessage));
    } catch (...) {
        failure = std::current_exception();
    }
    // A clear while the send was out leaves nothing of it here; the service
    // decides whether the message outlived the clear, and the poll shows it.
    const bool cleared = self && !m_generation.isCurrent(generation);
    // The answer was lost, but the service's copy came meanwhile (an event or
    // a page with this send's client id took the temporary message's place):
    // the send went through.
    if (failure && self && !m_disposed && !cleared && indexOf(temp.id) < 0) {
        for (const auto &m : std::as_const(m_state.messages)) {
            if (!isUnsent(m) && m.clientMessageId == temp.clientMessageId) {
                failure = nullptr;
                finalMessage = m;
                break;
            }
        }
    }

    if (failure) {
        result.status = ChatSendResult::Status::Failed;
        result.error = errorText(failure, kSendFailed);
        result.message =
            temp.copyWith({.isPending = false, .status = QStringLiteral("failed"), .sendError = result.error});
        if (!chatretry::outcomeOpen(failure))
            result.message->heldAtSend.reset(); // the service never took it: no stored copy can be it
        if (!cleared)
            co_await cache.put(*result.message);
    } else {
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

    QList<MessageModel> list = m_state.messages;
    const int at = indexOf(temp.id);
    if (failure) {
        // The failed message keeps its client message id: when the service did
        // take it (only its answer was lost), its copy takes the failed one's
        // place instead of showing beside it and inviting a second send.
        if (at >= 0) {
            list[at] = *result.message;
            // The error stays until the user dismisses it, retries or sends again.
            m_sendError = result.error;
            m_sendErrorFor = temp.id;
        }
        publish({.messages = list, .isSending = m_sendsInFlight > 0, .error = result.error});
        co_return result;
    }
    if (indexOf(finalMessage.id) >= 0) {
        // The poll or an event brought the server's copy first.
        if (at >= 0)
            list.removeAt(at);
    } else if (at >= 0) {
        list[at] = finalMessage;
    } else {
        // The list was reloaded or cleared meanwhile; the message still went out.
        list << finalMessage;
    }
    publish({.messages = list, .isSending = m_sendsInFlight > 0});
    co_return result;
}

QCoro::Task<ChatSendResult> ChatNotifier::retryFailed(QString messageId)
{
    int at = indexOf(messageId);
    // A second press while the first is under way sends nothing more.
    if (m_disposed || at < 0 || m_state.messages[at].status != QLatin1String("failed")
        || m_retries.isRetrying(messageId))
        co_return ChatSendResult{};
    const MessageModel failed = m_state.messages[at];
    clearSendError();
    // Each is called while this holder is there (see chatretry::RetryChat).
    chatretry::RetryChat chat{
        .readNewest = [this] { return readNewestForRetry(); },
        .messages = [self = QPointer<ChatNotifier>(this)]() -> std::optional<QList<MessageModel>> {
            if (!self || self->m_disposed)
                return std::nullopt;
            return self->m_state.messages;
        },
        .send = [this](QString text, ChatSendOptions options) { return sendMessage(std::move(text), std::move(options)); },
        .currentUserId = m_currentUserId,
    };
    co_return co_await m_retries.retry(failed, std::move(chat));
}

QCoro::Task<bool> ChatNotifier::readNewestForRetry()
{
    QPointer<ChatNotifier> self(this);
    const quint64 generation = m_generation.current();
    const quint64 number = ++m_nextPage;
    ChatMessageSender sender = m_sender;
    try {
        QList<MessageModel> page = received(co_await sender.page(m_conversationId), false);
        if (!self || m_disposed)
            co_return true;
        if (m_generation.isCurrent(generation) && number > m_appliedPage && !page.isEmpty()) {
            m_appliedPage = number;
            const PollMerge merge = mergedWithPoll(m_state.messages, sortedAsc(std::move(page)), changing());
            publish({.messages = merge.messages, .isSending = m_state.isSending});
            for (const auto &m : merge.fresh)
                if (self && !m_disposed)
                    addNewMessage(m);
        }
        co_return true;
    } catch (const std::exception &e) {
        qCDebug(lcChat) << "retry: newest page not read:" << e.what();
    }
    co_return false;
}

QCoro::Task<bool> ChatNotifier::discardFailed(QString messageId)
{
    const int at = indexOf(messageId);
    if (m_disposed || at < 0 || m_state.messages[at].status != QLatin1String("failed"))
        co_return false;
    QList<MessageModel> list = m_state.messages;
    list.removeAt(at);
    // A send error about this message goes with it (see publishState).
    publish({.messages = list, .isSending = m_state.isSending});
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
    publish({.messages = QList<MessageModel>{}, .hasMore = false, .gaps = QStringList{}});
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
        publish({.newMessagesWhileScrolled = 0});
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
    if (m_healer.isFailing()) {
        co_await load(true);
        co_return;
    }
    QPointer<ChatNotifier> self(this);
    const quint64 generation = m_generation.current();
    const quint64 number = ++m_nextPage;
    ChatMessageSender sender = m_sender; // the holder may go during the wait
    const ChatCacheWriter cache = m_cache;
    try {
        // The answer the list was last merged from comes back unread.
        MessageRepository::NewestPage newest = co_await sender.newestIfChanged(m_conversationId, m_pollDigest);
        if (!newest.messages)
            co_return;
        QList<MessageModel> page = received(*std::move(newest.messages), false);
        if (!self || m_disposed || !m_generation.isCurrent(generation) || number <= m_appliedPage)
            co_return; // gone, cleared, or a newer page has landed already
        page = sortedAsc(std::move(page));
        if (page.isEmpty())
            co_return;
        const QList<MessageModel> newestPage = page;
        // More than a page since the last tick (a sleeping laptop, a busy
        // group): the older pages are fetched as on a reopen.
        chatjoin::Join joined;
        joined.page = page;
        if (!pageJoins(m_state.messages, page)) {
            joined = co_await chatjoin::joinNewest(pageReader(), heldList(), page);
            if (!self || joined.gone || !m_generation.isCurrent(generation) || number <= m_appliedPage)
                co_return;
        }
        m_appliedPage = number;
        if (!joined.joined) {
            const chatjoin::Merged merged = chatjoin::withNewest(m_state.messages, m_state.gaps, joined, changing());
            publish({.messages = merged.messages, .gaps = merged.gaps});
        } else {
            const PollMerge merge = mergedWithPoll(m_state.messages, sortedAsc(joined.page), changing());
            publish({.messages = merge.messages});
            for (const auto &m : merge.fresh)
                if (self && !m_disposed)
                    addNewMessage(m);
        }
        if (!self || m_disposed)
            co_return;
        // Any later change of the list (publishState) forgets it.
        if (m_generation.isCurrent(generation))
            m_pollDigest = newest.digest;
        co_await cache.mergePage(newestPage);
    } catch (const std::exception &e) {
        qCDebug(lcChat) << "poll tick failed:" << e.what();
    }
}

void ChatNotifier::addNewMessage(const MessageModel &message, const QString &clientMessageId)
{
    if (m_disposed)
        return;
    MessageModel arrived = m_sender.decrypt(message, m_conversationId);
    if (!arrived.clientMessageId && !clientMessageId.isEmpty())
        arrived.clientMessageId = clientMessageId;
    arrived = placedLast(m_state.messages, withScopedClientId(std::move(arrived)));
    const int pending = pendingFor(m_state.messages, arrived, clientMessageId, m_currentUserId);
    if (pending >= 0) {
        QList<MessageModel> list = m_state.messages;
        if (indexOf(arrived.id) >= 0)
            list.removeAt(pending); // its copy is shown already
        else
            list[pending] = arrived;
        const QString replaced = m_state.messages[pending].id;
        publish({.messages = list});
        // In one step, so the cache keeps no unsent copy beside the service's.
        async::spawn(m_cache.replace(replaced, arrived), "ChatNotifier");
        return;
    }
    if (indexOf(arrived.id) >= 0)
        return;

    const bool fromOther = isFromOther(arrived);
    const bool quiet = m_userScrolledUp && fromOther;
    QList<MessageModel> list = m_state.messages;
    list << arrived;
    publish({.messages = list,
             .otherUserTyping = false,
             .newMessagesWhileScrolled = m_state.newMessagesWhileScrolled + (quiet ? 1 : 0)});
    if (!quiet)
        Q_EMIT scrollToBottom();
    m_typingTimer.stop();
    m_cache.putLater(arrived);
    if (fromOther)
        reportDelivered(arrived.id);
    markRead();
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
            publish({.otherUserOnline = event.on});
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
        publish({.otherUserTyping = true});
        m_typingTimer.start(m_typingClearDelay);
    } else {
        m_typingTimer.stop();
        publish({.otherUserTyping = false});
    }
}

void ChatNotifier::replaceMessage(const QString &messageId, const MessageChange &change)
{
    QList<MessageModel> list = m_state.messages;
    bool found = false;
    for (auto &m : list) {
        if (m.id == messageId) {
            m = change(m);
            found = true;
            break;
        }
    }
    // Every branch that changes the state publishes; so does one that found nothing.
    publish({.messages = found ? list : m_state.messages});
}

void ChatNotifier::applyEdit(const ChatEvent &event)
{
    const QString text = m_sender.plainText(event.text, m_conversationId);
    const std::optional<QString> editedAt = event.editedAt;
    replaceMessage(event.messageId, [&](const MessageModel &m) {
        MessageChanges changes{.isEdited = true, .text = text};
        if (editedAt)
            changes.editedAt = editedAt;
        return m.copyWith(changes);
    });
}

void ChatNotifier::applyReceipt(const ChatEvent &event)
{
    const ReceiptMerge merge = withReceipt(m_state.messages, event.messageId, event.status, event.on, m_currentUserId);
    if (merge.changed.isEmpty())
        return;
    for (const QString &id : merge.changed)
        m_cache.statusLater(id, event.status);
    publish({.messages = merge.messages});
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
    if (const int at = indexOf(messageId); at >= 0) {
        before = m_state.messages[at];
        shown = change(*before);
        QList<MessageModel> list = m_state.messages;
        list[at] = *shown;
        publish({.messages = list});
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
        const int at = indexOf(messageId);
        if (at >= 0 && m_state.messages[at] == *shown) {
            QList<MessageModel> list = m_state.messages;
            list[at] = *before;
            publish({.messages = list});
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
    const int at = indexOf(messageId);
    if (at < 0)
        co_return true;
    const MessageModel &server = *answer;
    MessageChanges settle{.editedAt = server.editedAt, .isEdited = true, .text = server.text.value_or(newText)};
    if (statusRank(server.status) > statusRank(m_state.messages[at].status))
        settle.status = server.status;
    const MessageModel settled = m_state.messages[at].copyWith(settle);
    QList<MessageModel> list = m_state.messages;
    list[at] = settled;
    publish({.messages = list});
    m_cache.putLater(settled);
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
    // A reopened chat shows it deleted, not as the cache last had it.
    if (const int at = indexOf(messageId); at >= 0)
        m_cache.putLater(m_state.messages[at]);
    co_return true;
}

QCoro::Task<bool> ChatNotifier::reactToMessage(QString messageId, QString emoji)
{
    if (m_disposed)
        co_return false;
    if (const int at = indexOf(messageId); at >= 0) {
        for (const auto &r : m_state.messages[at].reactions) {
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
