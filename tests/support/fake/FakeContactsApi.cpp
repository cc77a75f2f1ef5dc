// The people API: saved contacts, matching address-book numbers and another
// user's profile (search is in FakeUserSearchApi.cpp).

#include "fake/FakeService.h"

#include <QJsonArray>

namespace nolu::test::fake {

// Each handler captures the service by reference and looks at its state when the request comes in,
// so a contact or user changed between two requests shows in the second answer.
void registerContactsApi(FakeService &s)
{
    s.routeAuthed("GET", QStringLiteral("/contacts"), [&s](const ApiRequest &, FakeUser &me) {
        QJsonArray list;
        // value() gives an empty list for a user who has saved nobody and adds no entry to the
        // store. Ids that no longer lead to a user are left out.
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
        // operator[] creates the list on the first contact, and the reference edits the stored
        // list itself. Adding the same person twice keeps one entry and succeeds both times.
        QList<QString> &mine = s.state().contacts[me.id];
        if (!mine.contains(id))
            mine.append(id);
        return FakeService::ok(other->toJson(), QStringLiteral("Contact added."));
    });

    s.routeAuthed("POST", QStringLiteral("/users/match-phones"), [&s](const ApiRequest &r, FakeUser &me) {
        QJsonArray matches;
        for (const QJsonValue &phone : r.body().value(QStringLiteral("phones")).toArray()) {
            const QString digits = phoneDigits(phone.toString());
            // A number that does not come down to exactly ten characters is skipped, so one bad
            // entry does not fail the whole request.
            if (digits.size() != 10)
                continue;
            // The search goes on after a hit, so users sharing a number are all listed. Each match
            // carries the phone as the client sent it, not the reduced digits.
            for (const FakeUser &u : std::as_const(s.state().users)) {
                if (u.id != me.id && u.phone == digits)
                    matches.append(QJsonObject{{QStringLiteral("user"), u.toJson()}, {QStringLiteral("phone"), phone}});
            }
        }
        return FakeService::ok(QJsonObject{{QStringLiteral("matches"), matches}});
    });

    s.routeAuthed("GET", QStringLiteral("/users/:id"), [&s](const ApiRequest &r, FakeUser &) {
        const FakeUser *u = s.user(r.param(QStringLiteral("id")));
        if (!u)
            return FakeService::fail(404, QStringLiteral("User not found."), QStringLiteral("USER_NOT_FOUND"));
        return FakeService::ok(u->toJson());
    });
}

} // namespace nolu::test::fake
