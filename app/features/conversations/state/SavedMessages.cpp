#include "features/conversations/state/SavedMessages.h"

#include "core/api/ApiClient.h"
#include "features/conversations/state/ConversationsNotifier.h"

namespace nolu {

bool SavedMessages::isOwn(const ConversationModel &conversation, const QString &userId)
{
    if (conversation.type == QLatin1String("saved_messages"))
        return true;
    return !userId.isEmpty() && conversation.type == QLatin1String("private") && conversation.otherUser
           && conversation.otherUser->id == userId;
}

QCoro::Task<std::optional<QString>> SavedMessages::find(QList<ConversationModel> list,
                                                        ConversationsNotifier &conversations, QString userId)
{
    if (userId.isEmpty())
        co_return std::nullopt;
    for (const ConversationModel &c : std::as_const(list))
        if (isOwn(c, userId))
            co_return c.id;
    const auto made = co_await conversations.createOrGetPrivate(userId);
    if (made && isOwn(*made, userId))
        co_return made->id;
    co_return std::nullopt;
}

} // namespace nolu
