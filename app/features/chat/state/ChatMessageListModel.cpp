#include "features/chat/state/ChatMessageListModel.h"

#include <QHash>
#include <QVariantMap>

namespace nolu {

namespace {
QVariant orNull(const std::optional<QString> &v)
{
    return v ? QVariant(*v) : QVariant();
}

constexpr int kFirstRole = ChatMessageListModel::IdRole;
constexpr int kLastRole = ChatMessageListModel::MediaDurationRole;
} // namespace

ChatMessageListModel::ChatMessageListModel(QObject *parent) : QAbstractListModel(parent) {}

int ChatMessageListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QHash<int, QByteArray> ChatMessageListModel::roleNames() const
{
    return {
        {IdRole, "messageId"},         {TypeRole, "type"},           {TextRole, "text"},
        {MediaIdRole, "mediaId"},      {StatusRole, "status"},       {CreatedAtRole, "createdAt"},
        {IsDeletedRole, "isDeleted"},  {IsEditedRole, "isEdited"},   {EditedAtRole, "editedAt"},
        {IsPendingRole, "isPending"},  {SenderIdRole, "senderId"},   {SenderNameRole, "senderName"},
        {IsMineRole, "isMine"},        {ReactionsRole, "reactions"}, {ReplyToRole, "replyTo"},
        {MediaDurationRole, "mediaDuration"},
    };
}

QVariant ChatMessageListModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    return roleValue(m_rows.at(index.row()), role);
}

QVariant ChatMessageListModel::roleValue(const MessageModel &m, int role) const
{
    switch (role) {
    case IdRole:
        return m.id;
    case TypeRole:
        return m.type;
    case TextRole:
        return orNull(m.text);
    case MediaIdRole:
        return orNull(m.mediaId);
    case StatusRole:
        return m.status;
    case CreatedAtRole:
        return orNull(m.createdAt);
    case IsDeletedRole:
        return m.isDeleted;
    case IsEditedRole:
        return m.isEdited;
    case EditedAtRole:
        return orNull(m.editedAt);
    case IsPendingRole:
        return m.isPending;
    case SenderIdRole:
        return m.sender ? QVariant(m.sender->id) : QVariant();
    case SenderNameRole:
        if (!m.sender)
            return {};
        return m.sender->displayName && !m.sender->displayName->isEmpty() ? *m.sender->displayName
                                                                          : m.sender->username.value_or(QString());
    case IsMineRole:
        // A message without a sender is one this client is sending.
        return !m.sender || (!m_currentUserId.isEmpty() && m.sender->id == m_currentUserId);
    case ReactionsRole: {
        QVariantList list;
        for (const auto &r : m.reactions) {
            QVariantMap item;
            item.insert(QStringLiteral("emoji"), r.emoji);
            item.insert(QStringLiteral("count"), r.count);
            item.insert(QStringLiteral("userIds"), r.userIds);
            item.insert(QStringLiteral("userReacted"), r.userReacted);
            list << item;
        }
        return list;
    }
    case ReplyToRole: {
        if (!m.replyTo)
            return {};
        QVariantMap reply;
        reply.insert(QStringLiteral("id"), m.replyTo->id);
        reply.insert(QStringLiteral("text"), orNull(m.replyTo->text));
        reply.insert(QStringLiteral("type"), m.replyTo->type);
        reply.insert(QStringLiteral("senderName"), orNull(m.replyTo->senderName));
        reply.insert(QStringLiteral("preview"), m.replyTo->preview());
        return reply;
    }
    case MediaDurationRole:
        return m.mediaDuration ? QVariant(*m.mediaDuration) : QVariant();
    default:
        return {};
    }
}

QList<int> ChatMessageListModel::changedRoles(const MessageModel &a, const MessageModel &b) const
{
    QList<int> roles;
    for (int role = kFirstRole; role <= kLastRole; ++role)
        if (roleValue(a, role) != roleValue(b, role))
            roles << role;
    return roles;
}

void ChatMessageListModel::setCurrentUserId(const QString &id)
{
    if (id == m_currentUserId)
        return;
    m_currentUserId = id;
    if (!m_rows.isEmpty())
        Q_EMIT dataChanged(index(0), index(int(m_rows.size()) - 1), {IsMineRole});
}

void ChatMessageListModel::setMessages(const QList<MessageModel> &target)
{
    const qsizetype before = m_rows.size();
    // How often each id still occurs in the unsettled tails of both lists.
    QHash<QString, int> inTarget, inRows;
    for (const auto &m : target)
        ++inTarget[m.id];
    for (const auto &m : m_rows)
        ++inRows[m.id];

    const auto update = [&](qsizetype row, const MessageModel &m) {
        const QList<int> roles = changedRoles(m_rows[row], m);
        if (roles.isEmpty() && m_rows[row] == m)
            return;
        m_rows[row] = m;
        if (!roles.isEmpty())
            Q_EMIT dataChanged(index(int(row)), index(int(row)), roles);
    };

    // m_rows[0, j) equals target[0, j) after each step.
    qsizetype j = 0;
    while (j < target.size()) {
        const MessageModel &want = target[j];
        if (j >= m_rows.size()) {
            beginInsertRows({}, int(j), int(target.size()) - 1);
            for (qsizetype k = j; k < target.size(); ++k)
                m_rows << target[k];
            endInsertRows();
            break;
        }
        const QString have = m_rows[j].id;
        if (have == want.id) {
            --inTarget[want.id];
            --inRows[have];
            update(j, want);
            ++j;
        } else if (inTarget.value(have) == 0 && inRows.value(want.id) == 0) {
            // One message took another's place (a sent message's server copy).
            --inTarget[want.id];
            --inRows[have];
            update(j, want);
            ++j;
        } else if (inTarget.value(have) == 0) {
            qsizetype end = j + 1;
            while (end < m_rows.size() && inTarget.value(m_rows[end].id) == 0 && m_rows[end].id != want.id)
                ++end;
            beginRemoveRows({}, int(j), int(end) - 1);
            for (qsizetype k = j; k < end; ++k)
                --inRows[m_rows[k].id];
            m_rows.remove(j, end - j);
            endRemoveRows();
        } else if (inRows.value(want.id) == 0) {
            qsizetype end = j + 1;
            while (end < target.size() && inRows.value(target[end].id) == 0 && target[end].id != have)
                ++end;
            beginInsertRows({}, int(j), int(end) - 1);
            for (qsizetype k = j; k < end; ++k) {
                m_rows.insert(k, target[k]);
                --inTarget[target[k].id];
            }
            endInsertRows();
            j = end;
        } else {
            // Both are still to come elsewhere: bring the wanted row up.
            qsizetype from = j + 1;
            while (from < m_rows.size() && m_rows[from].id != want.id)
                ++from;
            if (from >= m_rows.size()) { // counts and rows disagree: never expected
                beginInsertRows({}, int(j), int(j));
                m_rows.insert(j, want);
                endInsertRows();
                --inTarget[want.id];
                ++j;
                continue;
            }
            beginMoveRows({}, int(from), int(from), {}, int(j));
            m_rows.move(from, j);
            endMoveRows();
            --inTarget[want.id];
            --inRows[want.id];
            update(j, want);
            ++j;
        }
    }
    if (m_rows.size() > target.size()) {
        beginRemoveRows({}, int(target.size()), int(m_rows.size()) - 1);
        m_rows.remove(target.size(), m_rows.size() - target.size());
        endRemoveRows();
    }
    if (m_rows.size() != before)
        Q_EMIT countChanged();
}

} // namespace nolu
