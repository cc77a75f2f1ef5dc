#pragma once

// Rows that are plain maps, keyed by their "id", for the group screens' lists
// (chosen members, picker rows, member rows, add-member candidates). Each new
// list is applied as a diff, so views keep their place and delegates.

#include "core/ui/models/KeyedListModel.h"

#include <QQmlEngine>
#include <QVariantMap>

namespace nolu {

class MapRowsModel : public KeyedListModel<QVariantMap> {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Read it from its controller")
    Q_PROPERTY(int count READ rowCount NOTIFY countChanged)

public:
    // `keys` are the role names, in role order; "id" names the row.
    explicit MapRowsModel(QStringList keys, QObject *parent = nullptr);

    QHash<int, QByteArray> roleNames() const override;
    const QList<QVariantMap> &rows() const { return m_rows; }
    void setRows(const QList<QVariantMap> &rows);
    Q_INVOKABLE QVariantMap get(int row) const;
    // The first row's map with this id; empty when none.
    QVariantMap byId(const QString &id) const;

Q_SIGNALS:
    void countChanged();

protected:
    QString keyOf(const QVariantMap &row) const override { return row.value(QStringLiteral("id")).toString(); }
    QVariant roleValue(const QVariantMap &row, int role) const override;

private:
    QStringList m_keys;
};

} // namespace nolu
