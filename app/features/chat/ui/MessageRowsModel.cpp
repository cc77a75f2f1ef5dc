#include "features/chat/ui/MessageRowsModel.h"

#include "features/chat/ui/ChatDates.h"
#include "features/chat/state/ChatMessageListModel.h"

#include <utility>

namespace nolu {

namespace {
constexpr int kText = ChatMessageListModel::TextRole;
constexpr int kCreatedAt = ChatMessageListModel::CreatedAtRole;
constexpr int kSenderId = ChatMessageListModel::SenderIdRole;
} // namespace

MessageRowsModel::MessageRowsModel(QObject *parent) : QSortFilterProxyModel(parent)
{
    setDynamicSortFilter(true);
    // A row's chip and run depend on the rows beside it.
    connect(this, &QAbstractItemModel::rowsInserted, this, [this](const QModelIndex &, int first, int last) {
        neighboursChanged(first - 1, first - 1);
        neighboursChanged(last + 1, last + 1);
        Q_EMIT countChanged();
    });
    connect(this, &QAbstractItemModel::rowsRemoved, this, [this](const QModelIndex &, int first, int) {
        neighboursChanged(first - 1, first);
        Q_EMIT countChanged();
    });
    connect(this, &QAbstractItemModel::rowsMoved, this, [this] { neighboursChanged(0, rowCount() - 1); });
    connect(this, &QAbstractItemModel::modelReset, this, &MessageRowsModel::countChanged);
    // A source move reaches a proxy as a layout change: rows changed places.
    connect(this, &QAbstractItemModel::layoutChanged, this, [this] {
        neighboursChanged(0, rowCount() - 1);
        Q_EMIT countChanged();
    });
    connect(this, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex &tl, const QModelIndex &br, const QList<int> &roles) {
                if (roles.isEmpty() || roles.contains(kCreatedAt) || roles.contains(kSenderId))
                    neighboursChanged(tl.row() - 1, br.row() + 1);
            });
}

void MessageRowsModel::setSourceModel(QAbstractItemModel *source)
{
    for (const auto &c : std::as_const(m_sourceConnections))
        disconnect(c);
    m_sourceConnections.clear();
    m_neighbours.clear();
    QSortFilterProxyModel::setSourceModel(source);
    if (!source)
        return;
    // A view hears of our rows coming and going after we do: a change of a
    // neighbour told from inside that signal would reach it in the numbering
    // before the change, and land on another row (a page above the first row
    // left that row's chip standing). The source's own signal, heard after
    // this proxy has passed the change on to everyone, is the moment.
    const auto tell = [this] { tellNeighbours(); };
    m_sourceConnections << connect(source, &QAbstractItemModel::rowsInserted, this, tell)
                        << connect(source, &QAbstractItemModel::rowsRemoved, this, tell)
                        << connect(source, &QAbstractItemModel::rowsMoved, this, tell)
                        << connect(source, &QAbstractItemModel::layoutChanged, this, tell)
                        << connect(source, &QAbstractItemModel::modelReset, this, tell)
                        << connect(source, &QAbstractItemModel::dataChanged, this, tell);
}

void MessageRowsModel::setQuery(const QString &query)
{
    if (query == m_query)
        return;
    m_query = query;
    m_queryLower = query.toLower();
    invalidateFilter();
    tellNeighbours();
    Q_EMIT queryChanged();
    Q_EMIT countChanged();
}

bool MessageRowsModel::filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const
{
    if (m_queryLower.isEmpty())
        return true;
    const QVariant text = sourceModel()->index(sourceRow, 0, sourceParent).data(kText);
    if (text.isNull())
        return false;
    return text.toString().toLower().contains(m_queryLower);
}

QString MessageRowsModel::textAt(int row, int sourceRole) const
{
    return index(row, 0).data(sourceRole).toString();
}

void MessageRowsModel::neighboursChanged(int first, int last)
{
    first = qMax(first, 0);
    last = qMin(last, rowCount() - 1);
    if (first <= last)
        m_neighbours.append({first, last});
}

void MessageRowsModel::tellNeighbours()
{
    const QList<std::pair<int, int>> ranges = std::exchange(m_neighbours, {});
    for (auto [first, last] : ranges) {
        last = qMin(last, rowCount() - 1);
        // Only our own roles: the source roles did not change.
        if (first <= last)
            Q_EMIT dataChanged(index(first, 0), index(last, 0), {ShowDateChipRole, DateLabelRole, LastOfRunRole});
    }
}

QVariant MessageRowsModel::data(const QModelIndex &idx, int role) const
{
    if (!idx.isValid())
        return {};
    const int row = idx.row();
    switch (role) {
    case ShowDateChipRole:
        return ChatDates::startsDay(row > 0 ? textAt(row - 1, kCreatedAt) : QString(), textAt(row, kCreatedAt), row == 0);
    case DateLabelRole:
        return ChatDates::formatDate(textAt(row, kCreatedAt), m_now ? m_now() : QDateTime::currentDateTime());
    case LastOfRunRole: {
        if (row == rowCount() - 1)
            return true;
        // Two absent senders count as equal.
        return index(row + 1, 0).data(kSenderId) != idx.data(kSenderId);
    }
    default:
        return QSortFilterProxyModel::data(idx, role);
    }
}

QHash<int, QByteArray> MessageRowsModel::roleNames() const
{
    QHash<int, QByteArray> names = QSortFilterProxyModel::roleNames();
    names.insert(ShowDateChipRole, "showDateChip");
    names.insert(DateLabelRole, "dateLabel");
    names.insert(LastOfRunRole, "lastOfRun");
    return names;
}

int MessageRowsModel::rowOf(const QString &messageId) const
{
    for (int r = 0; r < rowCount(); ++r)
        if (index(r, 0).data(ChatMessageListModel::IdRole).toString() == messageId)
            return r;
    return -1;
}

QVariantMap MessageRowsModel::rowAt(int row) const
{
    const QModelIndex i = index(row, 0);
    if (!i.isValid())
        return {};
    return {{QStringLiteral("messageId"), i.data(ChatMessageListModel::IdRole)},
            {QStringLiteral("text"), i.data(ChatMessageListModel::TextRole)},
            {QStringLiteral("status"), i.data(ChatMessageListModel::StatusRole)},
            {QStringLiteral("isMine"), i.data(ChatMessageListModel::IsMineRole)},
            {QStringLiteral("isDeleted"), i.data(ChatMessageListModel::IsDeletedRole)},
            {QStringLiteral("replyTo"), i.data(ChatMessageListModel::ReplyToRole)}};
}

} // namespace nolu
