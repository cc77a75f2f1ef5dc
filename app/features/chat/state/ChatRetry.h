#pragma once

// How a failed message of this client is sent again, apart from the holder
// that asks for it. The service may have stored the first try late: a retry
// reads the newest pages first, back to the failed copy's time (retries
// pressed together share one read), and a stored copy there (by the client
// message id, or a twin stored without it) ends the retry with nothing
// posted, the chat taking that copy; so does a read that failed when the
// first try may have been stored (the message stays failed). The read is
// only looked in: joining pages to the list is the poll's and the load's.
// Otherwise the failed message goes out again under its client message id,
// its new temporary copy in the failed one's place. A second retry of a
// message while one is under way sends nothing.

#include "core/async/Coalesced.h"
#include "features/chat/models/MessageModel.h"
#include "features/chat/state/ChatMessageRules.h"
#include "features/chat/state/ChatSend.h"

#include <QCoroTask>
#include <QList>
#include <QSet>
#include <QString>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace nolu::chatretry {

// Whether a failed send may still have been stored: it went out and no
// answer came (a time-out, a lost answer), the service failed on it, or it
// answered in a form not read. A refused connection, a 4xx answer or a text
// that could not be encrypted mean the service never took it.
bool outcomeOpen(const std::exception_ptr &error);

// The service's copy among `messages` of the failed send `failed` that gave
// way to it, if shown. Copies without the client id that another send is
// known by (`claimed`, and rows of `held` that name another client id) are
// not its; of the rest, the failed sends of that text in `held` and the
// copies pair up in order when there are as many of each.
std::optional<MessageModel> storedCopyOf(const QList<MessageModel> &messages, const MessageModel &failed,
                                         const QString &currentUserId, qint64 clockSkewMs = 0,
                                         qint64 clockAllowanceMs = chatrules::kTwinClockAllowanceMs,
                                         const QList<MessageModel> *held = nullptr,
                                         const QSet<QString> &claimed = {});

// What a retry asks of its chat. Each is called while the chat is there:
// `readNewest` first, `send` right after `messages` answered.
struct RetryChat {
    // A read of the newest pages (back to the failed copy's time), merged
    // into nothing; nullopt when they could not be read. Never throws.
    std::function<QCoro::Task<std::optional<QList<MessageModel>>>()> readNewest;
    // The chat's list as it is now; nullopt once the chat has gone.
    std::function<std::optional<QList<MessageModel>>()> messages;
    // The chat takes the stored copy of the failed send the read found.
    std::function<void(const MessageModel &stored)> takeStored;
    // A send of the chat.
    std::function<QCoro::Task<ChatSendResult>(QString text, ChatSendOptions options)> send;
    QString currentUserId;
    qint64 clockSkewMs = 0; // the service's clock ahead of this desktop's
    qint64 clockAllowanceMs = chatrules::kTwinClockAllowanceMs;
    // Stored copies without a client id that stand for a send already.
    std::function<QSet<QString>()> claimed;
};

// The failed messages of one chat being sent again. The set outlives the
// chat while a retry is out, so a retry that ends after it went is safe.
class ChatRetries {
public:
    bool isRetrying(const QString &messageId) const { return m_retrying->contains(messageId); }
    // Sends `failed` again: Skipped when the chat went meanwhile, Sent with
    // the stored copy when one took its place, else the send's own result.
    QCoro::Task<ChatSendResult> retry(MessageModel failed, RetryChat chat) const;

private:
    std::shared_ptr<QSet<QString>> m_retrying = std::make_shared<QSet<QString>>();
    async::Coalesced m_reads;
    // What the last read found (nullopt: it could not read).
    std::shared_ptr<std::optional<QList<MessageModel>>> m_lastRead =
        std::make_shared<std::optional<QList<MessageModel>>>();
};

} // namespace nolu::chatretry
