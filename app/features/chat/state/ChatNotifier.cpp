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

// Designated initializers of the change sets leave the other members out on purpose.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

Q_LOGGING_CATEGORY(lcChat, "nolu.chat")

namespace nolu {

namespace {
const QString kLoadFailed = QStringLiteral("Failed to load messages.");
const QString kSendFailed = QStringLiteral("Failed to send message.");
constexpr int kHasMoreThreshold = 30;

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

QCoro::Task<> ChatNotifier::loadMessages()
{
    QPointer<ChatNotifier> self(this);
    if (m_disposed)
        co_return;
    const QVariantList cached = co_await m_services.cache->getMessages(m_conversationId);
    if (!self || m_disposed)
        co_return;
    if (!cached.isEmpty()) {
        publish({.messages = sortedAsc(decryptAll(parseCached(cached))), .isLoading = false});
        Q_EMIT scrollToBottom();
    } else {
        publish({.isLoading = true});
    }

    try {
        QList<MessageModel> page = co_await m_services.messages->getMessages(m_conversationId);
        if (!self || m_disposed)
            co_return;
        page = decryptAll(std::move(page));
        QVariantList entries;
        for (const auto &m : page)
            entries << m.toJson().toVariantMap();
        co_await m_services.cache->saveMessages(m_conversationId, entries);
        if (!self || m_disposed)
            co_return;
        const bool more = page.size() >= kHasMoreThreshold;
        publish({.messages = sortedAsc(std::move(page)), .isLoading = false, .hasMore = more});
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
    publish({.isLoadingMore = true});
    try {
        QList<MessageModel> page = co_await m_services.messages->getMessages(m_conversationId, before);
        if (!self || m_disposed)
            co_return;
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

    co_await cache->upsertMessage(conversationId, temp.toJson().toVariantMap());
    if (!self || m_disposed)
        co_return result;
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
        co_await cache->removeMessage(conversationId, temp.id);
        co_await cache->upsertMessage(conversationId, finalMessage.toJson().toVariantMap());
    } catch (...) {
        failure = std::current_exception();
    }

    if (failure) {
        result.status = ChatSendResult::Status::Failed;
        result.error = errorText(failure, kSendFailed);
        result.message = temp.copyWith({.isPending = false, .status = QStringLiteral("failed")});
        co_await cache->upsertMessage(conversationId, result.message->toJson().toVariantMap());
    } else {
        result.status = ChatSendResult::Status::Sent;
        result.message = finalMessage;
    }
    if (!self)
        co_return result;
    m_pendingClientIds.remove(temp.id);
    --m_sendsInFlight;
    if (m_disposed)
        co_return result;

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
    publish({.messages = QList<MessageModel>{}, .hasMore = false});
    try {
        co_await m_services.api->del(ApiEndpoints::clearChat(m_conversationId));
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
    m_pollTimer.start(); // restarts a running timer; the first tick comes one period later
}

void ChatNotifier::pollNow()
{
    if (m_disposed) {
        m_pollTimer.stop();
        return;
    }
    async::spawn(pollTick(), "ChatNotifier");
}

QCoro::Task<> ChatNotifier::pollTick()
{
    QPointer<ChatNotifier> self(this);
    const auto finished = qScopeGuard([self] {
        if (self)
            Q_EMIT self->pollFinished();
    });
    try {
        QList<MessageModel> page = co_await m_services.messages->getMessages(m_conversationId);
        if (!self || m_disposed)
            co_return;
        page = sortedAsc(decryptAll(std::move(page)));
        if (page.isEmpty())
            co_return;
        QVariantList entries;
        for (const auto &m : page)
            entries << m.toJson().toVariantMap();
        co_await m_services.cache->saveMessages(m_conversationId, entries);
        if (!self || m_disposed)
            co_return;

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
            if (it != pageStatus.constEnd() && statusRank(*it) > statusRank(m.status)) {
                m.status = *it;
                cacheStatus(m.id, *it);
            }
        }
        publish({.messages = list});
        for (const auto &m : page)
            if (!loaded.contains(m.id) && self && !m_disposed)
                addNewMessage(m);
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

QCoro::Task<bool> ChatNotifier::editMessage(QString messageId, QString newText)
{
    QPointer<ChatNotifier> self(this);
    if (m_disposed)
        co_return false;
    const int at = indexOf(messageId);
    const std::optional<MessageModel> before = at >= 0 ? std::optional(m_state.messages[at]) : std::nullopt;
    replaceMessage(messageId, [&](const MessageModel &m) { return m.copyWith({.isEdited = true, .text = newText}); });
    const int now = indexOf(messageId);
    const std::optional<MessageModel> optimistic = now >= 0 ? std::optional(m_state.messages[now]) : std::nullopt;
    const QString conversationId = m_conversationId;
    E2eeService *e2ee = m_services.e2ee;
    try {
        // An edit travels like the message itself: encrypted, never in the clear.
        const std::optional<QString> content = e2ee->encryptMessage(newText, conversationId);
        if (!content)
            throw std::runtime_error("edit could not be encrypted");
        MessageModel answer = co_await m_services.messages->editMessage(messageId, *content);
        if (!self || m_disposed)
            co_return true;
        const MessageModel server = decrypt(std::move(answer));
        replaceMessage(messageId, [&](const MessageModel &) { return server; });
        co_return true;
    } catch (const std::exception &e) {
        qCDebug(lcChat) << "edit not taken:" << e.what();
    }
    if (self && !m_disposed && before)
        restoreIfUnchanged(*optimistic, *before);
    co_return false;
}

QCoro::Task<bool> ChatNotifier::deleteMessage(QString messageId)
{
    QPointer<ChatNotifier> self(this);
    if (m_disposed)
        co_return false;
    replaceMessage(messageId, [](const MessageModel &m) { return m.copyWith({.isDeleted = true}); });
    bool refused = false;
    try {
        co_await m_services.api->del(ApiEndpoints::messageDelete(messageId));
    } catch (...) {
        refused = true;
    }
    if (refused && self && !m_disposed)
        co_await loadMessages(); // brings the message back from the cache and the service
    co_return !refused;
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
} // namespace

void ChatNotifier::restoreIfUnchanged(const MessageModel &optimistic, const MessageModel &before)
{
    // Only when nothing newer (an event, a reload) has changed the message since.
    const int at = indexOf(optimistic.id);
    if (at < 0 || !(m_state.messages[at] == optimistic))
        return;
    QList<MessageModel> list = m_state.messages;
    list[at] = before;
    publish({.messages = list});
}

QCoro::Task<bool> ChatNotifier::reactToMessage(QString messageId, QString emoji)
{
    QPointer<ChatNotifier> self(this);
    if (m_disposed)
        co_return false;
    const int at = indexOf(messageId);
    std::optional<MessageModel> before, optimistic;
    if (at >= 0) {
        const MessageModel message = m_state.messages[at];
        for (const auto &r : message.reactions) {
            if (r.emoji == emoji && r.userReacted)
                co_return co_await removeReaction(messageId, emoji);
        }
        // One reaction per user: an earlier one with another emoji moves here.
        QList<ReactionItem> reactions;
        for (const auto &r : message.reactions) {
            if (!r.userReacted) {
                reactions << r;
                continue;
            }
            ReactionItem reduced = withoutUser(r, m_currentUserId);
            if (reduced.count >= 1)
                reactions << reduced;
        }
        bool added = false;
        for (auto &r : reactions) {
            if (r.emoji == emoji) {
                r.count += 1;
                r.userIds << m_currentUserId;
                r.users.clear();
                r.userReacted = true;
                added = true;
                break;
            }
        }
        if (!added)
            reactions << ReactionItem{emoji, 1, {m_currentUserId}, {}, true};
        before = message;
        optimistic = message.copyWith({.reactions = reactions});
        replaceMessage(messageId, [&](const MessageModel &) { return *optimistic; });
    }
    try {
        co_await m_services.messages->reactToMessage(messageId, emoji);
        co_return true;
    } catch (const std::exception &e) {
        qCDebug(lcChat) << "reaction not taken:" << e.what();
    }
    if (self && !m_disposed && before)
        restoreIfUnchanged(*optimistic, *before);
    co_return false;
}

QCoro::Task<bool> ChatNotifier::removeReaction(QString messageId, std::optional<QString> emoji)
{
    QPointer<ChatNotifier> self(this);
    if (m_disposed)
        co_return false;
    const int at = indexOf(messageId);
    std::optional<MessageModel> before, optimistic;
    if (at >= 0) {
        QList<ReactionItem> reactions;
        for (const auto &r : m_state.messages[at].reactions) {
            if (emoji && r.emoji != *emoji && !r.userReacted) {
                reactions << r;
                continue;
            }
            ReactionItem reduced = withoutUser(r, m_currentUserId);
            if (reduced.count >= 1)
                reactions << reduced;
        }
        before = m_state.messages[at];
        optimistic = before->copyWith({.reactions = reactions});
        replaceMessage(messageId, [&](const MessageModel &) { return *optimistic; });
    }
    try {
        co_await m_services.messages->removeReaction(messageId, emoji);
        co_return true;
    } catch (const std::exception &e) {
        qCDebug(lcChat) << "reaction removal not taken:" << e.what();
    }
    if (self && !m_disposed && before)
        restoreIfUnchanged(*optimistic, *before);
    co_return false;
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
