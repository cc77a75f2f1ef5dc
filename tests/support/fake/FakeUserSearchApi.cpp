// People search: by phone number (any form, its last ten digits, or a part of
// it), user id, or a part of the user name or display name; under "users".

#include "fake/FakeService.h"

#include <QJsonArray>

#include <algorithm>

namespace nolu::test::fake {

void registerUserSearchApi(FakeService &s)
{
    s.routeAuthed("GET", QStringLiteral("/users/search"), [&s](const ApiRequest &r, FakeUser &) {
        const QString q = r.log.queryValue(QStringLiteral("q")).trimmed();
        const int asked = r.log.queryValue(QStringLiteral("limit")).toInt();
        const int limit = qBound(1, asked > 0 ? asked : 20, 100);
        if (q.isEmpty())
            return FakeService::fail(422, QStringLiteral("The q field is required."), QStringLiteral("VALIDATION_ERROR"));
        const QString digits = phoneDigits(q);
        QList<const FakeUser *> found;
        for (const FakeUser &u : s.state().users) {
            const bool byPhone = digits.size() >= 10 ? u.phone == digits : (!u.phone.isEmpty() && u.phone.contains(q));
            const bool byName = u.username.contains(q, Qt::CaseInsensitive)
                                || (!u.displayName.isEmpty() && u.displayName.contains(q, Qt::CaseInsensitive));
            if (byPhone || u.id == q || byName)
                found.append(&u);
        }
        std::sort(found.begin(), found.end(), [](const FakeUser *a, const FakeUser *b) { return a->username < b->username; });
        QJsonArray users;
        for (const FakeUser *u : found.mid(0, limit))
            users.append(u->toJson());
        return FakeService::ok(QJsonObject{{QStringLiteral("users"), users}});
    });
}

} // namespace nolu::test::fake
