// The event feed: events after the "since" cursor, oldest first.

#include "fake/FakeService.h"

#include <QJsonArray>

namespace nolu::test::fake {

namespace {
constexpr int kMaxEventsPerPoll = 200;
}

void registerEventsApi(FakeService &s)
{
    s.routeAuthed("GET", QStringLiteral("/events/poll"), [&s](const ApiRequest &r, FakeUser &u) {
        bool valid = false;
        const qint64 since = r.log.queryValue(QStringLiteral("since")).toLongLong(&valid);
        const qint64 cursor = valid ? since : 0;
        QJsonArray events;
        qint64 next = cursor;
        for (const FeedEvent &e : s.state().feeds.value(u.id)) {
            if (e.stamp <= cursor)
                continue;
            if (events.size() == kMaxEventsPerPoll)
                break;
            events.append(QJsonObject{{QStringLiteral("id"), e.seq},
                                      {QStringLiteral("type"), e.type},
                                      {QStringLiteral("payload"), e.payload},
                                      {QStringLiteral("created_at"), e.stamp}});
            next = e.stamp;
        }
        // Stamps only grow, so the next poll from `next` starts right after
        // the last event handed out here.
        return FakeService::ok(QJsonObject{{QStringLiteral("events"), events},
                                           {QStringLiteral("server_time"), s.nowMs() / 1000},
                                           {QStringLiteral("next_since"), next}});
    });
}

} // namespace nolu::test::fake
