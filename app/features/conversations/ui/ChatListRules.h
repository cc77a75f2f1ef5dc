#pragma once

// The chat list's and its rows' decisions as plain functions: which rows the
// list shows, the short relative time of a row, its badge, the error text and
// the passcode rule of the row's lock action.

#include "core/services/ChatLockService.h"
#include "features/conversations/models/ConversationModel.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace nolu {

struct ChatListView {
    enum class Body {
        List,
        EmptyChats,
        NoResults
    };
    Body body = Body::List;
    std::optional<ConversationModel> saved; // the saved-messages conversation among the visible ones
    QList<ConversationModel> rows;
    QList<ConversationModel> archived;
    bool showSavedTile = false;
    bool showArchivedRow = false;
    // A list whose only rows are the extra rows ends with a "no rows" line.
    bool showNoRowsLine = false;
};

class ChatListRules {
public:
    using Predicate = std::function<bool(const QString &conversationId)>;

    // `query` is the search text as typed; it is trimmed and lower-cased here.
    static ChatListView build(const QList<ConversationModel> &all, const Predicate &isLocked,
                              const Predicate &isArchived, const QString &query);
    static QString normalizedQuery(const QString &text) { return text.trimmed().toLower(); }
    static QString noResultsText(const QString &query);

    // "now", "5m", "~1h", "3d", "2mo", "~1y", ...; empty when the text is no time.
    static QString formatTime(const QString &text, const QDateTime &now);
    // The time a row shows: its last message's, else its update time.
    static QString rowTime(const ConversationModel &conversation, const QDateTime &now);
    static QString badgeText(qint64 unread);
    // The shown error text: everything up to and including the first ": " removed.
    static QString stripErrorPrefix(const QString &message);
    static QString loadErrorMessage(const std::optional<QString> &apiUserMessage);

    static constexpr int kPasscodeMin = ChatLockService::kPasscodeMinLength;
    static constexpr int kPasscodeMax = ChatLockService::kPasscodeMaxLength;
    // Empty when acceptable; the same length rule as the lock settings' PIN.
    static QString passcodeProblem(const QString &passcode);
    static QString unlockReason(const QString &name);
    static QString deleteQuestion(const QString &name);
    static QString deletedNotice(const QString &name);
    static bool isOnline(const ConversationModel &conversation);
};

} // namespace nolu
