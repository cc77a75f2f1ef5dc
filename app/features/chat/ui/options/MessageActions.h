#pragma once

// What the options sheet of one message offers and what each entry does with
// the message: the decisions only, so they are the same on every screen.

#include "features/chat/models/MessageModel.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace nolu {

namespace message_entries {
inline const QString kReactions = QStringLiteral("reactions");
inline const QString kReply = QStringLiteral("reply");
inline const QString kCopy = QStringLiteral("copy");
inline const QString kForward = QStringLiteral("forward");
inline const QString kSave = QStringLiteral("save");
inline const QString kEdit = QStringLiteral("edit");
inline const QString kDelete = QStringLiteral("delete");
inline const QString kRetry = QStringLiteral("retry");
} // namespace message_entries

class MessageActions {
public:
    // The sheet's entries, top to bottom. `own`: the user's own message (its
    // sender is the signed-in user, or it has none yet). A failed message of
    // the user's never reached the service: it offers Retry, Copy and a
    // Delete of the local copy only. One still being sent offers Copy only.
    static QStringList entries(const MessageModel &message, bool own);
    static bool isUnsent(const MessageModel &message, bool own);
    static bool isSending(const MessageModel &message, bool own);
    static bool isOwn(const MessageModel &message, const QString &currentUserId);

    // The text Copy puts on the clipboard.
    static QString copyText(const MessageModel &message);
    // The text a forward sends to the target conversation.
    static QString forwardText(const MessageModel &message);
    // The file name offered when saving the message's media. A name taken from
    // the message text comes from the peer: it is sanitised first.
    static QString suggestedSaveName(const MessageModel &message);
    // The text an edit sends: none when `input` is blank or, trimmed, the
    // message's current text.
    static std::optional<QString> editedText(const MessageModel &message, const QString &input);
    // The emoji the user has already given this message.
    static QStringList chosenEmojis(const MessageModel &message);
};

} // namespace nolu
