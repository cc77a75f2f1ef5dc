#pragma once

// What the chat screen shows of one conversation; replaced whole on every
// change. Its messages are the conversation's timeline (ChatTimeline), which
// alone changes them: a state shares them with the timeline until then.

#include "features/chat/models/MessageModel.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace nolu {

// What copyWith may change. `error` is not optional on purpose: every copy
// that does not name an error has none, so any later change clears it.
struct ChatChanges {
    std::optional<bool> isLoading = std::nullopt;
    std::optional<bool> isLoadingMore = std::nullopt;
    std::optional<bool> isSending = std::nullopt;
    std::optional<bool> hasMore = std::nullopt;
    std::optional<QString> error = std::nullopt;
    std::optional<bool> otherUserTyping = std::nullopt;
    std::optional<bool> otherUserOnline = std::nullopt;
    std::optional<int> newMessagesWhileScrolled = std::nullopt;
    std::optional<QStringList> gaps = std::nullopt;
};

struct ChatState {
    QList<MessageModel> messages; // oldest first
    bool isLoading = false;       // the newest page is fetched while nothing cached is shown
    bool isLoadingMore = false;
    bool isSending = false;
    bool hasMore = true;
    std::optional<QString> error = std::nullopt;
    bool otherUserTyping = false;
    bool otherUserOnline = false;
    int newMessagesWhileScrolled = 0;
    // Messages with a hole above them (pages that could not be fetched).
    QStringList gaps;

    ChatState copyWith(const ChatChanges &c) const
    {
        ChatState s = *this;
        if (c.isLoading)
            s.isLoading = *c.isLoading;
        if (c.isLoadingMore)
            s.isLoadingMore = *c.isLoadingMore;
        if (c.isSending)
            s.isSending = *c.isSending;
        if (c.hasMore)
            s.hasMore = *c.hasMore;
        s.error = c.error;
        if (c.otherUserTyping)
            s.otherUserTyping = *c.otherUserTyping;
        if (c.otherUserOnline)
            s.otherUserOnline = *c.otherUserOnline;
        if (c.newMessagesWhileScrolled)
            s.newMessagesWhileScrolled = *c.newMessagesWhileScrolled;
        if (c.gaps)
            s.gaps = *c.gaps;
        return s;
    }

    bool operator==(const ChatState &) const = default;
};

} // namespace nolu
