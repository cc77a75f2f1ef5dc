// Two signed-in clients in one process, each with its own call service, over
// the fake service: the callee's inbox rings through the app shell.

#include "CallTestKit.h"

#include "app/NoluAppState.h"
#include "core/router/AuthStatus.h"
#include "core/router/Router.h"
#include "core/services/placeholders/SettingsAccess.h"
#include "fake/FakeRtdb.h"
#include "fake/FakeState.h"
#include "fake/FakeCalls.h"
#include "features/calls/data/CallShellPorts.h"
#include "features/calls/state/CallNotifier.h"
#include "features/calls/ui/IncomingCallController.h"
#include "features/calls/ui/CallScreenController.h"

#include <QElapsedTimer>
#include <QTimer>
#include <QUuid>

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

        explicit Fixture(CallServiceOptions options = fastOptions())
        {
            if (!fake.start())
                qFatal("fake service did not start");
            env = std::make_unique<test::ApiTestEnv>(fake.origin());
            const auto a = fake.addUser({.username = QStringLiteral("asha"), .displayName = QStringLiteral("Asha")});
            const auto b = fake.addUser({.username = QStringLiteral("ben"), .displayName = QStringLiteral("Ben")});
            // Their chat, where the service writes the call records.
            fake.state().conversations.insert(QStringLiteral("c-ab"),
                                              test::FakeConversation{.id = QStringLiteral("c-ab"),
                                                                     .type = QStringLiteral("private"),
                                                                     .members = {a.id, b.id},
                                                                     .createdBy = a.id});
            asha = std::make_unique<Client>(fake, a, QStringLiteral("Asha"), options, &clock);
            ben = std::make_unique<Client>(fake, b, QStringLiteral("Ben"), options, &clock);
            FirebaseRtdbService *benDb = ben->rtdb.get();
            CallService *benCalls = ben->calls.get();
            inbox = std::make_unique<RtdbCallInbox>([benDb]() -> FirebaseRtdbService & { return *benDb; },
                                                    [benCalls]() -> CallService & { return *benCalls; });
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

        // The call records the service wrote into their chat.
        QStringList callRecords() const
        {
            QStringList out;
            for (const test::FakeMessage &m : fake.state().messages)
                if (m.conversationId == QLatin1String("c-ab") && m.type == QLatin1String("call"))
                    out.append(m.content);
            return out;
        }
        QList<QJsonObject> finalReports(const QString &id) const
        {
            QList<QJsonObject> out;
            for (const auto &r : fake.requests("PATCH", "/calls/" + id + "/state"))
                if (isFinalCallState(bodyOf(r).value("state").toString()))
                    out.append(bodyOf(r));
            return out;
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

    // A desktop of `who` whose inbox opens the incoming-call screen as the shell would.
    struct Desktop {
        Client client;
        CallNotifier notifier{*client.calls};
        RtdbCallInbox inbox;
        std::unique_ptr<IncomingCallController> screen;
        Desktop(FakeService &fake, async::Clock *clock, const test::Account &who, const QString &name,
                const QString &prefix, CallServiceOptions options = fastOptions())
            : client(fake, who, name, options, clock),
              inbox([this]() -> FirebaseRtdbService & { return *client.rtdb; },
                    [this]() -> CallService & { return *client.calls; })
        {
            client.media->peerPrefix = prefix;
            inbox.listenToIncomingCalls(who.id, [this](const QVariantMap &record) {
                const QString id = record.value("callId").toString();
                if (screen || !client.calls->canAcceptIncomingCall(id))
                    return;
                client.calls->markIncomingCallRinging(id);
                screen = std::make_unique<IncomingCallController>(notifier, *client.calls);
                screen->setProperty("callId", id);
                screen->setProperty("callType", record.value("type"));
                screen->setProperty("callerId", record.value("callerId"));
                screen->setProperty("callerName", record.value("callerName"));
                screen->start();
            });
        }
        Desktop(Fixture &f, const test::Account &who, const QString &name, const QString &prefix)
            : Desktop(f.fake, &f.clock, who, name, prefix)
        {
        }
        ~Desktop()
        {
            screen.reset();
            inbox.stopListeningIncomingCalls();
            if (client.calls->state() != CallState::idle)
                async::waitFor(client.calls->hangUp());
            // A flow still waiting on its capture resumes before the service goes.
            if (client.media->captureDelayMs > 0)
                QTest::qWait(client.media->captureDelayMs + 100);
        }
    };

    // Asha and Ben, each on one desktop that rings as the shell would, over a
    // service whose API answers each of them `latency` ms late.
    struct Pair {
        FakeService fake;
        std::unique_ptr<test::ApiTestEnv> env;
        async::ManualClock clock{QDateTime::currentDateTimeUtc()};
        test::Account a, b;
        std::unique_ptr<Desktop> asha, ben;

        explicit Pair(int latency, int benLatency = -1)
        {
            if (!fake.start())
                qFatal("fake service did not start");
            env = std::make_unique<test::ApiTestEnv>(fake.origin());
            a = fake.addUser({.username = QStringLiteral("asha"), .displayName = QStringLiteral("Asha")});
            b = fake.addUser({.username = QStringLiteral("ben"), .displayName = QStringLiteral("Ben")});
            fake.state().conversations.insert(QStringLiteral("c-ab"),
                                              test::FakeConversation{.id = QStringLiteral("c-ab"),
                                                                     .type = QStringLiteral("private"),
                                                                     .members = {a.id, b.id},
                                                                     .createdBy = a.id});
            fake.setLatency(a.token, latency);
            fake.setLatency(b.token, benLatency < 0 ? latency : benLatency);
            asha = std::make_unique<Desktop>(fake, &clock, a, QStringLiteral("Asha"), QStringLiteral("a-pc"));
            ben = std::make_unique<Desktop>(fake, &clock, b, QStringLiteral("Ben"), QStringLiteral("b-pc"));
            if (!QTest::qWaitFor(
                    [&] {
                        return fake.rtdb().streamCount(QStringLiteral("/user_calls/") + a.id) == 1
                               && fake.rtdb().streamCount(QStringLiteral("/user_calls/") + b.id) == 1;
                    },
                    5000))
                qWarning("inboxes not followed");
        }
        ~Pair()
        {
            fake.setLatency(a.token, 0);
            fake.setLatency(b.token, 0);
            asha.reset();
            ben.reset();
            QTest::qWait(100);
        }
        QStringList callRecords() const
        {
            QStringList out;
            for (const test::FakeMessage &m : fake.state().messages)
                if (m.conversationId == QLatin1String("c-ab") && m.type == QLatin1String("call"))
                    out.append(m.content);
            return out;
        }
    };

    static QString idStartingWith(char c)
    {
        return QLatin1Char(c) + QUuid::createUuid().toString(QUuid::WithoutBraces).mid(1);
    }

    static void addLatencyRows()
    {
        QTest::addColumn<int>("latency");
        QTest::newRow("API at once") << 0;
        QTest::newRow("API 1 s late") << 1000;
    }

    static void connectPeers(std::initializer_list<Client *> clients)
    {
        for (Client *c : clients) {
            c->media->last->ice = QStringLiteral("connected");
            Q_EMIT c->media->last->iceConnectionStateChanged("connected");
        }
    }

private Q_SLOTS:
    // The callee's process dies mid-call (nothing more comes from it, nothing
    // is written): the caller says it is reconnecting while the peer is
    // silent, then ends the call as lost, with one final report whose
    // duration ends where the silence began.
    void peerGoneWhileConnectedEndsAsConnectionLost()
    {
        CallServiceOptions o = fastOptions();
        o.silenceLimit = std::chrono::milliseconds(300);
        Fixture f(o);
        CallNotifier notifier(*f.asha->calls);
        CallScreenController screen(notifier, *f.asha->calls);
        QString id;
        const QVariantMap extras = f.ring(&id);
        async::waitFor(f.ben->calls->acceptCall(id, std::nullopt, f.asha->account.id, "Asha", QString(), true));
        QVERIFY(f.asha->waitState(CallState::connecting));
        FakePeer *pc = f.asha->media->last;
        pc->frames = 0;
        connectPeers({f.asha.get(), f.ben.get()});
        QVERIFY(f.asha->waitState(CallState::connected));
        QTimer media;
        QObject::connect(&media, &QTimer::timeout, [pc] { ++pc->frames; });
        media.start(10);
        QTest::qWait(100);
        f.clock.advance(4000);
        QTest::qWait(150); // the frames of those 4 s are seen
        media.stop();      // Ben's process is gone
        QTest::qWait(150);
        QCOMPARE(screen.statusText(), QStringLiteral("Connected"));
        f.clock.advance(100);
        QVERIFY(QTest::qWaitFor([&] { return screen.statusText() == QStringLiteral("Reconnecting\u2026"); }, 1000));
        QVERIFY(f.asha->ends.isEmpty());
        ++pc->frames; // heard again: no longer reconnecting
        QVERIFY(QTest::qWaitFor([&] { return screen.statusText() == QStringLiteral("Connected"); }, 1000));
        f.clock.advance(100);
        QVERIFY(QTest::qWaitFor([&] { return f.asha->calls->peerSilent(); }, 1000));
        QVERIFY(f.asha->ends.isEmpty());
        f.clock.advance(400);
        QVERIFY(f.asha->waitEnded(1, 2000));
        QVERIFY(!f.asha->calls->peerSilent());
        QCOMPARE(f.asha->ends, (QList<CallEndReason>{CallEndReason::failed}));
        QCOMPARE(f.asha->calls->endMessage(), QStringLiteral("Connection lost"));
        QVERIFY(f.asha->media->live.isEmpty());
        QVERIFY(QTest::qWaitFor([&] { return !f.finalReports(id).isEmpty(); }, 3000));
        QTest::qWait(300); // and no second one
        const QList<QJsonObject> finals = f.finalReports(id);
        QCOMPARE(finals.size(), 1);
        QCOMPARE(finals.first().value("state").toString(), QStringLiteral("ended"));
        QCOMPARE(finals.first().value("duration_seconds").toInt(), 4);
        QCOMPARE(f.fake.state().calls.value(id).durationSeconds, 4);
        Q_UNUSED(extras);
    }

    // The caller's process dies while the call rings: the callee's limit ends
    // its screen and tells the call API, which records the call as missed.
    void callerGoneWhileRingingLeavesMissed()
    {
        Fixture f;
        const QString id = QStringLiteral("dead-caller-call");
        // All a caller that died at once left: the API's record and the database's.
        async::waitFor(f.asha->repo->initiateCall(id, f.ben->account.id, QStringLiteral("c-ab"), "v=0 offer", "audio"));
        async::waitFor(f.asha->rtdb->publishCallOffer(id, f.ben->account.id, f.asha->account.id, "Asha",
                                                      QStringLiteral("c-ab"), "v=0 offer", "audio"));
        QVERIFY(QTest::qWaitFor([&] { return f.router->location() == QStringLiteral("/incoming-call/") + id; }, 5000));
        CallNotifier notifier(*f.ben->calls);
        IncomingCallController screen(notifier, *f.ben->calls);
        const QVariantMap extras = f.router->pages().last().extras;
        screen.setProperty("callId", id);
        screen.setProperty("callerId", extras.value("caller_id"));
        screen.setProperty("callType", extras.value("call_type"));
        screen.setMissedLimit(std::chrono::milliseconds(500));
        QSignalSpy left(&screen, &IncomingCallController::leaveRequested);
        screen.start();
        QVERIFY(QTest::qWaitFor([&] { return screen.ringing(); }, 5000));
        QVERIFY(left.wait(3000));
        QCOMPARE(screen.outcome(), IncomingCallController::Outcome::missed);
        QVERIFY(QTest::qWaitFor([&] { return f.fake.state().calls.value(id).state == QLatin1String("missed"); }, 3000));
        QVERIFY(QTest::qWaitFor([&] { return f.callRecords().size() == 1; }, 3000));
        QCOMPARE(f.callRecords(), QStringList{test::fake::callRecordText("audio", "missed", 0)});
        QCOMPARE(f.fake.rtdb().get("calls/" + id + "/status").toString(), QStringLiteral("missed"));
        QTest::qWait(200);
        QCOMPARE(f.callRecords().size(), 1);
    }

    // Asha and Ben call each other at the same moment: one of the two calls
    // connects (the other's caller answers it and withdraws its own), nobody
    // gets a missed call, and Ben's other desktop never rings.
    void crossingCallsConnectOnce()
    {
        Fixture f;
        // Asha's inbox with her service in front, as her shell would have it.
        CallService *ashaCalls = f.asha->calls.get();
        FirebaseRtdbService *ashaDb = f.asha->rtdb.get();
        RtdbCallInbox ashaInbox([ashaDb]() -> FirebaseRtdbService & { return *ashaDb; },
                                [ashaCalls]() -> CallService & { return *ashaCalls; });
        QStringList ashaRang;
        ashaInbox.listenToIncomingCalls(f.asha->account.id,
                                        [&](const QVariantMap &r) { ashaRang.append(r.value("callId").toString()); });
        Desktop benAtWork(f, f.ben->account, QStringLiteral("Ben"), QStringLiteral("desk2-pc"));
        QVERIFY(QTest::qWaitFor(
            [&] {
                return f.fake.rtdb().streamCount(QStringLiteral("/user_calls/") + f.asha->account.id) == 1
                       && f.fake.rtdb().streamCount(QStringLiteral("/user_calls/") + f.ben->account.id) == 2;
            },
            5000));

        // In the same moment: neither has seen the other's call before placing its own.
        const QString ashaCall = f.asha->calls->startCallUi(f.ben->account.id, "Ben", std::nullopt, false);
        const QString benCall = f.ben->calls->startCallUi(f.asha->account.id, "Asha", std::nullopt, false);
        const QString kept = std::min(ashaCall, benCall), withdrawn = std::max(ashaCall, benCall);
        Client &keeper = kept == ashaCall ? *f.asha : *f.ben;
        Client &answerer = kept == ashaCall ? *f.ben : *f.asha;
        QVERIFY(QTest::qWaitFor([&] { return answerer.calls->holdsCall(kept); }, 5000));
        QVERIFY(keeper.waitState(CallState::connecting));
        QVERIFY(answerer.waitState(CallState::connecting));
        connectPeers({&keeper, &answerer});
        QVERIFY(keeper.waitState(CallState::connected));
        QVERIFY(answerer.waitState(CallState::connected));
        QCOMPARE(*keeper.calls->callId(), kept);
        QCOMPARE(*answerer.calls->callId(), kept);
        // The call screen of either side stays: no end reached the service.
        QVERIFY(keeper.ends.isEmpty() && answerer.ends.isEmpty());
        QVERIFY(QTest::qWaitFor([&] { return f.fake.state().calls.value(withdrawn).state == QLatin1String("cancelled"); }, 3000));
        QCOMPARE(f.fake.state().calls.value(kept).state, QStringLiteral("connected"));
        QVERIFY(ashaRang.isEmpty());
        QCOMPARE(f.router->location(), QStringLiteral("/home")); // Ben's shell rang nothing either
        // Ben's other desktop saw a call for him and did not ring.
        QTest::qWait(300);
        QCOMPARE(benAtWork.client.media->ringtones, 0);
        QVERIFY(!benAtWork.screen || !benAtWork.screen->ringing());
        QCOMPARE(benAtWork.client.calls->state(), CallState::idle);

        async::waitFor(keeper.calls->hangUp());
        QVERIFY(answerer.waitEnded());
        QVERIFY(QTest::qWaitFor([&] { return f.callRecords().size() == 1; }, 3000));
        QTest::qWait(200);
        const QStringList records = f.callRecords();
        QCOMPARE(records.size(), 1);
        QVERIFY2(!records.first().contains(QLatin1String("Missed")), qPrintable(records.first()));
        ashaInbox.stopListeningIncomingCalls();
    }

    // Asha and Ben call each other `gap` apart (the second presses call also
    // when the first one's call already rings on that desktop), each side's
    // API answering late by its own latency: the call with the lower id
    // connects, the same on both sides, whoever placed it, and it leaves one
    // record and nothing missed.
    void crossingCallsResolveTheSameOnBothSides_data()
    {
        QTest::addColumn<int>("gap");
        QTest::addColumn<int>("ashaLatency");
        QTest::addColumn<int>("benLatency");
        QTest::addColumn<bool>("firstIsLower");
        // How long the API takes to register a call, and the state it shows meanwhile.
        QTest::addColumn<int>("registrationMs");
        QTest::addColumn<QString>("meanwhile");
        const QList<std::pair<int, int>> latencies{{0, 0}, {1000, 0}, {0, 1000}};
        for (const auto &[asha, ben] : latencies) {
            for (int gap : {0, 20, 50, 100, 300, 1000}) {
                for (bool firstIsLower : {true, false}) {
                    QTest::addRow("gap %d ms, API %d/%d ms late, %s call lower", gap, asha, ben,
                                  firstIsLower ? "first" : "second")
                        << gap << asha << ben << firstIsLower << 150 << "initiating";
                }
            }
        }
        QTest::newRow("gap 0 ms, Ben's API 10 s late, first call lower") << 0 << 0 << 10000 << true << 150 << "initiating";
        QTest::newRow("gap 100 ms, Ben's API 10 s late, second call lower")
            << 100 << 0 << 10000 << false << 150 << "initiating";
        // The API still says "initiating", or gives no state, while both resolve.
        for (const QString &meanwhile : {QStringLiteral("initiating"), QString()}) {
            for (bool firstIsLower : {true, false}) {
                QTest::addRow("gap 50 ms, API says %s, %s call lower",
                              meanwhile.isEmpty() ? "no state" : qPrintable(meanwhile), firstIsLower ? "first" : "second")
                    << 50 << 0 << 0 << firstIsLower << 20000 << meanwhile;
            }
        }
    }
    void crossingCallsResolveTheSameOnBothSides()
    {
        QFETCH(int, gap);
        QFETCH(int, ashaLatency);
        QFETCH(int, benLatency);
        QFETCH(bool, firstIsLower);
        QFETCH(int, registrationMs);
        QFETCH(QString, meanwhile);
        Pair p(ashaLatency, benLatency);
        test::fake::setCallRegistration(p.fake, registrationMs, meanwhile);
        const int slow = std::max(ashaLatency, benLatency);
        Client &asha = p.asha->client, &ben = p.ben->client;
        asha.nextCallId = idStartingWith(firstIsLower ? '1' : '9');
        ben.nextCallId = idStartingWith(firstIsLower ? '9' : '1');
        // Capture takes a while, as a device's does: the first call's record can
        // reach the second side before the second call is registered.
        asha.media->captureDelayMs = ben.media->captureDelayMs = 200;
        const QString ashaCall = asha.calls->startCallUi(p.b.id, "Ben", std::nullopt, false);
        if (gap > 0)
            QTest::qWait(gap);
        const QString benCall = ben.calls->startCallUi(p.a.id, "Asha", std::nullopt, false);
        QVERIFY(ashaCall != benCall && !benCall.isEmpty());
        const QString kept = std::min(ashaCall, benCall), withdrawn = std::max(ashaCall, benCall);
        Client &keeper = kept == ashaCall ? asha : ben;
        Client &answerer = kept == ashaCall ? ben : asha;

        const int limit = 15000 + 3 * slow;
        QVERIFY(QTest::qWaitFor([&] { return answerer.calls->holdsCall(kept); }, limit));
        QVERIFY(keeper.waitState(CallState::connecting, limit));
        QVERIFY(answerer.waitState(CallState::connecting, limit));
        connectPeers({&keeper, &answerer});
        QVERIFY(keeper.waitState(CallState::connected));
        QVERIFY(answerer.waitState(CallState::connected));
        QCOMPARE(*keeper.calls->callId(), kept);
        QCOMPARE(*answerer.calls->callId(), kept);
        QVERIFY(keeper.ends.isEmpty() && answerer.ends.isEmpty());
        QVERIFY(QTest::qWaitFor([&] { return p.fake.state().calls.value(withdrawn).state == QLatin1String("cancelled"); },
                                limit));
        QCOMPARE(p.fake.state().calls.value(kept).state, QStringLiteral("connected"));
        // A screen that rang for either call has left, without a word of its own.
        for (Desktop *d : {p.asha.get(), p.ben.get()}) {
            if (!d->screen)
                continue;
            QVERIFY(QTest::qWaitFor([&] { return d->screen->handled(); }, limit));
            QVERIFY(d->screen->outcome() != IncomingCallController::Outcome::answeredElsewhere);
            QVERIFY(d->screen->endMessage().isEmpty());
        }

        async::waitFor(keeper.calls->hangUp());
        QVERIFY(answerer.waitEnded(1, limit));
        QVERIFY(QTest::qWaitFor([&] { return p.callRecords().size() == 1; }, limit));
        QTest::qWait(200);
        const QStringList records = p.callRecords();
        QCOMPARE(records.size(), 1);
        QVERIFY2(!records.first().contains(QLatin1String("Missed")), qPrintable(records.first()));
        for (const test::FakeCall &c : p.fake.state().calls)
            QVERIFY2(c.state != QLatin1String("missed") && c.state != QLatin1String("declined"), qPrintable(c.id));
    }

    // One lookup of the crossing call fails on the side that must answer it:
    // it asks again, and the two calls still settle on one; neither side is
    // left ringing out to someone who does not ring.
    void crossingWithAFailedLookupStillSettlesOnOneCall_data()
    {
        QTest::addColumn<int>("gap");
        QTest::newRow("same moment") << 0;
        QTest::newRow("100 ms apart") << 100;
    }
    void crossingWithAFailedLookupStillSettlesOnOneCall()
    {
        QFETCH(int, gap);
        Pair p(0);
        Client &asha = p.asha->client, &ben = p.ben->client;
        asha.nextCallId = idStartingWith('1');
        ben.nextCallId = idStartingWith('9');
        // Ben's side answers Asha's (lower) call: his first look at it fails.
        p.fake.overrideRoute("GET", "/calls/" + asha.nextCallId,
                             test::Override::json(503, QJsonObject{{"success", false}}).from(p.b.token).once());
        const QString ashaCall = asha.calls->startCallUi(p.b.id, "Ben", std::nullopt, false);
        if (gap > 0)
            QTest::qWait(gap);
        const QString benCall = ben.calls->startCallUi(p.a.id, "Asha", std::nullopt, false);
        QVERIFY(QTest::qWaitFor([&] { return ben.calls->holdsCall(ashaCall); }, 10000));
        QVERIFY(asha.waitState(CallState::connecting, 10000));
        QVERIFY(QTest::qWaitFor([&] { return p.fake.state().calls.value(benCall).state == QLatin1String("cancelled"); },
                                10000));
        QVERIFY(asha.ends.isEmpty() && ben.ends.isEmpty());
        QVERIFY(p.fake.requestCount("GET", "/calls/" + ashaCall) >= 2);
    }

    // A forged record in Asha's inbox names Ben, with an id the API will not
    // show her (403, or a 400); Ben's real call crosses hers 50 ms later and is
    // settled on its own: one call connects, nothing is missed, nothing is
    // written for the forged id.
    void forgedCrossingDoesNotHoldUpTheRealOne_data()
    {
        QTest::addColumn<int>("status");
        QTest::newRow("403") << 403;
        QTest::newRow("400") << 400;
    }
    void forgedCrossingDoesNotHoldUpTheRealOne()
    {
        QFETCH(int, status);
        Pair p(0);
        Client &asha = p.asha->client, &ben = p.ben->client;
        asha.nextCallId = idStartingWith('9');
        ben.nextCallId = idStartingWith('1');
        const QString forged = QStringLiteral("00000000-0000-4000-8000-0000000f0f0f");
        p.fake.overrideRoute("GET", "/calls/" + forged,
                             test::Override::json(status, test::FakeService::failBody("no")).from(p.a.token));
        const QString ashaCall = asha.calls->startCallUi(p.b.id, "Ben", std::nullopt, false);
        QVERIFY(asha.waitState(CallState::ringing));
        async::waitFor(ben.rtdb->publishCallOffer(forged, p.a.id, p.b.id, "Ben", std::nullopt, "v=0 forged", "audio"));
        QVERIFY(p.fake.waitForRequest("GET", "/calls/" + forged));
        QTest::qWait(50);
        const QString benCall = ben.calls->startCallUi(p.a.id, "Asha", std::nullopt, false);
        QVERIFY(benCall < ashaCall);
        QVERIFY(QTest::qWaitFor([&] { return asha.calls->holdsCall(benCall); }, 10000));
        QVERIFY(ben.waitState(CallState::connecting, 10000));
        QVERIFY(asha.waitState(CallState::connecting, 10000));
        connectPeers({&asha, &ben});
        QVERIFY(asha.waitState(CallState::connected));
        QVERIFY(ben.waitState(CallState::connected));
        QVERIFY(QTest::qWaitFor([&] { return p.fake.state().calls.value(ashaCall).state == QLatin1String("cancelled"); },
                                5000));
        QVERIFY(asha.ends.isEmpty() && ben.ends.isEmpty());
        for (const auto &r : p.fake.requests("*", "/calls/" + forged + "/*"))
            QVERIFY2(r.method == "GET", qPrintable(r.method + ' ' + r.path));
        for (const auto &r : p.fake.requests("*", "/calls/" + forged + "/*", test::FakeTarget::Rtdb))
            QVERIFY2(r.method == "GET" || r.method == "PUT", qPrintable(r.method + ' ' + r.path));
        async::waitFor(ben.calls->hangUp());
        QVERIFY(asha.waitEnded());
        QVERIFY(QTest::qWaitFor([&] { return p.callRecords().size() == 1; }, 5000));
        QVERIFY2(!p.callRecords().first().contains(QLatin1String("Missed")), qPrintable(p.callRecords().first()));
    }

    // Asha quits (or signs out) while the two crossing calls resolve, at
    // several moments of it: both calls reach a final state at the API, nobody
    // is left ringing a closed app, and nothing is missed.
    void quitDuringACrossingLeavesBothCallsFinal_data()
    {
        QTest::addColumn<bool>("signOut");
        QTest::addColumn<int>("afterMs");
        for (bool signOut : {false, true})
            for (int after : {0, 150, 400})
                QTest::addRow("%s %d ms into it", signOut ? "sign-out" : "quit", after) << signOut << after;
    }
    void quitDuringACrossingLeavesBothCallsFinal()
    {
        QFETCH(bool, signOut);
        QFETCH(int, afterMs);
        Pair p(0);
        Client &asha = p.asha->client, &ben = p.ben->client;
        // Asha's call is the higher: she withdraws hers and answers Ben's.
        asha.nextCallId = idStartingWith('9');
        ben.nextCallId = idStartingWith('1');
        p.fake.setLatency(p.a.token, 200);
        const QString ashaCall = asha.calls->startCallUi(p.b.id, "Ben", std::nullopt, false);
        const QString benCall = ben.calls->startCallUi(p.a.id, "Asha", std::nullopt, false);
        // Asha's side asks the API about Ben's call: hers is resolving the crossing.
        QVERIFY(QTest::qWaitFor(
            [&] {
                for (const auto &r : p.fake.requests("GET", "/calls/" + benCall))
                    if (r.header("Authorization").contains(p.a.token.toUtf8()))
                        return true;
                return false;
            },
            5000));
        if (afterMs > 0)
            QTest::qWait(afterMs);
        if (signOut) {
            CallService::setInstance(asha.calls.get());
            async::waitFor(CallService::endForSignOut());
            CallService::setInstance(nullptr);
        } else {
            asha.calls->endBeforeQuit();
        }
        // What the quit waited for is out: nothing of Asha's goes after it.
        const auto final = [&](const QString &id) { return isFinalCallState(p.fake.state().calls.value(id).state); };
        QVERIFY2(final(ashaCall), qPrintable(p.fake.state().calls.value(ashaCall).state));
        QVERIFY2(final(benCall), qPrintable(p.fake.state().calls.value(benCall).state));
        QVERIFY(ben.waitEnded(1, 5000));
        QCOMPARE(asha.calls->state(), CallState::idle);
        for (const test::FakeCall &c : p.fake.state().calls)
            QVERIFY2(c.state != QLatin1String("missed"), qPrintable(c.id));
    }

    // A call from the person called crosses the own call while the API is
    // slow to say what it is; the user hangs up and places another call: that
    // call's End ends it and frees camera and microphone, whatever the first
    // one's resolution still waits for.
    void hangUpOfANewCallWhileACrossingStillResolves()
    {
        Pair p(0);
        Client &asha = p.asha->client;
        const auto cara = p.fake.addUser({.username = QStringLiteral("cara"), .displayName = QStringLiteral("Cara")});
        // Ben's call to Asha, as his desktop left it: the API's and the database's.
        const QString theirs = QStringLiteral("00000000-0000-4000-8000-00000000beef");
        async::waitFor(p.ben->client.repo->initiateCall(theirs, p.a.id, std::nullopt, "v=0 offer b", "audio"));
        p.fake.overrideRoute("GET", "/calls/" + theirs, test::Override::delayed(1500).from(p.a.token));
        async::waitFor(p.ben->client.rtdb->publishCallOffer(theirs, p.a.id, p.b.id, "Ben", std::nullopt, "v=0 offer b",
                                                            "audio"));
        QTest::qWait(100); // Asha's screen for it has not rung: its lookup is slow too
        const QString first = asha.calls->startCallUi(p.b.id, "Ben", std::nullopt, false);
        // Her screen's look and her call's look at it.
        QVERIFY(p.fake.waitForRequest("GET", "/calls/" + theirs, 2));
        async::waitFor(asha.calls->hangUp());
        QCOMPARE(asha.ends.size(), 1);
        const QString second = asha.calls->startCallUi(cara.id, "Cara", std::nullopt, false);
        QVERIFY(second != first && asha.calls->holdsCall(second));
        QVERIFY(asha.waitState(CallState::ringing));
        async::waitFor(asha.calls->hangUp());
        QCOMPARE(asha.ends.size(), 2);
        QCOMPARE(asha.calls->state(), CallState::idle);
        QVERIFY(!asha.calls->holdsAnyCall());
        QVERIFY(asha.media->live.isEmpty());
        QCOMPARE(asha.media->closedPeers.size(), 2);
        QVERIFY(QTest::qWaitFor([&] { return p.fake.state().calls.value(second).state == QLatin1String("ended"); }, 3000));
        // Once the API confirmed Ben's call, the hung-up first call declined it; the second call is not touched by it.
        QVERIFY(QTest::qWaitFor([&] { return p.fake.state().calls.value(theirs).state == QLatin1String("declined"); }, 5000));
        QCOMPARE(p.fake.state().calls.value(second).state, QStringLiteral("ended"));
        QCOMPARE(asha.ends.size(), 2);
    }

    // A record in the own inbox that names the person called but no call the
    // API holds, and a hang-up while it is looked up: nothing is written for
    // its id, on either channel.
    void forgedCrossingThenHangUpWritesNothingForIt()
    {
        Pair p(0);
        Client &asha = p.asha->client;
        const QString forged = QStringLiteral("00000000-0000-4000-8000-0000000f0f0f");
        p.fake.overrideRoute("GET", "/calls/" + forged, test::Override::delayed(500).from(p.a.token));
        const QString own = asha.calls->startCallUi(p.b.id, "Ben", std::nullopt, false);
        QVERIFY(asha.waitState(CallState::ringing));
        // Anyone with the database's address can write it.
        async::waitFor(p.ben->client.rtdb->publishCallOffer(forged, p.a.id, p.b.id, "Ben", std::nullopt, "v=0 forged",
                                                            "audio"));
        QVERIFY(p.fake.waitForRequest("GET", "/calls/" + forged));
        const auto written = [&] {
            QStringList out;
            for (const QString &path : {"/calls/" + forged, "/calls/" + forged + "/*"}) {
                for (const auto &r : p.fake.requests("*", path, test::FakeTarget::Rtdb))
                    if (r.method != "GET")
                        out.append(r.method + ' ' + r.path);
                for (const auto &r : p.fake.requests("*", path))
                    if (r.method != "GET")
                        out.append(r.method + ' ' + r.path);
            }
            return out;
        };
        const QStringList byTheForger = written(); // its own PUT
        async::waitFor(asha.calls->hangUp());
        QVERIFY(asha.media->live.isEmpty());
        QTest::qWait(1200);
        QCOMPARE(written(), byTheForger);
        QCOMPARE(p.fake.state().calls.value(own).state, QStringLiteral("ended"));
        // Its screen never rang either: the API does not confirm it.
        QVERIFY(!p.asha->screen || !p.asha->screen->ringing());
    }

    // Ben's API answers 10 s late: his screen rings once the one lookup came
    // back, and Accept sends the answer at once, so the call connects before
    // Asha's 30 s limit.
    void slowCalleeRingsAndConnectsInTime()
    {
        Pair p(0, 10000);
        Client &asha = p.asha->client, &ben = p.ben->client;
        QElapsedTimer since;
        since.start();
        const QString id = asha.calls->startCallUi(p.b.id, "Ben", std::nullopt, false);
        QVERIFY(QTest::qWaitFor([&] { return p.ben->screen && p.ben->screen->ringing(); }, 14000));
        QVERIFY2(since.elapsed() < 12000, qPrintable(QString::number(since.elapsed())));
        p.ben->screen->accept();
        QVERIFY(asha.waitState(CallState::connecting, 30000 - int(since.elapsed())));
        QVERIFY2(since.elapsed() < 30000, qPrintable(QString::number(since.elapsed())));
        QVERIFY(ben.waitState(CallState::connecting, 2000) || ben.calls->state() == CallState::connected);
        connectPeers({&asha, &ben});
        QVERIFY(asha.waitState(CallState::connected));
        QVERIFY(ben.waitState(CallState::connected));
        QVERIFY(asha.ends.isEmpty() && ben.ends.isEmpty());
        QCOMPARE(*ben.calls->callId(), id);
    }

    // Ben's API answers 10 s late and he accepts: the answer's 2xx settles it,
    // so his candidates go out with it and the call connects within 15 s of
    // Accept (not after a further lookup).
    void slowCalleeConnectsWithinFifteenSecondsOfAccept()
    {
        Pair p(0, 10000);
        Client &asha = p.asha->client, &ben = p.ben->client;
        const QString id = asha.calls->startCallUi(p.b.id, "Ben", std::nullopt, false);
        QVERIFY(QTest::qWaitFor([&] { return p.ben->screen && p.ben->screen->ringing(); }, 14000));
        QElapsedTimer sinceAccept;
        sinceAccept.start();
        p.ben->screen->accept();
        QVERIFY(QTest::qWaitFor([&] { return ben.media->last && ben.media->last->local; }, 5000));
        // His connection finds a candidate while the answer is on its way.
        Q_EMIT ben.media->last->localCandidate(
            IceCandidate{QStringLiteral("candidate:1 1 udp 2122260223 192.0.2.7 50000 typ host"), QStringLiteral("0"), 0});
        QVERIFY(asha.waitState(CallState::connecting, 15000));
        QVERIFY(QTest::qWaitFor([&] { return asha.media->last->added.size() == 1; }, 15000 - int(sinceAccept.elapsed())));
        connectPeers({&asha, &ben});
        QVERIFY(asha.waitState(CallState::connected));
        QVERIFY(ben.waitState(CallState::connected, 15000 - int(sinceAccept.elapsed())));
        QVERIFY2(sinceAccept.elapsed() < 15000, qPrintable(QString::number(sinceAccept.elapsed())));
        // One request for the answer: no lookup after its 2xx.
        QCOMPARE(p.fake.requests("POST", "/calls/" + id + "/answer").size(), 1);
        QVERIFY(asha.ends.isEmpty() && ben.ends.isEmpty());
    }

    // Asha's API answers 10 s late and she hangs up a connected call: her
    // record end comes at once and her media stops, so Ben's side ends within
    // 3 s (the API hears of it 10 s later). A record end while media still
    // flows changes nothing.
    void slowCallerHangUpEndsTheCalleeAtOnce()
    {
        Pair p(10000, 0);
        Client &asha = p.asha->client, &ben = p.ben->client;
        CallScreenController screen(p.ben->notifier, *ben.calls);
        QSignalSpy left(&screen, &CallScreenController::leaveRequested);
        const QString id = asha.calls->startCallUi(p.b.id, "Ben", std::nullopt, false);
        QVERIFY(QTest::qWaitFor([&] { return p.ben->screen && p.ben->screen->ringing(); }, 15000));
        p.ben->screen->accept();
        QVERIFY(asha.waitState(CallState::connecting, 25000));
        QVERIFY(ben.waitState(CallState::connecting, 2000));
        FakePeer *benPeer = ben.media->last;
        benPeer->frames = 0;
        connectPeers({&asha, &ben});
        QVERIFY(ben.waitState(CallState::connected));
        QTimer media; // Asha's media reaching Ben
        QObject::connect(&media, &QTimer::timeout, [&] {
            ++benPeer->frames;
            p.clock.advance(20);
        });
        media.start(20);
        QTest::qWait(300);

        // Anyone's end in the record while her media flows: nothing.
        const auto meera = p.fake.addUser({.username = QStringLiteral("meera")});
        Client intruder(p.fake, meera, QStringLiteral("Meera"), fastOptions(), &p.clock);
        async::waitFor(intruder.rtdb->patch("calls/" + id, QJsonObject{{"status", "ended"}}));
        QTest::qWait(2500);
        QCOMPARE(ben.calls->state(), CallState::connected);
        async::waitFor(intruder.rtdb->patch("calls/" + id, QJsonObject{{"status", "connected"}}));

        QElapsedTimer since;
        since.start();
        async::spawn(asha.calls->hangUp(), "test.hangUp");
        media.stop(); // her pipeline is gone
        QTimer time;  // time goes on without her media
        QObject::connect(&time, &QTimer::timeout, [&] { p.clock.advance(50); });
        time.start(50);
        QVERIFY(ben.waitEnded(1, 3000));
        QVERIFY2(since.elapsed() < 3000, qPrintable(QString::number(since.elapsed())));
        QVERIFY(left.count() == 1 || left.wait(500));
        QCOMPARE(ben.ends, (QList<CallEndReason>{CallEndReason::hangUp}));
        QVERIFY(ben.media->live.isEmpty());
        time.stop();
        QVERIFY(QTest::qWaitFor([&] { return p.fake.state().calls.value(id).state == QLatin1String("ended"); }, 15000));
    }

    // One side's process stands still for 8 s mid-call (its timers miss their
    // ticks): both screens' timers and the record agree within a second.
    void timersAndRecordAgreeAfterAFreeze()
    {
        Fixture f;
        CallNotifier ashaTimer(*f.asha->calls, std::chrono::milliseconds(50));
        CallNotifier benTimer(*f.ben->calls, std::chrono::milliseconds(50));
        QString id;
        f.ring(&id);
        async::waitFor(f.ben->calls->acceptCall(id, std::nullopt, f.asha->account.id, "Asha", QString(), true));
        QVERIFY(f.asha->waitState(CallState::connecting));
        connectPeers({f.asha.get(), f.ben.get()});
        QVERIFY(f.asha->waitState(CallState::connected) && f.ben->waitState(CallState::connected));
        for (int i = 0; i < 3; ++i) {
            f.clock.advance(1000);
            QTest::qWait(60);
        }
        // 8 s pass in one step, as for a process that was stopped: one tick, not eight.
        f.clock.advance(8000);
        QTest::qWait(120);
        f.clock.advance(400);
        QTRY_COMPARE_WITH_TIMEOUT(ashaTimer.state().durationSeconds, 11, 3000);
        QVERIFY(QTest::qWaitFor([&] { return std::abs(benTimer.state().durationSeconds - 11) <= 1; }, 3000));
        const int ashaShows = ashaTimer.state().durationSeconds, benShows = benTimer.state().durationSeconds;
        QCOMPARE(ashaShows, 11);
        QVERIFY2(std::abs(benShows - ashaShows) <= 1, qPrintable(QStringLiteral("%1 %2").arg(ashaShows).arg(benShows)));
        async::waitFor(f.ben->calls->hangUp());
        QVERIFY(f.asha->waitEnded(1, 5000));
        QVERIFY(QTest::qWaitFor([&] { return f.fake.state().calls.value(id).state == QLatin1String("ended"); }, 3000));
        const qint64 stored = f.fake.state().calls.value(id).durationSeconds;
        QVERIFY2(std::abs(stored - ashaShows) <= 1, qPrintable(QString::number(stored)));
        QVERIFY(QTest::qWaitFor([&] { return f.callRecords().size() == 1; }, 3000));
        QCOMPARE(f.callRecords().first(), test::fake::callRecordText("video", "ended", stored));
    }

    // The caller hangs up while Ben's slow screen rings: the record's end
    // stops the ring at once, the screen leaves once the API confirms it.
    void callerHangsUpWhileASlowCalleeRings()
    {
        Pair p(0, 10000);
        Client &asha = p.asha->client, &ben = p.ben->client;
        asha.calls->startCallUi(p.b.id, "Ben", std::nullopt, false);
        QVERIFY(QTest::qWaitFor([&] { return p.ben->screen && p.ben->screen->ringing(); }, 14000));
        const int stopsBefore = ben.media->stops, ringsBefore = ben.media->ringtones;
        QSignalSpy left(p.ben->screen.get(), &IncomingCallController::leaveRequested);
        async::waitFor(asha.calls->hangUp());
        QVERIFY(QTest::qWaitFor([&] { return ben.media->stops > stopsBefore; }, 2000));
        QVERIFY(left.wait(25000));
        QCOMPARE(p.ben->screen->outcome(), IncomingCallController::Outcome::missed);
        QCOMPARE(ben.media->ringtones, ringsBefore); // silenced, not rung again
        QVERIFY(ben.ends.isEmpty());
    }

    // Ben rings on two desktops; the first answers, the second stops ringing and says why.
    void secondRingingDesktopSaysAnsweredElsewhere()
    {
        Fixture f;
        Desktop benAtWork(f, f.ben->account, QStringLiteral("Ben"), QStringLiteral("desk2-pc"));
        QString id;
        const QVariantMap extras = f.ring(&id);
        QVERIFY(QTest::qWaitFor([&] { return benAtWork.screen && benAtWork.screen->ringing(); }, 5000));
        QSignalSpy left(benAtWork.screen.get(), &IncomingCallController::leaveRequested);
        QSignalSpy notice(benAtWork.screen.get(), &IncomingCallController::noticeShown);
        async::waitFor(f.ben->calls->acceptCall(id, std::nullopt, f.asha->account.id, "Asha", QString(), true));
        QVERIFY(left.wait(3000));
        QCOMPARE(benAtWork.screen->outcome(), IncomingCallController::Outcome::answeredElsewhere);
        QCOMPARE(notice.size(), 1);
        QCOMPARE(notice.first().first().toString(), QStringLiteral("Answered on another device"));
        QVERIFY(benAtWork.client.media->stops >= 1);
        QCOMPARE(benAtWork.client.calls->state(), CallState::idle);
        QCOMPARE(f.fake.state().calls.value(id).state, QStringLiteral("connected"));
        Q_UNUSED(extras);
    }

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

    void acceptConnectsBothAndHangUpEndsBoth_data() { addLatencyRows(); }
    void acceptConnectsBothAndHangUpEndsBoth()
    {
        QFETCH(int, latency);
        Fixture f;
        f.fake.setLatency(f.asha->account.token, latency);
        f.fake.setLatency(f.ben->account.token, latency);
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
        // The connections are freed once closed: their names are what stays.
        QCOMPARE(f.ben->media->closedPeers, QStringList{QStringLiteral("pc1")});
        QCOMPARE(f.asha->media->closedPeers, QStringList{QStringLiteral("pc1")});
    }

    void declineEndsBothAsDeclined_data() { addLatencyRows(); }
    void declineEndsBothAsDeclined()
    {
        QFETCH(int, latency);
        Fixture f;
        f.fake.setLatency(f.asha->account.token, latency);
        f.fake.setLatency(f.ben->account.token, latency);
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
