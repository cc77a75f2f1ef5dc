#pragma once

// One list of people as a screen draws it (registered contacts, address-book
// entries, search results), keyed by a stable id so a reload or a new filter
// changes rows instead of resetting the view.

#include "core/ui/models/KeyedListModel.h"

#include <QQmlEngine>

namespace nolu {

struct PersonRow {
    QString key{};         // the user id, or "book:<n>" for an address-book entry
    QString userId{};      // empty for an unmatched entry
    QString name{};        // the name shown
    QString displayName{}; // the service's display name
    QString photo{};
    QString about{};
    QString phone{}; // the number shown (address-book entry: its first)
    QString statusLine{};
    // 0 plain, 1 online (green), 2 on NOLU (accent).
    int statusKind = 0;
    bool online = false;
    bool verified = false;
    bool matched = false;
    bool contactBadge = false; // the name comes from the address book

    bool operator==(const PersonRow &) const = default;
};

class PersonRowsModel : public KeyedListModel<PersonRow> {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("owned by a controller")
    Q_PROPERTY(int count READ count NOTIFY countChanged)
public:
    enum Role {
        KeyRole = Qt::UserRole + 1,
        UserIdRole,
        NameRole,
        DisplayNameRole,
        PhotoRole,
        AboutRole,
        PhoneRole,
        StatusLineRole,
        StatusKindRole,
        OnlineRole,
        VerifiedRole,
        MatchedRole,
        ContactBadgeRole,
    };

    explicit PersonRowsModel(QObject *parent = nullptr) : KeyedListModel(parent) {}
    QHash<int, QByteArray> roleNames() const override;
    void setRows(const QList<PersonRow> &rows);
    int count() const { return rowCount(); }
    const QList<PersonRow> &rows() const { return m_rows; }

Q_SIGNALS:
    void countChanged();

protected:
    QString keyOf(const PersonRow &row) const override { return row.key; }
    QVariant roleValue(const PersonRow &row, int role) const override;
};

} // namespace nolu
