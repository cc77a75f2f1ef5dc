#include "features/conversations/state/ConversationListModel.h"

#include <QSet>

namespace nolu {

ConversationListModel::ConversationListModel(QObject *parent) : QAbstractListModel(parent) {}

int ConversationListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant ConversationListModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const ConversationModel &c = m_rows.at(index.row());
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
    const int before = int(m_rows.size());

    // 1. Rows whose conversation is gone, from the bottom so indexes stay valid.
    QSet<QString> wanted;
    for (const ConversationModel &c : next)
        wanted.insert(c.id);
    for (int row = int(m_rows.size()) - 1; row >= 0; --row) {
        if (wanted.contains(m_rows.at(row).id))
            continue;
        beginRemoveRows({}, row, row);
        m_rows.removeAt(row);
        endRemoveRows();
    }

    // 2. Walk the new order: keep, move up, or insert each row, then refresh its values.
    for (int row = 0; row < next.size(); ++row) {
        const ConversationModel &target = next.at(row);
        if (row < m_rows.size() && m_rows.at(row).id == target.id) {
            // in place
        } else {
            int from = -1;
            for (int j = row + 1; j < m_rows.size(); ++j) {
                if (m_rows.at(j).id == target.id) {
                    from = j;
                    break;
                }
            }
            if (from >= 0) {
                beginMoveRows({}, from, from, {}, row);
                m_rows.move(from, row);
                endMoveRows();
            } else {
                beginInsertRows({}, row, row);
                m_rows.insert(row, target);
                endInsertRows();
                continue;
            }
        }
        if (!(m_rows.at(row) == target)) {
            m_rows[row] = target;
            const QModelIndex at = index(row);
            Q_EMIT dataChanged(at, at);
        }
    }

    // 3. Rows past the new end (repeated ids the new list has fewer of).
    if (m_rows.size() > next.size()) {
        beginRemoveRows({}, int(next.size()), int(m_rows.size()) - 1);
        m_rows.resize(next.size());
        endRemoveRows();
    }

    if (before != m_rows.size())
        Q_EMIT countChanged();
}

} // namespace nolu
