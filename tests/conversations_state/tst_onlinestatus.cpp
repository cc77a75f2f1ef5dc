/*
 * Runs an OnlineStatusService against a fake service and checks which activity and offline
 * requests reach it. A test builds a fresh Fixture, calls init, drives the fake life cycle and
 * compares request counts. Requests travel asynchronously, so the tests wait for a request or let
 * some time pass before they count. The counts run from the start of the fixture and so add up
 * over a test. One test drives the app shell instead of the service itself.
 */
#include "api/ApiTestEnv.h"

#include "app/NoluAppState.h"
#include "core/di/Container.h"
#include "core/router/Router.h"

#include "core/api/ApiClient.h"
#include "core/async/Async.h"
#include "core/platform/FakeAppLifecycle.h"
#include "core/services/OnlineStatusService.h"
#include "core/storage/TokenStorage.h"
#include "fake/FakeService.h"

#include <QElapsedTimer>
#include <QTest>

using namespace std::chrono_literals;
using namespace nolu;
using nolu::test::FakeService;
using nolu::test::Override;
using State = AppLifecycle::State;

class TestOnlineStatus : public QObject {
    Q_OBJECT

    // Signed in as asha, who shares a chat with ravi; the heartbeat is 150 ms.
    struct Fixture {
        static constexpr int kBeat = 150;
        // Members are destroyed in reverse order, so the service goes first and the fake server
        // last. Declaring the service above the client or the life cycle it was built on would
        // leave it alive after them.
        FakeService fake;
        std::unique_ptr<nolu::test::ApiTestEnv> env;
        std::unique_ptr<ApiClient> client;
        FakeAppLifecycle lifecycle;
        nolu::test::Account asha;
        nolu::test::Account ravi;
        std::unique_ptr<OnlineStatusService> service;

        Fixture()
        {
            // A QVERIFY here would merely return from the constructor and let the test run on a
            // half-built fixture, so a failed start ends the process.
            if (!fake.start())
                qFatal("fake service did not start");
            env = std::make_unique<nolu::test::ApiTestEnv>(fake.origin());
            asha = fake.addUser({.username = QStringLiteral("asha")});
            ravi = fake.addUser({.username = QStringLiteral("ravi")});
            nolu::test::FakeConversation c;
            c.id = QStringLiteral("c1");
            c.type = QStringLiteral("private");
            c.members = {asha.id, ravi.id};
            fake.state().conversations.insert(c.id, c);
            nolu::async::waitFor(TokenStorage().saveToken(asha.token));
            ApiClientOptions options;
            options.baseUrl = fake.baseUrl();
            client = std::make_unique<ApiClient>(TokenStorage(), options);
            service = std::make_unique<OnlineStatusService>(*client, lifecycle);
            service->setHeartbeatPeriod(std::chrono::milliseconds(kBeat));
            // Longer than the 150 ms late answer in the quit test, and far enough from it to tell
            // an answer from an expired wait.
            service->setQuitWait(400ms);
        }
        int online() const { return fake.requestCount("POST", QStringLiteral("/users/me/activity")); }
        int offline() const { return fake.requestCount("POST", QStringLiteral("/users/me/offline")); }
        // Lets requests already started reach the service.
        void settle() { QTest::qWait(40); }
        QStringList peerEvents() const
        {
            QStringList types;
            for (const auto &e : fake.events(ravi.id))
                types << e.type;
            return types;
        }
    };

private Q_SLOTS:
    void initMarksOnlineAndBeats()
    {
        Fixture f;
        f.service->init();
        QVERIFY(f.fake.waitForRequest("POST", QStringLiteral("/users/me/activity")));
        QCOMPARE(f.offline(), 0);
        QVERIFY(f.fake.user(f.asha.id)->isOnline);
        QCOMPARE(f.peerEvents(), QStringList{"user_online"});
        // The first beat comes one period later, not at once.
        QTest::qWait(Fixture::kBeat / 2);
        QCOMPARE(f.online(), 1);
        // Request 1 came from init, so 2 and 3 are the first two beats; two are needed to show
        // that the timer repeats.
        QVERIFY(f.fake.waitForRequest("POST", QStringLiteral("/users/me/activity"), 2));
        QVERIFY(f.fake.waitForRequest("POST", QStringLiteral("/users/me/activity"), 3));
        f.service->dispose();
    }

    void inactiveThenResumed()
    {
        Fixture f;
        f.service->init();
        QVERIFY(f.fake.waitForRequest("POST", QStringLiteral("/users/me/activity")));
        f.lifecycle.drive(State::Inactive);
        QVERIFY(f.fake.waitForRequest("POST", QStringLiteral("/users/me/offline")));
        QVERIFY(!f.service->hasHeartbeat());
        QTest::qWait(Fixture::kBeat * 2); // no beat while away
        QCOMPARE(f.online(), 1);
        QVERIFY(!f.fake.user(f.asha.id)->isOnline);

        f.lifecycle.drive(State::Resumed);
        QVERIFY(f.fake.waitForRequest("POST", QStringLiteral("/users/me/activity"), 2));
        QVERIFY(f.service->hasHeartbeat());
        QVERIFY(f.fake.waitForRequest("POST", QStringLiteral("/users/me/activity"), 3, Fixture::kBeat * 4));
        QCOMPARE(f.offline(), 1);
        // Three activity requests but two user_online events: a beat sent while asha is already
        // online announces nothing to ravi.
        QCOMPARE(f.peerEvents(), QStringList({"user_online", "user_offline", "user_online"}));
        f.service->dispose();
    }

    void awayStatesMarkOffline_data()
    {
        QTest::addColumn<int>("state");
        QTest::newRow("inactive") << int(State::Inactive);
        QTest::newRow("paused") << int(State::Paused);
        QTest::newRow("detached") << int(State::Detached);
    }
    void awayStatesMarkOffline()
    {
        QFETCH(int, state);
        Fixture f;
        f.service->init();
        QVERIFY(f.fake.waitForRequest("POST", QStringLiteral("/users/me/activity")));
        f.lifecycle.drive(State(state));
        QVERIFY(f.fake.waitForRequest("POST", QStringLiteral("/users/me/offline")));
        QVERIFY(!f.service->hasHeartbeat());
        QTest::qWait(Fixture::kBeat * 2);
        QCOMPARE(f.online(), 1);
    }

    void resumedTwiceKeepsOneHeartbeat()
    {
        Fixture f;
        f.service->init();
        f.lifecycle.drive(State::Resumed);
        f.lifecycle.drive(State::Resumed);
        // One request from init and one from each resume: resuming marks online again even when
        // the user was not away, but must not add a second timer.
        QVERIFY(f.fake.waitForRequest("POST", QStringLiteral("/users/me/activity"), 3));
        f.settle();
        // Over four periods one timer beats about four times; a second timer would double it.
        QTest::qWait(Fixture::kBeat * 4 + Fixture::kBeat / 2);
        // Taking off those three leaves the beats. The waits add up to 40 + 675 = 715 ms, which
        // holds four 150 ms periods; the range of 3 to 5 absorbs timer jitter and still excludes
        // the eight or so beats of two timers.
        const int beats = f.online() - 3;
        QVERIFY2(beats >= 3 && beats <= 5, qPrintable(QString::number(beats)));
        QCOMPARE(f.offline(), 0);
        f.service->dispose();
    }

    void hiddenChangesNothing()
    {
        Fixture f;
        f.service->init();
        QVERIFY(f.fake.waitForRequest("POST", QStringLiteral("/users/me/activity")));
        f.lifecycle.drive(State::Hidden);
        QVERIFY(f.service->hasHeartbeat());
        f.settle();
        // About 40 ms have passed since the state change, well short of a beat, so a count of 1
        // means Hidden sent no request of its own.
        QCOMPARE(f.online(), 1);
        QCOMPARE(f.offline(), 0);
        // The beat goes on.
        QVERIFY(f.fake.waitForRequest("POST", QStringLiteral("/users/me/activity"), 2, Fixture::kBeat * 4));
        f.service->dispose();
    }

    void disposeMarksOfflineOnceAndStops()
    {
        Fixture f;
        f.service->init();
        QVERIFY(f.fake.waitForRequest("POST", QStringLiteral("/users/me/activity")));
        f.service->dispose();
        QVERIFY(f.fake.waitForRequest("POST", QStringLiteral("/users/me/offline")));
        QVERIFY(!f.service->hasHeartbeat());
        // No longer observing: later life-cycle changes send nothing.
        f.lifecycle.drive(State::Resumed);
        f.lifecycle.drive(State::Inactive);
        QTest::qWait(Fixture::kBeat * 3);
        QCOMPARE(f.online(), 1);
        QCOMPARE(f.offline(), 1);
    }

    void failuresAreIgnored()
    {
        Fixture f;
        // Set before init so that the very first request already fails; the fake still counts
        // overridden requests.
        f.fake.overrideRoute("POST", QStringLiteral("/users/me/activity"),
                             Override::json(500, FakeService::failBody("down")));
        f.service->init();
        // Failed, and the heartbeat still sends again.
        QVERIFY(f.fake.waitForRequest("POST", QStringLiteral("/users/me/activity"), 2, Fixture::kBeat * 4));
        f.service->dispose();
    }

    // The app shell's own wiring: one service per sign-in, fed by the
    // process life cycle.
    void shellRunsTheServiceForTheSignedInUser()
    {
        // The fixture's own service is not started here, so the counted requests come from the
        // service the shell creates. The fixture supplies the server, the stored token and the
        // account.
        Fixture f;
        auto lifecycle = std::make_unique<FakeAppLifecycle>();
        // Taken before the move, because the container then owns the object and the test still has
        // to drive it.
        FakeAppLifecycle *processLifecycle = lifecycle.get();
        Container::instance().override<AppLifecycle>(std::move(lifecycle));
        ManualAuthStatus auth;
        MemorySettingsAccess settings;
        Router router(auth);
        // Declared last so that it is destroyed before the router, auth status and settings it was
        // given.
        NoluAppState shell(router, auth, shellServicesProvider(), settings);
        shell.build();
        auth.set(AuthKind::Authenticated, f.asha.id);
        QVERIFY(f.fake.waitForRequest("POST", QStringLiteral("/users/me/activity")));
        processLifecycle->drive(State::Inactive);
        QVERIFY(f.fake.waitForRequest("POST", QStringLiteral("/users/me/offline")));
        processLifecycle->drive(State::Resumed);
        QVERIFY(f.fake.waitForRequest("POST", QStringLiteral("/users/me/activity"), 2));
        auth.set(AuthKind::Unauthenticated);
        QVERIFY(f.fake.waitForRequest("POST", QStringLiteral("/users/me/offline"), 2));
        f.settle();
        QCOMPARE(f.online(), 2);
        QCOMPARE(f.offline(), 2);
        QVERIFY(!f.fake.user(f.asha.id)->isOnline);
    }

    // On quit the offline request gets a bounded wait before the loop ends.
    void quitWaitsForOfflineWithinTheBound_data()
    {
        QTest::addColumn<bool>("answered");
        QTest::newRow("service answers late") << true;
        QTest::newRow("service never answers") << false;
    }
    void quitWaitsForOfflineWithinTheBound()
    {
        QFETCH(bool, answered);
        Fixture f;
        f.service->init();
        QVERIFY(f.fake.waitForRequest("POST", QStringLiteral("/users/me/activity")));
        // The late answer comes inside the 400 ms quit wait; with silence the wait has to run out.
        f.fake.overrideRoute("POST", QStringLiteral("/users/me/offline"),
                             answered ? Override::delayed(150) : Override::silence());
        QElapsedTimer clock;
        clock.start();
        f.lifecycle.drive(State::Detached); // returns only when offline left or the bound passed
        const qint64 waited = clock.elapsed();
        QCOMPARE(f.offline(), 1);
        if (answered) {
            // At least about 150 ms shows that drive waited for the answer, with 10 ms of slack
            // for timer rounding; under 400 ms shows that the answer ended the wait and not the
            // bound.
            QVERIFY2(waited >= 140 && waited < 400, qPrintable(QString::number(waited)));
            QVERIFY(!f.fake.user(f.asha.id)->isOnline);
        } else {
            // With no answer the 400 ms bound ends the wait; the range is wide because a loaded
            // machine can return late.
            QVERIFY2(waited >= 300 && waited < 1500, qPrintable(QString::number(waited)));
        }
        QVERIFY(!f.service->hasHeartbeat());
    }
};

QTEST_GUILESS_MAIN(TestOnlineStatus)
#include "tst_onlinestatus.moc"
