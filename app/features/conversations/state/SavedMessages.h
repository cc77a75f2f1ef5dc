#pragma once

// Which conversation is the user's own notes. Only one that is plainly the
// user's own counts: type "saved_messages", or a private chat whose other
// party is the user. Whatever else the service answers (another person's
// chat, a name ending in "(You)") is never given the Saved Messages look.

#include "features/conversations/models/ConversationModel.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include <optional>

namespace nolu {

class ConversationsNotifier;

class SavedMessages {
public:
    SavedMessages() = delete;

    static bool isOwn(const ConversationModel &conversation, const QString &userId);
    // The first own conversation of the list, else the service's answer to a
    // private chat with oneself when that is the user's own; none otherwise.
    static QCoro::Task<std::optional<QString>> find(QList<ConversationModel> list, ConversationsNotifier &conversations,
                                                    QString userId);

    static inline const QString kNotOpened = QStringLiteral("Could not open Saved Messages");
};

} // namespace nolu
