#pragma once

// The rows the message list shows: the chat's messages that pass the search,
// each with what depends on its neighbours (a date chip where the local day
// changes, the last row of a run of one sender).

#include <QDateTime>
#include <QQmlEngine>
#include <QSortFilterProxyModel>

#include <functional>

namespace nolu {

class MessageRowsModel : public QSortFilterProxyModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY queryChanged)
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role {
        ShowDateChipRole = Qt::UserRole + 100,
        DateLabelRole,
        LastOfRunRole,
    };

    explicit MessageRowsModel(QObject *parent = nullptr);

    QString query() const { return m_query; }
    void setQuery(const QString &query);
    int count() const { return rowCount(); }

    void setSourceModel(QAbstractItemModel *source) override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // The proxy row of a message id, or -1.
    Q_INVOKABLE int rowOf(const QString &messageId) const;
    // {messageId, text, status, isMine} of a row, for scripts and tests.
    Q_INVOKABLE QVariantMap rowAt(int row) const;

    // Tests fix "now" for the chip texts.
    void setClock(std::function<QDateTime()> now) { m_now = std::move(now); }

Q_SIGNALS:
    void queryChanged();
    void countChanged();

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const override;

private:
    QString textAt(int row, int sourceRole) const;
    void neighboursChanged(int first, int last);
    void tellNeighbours();

    // Rows whose chip or run may have changed, told once the change that
    // made them so has reached every view.
    QList<std::pair<int, int>> m_neighbours;
    QList<QMetaObject::Connection> m_sourceConnections;
    QString m_query;
    QString m_queryLower;
    std::function<QDateTime()> m_now;
};

} // namespace nolu
