// The people API: saved contacts, matching address-book numbers, search by
// number or name, and another user's profile.

#include "fake/FakeService.h"

#include <QJsonArray>

namespace nolu::test::fake {

namespace {
// A text that is a phone number: digits with "+", blanks, "-" and parentheses.
bool looksLikePhone(const QString &q)
{
    if (q.isEmpty())
        return false;
    for (QChar c : q)
        if (!(c.isDigit() || c == u'+' || c == u' ' || c == u'-' || c == u'(' || c == u')'))
            return false;
    return true;
}
} // namespace

void registerContactsApi(FakeService &s)
{
    s.routeAuthed("GET", QStringLiteral("/contacts"), [&s](const ApiRequest &, FakeUser &me) {
        QJsonArray list;
        for (const QString &id : s.state().contacts.value(me.id))
            if (const FakeUser *u = s.user(id))
                list.append(u->toJson());
        return FakeService::ok(QJsonObject{{QStringLiteral("contacts"), list}});
    });

    s.routeAuthed("POST", QStringLiteral("/contacts"), [&s](const ApiRequest &r, FakeUser &me) {
        const QString id = r.text(QStringLiteral("user_uuid"));
        const FakeUser *other = s.user(id);
        if (!other)
            return FakeService::fail(404, QStringLiteral("User not found."), QStringLiteral("USER_NOT_FOUND"));
        if (other->id == me.id)
            return FakeService::fail(422, QStringLiteral("You cannot add yourself."), QStringLiteral("VALIDATION_ERROR"));
        QList<QString> &mine = s.state().contacts[me.id];
        if (!mine.contains(id))
            mine.append(id);
        return FakeService::ok(other->toJson(), QStringLiteral("Contact added."));
    });

    s.routeAuthed("POST", QStringLiteral("/users/match-phones"), [&s](const ApiRequest &r, FakeUser &me) {
        QJsonArray matches;
        for (const QJsonValue &phone : r.body().value(QStringLiteral("phones")).toArray()) {
            const QString digits = phoneDigits(phone.toString());
            if (digits.size() != 10)
                continue;
            for (const FakeUser &u : std::as_const(s.state().users)) {
                if (u.id != me.id && u.phone == digits)
                    matches.append(QJsonObject{{QStringLiteral("user"), u.toJson()}, {QStringLiteral("phone"), phone}});
            }
        }
        return FakeService::ok(QJsonObject{{QStringLiteral("matches"), matches}});
    });

    // A number finds the user whose ten digits it is ("9876500001" or
    // "+919876500001"); other text finds user and display names containing it.
    s.routeAuthed("GET", QStringLiteral("/users/search"), [&s](const ApiRequest &r, FakeUser &me) {
        const QString q = r.log.queryValue(QStringLiteral("q")).trimmed();
        const int limit = r.log.queryValue(QStringLiteral("limit")).toInt();
        QJsonArray users;
        for (const FakeUser &u : std::as_const(s.state().users)) {
            if (u.id == me.id || q.isEmpty())
                continue;
            bool hit = false;
            if (looksLikePhone(q))
                hit = !u.phone.isEmpty() && (q == u.phone || q == QStringLiteral("+91") + u.phone);
            else
                hit = u.username.contains(q, Qt::CaseInsensitive) || u.displayName.contains(q, Qt::CaseInsensitive);
            if (hit && (limit <= 0 || users.size() < limit))
                users.append(u.toJson());
        }
        return FakeService::ok(QJsonObject{{QStringLiteral("users"), users}});
    });

    s.routeAuthed("GET", QStringLiteral("/users/:id"), [&s](const ApiRequest &r, FakeUser &) {
        const FakeUser *u = s.user(r.param(QStringLiteral("id")));
        if (!u)
            return FakeService::fail(404, QStringLiteral("User not found."), QStringLiteral("USER_NOT_FOUND"));
        return FakeService::ok(u->toJson());
    });
}

} // namespace nolu::test::fake
