#include "features/chat/ui/options/WhoReacted.h"

#include "core/storage/TokenStorage.h"
#include "features/chat/state/ChatProviderFamily.h"

#include <QVariantMap>

namespace nolu {

WhoReacted::WhoReacted(QObject *parent) : WhoReacted(chatProviderFamily(), parent) {}

WhoReacted::WhoReacted(ChatProviderFamily &family, QObject *parent) : QObject(parent), m_family(&family) {}

QList<ReactionRow> WhoReacted::buildRows(const QList<ReactionItem> &reactions, const QString &currentUserId)
{
    QList<ReactionRow> rows;
    for (const ReactionItem &r : reactions) {
        if (!r.users.isEmpty()) {
            for (const ReactionUserInfo &u : r.users)
                rows << ReactionRow{u.id, u.name, u.avatar, r.emoji, u.id == currentUserId};
            continue;
        }
        for (const QString &id : r.userIds) {
            const bool own = id == currentUserId;
            rows << ReactionRow{id, own ? QStringLiteral("You") : QStringLiteral("User"), std::nullopt, r.emoji, own};
        }
    }
    return rows;
}

void WhoReacted::setConversationId(const QString &id)
{
    if (id == m_conversationId)
        return;
    m_conversationId = id;
    Q_EMIT conversationIdChanged();
}

QVariant ReactionRowsModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const ReactionRow &r = m_rows.at(index.row());
    switch (role) {
    case UserIdRole:
        return r.userId;
    case NameRole:
        return r.name;
    case AvatarRole:
        return r.avatar.value_or(QString());
    case EmojiRole:
        return r.emoji;
    case IsOwnRole:
        return r.isOwn;
    default:
        return {};
    }
}

QHash<int, QByteArray> ReactionRowsModel::roleNames() const
{
    return {{UserIdRole, "userId"}, {NameRole, "name"}, {AvatarRole, "avatar"}, {EmojiRole, "emoji"}, {IsOwnRole, "isOwn"}};
}

void ReactionRowsModel::setRows(QList<ReactionRow> rows)
{
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
}

void WhoReacted::show(const QList<ReactionItem> &reactions, const QString &emoji)
{
    m_reactions = reactions;
    m_rows = buildRows(reactions, TokenStorage::memoryUserUuid());
    m_rowsOmitted = 0;
    for (const ReactionItem &r : reactions)
        m_rowsOmitted += r.usersOmitted;
    m_filter = emoji;
    m_model.setRows(visibleRows());
    Q_EMIT changed();
}

bool WhoReacted::showMessage(const QString &messageId, const QString &emoji)
{
    if (m_conversationId.isEmpty() || !m_family)
        return false;
    const ChatNotifier *chat = m_family->find(m_conversationId);
    if (!chat)
        return false;
    const ChatState &state = chat->state();
    for (const MessageModel &m : state.messages) {
        if (m.id == messageId) {
            show(m.reactions, emoji);
            return true;
        }
    }
    return false;
}

void WhoReacted::tapChip(const QString &emoji)
{
    const QString next = emoji.isEmpty() || emoji == m_filter ? QString() : emoji;
    if (next == m_filter)
        return;
    m_filter = next;
    m_model.setRows(visibleRows());
    Q_EMIT changed();
}

QList<ReactionRow> WhoReacted::visibleRows() const
{
    if (m_filter.isEmpty())
        return m_rows;
    QList<ReactionRow> shown;
    for (const ReactionRow &r : m_rows)
        if (r.emoji == m_filter)
            shown << r;
    return shown;
}

QVariantList WhoReacted::rows() const
{
    QVariantList list;
    for (const ReactionRow &r : m_model.rows()) {
        QVariantMap row;
        row.insert(QStringLiteral("userId"), r.userId);
        row.insert(QStringLiteral("name"), r.name);
        row.insert(QStringLiteral("avatar"), r.avatar.value_or(QString()));
        row.insert(QStringLiteral("emoji"), r.emoji);
        row.insert(QStringLiteral("isOwn"), r.isOwn);
        list << row;
    }
    return list;
}

QVariantList WhoReacted::chips() const
{
    QVariantList list;
    QVariantMap all;
    all.insert(QStringLiteral("emoji"), QString());
    all.insert(QStringLiteral("label"), QStringLiteral("All %1").arg(m_rows.size() + m_rowsOmitted));
    all.insert(QStringLiteral("selected"), m_filter.isEmpty());
    list << all;
    for (const ReactionItem &r : m_reactions) {
        QVariantMap chip;
        chip.insert(QStringLiteral("emoji"), r.emoji);
        chip.insert(QStringLiteral("label"), r.emoji + QLatin1Char(' ') + QString::number(r.count));
        chip.insert(QStringLiteral("selected"), !m_filter.isEmpty() && m_filter == r.emoji);
        list << chip;
    }
    return list;
}

} // namespace nolu
