// People search: by phone number (any form, its last ten digits), user id,
// user name or display name.

#include "fake/FakeService.h"

#include <QJsonArray>

namespace nolu::test::fake {

void registerUserSearchApi(FakeService &s)
{
    s.routeAuthed("GET", QStringLiteral("/users/search"), [&s](const ApiRequest &r, FakeUser &) {
        const QString q = r.log.queryValue(QStringLiteral("q")).trimmed();
        const QString digits = phoneDigits(q);
        QJsonArray users;
        if (!q.isEmpty()) {
            for (const FakeUser &u : s.state().users) {
                const bool byPhone = digits.size() >= 10 && u.phone == digits;
                const bool byName = u.username.compare(q, Qt::CaseInsensitive) == 0
                                    || (!u.displayName.isEmpty() && u.displayName.contains(q, Qt::CaseInsensitive));
                if (byPhone || u.id == q || byName)
                    users.append(u.toJson());
            }
        }
        return FakeService::ok(users);
    });
}

} // namespace nolu::test::fake
