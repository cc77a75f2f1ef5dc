#include "features/chat/state/ChatRetry.h"

#include "core/api/ApiException.h"
#include "core/utils/JsonRead.h"
#include "features/chat/state/ChatMessageRules.h"

#include <algorithm>

namespace nolu::chatretry {

using namespace chatrules;

namespace {
using LastRead = std::shared_ptr<std::optional<QList<MessageModel>>>;

QCoro::Task<> readInto(std::function<QCoro::Task<std::optional<QList<MessageModel>>>()> read, LastRead into)
{
    *into = co_await read();
}

QCoro::Task<ChatSendResult> retryOnce(MessageModel failed, RetryChat chat, async::Coalesced reads, LastRead lastRead)
{
    const QString messageId = failed.id;
    // Retries pressed together share one read, begun after each was pressed.
    async::Coalesced::Job job = [read = chat.readNewest, lastRead] { return readInto(read, lastRead); };
    std::function<bool()> chatThere = [messages = chat.messages] { return messages().has_value(); };
    QCoro::Task<> reading = reads.run(std::move(job), std::move(chatThere));
    co_await std::move(reading);
    const std::optional<QList<MessageModel>> pages = *lastRead; // nothing else ran since it ended
    const bool read = pages.has_value();
    std::optional<QList<MessageModel>> messages = chat.messages();
    if (!messages)
        co_return ChatSendResult{};
    // Stored after all (read now, or held already without having met the
    // failed copy): the chat takes that copy, and nothing is posted.
    const QList<MessageModel> *sources[] = {pages ? &*pages : nullptr, &*messages};
    for (const QList<MessageModel> *source : sources) {
        if (!source)
            continue;
        if (const auto stored = storedCopyOf(*source, failed, chat.currentUserId, chat.clockSkewMs, chat.clockAllowanceMs, &*messages,
                                             chat.claimed ? chat.claimed() : QSet<QString>{})) {
            if (chat.takeStored)
                chat.takeStored(*stored);
            ChatSendResult found;
            found.status = ChatSendResult::Status::Sent;
            found.message = stored;
            co_return found;
        }
    }
    const auto at = std::find_if(messages->cbegin(), messages->cend(),
                                 [&](const MessageModel &m) { return m.id == messageId; });
    if (at == messages->cend() || at->status != QLatin1String("failed")) {
        // Gone meanwhile: its stored copy took its place (by its client id, or
        // as its twin), or the user discarded it, or the chat was cleared.
        ChatSendResult stored;
        stored.message = storedCopyOf(*messages, failed, chat.currentUserId, chat.clockSkewMs, chat.clockAllowanceMs, &*messages,
                                      chat.claimed ? chat.claimed() : QSet<QString>{});
        if (stored.message)
            stored.status = ChatSendResult::Status::Sent;
        co_return stored;
    }
    if (!read && at->heldAtSend) {
        // The first try may be stored, and the service is not there to say:
        // posting again could store it twice. It stays failed, for later.
        ChatSendResult unchecked;
        unchecked.status = ChatSendResult::Status::Failed;
        unchecked.message = *at;
        unchecked.error = at->sendError.value_or(QString());
        co_return unchecked;
    }

    ChatSendOptions options;
    options.type = failed.type;
    options.mediaId = failed.mediaId;
    options.replyInfo = failed.replyTo;
    if (failed.replyTo)
        options.replyToUuid = failed.replyTo->id;
    // The same message again: a service that took the first try knows it by this id.
    options.clientMessageId = failed.clientMessageId.value_or(QString());
    options.retrying = *at;
    co_return co_await chat.send(failed.text.value_or(QString()), options);
}

QCoro::Task<ChatSendResult> retryMarked(std::shared_ptr<QSet<QString>> retrying, MessageModel failed,
                                        RetryChat chat, async::Coalesced reads, LastRead lastRead)
{
    const QString messageId = failed.id;
    retrying->insert(messageId);
    ChatSendResult result =
        co_await retryOnce(std::move(failed), std::move(chat), std::move(reads), std::move(lastRead));
    retrying->remove(messageId);
    co_return result;
}
} // namespace

bool outcomeOpen(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const ApiException &e) {
        if (e.statusCode())
            return *e.statusCode() >= 500;
        // A time-out proves nothing: on a busy machine the request can leave
        // before the client hears that it did.
        if (e.errorCode() == QLatin1String("TIMEOUT"))
            return true;
        if (e.errorCode())
            return e.wentOutUnanswered();
        return true; // a 2xx answer that did not read as a message
    } catch (const json::FormatError &) {
        return true;
    } catch (...) {
        return false;
    }
}

std::optional<MessageModel> storedCopyOf(const QList<MessageModel> &messages, const MessageModel &failed,
                                         const QString &currentUserId, qint64 clockSkewMs, qint64 clockAllowanceMs,
                                         const QList<MessageModel> *held, const QSet<QString> &claimedIds)
{
    if (failed.clientMessageId)
        for (const auto &m : messages)
            if (!isUnsent(m) && m.clientMessageId == failed.clientMessageId)
                return m;
    // A twin the service stored without the client id, after the first try
    // began and soon after (the same rule as the timeline's).
    const auto began = createdMs(failed);
    if (failed.heldAtSend && began) {
        // Copies another send is known by (its answer named it) are not this one's.
        QSet<QString> claimed = claimedIds;
        for (const QList<MessageModel> *list : {&messages, held})
            if (list)
                for (const auto &m : *list)
                    if (!isUnsent(m) && m.clientMessageId && !m.clientMessageId->isEmpty()
                        && m.clientMessageId != failed.clientMessageId)
                        claimed.insert(m.id);
        const qint64 start = *began + clockSkewMs;
        QList<MessageModel> found;
        for (const auto &m : messages) {
            const auto at = createdMs(m);
            if (!isUnsent(m) && m.sender && m.sender->id == currentUserId && m.type == failed.type
                && m.text == failed.text && !failed.heldAtSend->contains(m.id) && !claimed.contains(m.id) && at
                && *at >= start - clockAllowanceMs && *at <= start + kTwinWindowMs)
                found << m;
        }
        // The failed sends of that text: this one's place among them.
        int sends = 1, earlier = 0;
        if (held)
            for (const auto &u : *held)
                if (u.id != failed.id && u.status == QLatin1String("failed") && u.heldAtSend && u.type == failed.type
                    && u.text == failed.text) {
                    ++sends;
                    const auto when = createdMs(u);
                    if (when && *when < *began)
                        ++earlier;
                }
        if (found.size() != sends)
            return std::nullopt; // which send a copy is cannot be told
        return found[earlier];
    }
    return std::nullopt;
}

QCoro::Task<ChatSendResult> ChatRetries::retry(MessageModel failed, RetryChat chat) const
{
    // Not a coroutine itself: the one below holds the set, not this.
    return retryMarked(m_retrying, std::move(failed), std::move(chat), m_reads, m_lastRead);
}

} // namespace nolu::chatretry
