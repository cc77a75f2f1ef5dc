#include "features/groups/models/MapRowsModel.h"

namespace nolu {

MapRowsModel::MapRowsModel(QStringList keys, QObject *parent) : KeyedListModel(parent), m_keys(std::move(keys)) {}

QHash<int, QByteArray> MapRowsModel::roleNames() const
{
    QHash<int, QByteArray> names;
    for (int i = 0; i < m_keys.size(); ++i)
        names.insert(Qt::UserRole + 1 + i, m_keys.at(i).toUtf8());
    return names;
}

QVariant MapRowsModel::roleValue(const QVariantMap &row, int role) const
{
    const int i = role - Qt::UserRole - 1;
    if (i < 0 || i >= m_keys.size())
        return {};
    return row.value(m_keys.at(i));
}

void MapRowsModel::setRows(const QList<QVariantMap> &rows)
{
    if (applyRows(rows))
        Q_EMIT countChanged();
}

QVariantMap MapRowsModel::get(int row) const
{
    return row >= 0 && row < m_rows.size() ? m_rows.at(row) : QVariantMap();
}

QVariantMap MapRowsModel::byId(const QString &id) const
{
    for (const QVariantMap &row : m_rows)
        if (keyOf(row) == id)
            return row;
    return {};
}

} // namespace nolu
