#pragma once

// A list model whose rows are named by an id. Each new list is applied as the
// removals, moves, insertions and changes (with the exact roles) that lead to
// it, never as a reset, so a view keeps its place and its delegates.

#include <QAbstractListModel>
#include <QHash>
#include <QList>

#include <algorithm>
#include <concepts>

namespace nolu {

template <typename Row>
class KeyedListModel : public QAbstractListModel {
public:
    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : int(m_rows.size()); }
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
            return {};
        return roleValue(m_rows.at(index.row()), role);
    }

    // The roles whose values differ between two forms of one row.
    QList<int> changedRoles(const Row &a, const Row &b) const
    {
        QList<int> roles = roleNames().keys();
        roles << Qt::DisplayRole;
        std::sort(roles.begin(), roles.end());
        roles.erase(std::remove_if(roles.begin(), roles.end(),
                                   [&](int role) { return roleValue(a, role) == roleValue(b, role); }),
                    roles.end());
        return roles;
    }

protected:
    using QAbstractListModel::QAbstractListModel;

    virtual QString keyOf(const Row &row) const = 0;
    virtual QVariant roleValue(const Row &row, int role) const = 0;

    // Brings the rows to `target`; true when their number changed. A row
    // whose id is in neither the rest of the old list nor the rest of the
    // new one takes the new row's place (a sent message's server copy).
    bool applyRows(const QList<Row> &target)
    {
        const qsizetype before = m_rows.size();
        // How often each id still occurs in the unsettled tails of both lists.
        QHash<QString, int> inTarget, inRows;
        for (const Row &r : target)
            ++inTarget[keyOf(r)];
        for (const Row &r : m_rows)
            ++inRows[keyOf(r)];
        const auto settle = [&](qsizetype row, const Row &want) {
            --inTarget[keyOf(want)];
            --inRows[keyOf(m_rows[row])];
            // Most rows of a new list are the old ones unchanged (a page
            // added above): no role is worth comparing then.
            if constexpr (std::equality_comparable<Row>) {
                if (m_rows[row] == want)
                    return;
            }
            const QList<int> roles = changedRoles(m_rows[row], want);
            m_rows[row] = want; // fields no role shows are taken too
            if (!roles.isEmpty())
                Q_EMIT dataChanged(index(int(row)), index(int(row)), roles);
        };

        // m_rows[0, j) equals target[0, j) after each step.
        qsizetype j = 0;
        while (j < target.size()) {
            const Row &want = target[j];
            const QString wantKey = keyOf(want);
            if (j >= m_rows.size()) {
                beginInsertRows({}, int(j), int(target.size()) - 1);
                for (qsizetype k = j; k < target.size(); ++k)
                    m_rows << target[k];
                endInsertRows();
                break;
            }
            const QString have = keyOf(m_rows[j]);
            if (have == wantKey || (inTarget.value(have) == 0 && inRows.value(wantKey) == 0)) {
                settle(j, want);
                ++j;
            } else if (inTarget.value(have) == 0) {
                // A run of rows that are gone.
                qsizetype end = j + 1;
                while (end < m_rows.size() && inTarget.value(keyOf(m_rows[end])) == 0 && keyOf(m_rows[end]) != wantKey)
                    ++end;
                beginRemoveRows({}, int(j), int(end) - 1);
                for (qsizetype k = j; k < end; ++k)
                    --inRows[keyOf(m_rows[k])];
                m_rows.remove(j, end - j);
                endRemoveRows();
            } else if (inRows.value(wantKey) == 0) {
                // A run of rows that are new.
                qsizetype end = j + 1;
                while (end < target.size() && inRows.value(keyOf(target[end])) == 0 && keyOf(target[end]) != have)
                    ++end;
                beginInsertRows({}, int(j), int(end) - 1);
                for (qsizetype k = j; k < end; ++k) {
                    m_rows.insert(k, target[k]);
                    --inTarget[keyOf(target[k])];
                }
                endInsertRows();
                j = end;
            } else if (m_movesAsReinsert) {
                // Both are still to come elsewhere, and a move is shown as a
                // removal and an insertion: of the row here and the row
                // wanted here, the one that stands alone goes (a row that
                // sank leaves here and comes back where it is wanted).
                qsizetype from = j + 1;
                while (from < m_rows.size() && keyOf(m_rows[from]) != wantKey)
                    ++from;
                const qsizetype gone = from == j + 1 ? j : from;
                beginRemoveRows({}, int(gone), int(gone));
                --inRows[keyOf(m_rows[gone])];
                m_rows.removeAt(gone);
                endRemoveRows();
                if (gone == from) {
                    beginInsertRows({}, int(j), int(j));
                    m_rows.insert(j, want);
                    --inTarget[wantKey];
                    endInsertRows();
                    ++j;
                }
            } else {
                // Both are still to come elsewhere: bring the wanted row up.
                qsizetype from = j + 1;
                while (from < m_rows.size() && keyOf(m_rows[from]) != wantKey)
                    ++from;
                beginMoveRows({}, int(from), int(from), {}, int(j));
                m_rows.move(from, j);
                endMoveRows();
                settle(j, want);
                ++j;
            }
        }
        if (m_rows.size() > target.size()) {
            beginRemoveRows({}, int(target.size()), int(m_rows.size()) - 1);
            m_rows.remove(target.size(), m_rows.size() - target.size());
            endRemoveRows();
        }
        return m_rows.size() != before;
    }

    QList<Row> m_rows;
    // A row that changes places leaves and comes in again, for views behind
    // a proxy (which forwards a move as a layout change).
    bool m_movesAsReinsert = false;
};

} // namespace nolu
