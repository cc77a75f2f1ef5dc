#include "features/chat/state/ChatNotifier.h"

#include "core/api/ApiClient.h"
#include "core/api/ApiEndpoints.h"
#include "core/api/ApiException.h"
#include "core/async/Async.h"
#include "core/services/E2eeService.h"
#include "core/services/MessageStatusService.h"
#include "core/utils/JsonRead.h"
#include "core/utils/Timestamp.h"
#include "features/chat/data/ConversationRepository.h"
#include "features/chat/data/MessageRepository.h"
#include "features/chat/state/ChatMessageCache.h"

#include <QJsonArray>
#include <QLoggingCategory>
#include <QScopeGuard>
#include <QSet>

#include <atomic>
#include <limits>

// Designated initializers of the change sets leave the other members out on purpose.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

Q_LOGGING_CATEGORY(lcChat, "nolu.chat")

namespace nolu {

namespace {
const QString kLoadFailed = QStringLiteral("Failed to load messages.");
const QString kSendFailed = QStringLiteral("Failed to send message.");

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

QString payloadText(const QJsonObject &payload, const char *key)
{
    return json::textOf(payload.value(QLatin1String(key))).value_or(QString());
}

QString payloadText(const QJsonObject &payload, const char *key, const char *fallbackKey)
{
    const QJsonValue v = payload.value(QLatin1String(key));
    return json::textOf(json::isPresent(v) ? v : payload.value(QLatin1String(fallbackKey))).value_or(QString());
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
      m_currentUserId(std::move(currentUserId))
{
    // Single shot, armed again when a tick ends: one tick at a time.
    m_pollTimer.setSingleShot(true);
    m_pollTimer.setInterval(std::chrono::milliseconds(5000));
    connect(&m_pollTimer, &QTimer::timeout, this, &ChatNotifier::pollNow);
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
    m_pollEnabled = false;
    m_pollTimer.stop();
    m_typingTimer.stop();
    if (m_listener.isValid() && m_services.events)
        m_services.events->removeConversationListener(m_conversationId, m_listener);
    m_listener = {};
}

void ChatNotifier::setPollPeriod(std::chrono::milliseconds period)
{
    m_pollTimer.setInterval(period);
}

int ChatNotifier::statusRank(const QString &status)
{
    if (status == QLatin1String("read"))
        return 3;
    if (status == QLatin1String("delivered"))
        return 2;
    if (status == QLatin1String("sent"))
        return 1;
    return 0;
}

bool ChatNotifier::isTemporaryId(const QString &id)
{
    return id.startsWith(QLatin1String("temp_"));
}

QString ChatNotifier::newTemporaryId()
{
    // The clock alone repeats for sends in the same millisecond (an upload of
    // several files), and one temporary message would then replace another.
    static std::atomic<quint64> counter{0};
    return QStringLiteral("temp_%1_%2").arg(async::Clock::instance().nowMs()).arg(++counter);
}

void ChatNotifier::publishState(ChatState state)
{
    if (m_disposed)
        return;
    m_state = std::move(state);
    Q_EMIT stateChanged();
}

MessageModel ChatNotifier::decrypt(MessageModel m) const
{
    if (!m_services.e2ee)
        return m;
    if (m.text && !m.text->isEmpty() && E2eeService::isEncrypted(*m.text))
        m.text = m_services.e2ee->decryptMessage(*m.text, m_conversationId);
    if (m.replyTo && m.replyTo->text && !m.replyTo->text->isEmpty() && E2eeService::isEncrypted(*m.replyTo->text)) {
        ReplyInfo reply = *m.replyTo;
        reply.text = m_services.e2ee->decryptMessage(*reply.text, m_conversationId);
        m.replyTo = reply;
    }
    return m;
}

QList<MessageModel> ChatNotifier::decryptAll(QList<MessageModel> messages) const
{
    for (auto &m : messages)
        m = decrypt(std::move(m));
    return messages;
}

QList<MessageModel> ChatNotifier::sortedAsc(QList<MessageModel> messages)
{
    // Messages whose times are missing or unreadable compare equal to any
    // other; an insertion sort stays well defined with such a comparison.
    const auto timeOf = [](const MessageModel &m) -> std::optional<qint64> {
        return m.createdAt ? Timestamp::parseMs(*m.createdAt) : std::nullopt;
    };
    QList<std::optional<qint64>> times;
    times.reserve(messages.size());
    for (const auto &m : messages)
        times << timeOf(m);
    for (qsizetype i = 1; i < messages.size(); ++i) {
        qsizetype j = i;
        while (j > 0 && times[j] && times[j - 1] && *times[j] < *times[j - 1]) {
            messages.swapItemsAt(j, j - 1);
            times.swapItemsAt(j, j - 1);
            --j;
        }
    }
    return messages;
}

QList<MessageModel> ChatNotifier::parseCached(const QVariantList &entries)
{
    QList<MessageModel> out;
    for (const QVariant &entry : entries) {
        try {
            out << MessageModel::fromJson(QJsonObject::fromVariantMap(entry.toMap()));
        } catch (const std::exception &e) {
            qCDebug(lcChat) << "cached message skipped:" << e.what();
        }
    }
    return out;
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

void ChatNotifier::markRead()
{
    if (m_services.status)
        async::spawn(m_services.status->markConversationRead(m_conversationId), "ChatNotifier");
}

void ChatNotifier::cacheUpsert(const MessageModel &message)
{
    if (m_services.cache)
        async::spawn(m_services.cache->upsertMessage(m_conversationId, message.toJson().toVariantMap()),
                     "ChatNotifier");
}

void ChatNotifier::cacheStatus(const QString &messageId, const QString &status)
{
    if (m_services.cache)
        async::spawn(m_services.cache->updateMessageStatus(m_conversationId, messageId, status), "ChatNotifier");
}

QVariantList ChatNotifier::entriesOf(const QList<MessageModel> &messages)
{
    QVariantList entries;
    entries.reserve(messages.size());
    for (const auto &m : messages)
        entries << m.toJson().toVariantMap();
    return entries;
}

QList<MessageModel> ChatNotifier::mergedWithCached(QList<MessageModel> cached) const
{
    // What is loaded is at least as fresh as the cache: only add what is missing.
    QSet<QString> loaded;
    for (const auto &m : m_state.messages)
        loaded.insert(m.id);
    QList<MessageModel> list = m_state.messages;
    for (auto &m : cached)
        if (!loaded.contains(m.id))
            list << std::move(m);
    return sortedAsc(std::move(list));
}

QList<MessageModel> ChatNotifier::mergedWithPage(const QList<MessageModel> &page) const
{
    // By id: a message of the page takes the page's copy (unless a change of
    // the user's is on its way) and keeps the higher status of the two.
    // Loaded messages the page does not hold stay: older pages, unsent and
    // failed ones, and those that arrived after the page was asked for; only
    // one inside the page's span of time has gone from the service.
    QHash<QString, qsizetype> index;
    std::optional<qint64> oldest, newest;
    for (qsizetype i = 0; i < page.size(); ++i) {
        index.insert(page[i].id, i);
        if (const auto at = page[i].createdAt ? Timestamp::parseMs(*page[i].createdAt) : std::nullopt) {
            oldest = oldest ? std::min(*oldest, *at) : *at;
            newest = newest ? std::max(*newest, *at) : *at;
        }
    }
    // A page shorter than asked for reaches back to the conversation's first message.
    if (newest && page.size() < MessageRepository::kPageSize)
        oldest = std::numeric_limits<qint64>::min();
    QList<MessageModel> list;
    QSet<QString> taken;
    for (const auto &m : m_state.messages) {
        const auto it = index.constFind(m.id);
        if (it == index.cend()) {
            const auto at = m.createdAt ? Timestamp::parseMs(*m.createdAt) : std::nullopt;
            const bool unsent = isTemporaryId(m.id) || statusRank(m.status) == 0;
            const bool gone = at && oldest && newest && *at >= *oldest && *at <= *newest;
            if (unsent || !gone)
                list << m;
            continue;
        }
        const MessageModel &fresh = page[*it];
        MessageModel merged = m_changesInFlight.contains(m.id) ? m : fresh;
        if (statusRank(m.status) > statusRank(merged.status))
            merged.status = m.status;
        if (statusRank(fresh.status) > statusRank(merged.status))
            merged.status = fresh.status;
        list << merged;
        taken.insert(m.id);
    }
    for (const auto &m : page)
        if (!taken.contains(m.id))
            list << m;
    return sortedAsc(std::move(list));
}

QCoro::Task<> ChatNotifier::loadMessages()
{
    QPointer<ChatNotifier> self(this);
    if (m_disposed)
        co_return;
    const quint64 generation = m_generation.current();
    QVariantList cached;
    try {
        cached = co_await m_services.cache->getMessages(m_conversationId);
    } catch (const std::exception &e) {
        qCDebug(lcChat) << "cache not read:" << e.what(); // the service's page still comes
    }
    if (!self || m_disposed)
        co_return;
    if (m_generation.isCurrent(generation)) {
        if (!cached.isEmpty()) {
            // The list is stored oldest first: only its newest page is decoded
            // now; the older entries wait, undecoded, until the list pages up.
            // Unsent entries (temporary, pending, failed) show at once wherever
            // they are: a send may settle them meanwhile, which a later page
            // from this copy would not know.
            const qsizetype split = std::max<qsizetype>(0, cached.size() - MessageRepository::kPageSize);
            QVariantList shown;
            m_olderCached.clear();
            for (qsizetype i = 0; i < split; ++i) {
                const QVariantMap entry = cached[i].toMap();
                const QString status = entry.value(QStringLiteral("status")).toString();
                if (isTemporaryId(entry.value(QStringLiteral("id")).toString()) || statusRank(status) == 0)
                    shown << cached[i];
                else
                    m_olderCached << cached[i];
            }
            shown << cached.mid(split);
            publish({.messages = mergedWithCached(decryptAll(parseCached(shown))), .isLoading = false});
            Q_EMIT scrollToBottom();
        } else {
            publish({.isLoading = m_state.messages.isEmpty()});
        }
    }

    const quint64 number = ++m_nextPage;
    try {
        QList<MessageModel> page = co_await m_services.messages->getMessages(m_conversationId);
        if (!self || m_disposed)
            co_return;
        page = decryptAll(std::move(page));
        if (m_generation.isCurrent(generation) && number > m_appliedPage) {
            m_appliedPage = number;
            const bool more = page.size() >= kHasMoreThreshold;
            publish({.messages = mergedWithPage(page), .isLoading = false, .hasMore = more});
            // Stored oldest first, so the next open finds its newest page at the end.
            try {
                co_await m_services.cache->mergePage(m_conversationId, entriesOf(sortedAsc(page)));
            } catch (const std::exception &e) {
                qCDebug(lcChat) << "page not cached:" << e.what();
            }
            if (!self || m_disposed)
                co_return;
        } else {
            // Cleared meanwhile, or a newer page has landed already.
            publish({.isLoading = false});
        }
    } catch (...) {
        const QString error = errorText(std::current_exception(), kLoadFailed);
        if (self && !m_disposed)
            publish({.isLoading = false, .error = error});
        co_return;
    }

    markRead();
    if (!m_listener.isValid() && m_services.events) {
        // One registration is enough: handling an event twice changes nothing further.
        m_listener = m_services.events->addConversationListener(
            m_conversationId, [this](const QJsonObject &event) { onEvent(event); }, this);
    }
    Q_EMIT scrollToBottom();
    startPolling();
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
    if (!m_olderCached.isEmpty()) {
        // Older cached messages first: decoded now that they are needed.
        const qsizetype split = std::max<qsizetype>(0, m_olderCached.size() - MessageRepository::kPageSize);
        const QVariantList entries = m_olderCached.mid(split);
        m_olderCached.resize(split);
        QSet<QString> loaded;
        for (const auto &m : m_state.messages)
            loaded.insert(m.id);
        QList<MessageModel> merged;
        for (auto &m : sortedAsc(decryptAll(parseCached(entries)))) {
            if (loaded.contains(m.id))
                continue;
            loaded.insert(m.id);
            merged << std::move(m);
        }
        merged << m_state.messages;
        publish({.messages = merged});
        co_return;
    }
    publish({.isLoadingMore = true});
    const quint64 generation = m_generation.current();
    try {
        QList<MessageModel> page = co_await m_services.messages->getMessages(m_conversationId, before);
        if (!self || m_disposed)
            co_return;
        if (!m_generation.isCurrent(generation)) {
            publish({.isLoadingMore = false});
            co_return;
        }
        page = decryptAll(std::move(page));
        const bool more = page.size() >= kHasMoreThreshold;
        QSet<QString> loaded;
        for (const auto &m : m_state.messages)
            loaded.insert(m.id);
        QList<MessageModel> merged;
        for (auto &m : sortedAsc(std::move(page))) {
            if (loaded.contains(m.id))
                continue;
            loaded.insert(m.id);
            merged << std::move(m);
        }
        merged << m_state.messages;
        publish({.messages = merged, .isLoadingMore = false, .hasMore = more});
    } catch (...) {
        if (self && !m_disposed)
            publish({.isLoadingMore = false});
    }
}

QCoro::Task<ChatSendResult> ChatNotifier::sendMessage(QString text, ChatSendOptions options)
{
    QPointer<ChatNotifier> self(this);
    ChatSendResult result;
    if (m_disposed || (text.trimmed().isEmpty() && !options.mediaId))
        co_return result;

    MessageModel temp;
    temp.id = newTemporaryId();
    temp.type = options.type;
    temp.text = text;
    temp.mediaId = options.mediaId;
    temp.replyTo = options.replyInfo;
    temp.status = QStringLiteral("pending");
    temp.createdAt = async::Clock::instance().now().toUTC().toString(Qt::ISODateWithMs);
    temp.isPending = true;
    const QString clientId = MessageRepository::newClientMessageId();
    m_pendingClientIds.insert(temp.id, clientId);
    // What the send needs after its waits, held apart from the holder, which
    // may be gone by then: the caller still learns the outcome.
    const QString conversationId = m_conversationId;
    ChatMessageCache *cache = m_services.cache;
    MessageRepository *repository = m_services.messages;
    E2eeService *e2ee = m_services.e2ee;
    const quint64 generation = m_generation.current();

    // A cache that fails (its box held by another process) never stops the
    // send: the message goes out and shows its outcome without a local copy.
    try {
        co_await cache->upsertMessage(conversationId, temp.toJson().toVariantMap());
    } catch (const std::exception &e) {
        qCDebug(lcChat) << "pending message not cached:" << e.what();
    }
    if (!self || m_disposed)
        co_return result;
    if (!m_generation.isCurrent(generation)) {
        m_pendingClientIds.remove(temp.id);
        co_return result; // cleared before it went out
    }
    QList<MessageModel> shown = m_state.messages;
    shown << temp;
    ++m_sendsInFlight;
    publish({.messages = shown, .isSending = true});
    Q_EMIT scrollToBottom();

    const bool isText = options.type == QLatin1String("text") && !text.isEmpty();
    std::exception_ptr failure;
    MessageModel finalMessage;
    try {
        QString content = text;
        if (isText) {
            const std::optional<QString> encrypted = e2ee->encryptMessage(text, conversationId);
            // Never in the clear: without a payload the message fails.
            if (!encrypted)
                throw std::runtime_error("message text could not be encrypted");
            content = *encrypted;
        }
        SendMessageOptions send;
        send.type = options.type;
        send.mediaId = options.mediaId;
        send.replyToUuid = options.replyToUuid;
        send.clientMessageId = clientId;
        finalMessage = co_await repository->sendMessage(content, conversationId, send);
        if (finalMessage.text && E2eeService::isEncrypted(*finalMessage.text))
            finalMessage.text = e2ee->decryptMessage(*finalMessage.text, conversationId);
        finalMessage.status = QStringLiteral("sent");
        finalMessage.isPending = false;
        if (isText)
            finalMessage.text = text;
        // A server copy without the quote keeps the one shown while sending.
        if (!finalMessage.replyTo && options.replyInfo)
            finalMessage.replyTo = options.replyInfo;
    } catch (...) {
        failure = std::current_exception();
    }
    // A clear while the send was out leaves nothing of it here; the service
    // decides whether the message outlived the clear, and the poll shows it.
    const bool cleared = self && !m_generation.isCurrent(generation);

    if (failure) {
        result.status = ChatSendResult::Status::Failed;
        result.error = errorText(failure, kSendFailed);
        result.message = temp.copyWith({.isPending = false, .status = QStringLiteral("failed")});
        if (!cleared) {
            try {
                co_await cache->upsertMessage(conversationId, result.message->toJson().toVariantMap());
            } catch (const std::exception &e) {
                qCDebug(lcChat) << "failed message not cached:" << e.what();
            }
        }
    } else {
        // One step: no moment where the cache holds neither copy.
        if (!cleared) {
            try {
                co_await cache->replaceMessage(conversationId, temp.id, finalMessage.toJson().toVariantMap());
            } catch (const std::exception &e) {
                qCDebug(lcChat) << "sent message not cached:" << e.what();
            }
        }
        result.status = ChatSendResult::Status::Sent;
        result.message = finalMessage;
    }
    if (!self)
        co_return result;
    m_pendingClientIds.remove(temp.id);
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
        if (at >= 0)
            list[at] = *result.message;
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

QCoro::Task<> ChatNotifier::clearMessages()
{
    if (m_disposed)
        co_return;
    m_generation.next();
    m_appliedPage = m_nextPage; // no page asked for before the clear lands
    m_olderCached.clear();
    publish({.messages = QList<MessageModel>{}, .hasMore = false});
    ChatMessageCache *cache = m_services.cache;
    ApiClient *api = m_services.api;
    const QString conversationId = m_conversationId;
    const QVariantList none;
    try {
        co_await cache->saveMessages(conversationId, none);
    } catch (const std::exception &e) {
        qCDebug(lcChat) << "cache not cleared:" << e.what();
    }
    try {
        co_await api->del(ApiEndpoints::clearChat(conversationId));
    } catch (...) {
    }
}

void ChatNotifier::clearNewCounter()
{
    publish({.newMessagesWhileScrolled = 0});
}

void ChatNotifier::clearError()
{
    publish(ChatChanges{});
}

void ChatNotifier::setUserScrolledUp(bool value)
{
    m_userScrolledUp = value;
    if (!value)
        publish({.newMessagesWhileScrolled = 0});
}

void ChatNotifier::startPolling()
{
    if (m_disposed)
        return;
    m_pollEnabled = true;
    if (!m_tickRunning)
        m_pollTimer.start(); // restarts a waiting timer; the first tick comes one period later
}

void ChatNotifier::pollNow()
{
    if (m_disposed) {
        m_pollTimer.stop();
        return;
    }
    if (m_tickRunning)
        return; // the running tick re-arms the timer when it ends
    async::spawn(pollTick(), "ChatNotifier");
}

QCoro::Task<> ChatNotifier::pollTick()
{
    QPointer<ChatNotifier> self(this);
    m_tickRunning = true;
    m_pollTimer.stop();
    const auto finished = qScopeGuard([self] {
        if (!self)
            return;
        self->m_tickRunning = false;
        if (self->isPolling())
            self->m_pollTimer.start();
        Q_EMIT self->pollFinished();
    });
    const quint64 generation = m_generation.current();
    const quint64 number = ++m_nextPage;
    try {
        QList<MessageModel> page = co_await m_services.messages->getMessages(m_conversationId);
        if (!self || m_disposed || !m_generation.isCurrent(generation) || number <= m_appliedPage)
            co_return; // gone, cleared, or a newer page has landed already
        page = sortedAsc(decryptAll(std::move(page)));
        if (page.isEmpty())
            co_return;
        m_appliedPage = number;

        // Statuses only rise; nothing else of a loaded message is taken from the page.
        QHash<QString, QString> pageStatus;
        for (const auto &m : page)
            pageStatus.insert(m.id, m.status);
        QSet<QString> loaded;
        QList<MessageModel> list = m_state.messages;
        for (auto &m : list) {
            if (isTemporaryId(m.id))
                continue;
            loaded.insert(m.id);
            const auto it = pageStatus.constFind(m.id);
            if (it != pageStatus.constEnd() && statusRank(*it) > statusRank(m.status))
                m.status = *it;
        }
        publish({.messages = list});
        for (const auto &m : page)
            if (!loaded.contains(m.id) && self && !m_disposed)
                addNewMessage(m);
        if (!self || m_disposed)
            co_return;
        co_await m_services.cache->mergePage(m_conversationId, entriesOf(page));
    } catch (const std::exception &e) {
        qCDebug(lcChat) << "poll tick failed:" << e.what();
    }
}

int ChatNotifier::findPendingFor(const MessageModel &arrived, const QString &clientMessageId) const
{
    // Only the server's copy of a send may take its temporary message's place:
    // matched by the client message id it carried, else (for a message that is
    // not someone else's) by its media id or id. Equal texts prove nothing.
    const bool mine = !arrived.sender || arrived.sender->id == m_currentUserId;
    for (qsizetype i = 0; i < m_state.messages.size(); ++i) {
        const MessageModel &m = m_state.messages[i];
        if (!isTemporaryId(m.id))
            continue;
        if (!clientMessageId.isEmpty() && m_pendingClientIds.value(m.id) == clientMessageId)
            return int(i);
        if (!mine)
            continue;
        if (m.mediaId && arrived.mediaId && *m.mediaId == *arrived.mediaId)
            return int(i);
        if (!arrived.id.isEmpty() && m.id == arrived.id)
            return int(i);
    }
    return -1;
}

void ChatNotifier::addNewMessage(const MessageModel &message, const QString &clientMessageId)
{
    if (m_disposed)
        return;
    const MessageModel arrived = decrypt(message);
    const int pending = findPendingFor(arrived, clientMessageId);
    if (pending >= 0) {
        QList<MessageModel> list = m_state.messages;
        if (indexOf(arrived.id) >= 0)
            list.removeAt(pending); // its copy is shown already
        else
            list[pending] = arrived;
        publish({.messages = list});
        cacheUpsert(arrived);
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
    markRead();
    cacheUpsert(arrived);
    if (fromOther && !arrived.id.isEmpty() && m_services.status)
        async::spawn(m_services.status->markMessageDelivered(arrived.id), "ChatNotifier");
}

// ---- events ----

void ChatNotifier::onEvent(const QJsonObject &event)
{
    if (m_disposed)
        return;
    const QString type = json::textOf(event.value(QLatin1String("type"))).value_or(QString());
    const QJsonValue payloadValue = event.value(QLatin1String("payload"));
    const QJsonObject payload = payloadValue.isObject() ? payloadValue.toObject() : QJsonObject();
    const QString conversation = payloadText(payload, "conversation_id", "conversation_uuid");
    if (!conversation.isEmpty() && conversation != m_conversationId)
        return;

    if (type == QLatin1String("new_message") || type == QLatin1String("message_sent")) {
        const QJsonValue message = payload.value(QLatin1String("message"));
        if (!message.isObject())
            return;
        const QJsonObject raw = message.toObject();
        addNewMessage(MessageModel::fromJson(raw), payloadText(raw, "client_message_id"));
    } else if (type == QLatin1String("typing") || type == QLatin1String("typing_started")) {
        setTyping(payloadText(payload, "user_id", "sender_id"), true);
    } else if (type == QLatin1String("typing_stopped")) {
        setTyping(payloadText(payload, "user_id", "sender_id"), false);
    } else if (type == QLatin1String("user_online") || type == QLatin1String("user_offline")) {
        if (payloadText(payload, "user_id") == m_currentUserId)
            return;
        publish({.otherUserOnline = type == QLatin1String("user_online")});
    } else if (type == QLatin1String("message_edited")) {
        applyEdit(payload);
    } else if (type == QLatin1String("message_reaction")) {
        applyReactions(payload);
    } else if (type == QLatin1String("message_delivered") || type == QLatin1String("message_read")) {
        const bool bulk = payload.value(QLatin1String("bulk")) == QJsonValue(true);
        applyReceipt(payloadText(payload, "message_uuid"),
                     type == QLatin1String("message_read") ? QStringLiteral("read") : QStringLiteral("delivered"), bulk);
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

void ChatNotifier::replaceMessage(const QString &messageId,
                                  const std::function<MessageModel(const MessageModel &)> &change)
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

void ChatNotifier::applyEdit(const QJsonObject &payload)
{
    QString text = payloadText(payload, "text");
    if (E2eeService::isEncrypted(text) && m_services.e2ee)
        text = m_services.e2ee->decryptMessage(text, m_conversationId);
    const QString id = payloadText(payload, "message_uuid");
    if (id.isEmpty())
        return;
    const std::optional<QString> editedAt = json::textOf(payload.value(QLatin1String("edited_at")));
    replaceMessage(id, [&](const MessageModel &m) {
        MessageChanges changes{.isEdited = true, .text = text};
        if (editedAt)
            changes.editedAt = editedAt;
        return m.copyWith(changes);
    });
}

void ChatNotifier::applyReactions(const QJsonObject &payload)
{
    const QString id = payloadText(payload, "message_uuid");
    const QJsonValue list = payload.value(QLatin1String("reactions"));
    if (id.isEmpty() || !list.isArray())
        return;
    QList<ReactionItem> reactions;
    for (const QJsonValue &v : list.toArray()) {
        if (!v.isObject())
            continue;
        ReactionItem item = ReactionItem::fromJson(v.toObject());
        // A list broadcast to every member says "user_reacted" for whoever
        // caused it; who reacted is read from the users when they are given.
        if (!item.userIds.isEmpty() && !m_currentUserId.isEmpty())
            item.userReacted = item.userIds.contains(m_currentUserId);
        reactions << item;
    }
    replaceMessage(id, [&](const MessageModel &m) { return m.copyWith({.reactions = reactions}); });
}

void ChatNotifier::applyReceipt(const QString &messageId, const QString &status, bool bulk)
{
    // Receipts only ever raise a status: a late or replayed "delivered" never
    // takes a message back from "read".
    QList<MessageModel> list = m_state.messages;
    bool changed = false;
    for (auto &m : list) {
        if (isTemporaryId(m.id))
            continue;
        if (bulk) {
            if (!m.sender || m.sender->id != m_currentUserId)
                continue;
            const bool raises = status == QLatin1String("read")
                                    ? (m.status == QLatin1String("sent") || m.status == QLatin1String("delivered"))
                                    : m.status == QLatin1String("sent");
            if (!raises)
                continue;
        } else if (messageId.isEmpty() || m.id != messageId || statusRank(status) <= statusRank(m.status)) {
            continue;
        }
        m.status = status;
        cacheStatus(m.id, status);
        changed = true;
        if (!bulk)
            break;
    }
    if (changed)
        publish({.messages = list});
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
    // An edit travels like the message itself: encrypted, never in the clear.
    const std::optional<QString> content = m_services.e2ee->encryptMessage(newText, m_conversationId);
    if (!content) {
        qCDebug(lcChat) << "edit not sent: it could not be encrypted";
        co_return false;
    }
    MessageRepository *repository = m_services.messages;
    std::optional<MessageModel> answer;
    const MessageChange change = [&](const MessageModel &m) {
        return m.copyWith({.isEdited = true, .text = newText});
    };
    const std::function<QCoro::Task<>()> send = [&]() -> QCoro::Task<> {
        answer = co_await repository->editMessage(messageId, *content);
    };
    const bool taken = co_await changeOptimistically(messageId, change, send, "edit");
    if (!taken || !self || m_disposed)
        co_return taken;

    // The answer settles what the edit changed, on the message as it is now: a
    // receipt or reaction that came in meanwhile stays, and a status never falls.
    const int at = indexOf(messageId);
    if (at < 0)
        co_return true;
    const MessageModel server = decrypt(*answer);
    MessageChanges settle{.editedAt = server.editedAt, .isEdited = true, .text = server.text.value_or(newText)};
    if (statusRank(server.status) > statusRank(m_state.messages[at].status))
        settle.status = server.status;
    const MessageModel settled = m_state.messages[at].copyWith(settle);
    QList<MessageModel> list = m_state.messages;
    list[at] = settled;
    publish({.messages = list});
    cacheUpsert(settled);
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
        cacheUpsert(m_state.messages[at]);
    co_return true;
}

namespace {
ReactionItem withoutUser(const ReactionItem &r, const QString &userId)
{
    ReactionItem out;
    out.emoji = r.emoji;
    out.count = r.userReacted ? r.count - 1 : r.count;
    out.userIds = r.userIds;
    out.userIds.removeAll(userId);
    out.userReacted = false;
    return out;
}

// One reaction per user: an earlier one with another emoji moves to this one.
QList<ReactionItem> reactedWith(const QList<ReactionItem> &current, const QString &emoji, const QString &userId)
{
    QList<ReactionItem> reactions;
    for (const auto &r : current) {
        if (!r.userReacted) {
            reactions << r;
            continue;
        }
        ReactionItem reduced = withoutUser(r, userId);
        if (reduced.count >= 1)
            reactions << reduced;
    }
    for (auto &r : reactions) {
        if (r.emoji == emoji) {
            r.count += 1;
            r.userIds << userId;
            r.users.clear();
            r.userReacted = true;
            return reactions;
        }
    }
    reactions << ReactionItem{emoji, 1, {userId}, {}, true};
    return reactions;
}

// Without the user's reaction with that emoji (any of the user's, with none).
QList<ReactionItem> reactedWithout(const QList<ReactionItem> &current, const std::optional<QString> &emoji,
                                   const QString &userId)
{
    QList<ReactionItem> reactions;
    for (const auto &r : current) {
        if (emoji && r.emoji != *emoji && !r.userReacted) {
            reactions << r;
            continue;
        }
        ReactionItem reduced = withoutUser(r, userId);
        if (reduced.count >= 1)
            reactions << reduced;
    }
    return reactions;
}
} // namespace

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

QCoro::Task<ChatSendResult> ChatNotifier::retryFailed(QString messageId)
{
    QPointer<ChatNotifier> self(this);
    const int at = indexOf(messageId);
    if (m_disposed || at < 0 || m_state.messages[at].status != QLatin1String("failed"))
        co_return ChatSendResult{};
    const MessageModel failed = m_state.messages[at];
    QList<MessageModel> list = m_state.messages;
    list.removeAt(at);
    publish({.messages = list, .isSending = m_state.isSending});
    if (m_services.cache)
        co_await m_services.cache->removeMessage(m_conversationId, messageId);
    if (!self || m_disposed)
        co_return ChatSendResult{};
    ChatSendOptions options;
    options.type = failed.type;
    options.mediaId = failed.mediaId;
    options.replyInfo = failed.replyTo;
    if (failed.replyTo)
        options.replyToUuid = failed.replyTo->id;
    co_return co_await sendMessage(failed.text.value_or(QString()), options);
}

} // namespace nolu
