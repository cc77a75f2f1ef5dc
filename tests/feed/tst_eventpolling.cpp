/*
 * Tests the event poller against a running FakeService, through a real ApiClient and token store.
 * Most tests build a Fixture, replace the poll answer with answer(), run one poll with
 * pollAndWait(), and then look at the cursor and at what the listeners recorded. Where polls are
 * made by hand the period is set to an hour, so that the timer does not add its own. Tests that
 * compare exact times install a ManualClock before building the Fixture, and cleanup() takes it
 * out again.
 */
#include "api/ApiTestEnv.h"

#include "core/api/ApiClient.h"
#include "core/async/Async.h"
#include "core/services/EventPollingService.h"
#include "core/storage/TokenStorage.h"
#include "fake/FakeService.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTest>

using namespace std::chrono_literals;
using namespace nolu;
using nolu::test::FakeService;
using nolu::test::Override;

namespace {
// Global because Qt's message handler is a plain function and cannot capture a local list.
QStringList g_logs;
void captureLog(QtMsgType, const QMessageLogContext &, const QString &msg)
{
    g_logs.append(msg);
}

// Without a conversation id the payload is an empty object, and the event concerns global
// listeners only.
QJsonObject feedEvent(const QString &type, const QString &conversationId = {})
{
    QJsonObject payload;
    if (!conversationId.isEmpty())
        payload.insert(QStringLiteral("conversation_id"), conversationId);
    QJsonObject e;
    e.insert(QStringLiteral("type"), type);
    e.insert(QStringLiteral("payload"), payload);
    return e;
}

// Holds no next_since and no server_time; tests add them where the cursor matters.
QJsonObject pollData(const QJsonArray &events)
{
    QJsonObject data;
    data.insert(QStringLiteral("events"), events);
    return data;
}
// A request of another signed-in client, made without the app's token store.
QJsonObject postAs(const FakeService &fake, const QString &token, const QString &path, const QJsonObject &body)
{
    QNetworkAccessManager nam;
    QNetworkRequest request(QUrl(fake.baseUrl() + path));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
    request.setRawHeader("Accept", "application/json");
    QNetworkReply *reply = nam.post(request, QJsonDocument(body).toJson());
    QSignalSpy done(reply, &QNetworkReply::finished);
    // QSignalSpy::wait() waits for a further signal, so calling it for a reply that has already
    // finished would use up the full 5 s.
    if (!reply->isFinished())
        done.wait(5000);
    // A timeout, a failed request or a body that is not JSON ends up as an empty object, so
    // callers check a field of the result.
    const QJsonObject answer = QJsonDocument::fromJson(reply->readAll()).object();
    reply->deleteLater();
    return answer.value(QStringLiteral("data")).toObject();
}
} // namespace

class TestEventPolling : public QObject {
    Q_OBJECT

    struct Fixture {
        // Members are destroyed in reverse order: the poller goes first and the fake last, so none
        // of them outlives what it works with.
        FakeService fake;
        std::unique_ptr<nolu::test::ApiTestEnv> env;
        std::unique_ptr<ApiClient> client;
        EventPollingService poller;
        QString userId;
        Fixture()
        {
            // QVERIFY only returns from the function it stands in, which would leave a half-built
            // fixture in use; qFatal ends the run.
            if (!fake.start())
                qFatal("fake service did not start");
            env = std::make_unique<nolu::test::ApiTestEnv>(fake.origin());
            const auto account = fake.addUser({.username = QStringLiteral("asha")});
            userId = account.id;
            // The client gets its token from the store, not from its options, so it has to be
            // saved before the first poll.
            nolu::async::waitFor(TokenStorage().saveToken(account.token));
            ApiClientOptions options;
            options.baseUrl = fake.baseUrl();
            client = std::make_unique<ApiClient>(TokenStorage(), options);
            poller.setApiClient(client.get());
            poller.setPeriod(50ms);
        }
        ~Fixture() { poller.stop(); }
        // Stays in force for every later poll, as it is not limited with once(). The body has the
        // success envelope even with an error status, so the status alone marks the failure.
        void answer(const QJsonValue &data, int status = 200)
        {
            fake.overrideRoute("GET", QStringLiteral("/events/poll"),
                               Override::json(status, FakeService::okBody(data)));
        }
        bool pollAndWait()
        {
            // The spy is set up before the poll starts. A failed poll does not emit pollFinished,
            // so the result is false after 3 s in that case.
            QSignalSpy spy(&poller, &EventPollingService::pollFinished);
            poller.pollOnce();
            return spy.wait(3000);
        }
    };

private Q_SLOTS:
    // Qt Test calls this after each test function and each data row, also when one fails. The
    // ManualClock was a local of the test and is gone by now, so the global pointer to it must be
    // cleared.
    void cleanup() { async::Clock::setInstance(nullptr); }

    void startTwiceKeepsOneTimerAndTheFirstCursor()
    {
        async::ManualClock clock;
        async::Clock::setInstance(&clock);
        Fixture f;
        f.poller.setPeriod(1h);
        f.poller.start();
        // The manual clock begins at 1700000000 s, and the first cursor lies 30 s before it, at
        // 1699999970.
        QCOMPARE(f.poller.since(), 1700000000 - 30);
        // The clock counts in milliseconds, so this is one minute. A second start() that set the
        // cursor anew would give 1700000030.
        clock.advance(60000);
        f.poller.start();
        QVERIFY(f.poller.hasTimer());
        QCOMPARE(f.poller.since(), 1700000000 - 30);
    }

    // The rows go down the order of preference for the new cursor: next_since, then server_time,
    // then the local clock.
    void cursor_data()
    {
        QTest::addColumn<QJsonValue>("data");
        QTest::addColumn<qint64>("expected");
        QJsonObject next = pollData({});
        next.insert(QStringLiteral("next_since"), 123);
        next.insert(QStringLiteral("server_time"), 456);
        QJsonObject server = pollData({});
        server.insert(QStringLiteral("server_time"), 456);
        QTest::newRow("next_since wins") << QJsonValue(next) << qint64(123);
        QTest::newRow("server_time") << QJsonValue(server) << qint64(456);
        QTest::newRow("neither: local time") << QJsonValue(pollData({})) << qint64(1700000000);
        // The data may also be the list of events itself. It has no room for a cursor, but its
        // event must still be delivered.
        QTest::newRow("bare list: local time") << QJsonValue(QJsonArray{feedEvent(QStringLiteral("x"))})
                                               << qint64(1700000000);
    }
    void cursor()
    {
        QFETCH(QJsonValue, data);
        QFETCH(qint64, expected);
        async::ManualClock clock;
        async::Clock::setInstance(&clock);
        Fixture f;
        f.poller.setPeriod(1h);
        f.poller.start();
        f.answer(data);
        int seen = 0;
        f.poller.addGlobalListener([&](const QJsonObject &) { ++seen; });
        QVERIFY(f.pollAndWait());
        QCOMPARE(f.poller.since(), expected);
        // Only the bare list holds an event; the other rows move the cursor with an empty answer.
        QCOMPARE(seen, data.isArray() ? 1 : 0);
        const auto sent = f.fake.lastRequest("GET", QStringLiteral("/events/poll"));
        QVERIFY(sent);
        // The request carries the cursor from before the poll; the new one takes effect with the
        // next.
        QCOMPARE(sent->query.queryItemValue(QStringLiteral("since")), QString::number(1700000000 - 30));
    }

    // Opening a chat takes the cursor back to 5 s ago, never forward past
    // events a stalled poll has not fetched yet.
    void resetSinceNeverMovesForward()
    {
        async::ManualClock clock;
        async::Clock::setInstance(&clock);
        Fixture f;
        f.poller.setPeriod(1h);
        f.poller.start();
        QCOMPARE(f.poller.since(), 1700000000 - 30);
        // Five seconds ago is 1699999995, which is later than the cursor at 1699999970, so nothing
        // moves.
        f.poller.resetSince();
        QCOMPARE(f.poller.since(), 1700000000 - 30);
        clock.advance(120000);
        // Two minutes on, the candidate is 1700000115, further ahead still. Taking it would skip
        // everything since 1699999970 that no poll has fetched.
        f.poller.resetSince();
        QCOMPARE(f.poller.since(), 1700000000 - 30);
        QJsonObject data = pollData({});
        // This answer moves the cursor to 1700000119. Five seconds ago is now 1700000115, which is
        // earlier, so the reset below does go back.
        data.insert(QStringLiteral("server_time"), 1700000119);
        f.answer(data);
        QVERIFY(f.pollAndWait());
        f.poller.resetSince();
        QCOMPARE(f.poller.since(), 1700000120 - 5);
    }

    void dispatchOrderAndIsolation()
    {
        Fixture f;
        f.poller.setPeriod(1h);
        f.poller.start();
        QStringList calls;
        f.poller.addGlobalListener([&](const QJsonObject &e) {
            calls << "throw:" + e.value(QStringLiteral("type")).toString();
            // An exception in one listener must not keep the event from the listeners after it,
            // nor stop the events that follow.
            throw std::runtime_error("listener broke");
        });
        f.poller.addGlobalListener([&](const QJsonObject &e) { calls << "g:" + e.value(QStringLiteral("type")).toString(); });
        f.poller.addConversationListener(QStringLiteral("c1"), [&](const QJsonObject &e) {
            calls << "c1:" + e.value(QStringLiteral("type")).toString();
        });
        f.poller.addConversationListener(QStringLiteral("c2"), [&](const QJsonObject &e) {
            calls << "c2:" + e.value(QStringLiteral("type")).toString();
        });
        // The 42 is not an object and is left out without disturbing its neighbours.
        f.answer(pollData({feedEvent(QStringLiteral("a"), QStringLiteral("c1")), QJsonValue(42),
                           feedEvent(QStringLiteral("b")), feedEvent(QStringLiteral("c"), QStringLiteral("c2"))}));
        QVERIFY(f.pollAndWait());
        // Events are handled one at a time: the global listeners in the order they were added,
        // then those of the event's conversation. "b" names no conversation and reaches the global
        // ones only.
        QCOMPARE(calls, (QStringList{"throw:a", "g:a", "c1:a", "throw:b", "g:b", "throw:c", "g:c", "c2:c"}));
    }

    void registrationsAreExact()
    {
        Fixture f;
        f.poller.setPeriod(1h);
        f.poller.start();
        int globalCalls = 0;
        int convCalls = 0;
        // The same function object is registered twice below. Each registration counts by itself
        // and is removed by its own handle, not by comparing functions.
        const EventListener onGlobal = [&](const QJsonObject &) { ++globalCalls; };
        const EventListener onConv = [&](const QJsonObject &) { ++convCalls; };
        const auto g1 = f.poller.addGlobalListener(onGlobal);
        f.poller.addGlobalListener(onGlobal);
        const auto c1 = f.poller.addConversationListener(QStringLiteral("c1"), onConv);
        f.poller.addConversationListener(QStringLiteral("c1"), onConv);
        f.answer(pollData({feedEvent(QStringLiteral("a"), QStringLiteral("c1"))}));
        QVERIFY(f.pollAndWait());
        QCOMPARE(globalCalls, 2);
        QCOMPARE(convCalls, 2);

        f.poller.removeGlobalListener(g1);
        f.poller.removeConversationListener(QStringLiteral("c1"), c1);
        // The answer still stands, so the same event comes again. One registration is left of each
        // kind, which takes both counts from 2 to 3.
        QVERIFY(f.pollAndWait());
        QCOMPARE(globalCalls, 3);
        QCOMPARE(convCalls, 3);

        // An owner's registrations go with it.
        auto owner = std::make_unique<QObject>();
        f.poller.addGlobalListener(onGlobal, owner.get());
        f.poller.addConversationListener(QStringLiteral("c1"), onConv, owner.get());
        // The registration left from above plus the owner's one; destroying the owner removes just
        // its own.
        QCOMPARE(f.poller.globalListenerCount(), 2);
        owner.reset();
        QCOMPARE(f.poller.globalListenerCount(), 1);
        QCOMPARE(f.poller.conversationListenerCount(QStringLiteral("c1")), 1);
    }

    void pollsNeverOverlap()
    {
        Fixture f;
        f.poller.setPeriod(30ms);
        int seen = 0;
        f.poller.addGlobalListener([&](const QJsonObject &) { ++seen; });
        // Pushed before start(), but recent enough to lie within the 30 s that the first cursor
        // looks back.
        f.fake.pushEvent(f.userId, QStringLiteral("typing"), QJsonObject{{QStringLiteral("conversation_id"), "c1"}});
        // Every answer takes far longer than the period (and than the ticks watched, on a slow machine too).
        f.fake.overrideRoute("GET", QStringLiteral("/events/poll"), Override::delayed(1500));
        f.poller.start();
        QVERIFY(f.fake.waitForRequest("GET", QStringLiteral("/events/poll"), 1));
        QTest::qWait(250); // eight periods
        QCOMPARE(f.fake.requestCount("GET", QStringLiteral("/events/poll")), 1);
        QVERIFY(f.poller.isPollRunning());
        // With a poll under way this call returns without sending a request.
        f.poller.pollOnce(); // nothing beside the running poll
        QCOMPARE(f.fake.requestCount("GET", QStringLiteral("/events/poll")), 1);
        // Polls go on one after another, and the event is handed on once.
        QVERIFY(f.fake.waitForRequest("GET", QStringLiteral("/events/poll"), 2, 10000));
        QTest::qWait(400);
        QCOMPARE(seen, 1);
    }

    void stopEndsRequestsAndRestartReachesOldListeners()
    {
        Fixture f;
        int seen = 0;
        f.poller.addGlobalListener([&](const QJsonObject &) { ++seen; });
        f.answer(pollData({feedEvent(QStringLiteral("a"))}));
        f.poller.start();
        // A second request shows that the timer repeats, not just that start() leads to one poll.
        QVERIFY(f.fake.waitForRequest("GET", QStringLiteral("/events/poll"), 2));
        f.poller.stop();
        QVERIFY(!f.poller.hasTimer());
        QTest::qWait(200); // lets an answer still in flight land
        // Counted after the pause; the 300 ms that follow would have room for six periods.
        const int count = f.fake.requestCount("GET", QStringLiteral("/events/poll"));
        QTest::qWait(300);
        QCOMPARE(f.fake.requestCount("GET", QStringLiteral("/events/poll")), count);

        // How many answers came before stop() depends on timing, so the test asks for growth, not
        // for a number.
        const int before = seen;
        f.poller.start();
        QTRY_VERIFY_WITH_TIMEOUT(seen > before, 3000);
    }

    // Sign-out while a poll is out, then the next session: the old answer
    // neither moves the new cursor nor reaches a listener.
    void answerOfAnEndedSessionIsDropped()
    {
        async::ManualClock clock;
        async::Clock::setInstance(&clock);
        Fixture f;
        f.poller.setPeriod(1h);
        int seen = 0;
        f.poller.addGlobalListener([&](const QJsonObject &) { ++seen; });
        QJsonObject late = pollData({feedEvent(QStringLiteral("old"))});
        // Far from any value the clock could give, so a cursor taken from the old answer would be
        // plain to see.
        late.insert(QStringLiteral("next_since"), 999999);
        f.fake.overrideRoute("GET", QStringLiteral("/events/poll"),
                             Override::json(200, FakeService::okBody(late)).after(300));
        f.poller.start();
        f.poller.pollOnce();
        // The request has to be out before stop(), and its answer, held back for 300 ms, then
        // arrives in the next session.
        QVERIFY(f.fake.waitForRequest("GET", QStringLiteral("/events/poll"), 1));
        f.poller.stop();
        clock.advance(60000);
        f.poller.start();
        const qint64 fresh = f.poller.since();
        // The minute added above makes the new cursor 1700000030, distinct from the first
        // session's 1699999970.
        QCOMPARE(fresh, 1700000060 - 30);
        // Waits for the old poll to end; the short pause after it lets a late delivery show itself
        // before the checks.
        QTRY_VERIFY_WITH_TIMEOUT(!f.poller.isPollRunning(), 3000);
        QTest::qWait(50);
        QCOMPARE(seen, 0);
        QCOMPARE(f.poller.since(), fresh);
    }

    void serverErrorLogsAndConnectionErrorDoesNot()
    {
        Fixture f;
        f.poller.setPeriod(1h);
        f.poller.start();
        // Neither kind of failure may emit pollFinished, so this test cannot use pollAndWait() and
        // waits for a request or a log line.
        QSignalSpy finished(&f.poller, &EventPollingService::pollFinished);
        g_logs.clear();
        const auto previous = qInstallMessageHandler(captureLog);
        f.answer(QJsonValue(), 503);
        f.poller.pollOnce();
        QVERIFY(f.fake.waitForRequest("GET", QStringLiteral("/events/poll"), 1));
        QTRY_VERIFY_WITH_TIMEOUT(!g_logs.filter(QStringLiteral("[EventPolling] Server error: ")).isEmpty(), 3000);

        // A client aimed at a closed port.
        ApiClientOptions dead;
        dead.baseUrl = QStringLiteral("http://127.0.0.1:9/api/v1");
        ApiClient deadClient(TokenStorage(), dead);
        f.poller.setApiClient(&deadClient);
        // Drops the server error logged above, which would otherwise fail the check for silence.
        g_logs.clear();
        f.poller.pollOnce();
        // A fixed wait, as a failed connection gives neither a signal nor a log line to wait for.
        QTest::qWait(500);
        qInstallMessageHandler(previous);
        QVERIFY2(g_logs.filter(QStringLiteral("[EventPolling]")).isEmpty(), qPrintable(g_logs.join('\n')));
        QCOMPARE(finished.count(), 0);
        // The poller was given a pointer to deadClient, a local of this test, so the fixture's
        // client is put back before that goes.
        f.poller.setApiClient(f.client.get());
    }

    void messageOfOneClientReachesTheOtherWithinOnePeriod()
    {
        FakeService fake;
        QVERIFY(fake.start());
        nolu::test::ApiTestEnv env(fake.origin());
        const auto asha = fake.addUser({.username = QStringLiteral("asha")});
        const auto ben = fake.addUser({.username = QStringLiteral("ben")});
        // The token store holds Ben's session only; Asha's requests bring their own token through
        // postAs().
        nolu::async::waitFor(TokenStorage().saveToken(ben.token));
        ApiClientOptions options;
        options.baseUrl = fake.baseUrl();
        ApiClient benClient(TokenStorage(), options);
        EventPollingService benPoller;
        benPoller.setApiClient(&benClient);
        constexpr auto kPeriod = 300ms;
        benPoller.setPeriod(kPeriod);

        QJsonObject open;
        open.insert(QStringLiteral("type"), QStringLiteral("private"));
        open.insert(QStringLiteral("user_uuid"), ben.id);
        const QString conversationId = postAs(fake, asha.token, QStringLiteral("/conversations"), open)
                                           .value(QStringLiteral("id"))
                                           .toString();
        QVERIFY(!conversationId.isEmpty());

        QList<QJsonObject> globalEvents;
        QList<QJsonObject> conversationEvents;
        benPoller.addGlobalListener([&](const QJsonObject &e) { globalEvents << e; });
        benPoller.addConversationListener(conversationId, [&](const QJsonObject &e) { conversationEvents << e; });
        benPoller.start();
        // Ben's first poll must be over before the message is sent. The empty list below then
        // shows that opening the conversation gave him no event.
        QVERIFY(fake.waitForRequest("GET", QStringLiteral("/events/poll"), 1));
        QTest::qWait(50);
        QVERIFY(globalEvents.isEmpty());

        fake.setRichMessages(true); // the client id comes back
        QJsonObject send;
        send.insert(QStringLiteral("conversation_uuid"), conversationId);
        send.insert(QStringLiteral("type"), QStringLiteral("text"));
        send.insert(QStringLiteral("content"), QStringLiteral("hello ben"));
        send.insert(QStringLiteral("client_message_id"), QStringLiteral("cm-1"));
        // Started before the request, so the measured time includes sending the message.
        QElapsedTimer sinceSend;
        sinceSend.start();
        const QJsonObject sent = postAs(fake, asha.token, QStringLiteral("/messages"), send);
        QCOMPARE(sent.value(QStringLiteral("client_message_id")).toString(), QStringLiteral("cm-1"));

        QTRY_VERIFY_WITH_TIMEOUT(!conversationEvents.isEmpty(), 2000);
        // The wait above allows 2 s, so a slow delivery fails here with its measured time. The
        // bound is one period of 300 ms plus 200 ms for the requests.
        QVERIFY2(sinceSend.elapsed() < kPeriod.count() + 200, qPrintable(QString::number(sinceSend.elapsed())));
        QCOMPARE(globalEvents.size(), 1);
        const QJsonObject received = conversationEvents.first();
        QCOMPARE(received.value(QStringLiteral("type")).toString(), QStringLiteral("new_message"));
        const QJsonObject payload = received.value(QStringLiteral("payload")).toObject();
        QCOMPARE(payload.value(QStringLiteral("message")).toObject().value(QStringLiteral("content")).toString(),
                 QStringLiteral("hello ben"));

        // The sender's own feed has its copy.
        QStringList ashaTypes;
        for (const auto &e : fake.state().feeds.value(asha.id))
            ashaTypes << e.type;
        // The sender gets message_sent and no new_message, so her own client can tell her copy
        // from a message by someone else.
        QCOMPARE(ashaTypes, QStringList{QStringLiteral("message_sent")});
        QCOMPARE(fake.state().feeds.value(asha.id).first().payload.value(QStringLiteral("conversation_id")).toString(),
                 conversationId);
        benPoller.stop();
    }
};

QTEST_GUILESS_MAIN(TestEventPolling)
#include "tst_eventpolling.moc"
