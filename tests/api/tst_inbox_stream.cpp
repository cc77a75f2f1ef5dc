// The call inbox's event stream against a record larger than a stream line
// may be (anyone with the database's credential can write the slot): the
// stream ends within the limit, the own slot is removed once, and the next
// attempt comes only after a pause that doubles while the record stays.

#include "core/services/FirebaseRtdbService.h"
#include "core/services/RtdbEventStream.h"
#include "fake/FakeRtdb.h"
#include "fake/FakeService.h"

#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QTest>

using namespace nolu;
using nolu::test::FakeService;
using nolu::test::Override;
using namespace std::chrono_literals;

namespace {
QJsonObject hugeRecord()
{
    // 9 MiB in one member: the first event carries it whole on one line.
    return QJsonObject{{"callId", "c1"},
                       {"callerId", "x"},
                       {"calleeId", "me"},
                       {"status", "ringing"},
                       {"sdpOffer", QString(9 * 1024 * 1024, QLatin1Char('v'))}};
}
} // namespace

class TestInboxStream : public QObject {
    Q_OBJECT

    struct Fixture {
        FakeService fake;
        std::unique_ptr<FirebaseRtdbService> db;
        int rings = 0;
        Fixture()
        {
            if (!fake.start())
                qFatal("fake service did not start");
            RtdbOptions o;
            o.baseUrl = fake.rtdbBaseUrl();
            o.connectTimeout = 2000ms;
            o.reconnectDelay = 100ms;
            o.oversizedMaxDelay = 1600ms;
            db = std::make_unique<FirebaseRtdbService>(o);
        }
        int gets() const { return int(fake.rtdbRequests("GET", "/user_calls/me").size()); }
        int deletes() const { return int(fake.rtdbRequests("DELETE", "/user_calls/me").size()); }
    };

private Q_SLOTS:
    // The slot is removed before the stream opens again, once; the new
    // stream then stays open with nothing to ring.
    void oversizedRecordIsRemovedOnceAndNotFetchedAgain()
    {
        Fixture f;
        f.fake.rtdb().put("user_calls/me", hugeRecord());
        f.db->listenToIncomingCalls("me", [&](const QJsonObject &) { ++f.rings; });
        QVERIFY(QTest::qWaitFor([&] { return f.deletes() == 1; }, 10000));
        QVERIFY(QTest::qWaitFor([&] { return f.gets() == 2; }, 5000));
        const auto deleted = f.fake.rtdbRequests("DELETE", "/user_calls/me").first().receivedMs;
        const auto second = f.fake.rtdbRequests("GET", "/user_calls/me").at(1).receivedMs;
        QVERIFY(second >= deleted + 150); // after the removal, and a pause later (twice the 100 ms)
        QVERIFY(QTest::qWaitFor([&] { return f.fake.rtdb().streamCount("user_calls/me") == 1; }, 3000));
        QTest::qWait(1500);
        QCOMPARE(f.gets(), 2);
        QCOMPARE(f.deletes(), 1);
        QCOMPARE(f.rings, 0);
        f.db->stopListeningIncomingCalls();
    }

    // When the removal does not take (the record stays), each attempt waits
    // twice as long as the one before, up to the longest pause.
    void recordThatStaysDoublesThePause()
    {
        Fixture f;
        f.fake.rtdb().put("user_calls/me", hugeRecord());
        f.fake.overrideRtdb("DELETE", "/user_calls/me", Override::json(401, QJsonObject{{"error", "Permission denied"}}));
        f.db->listenToIncomingCalls("me", [&](const QJsonObject &) { ++f.rings; });
        QVERIFY(QTest::qWaitFor([&] { return f.gets() >= 4; }, 15000));
        const auto gets = f.fake.rtdbRequests("GET", "/user_calls/me");
        const qint64 first = gets[1].receivedMs - gets[0].receivedMs;
        const qint64 second = gets[2].receivedMs - gets[1].receivedMs;
        const qint64 third = gets[3].receivedMs - gets[2].receivedMs;
        QVERIFY2(first >= 200 && second >= 400 && third >= 800,
                 qPrintable(QStringLiteral("%1 %2 %3").arg(first).arg(second).arg(third)));
        QVERIFY(f.deletes() >= 3);
        QCOMPARE(f.rings, 0);
        f.db->stopListeningIncomingCalls();
        QVERIFY(!f.db->isReconnectScheduled());
    }

    // Any stream (a call record's too) ends as too long, before the line
    // is read whole, and delivers nothing of it.
    void recordPastTheLimitEndsTheStream()
    {
        FakeService fake;
        QVERIFY(fake.start());
        fake.rtdb().put("calls/c1", hugeRecord());
        QNetworkAccessManager nam;
        std::optional<RtdbEventStream::End> end;
        int events = 0;
        RtdbEventStream stream(
            nam, QNetworkRequest(QUrl(fake.rtdbBaseUrl() + QStringLiteral("/calls/c1.json"))), 2000ms,
            [&](const QString &, const QJsonValue &) { ++events; }, {}, [&](RtdbEventStream::End e, int) { end = e; });
        QVERIFY(QTest::qWaitFor([&] { return end.has_value(); }, 10000));
        QCOMPARE(*end, RtdbEventStream::End::TooLong);
        QCOMPARE(events, 0);
    }
};

QTEST_GUILESS_MAIN(TestInboxStream)
#include "tst_inbox_stream.moc"
