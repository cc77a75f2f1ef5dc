/*
 * Supplies a view with one row per person, handing out the fields of a PersonRow by role. A caller
 * passes a whole list to setRows, the keyed base works out what changed, and views then read
 * values through roleValue under the names from roleNames. A new field therefore needs a role, a
 * name and a case here.
 */
#include "features/contacts/ui/PersonRowsModel.h"

namespace nolu {

QHash<int, QByteArray> PersonRowsModel::roleNames() const
{
    return {
        {KeyRole, "key"},
        {UserIdRole, "userId"},
        {NameRole, "name"},
        {DisplayNameRole, "displayName"},
        {PhotoRole, "photo"},
        {AboutRole, "about"},
        {PhoneRole, "phone"},
        {StatusLineRole, "statusLine"},
        {StatusKindRole, "statusKind"},
        {OnlineRole, "online"},
        {VerifiedRole, "verified"},
        {MatchedRole, "matched"},
        {ContactBadgeRole, "contactBadge"},
    };
}

void PersonRowsModel::setRows(const QList<PersonRow> &rows)
{
    // countChanged follows applyRows' result, so bindings on count are not woken when it returns
    // false.
    if (applyRows(rows))
        Q_EMIT countChanged();
}

QVariant PersonRowsModel::roleValue(const PersonRow &row, int role) const
{
    switch (role) {
    case Qt::DisplayRole:
    case NameRole:
        return row.name;
    case KeyRole:
        return row.key;
    case UserIdRole:
        return row.userId;
    case DisplayNameRole:
        return row.displayName;
    case PhotoRole:
        return row.photo;
    case AboutRole:
        return row.about;
    case PhoneRole:
        return row.phone;
    case StatusLineRole:
        return row.statusLine;
    case StatusKindRole:
        return row.statusKind;
    case OnlineRole:
        return row.online;
    case VerifiedRole:
        return row.verified;
    case MatchedRole:
        return row.matched;
    case ContactBadgeRole:
        return row.contactBadge;
    }
    // A role without a case gives an invalid QVariant.
    return {};
}

} // namespace nolu
