#include "features/chat/state/ChatMessageListModel.h"

#include "features/chat/state/ChatMessageRules.h"

#include <QHash>
#include <QVariantMap>

namespace nolu {

namespace {
QVariant orNull(const std::optional<QString> &v)
{
    return v ? QVariant(*v) : QVariant();
}
} // namespace

ChatMessageListModel::ChatMessageListModel(QObject *parent) : KeyedListModel(parent)
{
    m_movesAsReinsert = true;
}

QHash<int, QByteArray> ChatMessageListModel::roleNames() const
{
    return {
        {IdRole, "messageId"},
        {TypeRole, "type"},
        {TextRole, "text"},
        {MediaIdRole, "mediaId"},
        {StatusRole, "status"},
        {CreatedAtRole, "createdAt"},
        {IsDeletedRole, "isDeleted"},
        {IsEditedRole, "isEdited"},
        {EditedAtRole, "editedAt"},
        {IsPendingRole, "isPending"},
        {SenderIdRole, "senderId"},
        {SenderNameRole, "senderName"},
        {IsMineRole, "isMine"},
        {ReactionsRole, "reactions"},
        {ReplyToRole, "replyTo"},
        {MediaDurationRole, "mediaDuration"},
        {SenderAvatarRole, "senderAvatar"},
        {SendErrorRole, "sendError"},
        {ReactionCountRole, "reactionCount"},
        {GapAboveRole, "gapAbove"},
    };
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
        // This client's own copies go by their temporary id; a message from the
        // service is the user's only when it names the user as its sender.
        return chatrules::isTemporaryId(m.id) || (m.sender && !m_currentUserId.isEmpty() && m.sender->id == m_currentUserId);
    case ReactionsRole: {
        // Only the chips a bubble can draw; who reacted is read from the chat
        // holder when the sheet opens.
        QVariantList list;
        for (const auto &r : m.reactions) {
            if (list.size() >= kChipsOffered)
                break;
            QVariantMap item;
            item.insert(QStringLiteral("emoji"), r.emoji);
            item.insert(QStringLiteral("count"), r.count);
            item.insert(QStringLiteral("userReacted"), r.userReacted);
            list << item;
        }
        return list;
    }
    case ReactionCountRole:
        return int(m.reactions.size()) + m.reactionsOmitted;
    case ReplyToRole: {
        if (!m.replyTo || m.isDeleted)
            return {};
        QVariantMap reply;
        reply.insert(QStringLiteral("id"), m.replyTo->id);
        reply.insert(QStringLiteral("text"), m.replyTo->text ? QVariant(ReplyInfo::cutQuote(*m.replyTo->text)) : QVariant());
        reply.insert(QStringLiteral("type"), m.replyTo->type);
        reply.insert(QStringLiteral("senderName"), orNull(m.replyTo->senderName));
        reply.insert(QStringLiteral("preview"), m.replyTo->preview());
        return reply;
    }
    case MediaDurationRole:
        return m.mediaDuration ? QVariant(*m.mediaDuration) : QVariant();
    case SenderAvatarRole:
        return m.sender && m.sender->avatarUrl && !m.sender->avatarUrl->isEmpty() ? QVariant(*m.sender->avatarUrl)
                                                                                  : QVariant();
    case SendErrorRole:
        return orNull(m.sendError);
    case GapAboveRole:
        return m_gaps.contains(m.id);
    default:
        return {};
    }
}

void ChatMessageListModel::setCurrentUserId(const QString &id)
{
    if (id == m_currentUserId)
        return;
    m_currentUserId = id;
    if (!m_rows.isEmpty())
        Q_EMIT dataChanged(index(0), index(int(m_rows.size()) - 1), {IsMineRole});
}

void ChatMessageListModel::setGaps(const QStringList &ids)
{
    if (ids == m_gaps)
        return;
    QStringList touched = m_gaps + ids;
    m_gaps = ids;
    for (int row = 0; row < int(m_rows.size()); ++row)
        if (touched.contains(m_rows[row].id))
            Q_EMIT dataChanged(index(row), index(row), {GapAboveRole});
}

namespace {
qsizetype textOf(const MessageModel &m)
{
    return m.text ? m.text->size() : 0;
}
} // namespace

void ChatMessageListModel::setChatRows(const QList<MessageModel> &rows)
{
    if (!m_rows.isEmpty() || rows.isEmpty()) {
        const bool counted = applyRows(rows);
        m_textSize = 0;
        for (const MessageModel &m : std::as_const(m_rows))
            m_textSize += textOf(m);
        if (counted)
            Q_EMIT countChanged();
        return;
    }
    beginInsertRows({}, 0, int(rows.size()) - 1);
    m_rows = rows;
    endInsertRows();
    m_textSize = 0;
    for (const MessageModel &m : std::as_const(m_rows))
        m_textSize += textOf(m);
    Q_EMIT countChanged();
}

void ChatMessageListModel::setMessages(const QList<MessageModel> &messages)
{
    if (messages.isEmpty() && !m_rows.isEmpty()) {
        beginRemoveRows({}, 0, int(m_rows.size()) - 1);
        m_rows.clear();
        endRemoveRows();
        m_textSize = 0;
        Q_EMIT countChanged();
        return;
    }
    // Rows are keyed by id: a list that held one twice would show it twice.
    const bool counted = applyRows(chatrules::uniqueById(messages));
    m_textSize = 0;
    for (const MessageModel &m : std::as_const(m_rows))
        m_textSize += textOf(m);
    if (counted)
        Q_EMIT countChanged();
}

bool ChatMessageListModel::applyChanges(const QList<TimelineChange> &changes)
{
    using K = TimelineChange::Kind;
    const qsizetype before = m_rows.size();
    bool fits = true;
    for (qsizetype i = 0; i < changes.size(); ++i) {
        const TimelineChange &c = changes[i];
        const qsizetype n = m_rows.size();
        if (c.kind == K::Reset || c.first < 0 || c.count < 0) {
            fits = false;
            break;
        }
        if (c.kind == K::Inserted) {
            if (c.first > n || c.rows.size() != c.count || c.count == 0) {
                fits = false;
                break;
            }
            beginInsertRows({}, c.first, c.first + c.count - 1);
            m_rows.insert(c.first, c.count, MessageModel{});
            for (int k = 0; k < c.count; ++k) {
                m_rows[c.first + k] = c.rows[k];
                m_textSize += textOf(c.rows[k]);
            }
            endInsertRows();
        } else if (c.kind == K::Removed) {
            if (c.first + c.count > n || c.count == 0) {
                fits = false;
                break;
            }
            beginRemoveRows({}, c.first, c.first + c.count - 1);
            for (int k = 0; k < c.count; ++k)
                m_textSize -= textOf(m_rows[c.first + k]);
            m_rows.remove(c.first, c.count);
            endRemoveRows();
        } else if (c.kind == K::Changed) {
            if (c.first + c.count > n || c.rows.size() != c.count) {
                fits = false;
                break;
            }
            for (int k = 0; k < c.count; ++k) {
                const int row = c.first + k;
                const QList<int> roles = changedRoles(m_rows[row], c.rows[k]);
                m_textSize += textOf(c.rows[k]) - textOf(m_rows[row]);
                m_rows[row] = c.rows[k];
                if (!roles.isEmpty())
                    Q_EMIT dataChanged(index(row), index(row), roles);
            }
        } else if (c.kind == K::Moved) {
            if (c.first >= n || c.to < 0 || c.to >= n) {
                fits = false;
                break;
            }
            // One removal and one insertion: a proxy forwards a move as a
            // layout change, which a ListView answers by going to its top and
            // building every delegate anew. The changed form that follows a
            // move is the row inserted.
            if (c.first == c.to)
                continue;
            MessageModel row = m_rows[c.first];
            if (i + 1 < changes.size() && changes[i + 1].kind == K::Changed && changes[i + 1].first == c.to
                && changes[i + 1].count == 1 && changes[i + 1].rows.size() == 1) {
                row = changes[i + 1].rows[0];
                ++i;
            }
            beginRemoveRows({}, c.first, c.first);
            m_textSize -= textOf(m_rows[c.first]);
            m_rows.removeAt(c.first);
            endRemoveRows();
            beginInsertRows({}, c.to, c.to);
            m_textSize += textOf(row);
            m_rows.insert(c.to, std::move(row));
            endInsertRows();
        }
    }
    if (m_rows.size() != before)
        Q_EMIT countChanged();
    return fits;
}

} // namespace nolu
