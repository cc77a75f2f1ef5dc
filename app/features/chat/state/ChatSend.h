#pragma once

// What one send of a chat takes and what became of it; apart from the
// holder so that the retry path (ChatRetry) speaks it too.

#include "features/chat/models/MessageModel.h"

#include <QString>

#include <optional>

namespace nolu {

struct ChatSendOptions {
    QString type = QStringLiteral("text");
    std::optional<QString> mediaId;
    std::optional<QString> replyToUuid;
    std::optional<ReplyInfo> replyInfo;
    // The client message id of an earlier try of this message (a retry); a new one when empty.
    QString clientMessageId;
    // The failed message a retry sends again: the new temporary copy takes
    // its place in the list and the cache in one step.
    std::optional<MessageModel> retrying;
};

// What became of one sendMessage call.
struct ChatSendResult {
    enum class Status {
        Sent,
        Failed,
        Skipped
    }; // Skipped: nothing to send, or the holder went away
    Status status = Status::Skipped;
    std::optional<MessageModel> message; // the sent or the failed message
    QString error;                       // the text shown for a failure

    bool sent() const { return status == Status::Sent; }
};

} // namespace nolu
