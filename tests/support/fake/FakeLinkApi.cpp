// Desktop link sessions: a desktop opens one, a signed-in client approves it.

#include "fake/FakeService.h"

namespace nolu::test::fake {

// Opening and polling need no sign-in, since the desktop has no account yet; only the approval
// runs as a user.
void registerLinkApi(FakeService &s)
{
    s.route("POST", QStringLiteral("/auth/link/init"), [&s](const ApiRequest &) {
        LinkSession session;
        session.id = newId();
        session.secret = newSecret();
        session.createdMs = s.nowMs();
        // The session is stored before the signal goes out, so a directly connected slot can
        // already find it by its id.
        s.state().links.insert(session.id, session);
        Q_EMIT s.linkSessionOpened(session.id);
        // The QR text carries the id alone, while the secret goes only into this answer. Whoever
        // scans the code can approve the session but cannot collect its token. The lifetime is
        // turned into whole seconds, 90500 ms becoming 90.
        return FakeService::ok(QJsonObject{{QStringLiteral("session_id"), session.id},
                                           {QStringLiteral("secret"), session.secret},
                                           {QStringLiteral("qr_data"), QStringLiteral("nolu://link?s=") + session.id},
                                           {QStringLiteral("expires_in"), int(s.linkLifetimeMs() / 1000)}},
                               QStringLiteral("Link session created."));
    });

    s.route("GET", QStringLiteral("/auth/link/status"), [&s](const ApiRequest &r) {
        LinkSession *session = s.linkSession(r.log.queryValue(QStringLiteral("session_id")));
        // The secret proves the asker opened the session; the token goes to no one else.
        if (!session || session->secret != r.log.queryValue(QStringLiteral("secret")))
            return FakeService::fail(404, QStringLiteral("Link session not found."), QStringLiteral("SESSION_NOT_FOUND"));
        // Reached only with the right secret, so a refused request does not count as a poll.
        session->lastPolledMs = s.nowMs();
        QJsonObject data{{QStringLiteral("status"), session->status}};
        // Before approval the answer holds nothing but the status. If the approving user cannot be
        // found, the token is still sent, without a user.
        if (session->status == QLatin1String("approved")) {
            data.insert(QStringLiteral("token"), session->token);
            if (FakeUser *u = s.user(session->userId))
                data.insert(QStringLiteral("user"), u->toJson());
        }
        return FakeService::ok(data);
    });

    s.routeAuthed("POST", QStringLiteral("/auth/link/approve"), [&s](const ApiRequest &r, FakeUser &u) {
        const QString id = r.text(QStringLiteral("session_id"));
        LinkSession *session = s.linkSession(id);
        if (!session)
            return FakeService::fail(404, QStringLiteral("Link session not found."), QStringLiteral("SESSION_NOT_FOUND"));
        // Expiry is tested before the general check, which would otherwise answer 409 for it in
        // place of 410.
        if (session->status == QLatin1String("expired"))
            return FakeService::fail(410, QStringLiteral("Link session expired."), QStringLiteral("SESSION_EXPIRED"));
        if (session->status != QLatin1String("pending"))
            return FakeService::fail(409, QStringLiteral("Link session already used."), QStringLiteral("SESSION_USED"));
        s.approveLink(id, u.id, r.text(QStringLiteral("device_name")), r.text(QStringLiteral("platform")));
        return FakeService::ok(QJsonObject{{QStringLiteral("session_id"), id}, {QStringLiteral("status"), QStringLiteral("approved")}},
                               QStringLiteral("Device linked."));
    });
}

} // namespace nolu::test::fake
