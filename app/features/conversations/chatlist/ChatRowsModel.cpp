/*
 * Adds drawn values to the conversation list's rows without storing them: each is computed from
 * the conversation when a view asks. Roles below TimeTextRole, and their names, come from the base
 * model.
 */
#include "features/conversations/chatlist/ChatRowsModel.h"

#include "core/async/Async.h"
#include "features/conversations/chatlist/ChatListRules.h"

namespace nolu {

QVariant ChatRowsModel::data(const QModelIndex &index, int role) const
{
    // TimeTextRole lies 100 above the base's OtherUserIdRole, so the base can gain up to 99 roles
    // after it before the ranges meet.
    if (role < TimeTextRole)
        return ConversationListModel::data(index, role);
    // Must precede the at() below, which requires a row inside the list.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const ConversationModel &c = conversations().at(index.row());
    switch (role) {
    case TimeTextRole:
        return ChatListRules::rowTime(c, async::Clock::instance().now());
    case BadgeTextRole:
        return ChatListRules::badgeText(c.unreadCount);
    case OnlineRole:
        return ChatListRules::isOnline(c);
    case IsSelfRole:
        return c.isSelf();
    case PreviewRole:
        // The placeholder stands in only for an absent message; an empty one stays empty.
        return c.lastMessage.value_or(QStringLiteral("Tap to chat"));
    case HasUnreadRole:
        return c.unreadCount >= 1;
    default:
        return {};
    }
}

QHash<int, QByteArray> ChatRowsModel::roleNames() const
{
    auto names = ConversationListModel::roleNames();
    names.insert(TimeTextRole, "timeText");
    names.insert(BadgeTextRole, "badgeText");
    names.insert(OnlineRole, "online");
    names.insert(IsSelfRole, "isSelf");
    names.insert(PreviewRole, "preview");
    names.insert(HasUnreadRole, "hasUnread");
    return names;
}

} // namespace nolu
