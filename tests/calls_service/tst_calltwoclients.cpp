// Two signed-in clients in one process, each with its own call service, over
// the fake service: the callee's inbox rings through the app shell.

#include "CallTestKit.h"

#include "app/NoluAppState.h"
#include "core/router/AuthStatus.h"
#include "core/router/Router.h"
#include "core/services/placeholders/SettingsAccess.h"
#include "fake/FakeRtdb.h"
#include "fake/FakeState.h"
#include "features/calls/data/CallShellPorts.h"

using namespace nolu;
using namespace calltest;
using nolu::test::FakeService;

class TestCallTwoClients : public QObject {
    Q_OBJECT

    struct Fixture {
        FakeService fake;
        std::unique_ptr<test::ApiTestEnv> env;
        async::ManualClock clock{QDateTime::currentDateTimeUtc()};
        std::unique_ptr<Client> asha, ben;
        // Ben's app shell, listening to his inbox.
        ManualAuthStatus auth;
        MemorySettingsAccess settings;
        PlaceholderNotifications notifications;
        PlaceholderShare share;
        PlaceholderEventPoller poller;
        std::unique_ptr<RtdbCallInbox> inbox;
        std::unique_ptr<CallServiceShellPort> port;
        std::unique_ptr<Router> router;
        std::unique_ptr<NoluAppState> shell;

        Fixture()
        {
            if (!fake.start())
                qFatal("fake service did not start");
            env = std::make_unique<test::ApiTestEnv>(fake.origin());
            const auto a = fake.addUser({.username = QStringLiteral("asha"), .displayName = QStringLiteral("Asha")});
            const auto b = fake.addUser({.username = QStringLiteral("ben"), .displayName = QStringLiteral("Ben")});
            asha = std::make_unique<Client>(fake, a, QStringLiteral("Asha"), fastOptions(), &clock);
            ben = std::make_unique<Client>(fake, b, QStringLiteral("Ben"), fastOptions(), &clock);
            FirebaseRtdbService *benDb = ben->rtdb.get();
            inbox = std::make_unique<RtdbCallInbox>([benDb]() -> FirebaseRtdbService & { return *benDb; });
            CallService *benCalls = ben->calls.get();
            port = std::make_unique<CallServiceShellPort>([benCalls]() -> CallService & { return *benCalls; });
            auth.set(AuthKind::Authenticated, b.id);
            router = std::make_unique<Router>(auth);
            router->go(QStringLiteral("/home"));
            ShellServices s;
            s.newOnlineStatus = [] { return std::make_unique<PlaceholderOnlineStatus>(); };
            s.eventPoller = &poller;
            s.callInbox = inbox.get();
            s.callService = port.get();
            s.notifications = &notifications;
            s.share = &share;
            shell = std::make_unique<NoluAppState>(*router, auth, s, settings);
            shell->initState();
            shell->startOnlineStatus();
            if (!QTest::qWaitFor([&] { return fake.rtdb().streamCount(QStringLiteral("/user_calls/") + b.id) == 1; }, 5000))
                qWarning("inbox not followed");
        }
        ~Fixture()
        {
            shell.reset();
            for (Client *c : {asha.get(), ben.get()})
                if (c->calls->state() != CallState::idle)
                    async::waitFor(c->calls->hangUp());
            QTest::qWait(250);
        }

        // Asha calls Ben; Ben's shell opens the incoming-call screen. Its extras.
        QVariantMap ring(QString *id)
        {
            *id = asha->calls->startCallUi(ben->account.id, QStringLiteral("Ben"), std::nullopt, true);
            if (!QTest::qWaitFor([&] { return router->location().startsWith(QStringLiteral("/incoming-call/")); }, 5000))
                return {};
            return router->pages().last().extras;
        }
    };

private Q_SLOTS:
    // Ben is signed in on two desktops and both accept: one answer becomes the
    // call's, the other desktop ends its side without writing anything, and
    // the winner's call goes on.
    void twoDesktopsOfTheCalleeAcceptAtOnce()
    {
        Fixture f;
        Client second(f.fake, f.ben->account, QStringLiteral("Ben"), fastOptions(), &f.clock);
        second.media->peerPrefix = QStringLiteral("desk2-pc");
        QString id;
        const QVariantMap extras = f.ring(&id);
        QVERIFY(!id.isEmpty());
        int accepted = 0;
        for (Client *desk : {f.ben.get(), &second})
            async::spawn(
                [](Client *desk, QString id, QString caller, int &accepted) -> QCoro::Task<> {
                    const QString name = QStringLiteral("Asha"), noOffer;
                    co_await desk->calls->acceptCall(id, std::nullopt, caller, name, noOffer, true);
                    ++accepted;
                }(desk, id, f.asha->account.id, accepted),
                "test");
        QVERIFY(QTest::qWaitFor([&] { return accepted == 2; }, 5000));
        QVERIFY(QTest::qWaitFor([&] { return f.ben->ends.size() + second.ends.size() == 1; }, 5000));
        Client &winner = f.ben->ends.isEmpty() ? *f.ben : second;
        Client &loser = f.ben->ends.isEmpty() ? second : *f.ben;
        QCOMPARE(loser.ends, (QList<CallEndReason>{CallEndReason::hangUp}));
        QCOMPARE(loser.calls->endMessage(), QStringLiteral("Answered on another device"));
        QCOMPARE(loser.calls->state(), CallState::idle);
        QVERIFY(loser.media->live.isEmpty());

        // The winner's answer is the call's, and the call connects.
        QVERIFY(f.asha->waitState(CallState::connecting));
        QCOMPARE(f.asha->media->last->remote->sdp, winner.media->last->local->sdp);
        for (Client *c : {f.asha.get(), &winner})
            Q_EMIT c->media->last->iceConnectionStateChanged("connected");
        QVERIFY(winner.waitState(CallState::connected));
        QTest::qWait(300);
        QCOMPARE(winner.calls->state(), CallState::connected);
        QCOMPARE(f.asha->calls->state(), CallState::connected);
        QVERIFY(winner.ends.isEmpty() && f.asha->ends.isEmpty());
        const test::FakeCall &call = f.fake.state().calls.value(id);
        QCOMPARE(call.state, QStringLiteral("connected"));
        QCOMPARE(call.sdpAnswer, winner.media->last->local->sdp);
        // Nothing of the loser anywhere: one answer in the record, no end, no "connecting".
        QCOMPARE(f.fake.rtdbRequests("PUT", "/calls/" + id + "/answer").size(), 1);
        QCOMPARE(f.fake.rtdb().get("calls/" + id + "/status").toString(), QStringLiteral("connected"));
        for (const auto &r : f.fake.requests("PATCH", "/calls/" + id + "/state"))
            QCOMPARE(bodyOf(r).value("state").toString(), QStringLiteral("connected"));
        Q_UNUSED(extras);
    }

    void acceptConnectsBothAndHangUpEndsBoth()
    {
        Fixture f;
        QString id;
        const QVariantMap extras = f.ring(&id);
        QCOMPARE(f.router->location(), QStringLiteral("/incoming-call/") + id);
        QCOMPARE(extras.value("caller_id").toString(), f.asha->account.id);
        QCOMPARE(extras.value("caller_name").toString(), QStringLiteral("Asha"));
        QCOMPARE(extras.value("call_type").toString(), QStringLiteral("video"));
        QCOMPARE(extras.value("sdp_offer").toString(), QStringLiteral("v=0 offer pc1"));
        QVERIFY(!f.ben->calls->canAcceptIncomingCall(id)); // marked: the same call rings once

        async::waitFor(f.ben->calls->acceptCall(id, std::nullopt, extras.value("caller_id").toString(),
                                                extras.value("caller_name").toString(),
                                                extras.value("sdp_offer").toString(), true));
        // Answered on both sides; connected once ICE says so.
        QVERIFY(f.asha->waitState(CallState::connecting));
        QCOMPARE(f.ben->calls->state(), CallState::connecting);
        for (calltest::Client *c : {f.asha.get(), f.ben.get()})
            Q_EMIT c->media->last->iceConnectionStateChanged("connected");
        QVERIFY(f.asha->waitState(CallState::connected));
        QVERIFY(f.ben->waitState(CallState::connected));
        QCOMPARE(f.asha->media->last->remote->sdp, QStringLiteral("v=0 answer pc1"));
        QCOMPARE(f.ben->media->last->remote->sdp, QStringLiteral("v=0 offer pc1"));
        QVERIFY(f.fake.rtdb().get("user_calls/" + f.ben->account.id).isNull());

        f.clock.advance(5400);
        async::waitFor(f.asha->calls->hangUp());
        QVERIFY(f.ben->waitEnded());
        QCOMPARE(f.asha->ends, (QList<CallEndReason>{CallEndReason::hangUp}));
        QCOMPARE(f.ben->ends, (QList<CallEndReason>{CallEndReason::hangUp}));
        const test::FakeCall &call = f.fake.state().calls.value(id);
        QCOMPARE(call.state, QStringLiteral("ended"));
        QCOMPARE(call.durationSeconds, 5);
        QCOMPARE(f.fake.rtdb().get("calls/" + id + "/status").toString(), QStringLiteral("ended"));
        QVERIFY(f.ben->media->last->closed && f.asha->media->last->closed);
    }

    void declineEndsBothAsDeclined()
    {
        Fixture f;
        QString id;
        f.ring(&id);
        async::waitFor(f.ben->calls->declineCall(id));
        QVERIFY(f.asha->waitEnded());
        QCOMPARE(f.asha->ends, (QList<CallEndReason>{CallEndReason::declined}));
        QCOMPARE(f.ben->ends, (QList<CallEndReason>{CallEndReason::declined}));
        QCOMPARE(f.fake.state().calls.value(id).state, QStringLiteral("declined"));
        QCOMPARE(f.fake.rtdb().get("calls/" + id + "/status").toString(), QStringLiteral("declined"));
        QVERIFY(f.fake.rtdb().get("user_calls/" + f.ben->account.id).isNull());
        QCOMPARE(f.ben->media->peers, 0);
    }

    void hangUpWhileTheAcceptIsOnItsWay()
    {
        Fixture f;
        QString id;
        const QVariantMap extras = f.ring(&id);
        f.ben->media->captureDelayMs = 200;
        bool accepted = false;
        [](Fixture &f, QString id, QVariantMap extras, bool &done) -> QCoro::Task<> {
            co_await f.ben->calls->acceptCall(id, std::nullopt, extras.value("caller_id").toString(), "Asha",
                                              extras.value("sdp_offer").toString(), true);
            done = true;
        }(f, id, extras, accepted);
        QCOMPARE(f.ben->calls->state(), CallState::connecting);
        async::waitFor(f.asha->calls->hangUp());
        QVERIFY(QTest::qWaitFor([&] { return accepted; }, 5000));
        QVERIFY(f.ben->waitEnded());
        QCOMPARE(f.ben->ends, (QList<CallEndReason>{CallEndReason::hangUp}));
        QCOMPARE(f.ben->calls->state(), CallState::idle);
        QTest::qWait(200);
        QCOMPARE(f.ben->ends.size(), 1);
        QCOMPARE(f.asha->ends, (QList<CallEndReason>{CallEndReason::hangUp}));
        // Neither record came back to life.
        QCOMPARE(f.fake.state().calls.value(id).state, QStringLiteral("ended"));
        QCOMPARE(f.fake.rtdb().get("calls/" + id + "/status").toString(), QStringLiteral("ended"));
        QVERIFY(f.fake.rtdb().get("calls/" + id + "/answer").isNull());
        QVERIFY(f.ben->media->live.isEmpty());
    }
};

QTEST_MAIN(TestCallTwoClients)
#include "tst_calltwoclients.moc"
