// Presence: the signed-in user reports activity or leaving. A change of
// presence becomes "user_online" / "user_offline" on the feeds of everyone
// who shares a conversation with the user.

#include "fake/FakeService.h"

#include <QDateTime>
#include <QSet>

namespace nolu::test::fake {

namespace {
void announce(FakeService &s, const FakeUser &u, const QString &type)
{
    QSet<QString> peers;
    for (const FakeConversation &c : s.state().conversations)
        if (c.members.contains(u.id))
            for (const QString &member : c.members)
                if (member != u.id)
                    peers.insert(member);
    QJsonObject payload;
    payload.insert(QStringLiteral("user_id"), u.id);
    for (const QString &peer : std::as_const(peers))
        s.pushEvent(peer, type, payload);
}

void setPresence(FakeService &s, FakeUser &u, bool online)
{
    const bool changed = u.isOnline != online;
    u.isOnline = online;
    u.lastSeen = QDateTime::fromMSecsSinceEpoch(s.nowMs(), Qt::UTC).toString(Qt::ISODateWithMs);
    if (changed)
        announce(s, u, online ? QStringLiteral("user_online") : QStringLiteral("user_offline"));
}
} // namespace

void registerPresenceApi(FakeService &s)
{
    s.routeAuthed("POST", QStringLiteral("/users/me/activity"), [&s](const ApiRequest &, FakeUser &u) {
        setPresence(s, u, true);
        return FakeService::ok();
    });
    s.routeAuthed("POST", QStringLiteral("/users/me/offline"), [&s](const ApiRequest &, FakeUser &u) {
        setPresence(s, u, false);
        return FakeService::ok();
    });
}

} // namespace nolu::test::fake
