// Account settings: privacy values, linked desktop sessions, change of e-mail
// (a four-digit code to the current address) and of password.

#include "fake/FakeService.h"

#include <QDateTime>
#include <QJsonArray>
#include <QTimeZone>

#include <algorithm>

namespace nolu::test::fake {

// The request route records this code and the verify route compares against it. Both call this
// function, so the two sides cannot drift apart.
QString emailChangeCode()
{
    return QStringLiteral("2468");
}

// The handlers that need shared state capture s by reference and run long after this function has
// returned, so s must stay alive and in place for as long as its routes can be called. Handlers
// that touch only the signed-in user capture nothing.
void registerSettingsApi(FakeService &s)
{
    s.routeAuthed("GET", QStringLiteral("/settings/privacy"), [](const ApiRequest &, FakeUser &u) {
        return FakeService::ok(u.privacy);
    });

    s.routeAuthed("PATCH", QStringLiteral("/settings/privacy"), [](const ApiRequest &r, FakeUser &u) {
        static const QStringList visibility{QStringLiteral("last_seen"), QStringLiteral("profile_photo"),
                                            QStringLiteral("about"), QStringLiteral("status")};
        const QJsonObject body = r.body();
        // All keys are checked before the second loop writes one, so a refused patch changes
        // nothing: {"about": "x", "foo": "y"} fails on "foo" and leaves "about" as it was. An
        // empty body passes and answers with the current values.
        for (auto it = body.begin(); it != body.end(); ++it) {
            // The conditional splits the rule by key: "read_receipts" must be a boolean, while a
            // key from the visibility list must be a string, whose content is not checked.
            const bool ok = it.key() == QLatin1String("read_receipts") ? it->isBool()
                                                                       : visibility.contains(it.key()) && it->isString();
            if (!ok)
                return FakeService::fail(422, QStringLiteral("Invalid privacy setting."), QStringLiteral("VALIDATION_ERROR"));
        }
        for (auto it = body.begin(); it != body.end(); ++it)
            u.privacy.insert(it.key(), it.value());
        return FakeService::ok(u.privacy, QStringLiteral("Privacy settings updated."));
    });

    // Every desktop session of the user, the ones that signed out reported ended;
    // "is_current" marks the session the request came from.
    s.routeAuthed("GET", QStringLiteral("/auth/devices"), [&s](const ApiRequest &r, FakeUser &u) {
        const auto iso = [](qint64 ms) {
            return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(Qt::ISODateWithMs);
        };
        QList<const LinkSession *> sessions;
        // Sessions that are pending, expired or revoked are left out. The list holds pointers into
        // the hash, which stay valid because nothing is added to or removed from it before they
        // are read.
        for (const LinkSession &l : s.state().links)
            if (l.userId == u.id && (l.status == QLatin1String("approved") || l.status == QLatin1String("ended")))
                sessions.append(&l);
        // A QHash has no defined order, so the sort by creation time is what gives the reply a
        // stable one, oldest first.
        std::sort(sessions.begin(), sessions.end(), [](auto *a, auto *b) { return a->createdMs < b->createdMs; });
        QJsonArray devices;
        for (const LinkSession *l : std::as_const(sessions)) {
            const bool ended = l->status == QLatin1String("ended");
            // A session whose token was not used yet has lastActiveMs 0 and reports its creation
            // time instead of 1970. The empty-token test keeps a session without a token from
            // matching a request without a bearer.
            QJsonObject d{{QStringLiteral("device_id"), l->id},
                          {QStringLiteral("device_name"), l->deviceName},
                          {QStringLiteral("platform"), l->platform},
                          {QStringLiteral("last_active"), iso(l->lastActiveMs ? l->lastActiveMs : l->createdMs)},
                          {QStringLiteral("is_current"), !l->token.isEmpty() && l->token == r.log.bearer()},
                          {QStringLiteral("is_active"), !ended},
                          {QStringLiteral("status"), ended ? QStringLiteral("ended") : QStringLiteral("active")}};
            if (ended)
                d.insert(QStringLiteral("ended_at"), iso(l->endedMs));
            devices.append(d);
        }
        return FakeService::ok(QJsonObject{{QStringLiteral("devices"), devices}});
    });

    s.routeAuthed("DELETE", QStringLiteral("/auth/devices/:id"), [&s](const ApiRequest &r, FakeUser &u) {
        auto it = s.state().links.find(r.param(QStringLiteral("id")));
        // An unknown id, another user's session and a session that is not approved get the same
        // answer. A second DELETE of one device therefore answers 404, as the first has set it to
        // "revoked".
        if (it == s.state().links.end() || it->userId != u.id || it->status != QLatin1String("approved"))
            return FakeService::fail(404, QStringLiteral("Device not found."), QStringLiteral("DEVICE_NOT_FOUND"));
        // "revoked" takes the session out of the device list, whereas "ended" would keep it there.
        // The token is a separate record and has to be revoked as well.
        it->status = QStringLiteral("revoked");
        s.revokeToken(it->token);
        return FakeService::ok(QJsonValue::Null, QStringLiteral("Device logged out."));
    });

    s.routeAuthed("POST", QStringLiteral("/users/me/change-email/request"), [&s](const ApiRequest &r, FakeUser &u) {
        const QString address = r.text(QStringLiteral("new_email"));
        if (!address.contains(QLatin1Char('@')))
            return FakeService::fail(422, QStringLiteral("Enter a valid email address."), QStringLiteral("VALIDATION_ERROR"));
        // The current address stays in force until the code is verified, and a second request
        // simply replaces the pending one. The '@' test above also keeps out an empty address,
        // which in this field means that no change was asked for.
        u.pendingEmail = address;
        s.recordCode(QStringLiteral("email"), u.email, emailChangeCode());
        return FakeService::ok(QJsonValue::Null, QStringLiteral("OTP sent to your current email."));
    });

    s.routeAuthed("POST", QStringLiteral("/users/me/change-email/verify"), [](const ApiRequest &r, FakeUser &u) {
        // The code is constant, so the pending address is the only proof that a request came
        // first. Without that test a bare verify call would overwrite the e-mail with an empty
        // string.
        if (u.pendingEmail.isEmpty() || r.text(QStringLiteral("code")) != emailChangeCode())
            return FakeService::fail(400, QStringLiteral("Invalid verification code."), QStringLiteral("INVALID_CODE"));
        u.email = u.pendingEmail;
        // Clearing the pending address makes the code usable once per request: repeating the same
        // verify call answers 400.
        u.pendingEmail.clear();
        return FakeService::ok(u.toJson(), QStringLiteral("Email updated."));
    });

    s.routeAuthed("POST", QStringLiteral("/users/me/change-password"), [](const ApiRequest &r, FakeUser &u) {
        // The current password is checked first, so a wrong one answers 400 even when the new one
        // is too short as well.
        if (r.text(QStringLiteral("current_password")) != u.password)
            return FakeService::fail(400, QStringLiteral("Current password is incorrect."), QStringLiteral("INVALID_PASSWORD"));
        const QString next = r.text(QStringLiteral("new_password"));
        // QString::size counts UTF-16 units: seven plain letters are refused, eight are accepted.
        if (next.size() < 8)
            return FakeService::fail(422, QStringLiteral("Password too short."), QStringLiteral("VALIDATION_ERROR"));
        u.password = next;
        return FakeService::ok(QJsonValue::Null, QStringLiteral("Password changed."));
    });
}

} // namespace nolu::test::fake
