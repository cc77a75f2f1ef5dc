#include "features/conversations/state/ConversationListModel.h"

namespace nolu {

ConversationListModel::ConversationListModel(QObject *parent) : KeyedListModel(parent) {}

QVariant ConversationListModel::roleValue(const ConversationModel &c, int role) const
{
    const auto optional = [](const std::optional<QString> &v) { return v ? QVariant(*v) : QVariant(); };
    switch (role) {
    case Qt::DisplayRole:
    case DisplayNameRole:
        return c.displayName();
    case IdRole:
        return c.id;
    case TypeRole:
        return c.type;
    case AvatarRole:
        return optional(c.displayAvatar());
    case LastMessageRole:
        return optional(c.lastMessage);
    case LastMessageAtRole:
        return optional(c.lastMessageAt);
    case UpdatedAtRole:
        return optional(c.updatedAt);
    case UnreadCountRole:
        return c.unreadCount;
    case IsGroupRole:
        return c.isGroup();
    case IsSavedMessagesRole:
        return c.isSavedMessages();
    case OtherUserIdRole:
        return c.otherUser ? QVariant(c.otherUser->id) : QVariant();
    default:
        return {};
    }
}

QHash<int, QByteArray> ConversationListModel::roleNames() const
{
    return {
        {IdRole, "conversationId"},
        {TypeRole, "type"},
        {DisplayNameRole, "displayName"},
        {AvatarRole, "avatar"},
        {LastMessageRole, "lastMessage"},
        {LastMessageAtRole, "lastMessageAt"},
        {UpdatedAtRole, "updatedAt"},
        {UnreadCountRole, "unreadCount"},
        {IsGroupRole, "isGroup"},
        {IsSavedMessagesRole, "isSavedMessages"},
        {OtherUserIdRole, "otherUserId"},
    };
}

QVariantMap ConversationListModel::get(int row) const
{
    QVariantMap map;
    if (row < 0 || row >= m_rows.size())
        return map;
    const QModelIndex at = index(row);
    const auto names = roleNames();
    for (auto it = names.begin(); it != names.end(); ++it)
        map.insert(QString::fromLatin1(it.value()), data(at, it.key()));
    return map;
}

void ConversationListModel::setConversations(const QList<ConversationModel> &next)
{
    if (applyRows(next))
        Q_EMIT countChanged();
}

} // namespace nolu
