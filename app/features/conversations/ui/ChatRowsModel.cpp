#include "features/conversations/ui/ChatRowsModel.h"

#include "core/async/Async.h"
#include "features/conversations/ui/ChatListRules.h"

namespace nolu {

ChatRowsModel::ChatRowsModel(QObject *parent) : ConversationListModel(parent)
{
    m_timeTick.setInterval(kTimeTickPeriod);
    connect(&m_timeTick, &QTimer::timeout, this, &ChatRowsModel::refreshTimes);
    // The tick runs only while there are rows to age.
    const auto follow = [this] {
        if (rowCount() > 0 && !m_timeTick.isActive())
            m_timeTick.start();
        else if (rowCount() == 0)
            m_timeTick.stop();
    };
    connect(this, &QAbstractItemModel::rowsInserted, this, follow);
    connect(this, &QAbstractItemModel::rowsRemoved, this, follow);
    connect(this, &QAbstractItemModel::modelReset, this, follow);
}

QVariant ChatRowsModel::roleValue(const ConversationModel &c, int role) const
{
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
        return c.lastMessage.value_or(QStringLiteral("Tap to chat"));
    case HasUnreadRole:
        return c.unreadCount >= 1;
    default:
        return ConversationListModel::roleValue(c, role);
    }
}

void ChatRowsModel::refreshTimes()
{
    QHash<QString, QString> shown;
    const QList<ConversationModel> &rows = conversations();
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const QString text = roleValue(rows[i], TimeTextRole).toString();
        shown.insert(rows[i].id, text);
        const auto before = m_shownTimes.constFind(rows[i].id);
        if (before == m_shownTimes.cend() || *before != text)
            Q_EMIT dataChanged(index(int(i)), index(int(i)), {TimeTextRole});
    }
    m_shownTimes = std::move(shown);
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
