#include "CallTestKit.h"

#include "auth/AuthFixture.h"

#include "fake/FakeCalls.h"
#include "fake/FakeRtdb.h"
#include "fake/FakeState.h"
#include "features/calls/state/CallNotifier.h"

#include <QElapsedTimer>
#include <QTimer>

using namespace nolu;
using namespace calltest;
using nolu::test::FakeService;
using nolu::test::Override;

class TestCallService : public QObject {
    Q_OBJECT

    struct Fixture {
        FakeService fake;
        std::unique_ptr<test::ApiTestEnv> env;
        async::ManualClock clock;
        std::unique_ptr<Client> asha, ben;

        // `systemClock`: the services read the process clock, not `clock`.
        explicit Fixture(CallServiceOptions options = fastOptions(),
                         std::chrono::milliseconds recordDeleteDelay = std::chrono::milliseconds(60000),
                         bool systemClock = false)
        {
            if (!fake.start())
                qFatal("fake service did not start");
            env = std::make_unique<test::ApiTestEnv>(fake.origin());
            fake.setClock([] { return QDateTime::currentMSecsSinceEpoch(); });
            const auto a = fake.addUser({.username = QStringLiteral("asha"), .displayName = QStringLiteral("Asha")});
            const auto b = fake.addUser({.username = QStringLiteral("ben"), .displayName = QStringLiteral("Ben")});
            async::Clock *c = systemClock ? nullptr : &clock;
            asha = std::make_unique<Client>(fake, a, QStringLiteral("Asha"), options, c, nullptr, recordDeleteDelay);
            ben = std::make_unique<Client>(fake, b, QStringLiteral("Ben"), options, c, nullptr, recordDeleteDelay);
        }
        ~Fixture()
        {
            for (Client *c : {asha.get(), ben.get()})
                if (c->calls->state() != CallState::idle)
                    async::waitFor(c->calls->hangUp());
            // Flows still waiting on a delayed capture resume before the services go.
            if (asha->media->captureDelayMs > 0 || ben->media->captureDelayMs > 0)
                QTest::qWait(300);
        }
        // Asha calls Ben and the call is registered with the API.
        QString placeCall(bool video = false)
        {
            const QString id = asha->calls->startCallUi(ben->account.id, QStringLiteral("Ben"), std::nullopt, video);
            if (!QTest::qWaitFor([&] { return asha->calls->apiCallRegistered(); }, 5000))
                qWarning("call not registered");
            return id;
        }
        // The body of the call's "state" report `state` (the reports go concurrently).
        QJsonObject stateReport(const QString &id, const QString &state)
        {
            for (const auto &r : fake.requests("PATCH", "/calls/" + id + "/state"))
                if (bodyOf(r).value("state").toString() == state)
                    return bodyOf(r);
            return {};
        }
        test::FakeCall *apiCall(const QString &id)
        {
            auto it = fake.state().calls.find(id);
            return it == fake.state().calls.end() ? nullptr : &*it;
        }
        // Asha calls Ben, Ben's service answers, and ICE connects on both sides.
        // `heard`: both connections count what comes from the peer (from 0).
        QString connectBoth(bool heard = false)
        {
            const QString id = placeCall();
            async::waitFor(ben->calls->acceptCall(id, std::nullopt, asha->account.id, "Asha", {}, false));
            if (!asha->waitState(CallState::connecting))
                qWarning("not answered");
            for (Client *c : {asha.get(), ben.get()}) {
                if (heard)
                    c->media->last->frames = 0;
                c->media->last->ice = "connected";
                Q_EMIT c->media->last->iceConnectionStateChanged("connected");
            }
            return id;
        }
        // The final states reported for the call, with their bodies.
        QList<QJsonObject> finalReports(const QString &id)
        {
            QList<QJsonObject> out;
            for (const auto &r : fake.requests("PATCH", "/calls/" + id + "/state"))
                if (isFinalCallState(bodyOf(r).value("state").toString()))
                    out << bodyOf(r);
            return out;
        }
    };

private Q_SLOTS:
    void canAcceptIncomingCall_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<int>("markedSecondsAgo"); // -1: no mark
        QTest::addColumn<bool>("active");
        QTest::addColumn<bool>("expected");
        QTest::newRow("empty id") << QString() << -1 << false << false;
        QTest::newRow("while a call is active") << QStringLiteral("c1") << -1 << true << false;
        QTest::newRow("marked 10 s ago") << QStringLiteral("c1") << 10 << false << false;
        QTest::newRow("marked 24.9 s ago") << QStringLiteral("c1") << 24 << false << false;
        QTest::newRow("marked 26 s ago") << QStringLiteral("c1") << 26 << false << true;
        QTest::newRow("another id than the marked one") << QStringLiteral("c2") << 10 << false << true;
        QTest::newRow("no mark") << QStringLiteral("c1") << -1 << false << true;
    }
    void canAcceptIncomingCall()
    {
        QFETCH(QString, id);
        QFETCH(int, markedSecondsAgo);
        QFETCH(bool, active);
        QFETCH(bool, expected);
        Fixture f;
        CallService &s = *f.ben->calls;
        if (markedSecondsAgo >= 0) {
            s.markIncomingCallRinging(QStringLiteral("c1"));
            f.clock.advance(markedSecondsAgo * 1000 + (markedSecondsAgo == 24 ? 900 : 0));
        }
        if (active) {
            f.ben->media->captureDelayMs = 200; // held in initiating
            s.startCallUi(f.asha->account.id, QStringLiteral("Asha"), std::nullopt, false);
        }
        QCOMPARE(s.canAcceptIncomingCall(id), expected);
    }

    void clearIncomingCallOnlyForTheMarkedId()
    {
        Fixture f;
        CallService &s = *f.ben->calls;
        s.markIncomingCallRinging(QStringLiteral("c1"));
        s.clearIncomingCall(QStringLiteral("other"));
        QCOMPARE(s.ringingIncomingCallId(), std::optional<QString>(QStringLiteral("c1")));
        s.clearIncomingCall();
        QVERIFY(!s.ringingIncomingCallId() && !s.ringingMarkedAt());
    }

    // Caller: the database tells of the answer; the one applied is the API's, and
    // only ICE makes the call connected.
    void callerConnectsThroughTheDatabase()
    {
        Fixture f;
        const QString id = f.placeCall(true);
        QCOMPARE(f.asha->calls->state(), CallState::ringing);
        QCOMPARE(f.asha->media->ringbacks, 1);
        const QJsonObject record = f.fake.rtdb().get(QStringLiteral("calls/") + id).toObject();
        QCOMPARE(record.value("sdpOffer").toString(), QStringLiteral("v=0 offer pc1"));
        QCOMPARE(record.value("callerName").toString(), QStringLiteral("Asha"));
        QCOMPARE(record.value("type").toString(), QStringLiteral("video"));
        QVERIFY(f.fake.rtdb().get(QStringLiteral("user_calls/") + f.ben->account.id).isObject());
        QCOMPARE(f.asha->media->last->offerConstraints.value("mandatory").toObject().value("OfferToReceiveVideo"),
                 QJsonValue(true));

        async::waitFor(f.ben->repo->answerCall(id, QStringLiteral("v=0 ben answer")));
        async::waitFor(f.ben->rtdb->publishCallAnswer(id, f.ben->account.id, QStringLiteral("v=0 ben answer")));
        QVERIFY(f.asha->waitState(CallState::connecting));
        QCOMPARE(f.asha->media->last->remote->sdp, QStringLiteral("v=0 ben answer"));
        QTest::qWait(100);
        QCOMPARE(f.asha->calls->state(), CallState::connecting); // answered, no media yet
        QVERIFY(f.stateReport(id, "connected").isEmpty());
        QVERIFY(f.asha->notes.shown.isEmpty());

        FakePeer *pc = f.asha->media->last;
        pc->ice = "connected";
        Q_EMIT pc->iceConnectionStateChanged("connected");
        Q_EMIT pc->connectionStateChanged("connected");
        QCOMPARE(f.asha->calls->state(), CallState::connected);
        QVERIFY(!f.asha->calls->isRingTimerActive());
        QCOMPARE(f.asha->notes.shown, QStringList{id + QStringLiteral("|Ben|video")});
        QVERIFY(f.fake.waitForRequest("PATCH", QStringLiteral("/calls/") + id + QStringLiteral("/state")));
        QTest::qWait(100);
        int connectedReports = 0;
        for (const auto &r : f.fake.requests("PATCH", "/calls/" + id + "/state"))
            connectedReports += bodyOf(r).value("state").toString() == "connected";
        QCOMPARE(connectedReports, 1); // two events, one transition
        QCOMPARE(f.asha->states.count(CallState::connected), 1);
        QCOMPARE(pc->remoteSets, 1); // the API's copy is not applied a second time
    }

    // Anyone can write into the shared database: an answer there that the call
    // API does not hold from the callee never reaches the peer connection.
    void answerWrittenByAThirdUserNeverConnects_data()
    {
        QTest::addColumn<QString>("where");
        QTest::newRow("answer child") << "answer";
        QTest::newRow("whole record") << "record";
    }
    void answerWrittenByAThirdUserNeverConnects()
    {
        QFETCH(QString, where);
        Fixture f;
        const auto meera = f.fake.addUser({.username = QStringLiteral("meera"), .displayName = QStringLiteral("Meera")});
        Client intruder(f.fake, meera, QStringLiteral("Meera"), fastOptions(), &f.clock);
        const QString id = f.placeCall(true);
        if (where == "answer") {
            async::waitFor(intruder.rtdb->publishCallAnswer(id, meera.id, QStringLiteral("v=0 intruder")));
        } else {
            QJsonObject record = f.fake.rtdb().get("calls/" + id).toObject();
            record.insert("answer", QJsonObject{{"sdp", "v=0 intruder"}});
            async::waitFor(intruder.rtdb->put("calls/" + id, record));
        }
        // Nor can the intruder put an answer into the API's call.
        bool refused = false;
        try {
            async::waitFor(intruder.repo->answerCall(id, QStringLiteral("v=0 intruder")));
        } catch (const std::exception &) {
            refused = true;
        }
        QVERIFY(refused);
        QTest::qWait(300);
        FakePeer *pc = f.asha->media->last;
        QVERIFY(!pc->remote);
        QCOMPARE(f.asha->calls->state(), CallState::ringing);

        // The callee's own answer still connects the call.
        async::waitFor(f.ben->repo->answerCall(id, QStringLiteral("v=0 ben answer")));
        QVERIFY(f.asha->waitState(CallState::connecting));
        QCOMPARE(pc->remote->sdp, QStringLiteral("v=0 ben answer"));
    }

    // Caller: the database never answers; the API poll carries the answer.
    void callerConnectsThroughTheApiAlone()
    {
        Fixture f;
        const QString id = f.placeCall();
        f.asha->states.clear();
        async::waitFor(f.ben->repo->answerCall(id, QStringLiteral("v=0 api answer")));
        QVERIFY(f.asha->waitState(CallState::connecting));
        QCOMPARE(f.asha->media->last->remote->sdp, QStringLiteral("v=0 api answer"));
        Q_EMIT f.asha->media->last->iceConnectionStateChanged("completed");
        QCOMPARE(f.asha->states, (QList<CallState>{CallState::connecting, CallState::connected}));
    }

    // The service's id is taken before anything is written anywhere: the
    // database record, the callee's inbox, candidates, polls and the hang-up
    // all use it, and the callee answers on it.
    void serverIdIsTheOneIdFromFirstWriteToTeardown()
    {
        Fixture f;
        f.fake.overrideRoute("POST", "/calls/initiate",
                             Override::json(200, FakeService::okBody(QJsonObject{{"call_id", "srv-1"}})).after(200).once());
        test::FakeCall c;
        c.id = "srv-1";
        c.callerId = f.asha->account.id;
        c.calleeId = f.ben->account.id;
        c.type = "audio";
        c.state = "ringing";
        c.sdpOffer = "v=0 offer pc1";
        c.createdMs = f.fake.nowMs();
        f.fake.state().calls.insert(c.id, c);

        const QString clientId = f.asha->calls->startCallUi(f.ben->account.id, "Ben", std::nullopt, false);
        QVERIFY(QTest::qWaitFor([&] { return f.asha->media->last && f.asha->media->last->local; }, 3000));
        FakePeer *pc = f.asha->media->last;
        // Found before the registration answered: held back, on neither channel.
        Q_EMIT pc->localCandidate({"candidate:1 1 udp 1 10.0.0.5 5000 typ host", "0", 0});
        Q_EMIT pc->localCandidate({"candidate:2 1 udp 1 10.0.0.5 5001 typ host", "0", 0});
        QCOMPARE(f.asha->calls->pendingLocalCandidates().size(), 2);
        QVERIFY(f.asha->waitState(CallState::ringing));
        QCOMPARE(f.asha->calls->callId(), std::optional<QString>(QStringLiteral("srv-1")));
        Q_EMIT pc->localCandidate({"candidate:3 1 udp 1 10.0.0.5 5002 typ host", "0", 0});
        QVERIFY(f.fake.waitForRequest("POST", "/calls/srv-1/ice", 3));
        QStringList lines;
        for (const auto &r : f.fake.requests("POST", "/calls/srv-1/ice"))
            lines << bodyOf(r).value("candidate").toString().section(' ', 5, 5);
        QCOMPARE(lines, (QStringList{"5000", "5001", "5002"}));
        QVERIFY(QTest::qWaitFor([&] {
            return f.fake.rtdb().get("calls/srv-1/caller_candidates").toObject().size() == 3;
        }));
        QCOMPARE(f.fake.rtdb().get("calls/srv-1/sdpOffer").toString(), QStringLiteral("v=0 offer pc1"));
        QCOMPARE(f.fake.rtdb().get("user_calls/" + f.ben->account.id + "/callId").toString(), QStringLiteral("srv-1"));
        QVERIFY(f.fake.rtdbRequests("GET", "/calls/srv-1").size() >= 1);
        QVERIFY(f.fake.waitForRequest("GET", "/calls/srv-1"));

        // The callee answers on the same id, and the caller hears it there.
        async::waitFor(f.ben->calls->acceptCall("srv-1", std::nullopt, f.asha->account.id, "Asha", {}, false));
        QCOMPARE(f.ben->calls->state(), CallState::connecting);
        QVERIFY(f.asha->waitState(CallState::connecting));
        QCOMPARE(pc->remote->sdp, QStringLiteral("v=0 answer pc1"));
        QVERIFY(QTest::qWaitFor([&] { return f.fake.rtdb().get("calls/srv-1/status").toString() == "connected"; }));

        async::waitFor(f.asha->calls->hangUp());
        // The callee's "connected" and the caller's "ended", both on the one id.
        QVERIFY(QTest::qWaitFor([&] { return f.fake.rtdb().get("calls/srv-1/status").toString() == "ended"; }));
        QCOMPARE(f.fake.rtdbRequests("PATCH", "/calls/srv-1").size(), 2);
        QVERIFY(f.fake.lastRequest("PATCH", "/calls/srv-1/state").has_value());
        QVERIFY(f.ben->waitEnded());
        // Nothing at all went to the client's own id.
        for (const QByteArray method : {"GET", "PUT", "PATCH", "POST", "DELETE"}) {
            QVERIFY(f.fake.rtdbRequests(method, "/calls/" + clientId).isEmpty());
            QVERIFY(f.fake.requests(method, "/calls/" + clientId).isEmpty());
            QVERIFY(f.fake.requests(method, "/calls/" + clientId + "/ice").isEmpty());
        }
    }

    // Without the API's record the callee cannot confirm the call, so it is not placed at all.
    void failedRegistrationEndsTheCall()
    {
        Fixture f;
        f.fake.overrideRoute("POST", "/calls/initiate", Override::json(500, FakeService::failBody("down")).once());
        const QString id = f.asha->calls->startCallUi(f.ben->account.id, "Ben", std::nullopt, false);
        QVERIFY(f.asha->waitEnded());
        QCOMPARE(f.asha->ends, (QList<CallEndReason>{CallEndReason::failed}));
        QCOMPARE(f.asha->calls->endMessage(), QStringLiteral("The call could not be placed"));
        QVERIFY(f.fake.rtdbRequests("PUT", "/user_calls/" + f.ben->account.id).isEmpty());
        QVERIFY(f.fake.rtdbRequests("PUT", "/calls/" + id).isEmpty());
    }

    void endReasons_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("reason");
        QTest::newRow("api busy") << "api:busy" << int(CallEndReason::busy);
        QTest::newRow("api declined") << "api:declined" << int(CallEndReason::declined);
        QTest::newRow("api ended") << "api:ended" << int(CallEndReason::hangUp);
        QTest::newRow("api and record busy") << "both:busy" << int(CallEndReason::busy);
        QTest::newRow("api and record declined") << "both:declined" << int(CallEndReason::declined);
        QTest::newRow("api missed") << "api:missed" << int(CallEndReason::hangUp);
        QTest::newRow("peer failed") << "peer:failed" << int(CallEndReason::failed);
        QTest::newRow("peer closed") << "peer:closed" << int(CallEndReason::hangUp);
        QTest::newRow("ice failed") << "ice:failed" << int(CallEndReason::failed);
        QTest::newRow("ice disconnected and stays so") << "ice:disconnected" << int(CallEndReason::hangUp);
        QTest::newRow("peer disconnected and stays so") << "peer:disconnected" << int(CallEndReason::hangUp);
    }
    void endReasons()
    {
        QFETCH(QString, how);
        QFETCH(int, reason);
        Fixture f;
        const QString id = f.placeCall();
        const QString kind = how.section(':', 0, 0), value = how.section(':', 1);
        FakePeer *pc = f.asha->media->last;
        if (kind == "api")
            f.apiCall(id)->state = value;
        else if (kind == "both")
            test::fake::setCallState(f.fake, id, value);
        else if (kind == "peer")
            Q_EMIT pc->connectionStateChanged(value);
        else {
            pc->ice = value;
            Q_EMIT pc->iceConnectionStateChanged(value);
        }
        const QString peer = pc->name;
        QVERIFY(f.asha->waitEnded());
        QCOMPARE(f.asha->ends, (QList<CallEndReason>{CallEndReason(reason)}));
        QVERIFY(f.asha->media->closedPeers.contains(peer)); // freed once closed: never read after
        QTest::qWait(60);
        QCOMPARE(f.asha->ends.size(), 1); // the other channel's end does not end it again
    }


    // Anyone can write into the shared record: an end written there by a third
    // user makes both sides ask the API, and the call goes on while the API
    // says it is connected.
    void recordEndIsOnlyAHint_data()
    {
        QTest::addColumn<QString>("status");
        QTest::newRow("ended") << "ended";
        QTest::newRow("declined") << "declined";
        QTest::newRow("busy") << "busy";
    }
    void recordEndIsOnlyAHint()
    {
        QFETCH(QString, status);
        Fixture f;
        const auto meera = f.fake.addUser({.username = QStringLiteral("meera"), .displayName = QStringLiteral("Meera")});
        Client intruder(f.fake, meera, QStringLiteral("Meera"), fastOptions(), &f.clock);
        const QString id = f.connectBoth();
        QVERIFY(f.asha->waitState(CallState::connected) && f.ben->waitState(CallState::connected));
        const int asks = f.fake.requestCount("GET", "/calls/" + id);
        async::waitFor(intruder.rtdb->patch("calls/" + id, QJsonObject{{"status", status}}));
        QVERIFY(f.fake.waitForRequest("GET", "/calls/" + id, asks + 2));
        QTest::qWait(300);
        for (Client *c : {f.asha.get(), f.ben.get()}) {
            QCOMPARE(c->calls->state(), CallState::connected);
            QVERIFY(c->ends.isEmpty());
            QVERIFY(!c->media->last->closed);
        }
        QCOMPARE(f.apiCall(id)->state, QStringLiteral("connected"));
        // The API's own end still ends both.
        async::waitFor(f.asha->calls->hangUp());
        QVERIFY(f.ben->waitEnded());
        QCOMPARE(f.ben->ends, (QList<CallEndReason>{CallEndReason::hangUp}));
    }

    // A record's end during a short stall (a disconnect inside its grace, a
    // second without frames) is no evidence: while the call API says
    // "connected", the call goes on.
    void recordEndDuringAStallChangesNothing_data()
    {
        QTest::addColumn<QString>("stall");
        QTest::newRow("500 ms disconnected") << "disconnect";
        QTest::newRow("1.2 s without frames") << "frames";
    }
    void recordEndDuringAStallChangesNothing()
    {
        QFETCH(QString, stall);
        CallServiceOptions o = fastOptions();
        o.iceDisconnectLimit = std::chrono::milliseconds(3000);
        Fixture f(o);
        const QString id = f.connectBoth();
        QVERIFY(f.asha->waitState(CallState::connected) && f.ben->waitState(CallState::connected));
        FakePeer *pc = f.asha->media->last;
        pc->frames = 0;
        QTimer media;
        QObject::connect(&media, &QTimer::timeout, [pc] { ++pc->frames; });
        media.start(5);
        QTest::qWait(50);
        media.stop();
        if (stall == u"disconnect") {
            pc->ice = "disconnected";
            Q_EMIT pc->iceConnectionStateChanged("disconnected");
        }
        const auto meera = f.fake.addUser({.username = QStringLiteral("meera")});
        Client intruder(f.fake, meera, QStringLiteral("Meera"), fastOptions(), &f.clock);
        async::waitFor(intruder.rtdb->patch("calls/" + id, QJsonObject{{"status", "ended"}}));
        QTest::qWait(stall == u"disconnect" ? 500 : 1200);
        if (stall == u"disconnect") {
            pc->ice = "connected";
            Q_EMIT pc->iceConnectionStateChanged("connected");
        }
        media.start(5);
        QTest::qWait(300);
        QCOMPARE(f.asha->calls->state(), CallState::connected);
        QVERIFY(f.asha->ends.isEmpty());
        QVERIFY(!pc->closed);
        QCOMPARE(f.apiCall(id)->state, QStringLiteral("connected"));
        QVERIFY(f.finalReports(id).isEmpty());
    }

    // A desktop of Ben that still rings when another one answered writes
    // nothing over the answered call: neither its limit nor its Decline.
    void ringingDesktopLeavesAnAnsweredCallAlone_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("ring limit") << "missed";
        QTest::newRow("decline") << "declined";
    }
    void ringingDesktopLeavesAnAnsweredCallAlone()
    {
        QFETCH(QString, how);
        Fixture f;
        Client other(f.fake, f.ben->account, QStringLiteral("Ben"), fastOptions(), &f.clock);
        const QString id = f.placeCall();
        async::waitFor(f.ben->calls->acceptCall(id, std::nullopt, f.asha->account.id, "Asha", {}, false));
        QVERIFY(f.asha->waitState(CallState::connecting));
        if (how == u"missed")
            async::waitFor(other.calls->reportMissed(id));
        else
            async::waitFor(other.calls->declineCall(id));
        QTest::qWait(200);
        QCOMPARE(f.apiCall(id)->state, QStringLiteral("connected"));
        QCOMPARE(f.fake.rtdb().get("calls/" + id + "/status").toString(), QStringLiteral("connected"));
        QVERIFY(f.finalReports(id).isEmpty());
        QVERIFY(f.asha->ends.isEmpty() && f.ben->ends.isEmpty());
    }

    // The answer the call API holds when the caller's ring limit passes (the
    // poll has not seen it yet) is applied: the call connects, nothing missed.
    void ringLimitAppliesAnAnswerTheApiHolds()
    {
        CallServiceOptions o = fastOptions();
        o.ringLimit = std::chrono::milliseconds(300);
        o.pollInterval = std::chrono::milliseconds(60000);
        Fixture f(o);
        const QString id = f.placeCall();
        QVERIFY(f.asha->waitState(CallState::ringing));
        async::waitFor(f.ben->repo->answerCall(id, "v=0 answer"));
        QVERIFY(f.asha->waitState(CallState::connecting, 3000));
        QTest::qWait(200);
        QVERIFY(f.asha->ends.isEmpty());
        QCOMPARE(f.asha->media->last->remote->sdp, QStringLiteral("v=0 answer"));
        QCOMPARE(f.apiCall(id)->state, QStringLiteral("connected"));
        QVERIFY(f.finalReports(id).isEmpty());
    }

    // A lower-id call in Asha's own inbox slot, from Ben whom she calls, that
    // the call API does not hold (anyone can write there) or holds only as a
    // leftover from long ago: her own call goes on ringing, nothing is withdrawn.
    void crossingRecordTheApiDoesNotConfirmChangesNothing_data()
    {
        QTest::addColumn<QString>("record");
        QTest::newRow("not held by the API") << "forged";
        QTest::newRow("held, but placed 40 s ago") << "stale";
    }
    void crossingRecordTheApiDoesNotConfirmChangesNothing()
    {
        QFETCH(QString, record);
        Fixture f;
        const QString theirs = QStringLiteral("00000000-0000-4000-8000-000000000001");
        if (record == u"stale") {
            async::waitFor(f.ben->repo->initiateCall(theirs, f.asha->account.id, std::nullopt, "v=0 old offer", "audio"));
            f.apiCall(theirs)->createdMs -= 40000;
        }
        async::waitFor(f.ben->rtdb->publishCallOffer(theirs, f.asha->account.id, f.ben->account.id, "Ben", std::nullopt,
                                                     "v=0 old offer", "audio"));
        const QString id = f.placeCall();
        QVERIFY(theirs < id);
        QVERIFY(f.asha->waitState(CallState::ringing));
        // Her own inbox is read once her call is written; the API is asked about the other call.
        QVERIFY(f.fake.waitForRequest("GET", "/calls/" + theirs));
        QTest::qWait(300);
        QCOMPARE(f.asha->calls->state(), CallState::ringing);
        QVERIFY(f.asha->calls->holdsCall(id));
        QVERIFY(f.asha->ends.isEmpty());
        QVERIFY(!isFinalCallState(f.apiCall(id)->state));
        for (const auto &r : f.fake.requests("PATCH", "/calls/:id/state"))
            QVERIFY2(bodyOf(r).value("state").toString() != QLatin1String("cancelled"), qPrintable(r.path));
        QVERIFY(f.fake.requests("POST", "/calls/" + theirs + "/answer").isEmpty());
    }

    // The service lost the call (restarted without it): a connected call
    // ends when the API says so again after a pause, and its record says it
    // ended; one 404 in between (a service back at once) ends nothing.
    void callTheApiNoLongerKnowsEndsWhenItSaysSoTwice()
    {
        Fixture f;
        const QString id = f.connectBoth();
        QVERIFY(f.asha->waitState(CallState::connected) && f.ben->waitState(CallState::connected));
        const test::FakeCall kept = *f.apiCall(id);
        f.fake.state().calls.remove(id);
        const int asked = f.fake.requestCount("GET", "/calls/" + id);
        QVERIFY(f.fake.waitForRequest("GET", "/calls/" + id, asked + 4));
        f.fake.state().calls.insert(id, kept);
        QTest::qWait(300); // known again: the first 404 is forgotten
        f.clock.advance(5000);
        QTest::qWait(300);
        QVERIFY(f.asha->ends.isEmpty() && f.ben->ends.isEmpty());

        f.fake.state().calls.remove(id);
        QVERIFY(f.fake.waitForRequest("GET", "/calls/" + id, f.fake.requestCount("GET", "/calls/" + id) + 4));
        QTest::qWait(100);
        QVERIFY(f.asha->ends.isEmpty() && f.ben->ends.isEmpty());
        f.clock.advance(2500);
        QVERIFY(f.asha->waitEnded(1, 2000));
        QVERIFY(f.ben->waitEnded(1, 2000));
        QCOMPARE(f.asha->ends, (QList<CallEndReason>{CallEndReason::hangUp}));
        QCOMPARE(f.ben->ends, (QList<CallEndReason>{CallEndReason::hangUp}));
        QVERIFY(QTest::qWaitFor([&] { return f.fake.rtdb().get("calls/" + id + "/status").toString() == "ended"; }, 2000));
    }

    // A call's duration runs from connect to the last instant it was up on
    // both sides: the stored one, every final report that carries one and the
    // timer of a side whose peer went silent say the same.
    void finalDurationIsTheSameOnBothSides_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("caller ends") << "caller";
        QTest::newRow("callee ends") << "callee";
        QTest::newRow("peer frozen, then the call ends") << "frozen";
        QTest::newRow("both end at once") << "both";
    }
    void finalDurationIsTheSameOnBothSides()
    {
        QFETCH(QString, how);
        CallServiceOptions o = fastOptions();
        o.silenceLimit = std::chrono::milliseconds(2000); // looked at every 500 ms; reconnecting after 500 ms
        Fixture f(o);
        CallNotifier ashaTimer(*f.asha->calls, std::chrono::milliseconds(20));
        const QString id = f.connectBoth(true);
        QVERIFY(f.asha->waitState(CallState::connected) && f.ben->waitState(CallState::connected));
        FakePeer *toAsha = f.asha->media->last;
        FakePeer *toBen = f.ben->media->last;
        QTimer media; // stopped before any end: an ended call's connection is gone
        QObject::connect(&media, &QTimer::timeout, [&] {
            ++toAsha->frames;
            ++toBen->frames;
        });
        media.start(10);
        // 3.3 s of call, each step seen by a look on both sides.
        for (int step : {1000, 1000, 1000, 300}) {
            f.clock.advance(step);
            QTest::qWait(600);
        }
        media.stop();
        if (how == u"caller") {
            async::waitFor(f.asha->calls->hangUp());
        } else if (how == u"callee") {
            async::waitFor(f.ben->calls->hangUp());
        } else if (how == u"both") {
            QCoro::Task<> ashaEnds = f.asha->calls->hangUp();
            QCoro::Task<> benEnds = f.ben->calls->hangUp();
            async::waitFor(std::move(ashaEnds));
            async::waitFor(std::move(benEnds));
        } else {
            // Ben's process stands still: nothing comes from it, nothing reaches it.
            QTest::qWait(600);
            f.clock.advance(500); // reconnecting: the call was up until here, 3.8 s in
            QVERIFY(QTest::qWaitFor([&] { return f.asha->calls->peerSilent(); }, 2000));
            f.clock.advance(1000);
            QTest::qWait(600);
            QCOMPARE(ashaTimer.state().durationSeconds, 3); // the timer stands where the call was lost
            f.clock.advance(600);                           // past the silence limit
            QVERIFY(f.asha->waitEnded());
            QCOMPARE(f.asha->ends, (QList<CallEndReason>{CallEndReason::failed}));
        }
        QVERIFY(f.asha->waitEnded() && f.ben->waitEnded());
        QVERIFY(QTest::qWaitFor([&] { return f.apiCall(id)->state == QLatin1String("ended"); }, 3000));
        QTest::qWait(300); // any later report is in
        QCOMPARE(f.apiCall(id)->durationSeconds, 3);
        const QList<QJsonObject> finals = f.finalReports(id);
        QVERIFY(!finals.isEmpty());
        for (const QJsonObject &r : finals)
            QCOMPARE(r.value("duration_seconds").toInt(), 3);
    }

    // A peer whose media stops (its process stands still) shows as
    // reconnecting within the grace a disconnected path gets, on the process's
    // monotonic clock; while its media flows, never.
    void silentPeerShowsReconnectingWithinTheDisconnectGrace()
    {
        CallServiceOptions o = fastOptions();
        o.iceDisconnectLimit = std::chrono::milliseconds(3000);
        o.rtcpInterval = std::chrono::milliseconds(5000);
        Fixture f(o, std::chrono::milliseconds(60000), true);
        f.connectBoth(true);
        QVERIFY(f.asha->waitState(CallState::connected));
        FakePeer *pc = f.asha->media->last;
        QTimer media;
        QObject::connect(&media, &QTimer::timeout, [pc] { ++pc->frames; });
        media.start(20);
        QTest::qWait(3500); // heard at every look
        QVERIFY(!f.asha->calls->peerSilent());
        media.stop();
        QElapsedTimer since;
        since.start();
        QVERIFY(QTest::qWaitFor([&] { return f.asha->calls->peerSilent(); }, 8000));
        // Looked at four times a second: within the grace, with a margin for a busy machine.
        QVERIFY2(since.elapsed() < 4000, qPrintable(QString::number(since.elapsed())));
        QCOMPARE(f.asha->calls->state(), CallState::connected);
    }

    // The connection goes first at an end: a share slow to let go keeps
    // neither it nor the peer's sound past the teardown's limit, and what the
    // old call finishes late leaves the next call alone.
    void endReleasesTheConnectionBeforeASlowShare()
    {
        CallServiceOptions o = fastOptions();
        o.teardownLimit = std::chrono::milliseconds(300);
        o.silenceLimit = std::chrono::milliseconds(400);
        Fixture f(o);
        f.asha->media->shareStopDelayMs = 1500;
        f.connectBoth();
        QVERIFY(f.asha->waitState(CallState::connected));
        QVERIFY(async::waitFor(f.asha->calls->startScreenShare()));
        const QString first = f.asha->media->last->name;
        const QString remote = f.asha->calls->remoteStream();
        async::waitFor(f.asha->calls->hangUp());
        QCOMPARE(f.asha->media->closedPeers, QStringList{first});
        QVERIFY(remote.isEmpty() || f.asha->media->disposed.contains(remote));
        QCOMPARE(f.asha->media->shareStops, 0); // the share still lets go
        QVERIFY(f.ben->waitEnded());
        // The next call's peer goes silent while the old share still lets go.
        const QString second = f.connectBoth(true);
        QVERIFY(f.asha->waitState(CallState::connected));
        f.clock.advance(150);
        QVERIFY(QTest::qWaitFor([&] { return f.asha->calls->peerSilent(); }, 1000));
        bool cleared = false;
        QObject::connect(f.asha->calls.get(), &CallService::peerSilentChanged, f.asha->calls.get(),
                         [&] { cleared = cleared || !f.asha->calls->peerSilent(); });
        QVERIFY(QTest::qWaitFor([&] { return f.asha->media->shareStops == 1; }, 3000));
        QTest::qWait(200);
        QVERIFY(!cleared);
        QVERIFY(f.asha->calls->holdsCall(second));
        QCOMPARE(f.asha->calls->state(), CallState::connected);
    }

    // A callee whose answer never left (no microphone) tells the caller at
    // once: the call API and the record say "declined", the caller stops
    // ringing, and the callee's screens say why.
    void acceptFailingBeforeTheAnswerTellsTheCaller()
    {
        Fixture f;
        f.ben->media->failCapture = true;
        const QString id = f.placeCall();
        QVERIFY(f.asha->waitState(CallState::ringing));
        async::waitFor(f.ben->calls->acceptCall(id, std::nullopt, f.asha->account.id, "Asha", {}, false));
        QCOMPARE(f.ben->ends, (QList<CallEndReason>{CallEndReason::failed}));
        QCOMPARE(f.ben->calls->endMessage(), QStringLiteral("No microphone is available for the call"));
        QVERIFY(QTest::qWaitFor([&] { return f.apiCall(id)->state == QLatin1String("declined"); }, 3000));
        QVERIFY(QTest::qWaitFor(
            [&] { return f.fake.rtdb().get("calls/" + id + "/status") == QJsonValue(QStringLiteral("declined")); },
            3000));
        QVERIFY(f.asha->waitEnded(1, 3000));
        QCOMPARE(f.asha->ends, (QList<CallEndReason>{CallEndReason::declined}));
        QCOMPARE(f.fake.requestCount("POST", "/calls/" + id + "/answer"), 0);
    }

    // A connection whose pipeline will not stop does not hold the end: the
    // call ends within the teardown's limit, and its close finishes on its own.
    void stuckTeardownFinishesDetached()
    {
        CallServiceOptions o = fastOptions();
        o.teardownLimit = std::chrono::milliseconds(200);
        Fixture f(o);
        f.asha->media->closeDelayMs = 700;
        const QString id = f.placeCall();
        QElapsedTimer since;
        since.start();
        async::waitFor(f.asha->calls->hangUp());
        QVERIFY(since.elapsed() < 600);
        QCOMPARE(f.asha->calls->state(), CallState::idle);
        QCOMPARE(f.asha->ends, (QList<CallEndReason>{CallEndReason::hangUp}));
        QVERIFY(f.asha->media->live.isEmpty());
        QVERIFY(QTest::qWaitFor([&] { return !f.finalReports(id).isEmpty(); }, 2000));
        QVERIFY(QTest::qWaitFor([&] { return f.asha->media->closedPeers.size() == 1; }, 2000));
    }

    // Hang-up frees the devices before anything is reported: with the API's
    // state route slow, the capture is gone and the state idle at once, and
    // the "ended" report still reaches the service with its duration.
    void hangUpFreesTheDevicesBeforeTheReport()
    {
        CallServiceOptions o = fastOptions();
        o.endReportLimit = std::chrono::milliseconds(500);
        Fixture f(o);
        const QString id = f.connectBoth();
        QVERIFY(f.fake.waitForRequest("PATCH", "/calls/" + id + "/state"));
        f.clock.advance(7300);
        f.fake.overrideRoute("PATCH", "/calls/:id/state", Override::delayed(5000));
        QElapsedTimer timer;
        timer.start();
        bool done = false;
        async::spawn(
            [](CallService &s, bool &done) -> QCoro::Task<> {
                co_await s.hangUp();
                done = true;
            }(*f.asha->calls, done),
            "test");
        QCOMPARE(f.asha->calls->state(), CallState::idle);
        QVERIFY(f.asha->media->live.isEmpty());
        QVERIFY(f.asha->media->last->closed);
        QCOMPARE(f.asha->ends, (QList<CallEndReason>{CallEndReason::hangUp}));
        QVERIFY(QTest::qWaitFor([&] { return done; }, 3000));
        QVERIFY(timer.elapsed() < 2000); // the wait for the report is bounded
        QVERIFY(QTest::qWaitFor([&] { return f.apiCall(id)->state == "ended"; }, 8000));
        QCOMPARE(f.apiCall(id)->durationSeconds, 7);
    }

    // Every end this side causes leaves one final state with its duration and
    // one scheduled delete of the record.
    void everyEndLeavesOneFinalRecord_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("reason");
        QTest::addColumn<QJsonValue>("duration");
        QTest::addColumn<QString>("message");
        QTest::newRow("ICE failed") << "ice failed" << int(CallEndReason::failed) << QJsonValue(5) << "Connection lost";
        QTest::newRow("ICE disconnected for good") << "ice disconnected" << int(CallEndReason::hangUp) << QJsonValue(5) << "";
        QTest::newRow("pipeline error") << "pipeline" << int(CallEndReason::failed) << QJsonValue(5) << "Connection lost";
        QTest::newRow("app quits") << "quit" << int(CallEndReason::hangUp) << QJsonValue(5) << "";
        QTest::newRow("registration answered after the hang-up")
            << "registration" << int(CallEndReason::hangUp) << QJsonValue(QJsonValue::Undefined) << "";
        QTest::newRow("no media path within the connect limit")
            << "connect limit" << int(CallEndReason::failed) << QJsonValue(QJsonValue::Undefined) << "Connection lost";
    }
    void everyEndLeavesOneFinalRecord()
    {
        QFETCH(QString, how);
        QFETCH(int, reason);
        QFETCH(QJsonValue, duration);
        QFETCH(QString, message);
        CallServiceOptions o = fastOptions();
        o.connectLimit = std::chrono::milliseconds(300);
        Fixture f(o, std::chrono::milliseconds(200));
        QString id;
        if (how == "registration") {
            f.fake.overrideRoute("POST", "/calls/initiate", Override::delayed(300).once());
            const QString clientId = f.asha->calls->startCallUi(f.ben->account.id, "Ben", std::nullopt, false);
            QVERIFY(f.fake.waitForRequest("POST", "/calls/initiate"));
            async::waitFor(f.asha->calls->hangUp());
            QCOMPARE(f.asha->calls->state(), CallState::idle);
            id = clientId;
        } else {
            id = f.placeCall();
            // The callee answers from outside this service.
            async::waitFor(f.ben->repo->answerCall(id, QStringLiteral("v=0 ben answer")));
            QVERIFY(f.asha->waitState(CallState::connecting));
            FakePeer *pc = f.asha->media->last;
            if (how != "connect limit") {
                pc->ice = "connected";
                Q_EMIT pc->iceConnectionStateChanged("connected");
                QCOMPARE(f.asha->calls->state(), CallState::connected);
                f.clock.advance(5200);
            }
            if (how == "ice failed") {
                pc->ice = "failed";
                Q_EMIT pc->iceConnectionStateChanged("failed");
            } else if (how == "ice disconnected") {
                pc->ice = "disconnected";
                Q_EMIT pc->iceConnectionStateChanged("disconnected");
            } else if (how == "pipeline") {
                Q_EMIT pc->connectionStateChanged("failed");
            } else if (how == "quit") {
                f.asha->calls->endBeforeQuit();
                QCOMPARE(f.asha->calls->state(), CallState::idle);
            }
        }
        QVERIFY(f.asha->waitEnded());
        QCOMPARE(f.asha->ends, (QList<CallEndReason>{CallEndReason(reason)}));
        QCOMPARE(f.asha->calls->endMessage(), message);
        QVERIFY(QTest::qWaitFor([&] { return f.fake.rtdbRequests("DELETE", "/calls/" + id).size() >= 1; }, 3000));
        QVERIFY(QTest::qWaitFor([&] { return !f.finalReports(id).isEmpty(); }, 3000));
        QTest::qWait(300); // and nothing more
        const QList<QJsonObject> finals = f.finalReports(id);
        QCOMPARE(finals.size(), 1);
        QCOMPARE(finals.first().value("state").toString(), QStringLiteral("ended"));
        QCOMPARE(finals.first().value("duration_seconds"), duration);
        QCOMPARE(f.fake.rtdbRequests("DELETE", "/calls/" + id).size(), 1);
        QVERIFY(isFinalCallState(f.apiCall(id)->state));
        QCOMPARE(f.asha->ends.size(), 1);
    }

    // One identity for the call held: the id it started with and the one the
    // service gave it; a one-to-one start while a group call is held says why.
    void oneIdentityForTheCallHeld()
    {
        Fixture f;
        f.fake.overrideRoute("POST", "/calls/group/initiate",
                             Override::json(200, FakeService::okBody(QJsonObject{{"call", QJsonObject{{"id", "srv-g"}}}})));
        CallService &s = *f.asha->calls;
        const QString clientId = s.startGroupCallUi("conv-1", std::nullopt, "Team", false);
        QVERIFY(s.holdsCall(clientId));
        QVERIFY(f.asha->waitState(CallState::connected));
        QVERIFY(s.holdsCall(clientId) && s.holdsCall("srv-g"));
        QVERIFY(!s.holdsCall("other") && !s.holdsCall(QString()));
        QCOMPARE(s.currentIdOf(clientId), QStringLiteral("srv-g"));
        QCOMPARE(s.currentIdOf("other"), QStringLiteral("other"));
        QVERIFY(s.startCallUi(f.ben->account.id, "Ben", std::nullopt, false).isEmpty());
        QCOMPARE(s.refusal(), QStringLiteral("End the group call before starting another call"));
        QVERIFY(s.isGroupCall());
        async::waitFor(s.hangUp());
        QVERIFY(!s.holdsCall(clientId) && !s.holdsCall("srv-g"));
    }

    void iceDisconnectThatRecoversKeepsTheCall()
    {
        Fixture f;
        f.placeCall();
        FakePeer *pc = f.asha->media->last;
        pc->ice = "disconnected";
        Q_EMIT pc->iceConnectionStateChanged("disconnected");
        pc->ice = "connected";
        Q_EMIT pc->iceConnectionStateChanged("connected");
        QTest::qWait(200);
        QVERIFY(f.asha->ends.isEmpty());
        QCOMPARE(f.asha->calls->state(), CallState::connected);
    }

    void calleePollEnds_data()
    {
        QTest::addColumn<QString>("state");
        QTest::newRow("missed") << "missed";
        QTest::newRow("busy") << "busy";
        QTest::newRow("declined") << "declined";
        QTest::newRow("ended") << "ended";
    }
    void calleePollEnds()
    {
        QFETCH(QString, state);
        Fixture f;
        const QString id = f.placeCall();
        async::waitFor(f.ben->calls->acceptCall(id, std::nullopt, f.asha->account.id, "Asha", {}, false));
        QVERIFY(f.ben->calls->state() == CallState::connecting || f.ben->calls->state() == CallState::connected);
        f.apiCall(id)->state = state;
        QVERIFY(f.ben->waitEnded());
        QCOMPARE(f.ben->ends, (QList<CallEndReason>{CallEndReason::hangUp}));
    }

    void ringLimit()
    {
        CallServiceOptions o = fastOptions();
        o.ringLimit = std::chrono::milliseconds(300);
        Fixture f(o);
        const QString id = f.placeCall();
        QVERIFY(f.asha->waitEnded());
        QCOMPARE(f.asha->ends, (QList<CallEndReason>{CallEndReason::hangUp}));
        QVERIFY(f.fake.waitForRequest("PATCH", "/calls/" + id + "/state"));
        // Nobody answered: both channels say so, and the API's record is final.
        QVERIFY(!f.stateReport(id, "missed").isEmpty());
        QCOMPARE(f.apiCall(id)->state, QStringLiteral("missed"));
        QVERIFY(QTest::qWaitFor([&] { return f.fake.rtdbRequests("DELETE", "/user_calls/" + f.ben->account.id).size() == 1; }));
        QVERIFY(QTest::qWaitFor([&] { return f.fake.rtdbRequests("PATCH", "/calls/" + id).size() == 1; }));
        QCOMPARE(f.fake.rtdb().get("calls/" + id + "/status").toString(), QStringLiteral("missed"));
    }

    // The caller's ring limit without the API's word on the call (its look
    // fails), or with "missed" refused (answered in that moment): the caller
    // still leaves a final state, "ended".
    void ringLimitLeavesAFinalStateEitherWay_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("look at the call fails") << "lookup";
        QTest::newRow("missed refused") << "refused";
    }
    void ringLimitLeavesAFinalStateEitherWay()
    {
        QFETCH(QString, how);
        CallServiceOptions o = fastOptions();
        o.ringLimit = std::chrono::milliseconds(400);
        Fixture f(o);
        const QString id = f.placeCall();
        QVERIFY(f.asha->waitState(CallState::ringing));
        if (how == u"lookup")
            f.fake.overrideRoute("GET", "/calls/" + id, Override::json(503, FakeService::failBody("down")));
        else
            f.fake.overrideRoute("PATCH", "/calls/" + id + "/state",
                                 Override::json(409, FakeService::failBody("The call was answered.")).once());
        QVERIFY(f.asha->waitEnded(1, 3000));
        QVERIFY(QTest::qWaitFor([&] { return f.apiCall(id)->state == QLatin1String("ended"); }, 3000));
        QStringList sent;
        for (const auto &r : f.fake.requests("PATCH", "/calls/" + id + "/state"))
            sent << bodyOf(r).value("state").toString();
        QCOMPARE(sent, how == u"lookup" ? QStringList{"ended"} : (QStringList{"missed", "ended"}));
        QVERIFY(QTest::qWaitFor([&] { return f.fake.rtdb().get("calls/" + id + "/status").toString() == "ended"; }, 3000));
    }

    // A ringing desktop whose look at the call fails writes only what
    // silences the ring: its own inbox slot, and the record's status while the
    // record still rings (or has none); never over an answer another desktop
    // wrote. The call API hears nothing from it, and the record is not deleted.
    void ringingDesktopWithoutTheApisWordOnlySilences_data()
    {
        QTest::addColumn<QString>("recordSays"); // empty: no status
        QTest::addColumn<QString>("expected");
        QTest::newRow("ringing") << "ringing"
                                 << "missed";
        QTest::newRow("no status") << ""
                                   << "missed";
        QTest::newRow("connected elsewhere") << "connected"
                                             << "connected";
    }
    void ringingDesktopWithoutTheApisWordOnlySilences()
    {
        QFETCH(QString, recordSays);
        QFETCH(QString, expected);
        Fixture f(fastOptions(), std::chrono::milliseconds(300));
        const QString id = f.placeCall();
        QVERIFY(f.asha->waitState(CallState::ringing));
        if (recordSays.isEmpty())
            f.fake.rtdb().remove("calls/" + id + "/status");
        else
            f.fake.rtdb().put("calls/" + id + "/status", recordSays);
        f.fake.overrideRoute("GET", "/calls/" + id,
                             Override::json(503, FakeService::failBody("down")).from(f.ben->account.token));
        async::waitFor(f.ben->calls->reportMissed(id));
        QTRY_COMPARE_WITH_TIMEOUT(f.fake.rtdb().get("calls/" + id + "/status").toString(), expected, 3000);
        if (expected == "missed")
            QVERIFY(f.fake.rtdb().get("user_calls/" + f.ben->account.id).isNull());
        QTest::qWait(500); // past the delete delay
        QCOMPARE(f.fake.rtdb().get("calls/" + id + "/status").toString(), expected);
        QVERIFY(f.fake.rtdbRequests("DELETE", "/calls/" + id).isEmpty());
        QVERIFY(f.finalReports(id).isEmpty());
        QVERIFY(!isFinalCallState(f.apiCall(id)->state));
        QVERIFY(f.asha->ends.isEmpty()); // the record's word alone ends nothing
    }

    void ringLimitWhileConnectingDoesNothing()
    {
        CallServiceOptions o = fastOptions();
        o.ringLimit = std::chrono::milliseconds(300);
        Fixture f(o);
        const QString id = f.placeCall();
        // The API has an answer but the call is not connected yet: the caller waits in connecting.
        f.fake.overrideRoute("GET", "/calls/" + id,
                             Override::json(200, FakeService::okBody(QJsonObject{
                                                     {"id", id},
                                                     {"state", "connecting"},
                                                     {"sdp_answer", "v=0 a"}})));
        QVERIFY(f.asha->waitState(CallState::connecting));
        QTest::qWait(500);
        QVERIFY(f.asha->ends.isEmpty());
        QCOMPARE(f.asha->calls->state(), CallState::connecting);
    }

    // The callee answers the offer of the API's call it confirmed: an offer
    // handed over or written into the database by anyone else is not answered.
    void acceptAnswersTheConfirmedOffer_data()
    {
        QTest::addColumn<QString>("argument");
        QTest::addColumn<QString>("database");
        QTest::addColumn<QString>("api");
        QTest::addColumn<QString>("answered"); // empty: the call fails
        // clang-format off: one case a line
        QTest::newRow("argument equal to the API's") << "v=0 api offer"
                                                     << ""
                                                     << "v=0 api offer"
                                                     << "v=0 api offer";
        QTest::newRow("argument that differs") << "v=0 forged"
                                               << ""
                                               << "v=0 api offer"
                                               << "v=0 api offer";
        QTest::newRow("database record that differs") << ""
                                                      << "v=0 forged"
                                                      << "v=0 api offer"
                                                      << "v=0 api offer";
        QTest::newRow("a record only in the database") << ""
                                                       << "v=0 forged"
                                                       << "<no call>"
                                                       << "";
        QTest::newRow("an API call without offer") << "v=0 arg offer"
                                                   << "v=0 db offer"
                                                   << ""
                                                   << "";
        // clang-format on
    }
    void acceptAnswersTheConfirmedOffer()
    {
        QFETCH(QString, argument);
        QFETCH(QString, database);
        QFETCH(QString, api);
        QFETCH(QString, answered);
        Fixture f;
        const QString id = "call-1";
        if (api != "<no call>") {
            test::FakeCall c;
            c.id = id;
            c.callerId = f.asha->account.id;
            c.calleeId = f.ben->account.id;
            c.type = "audio";
            c.state = "ringing";
            c.sdpOffer = api;
            c.createdMs = f.fake.nowMs();
            f.fake.state().calls.insert(id, c);
        }
        if (!database.isEmpty())
            f.fake.rtdb().put("calls/" + id, QJsonObject{{"sdpOffer", database}, {"status", "ringing"}});
        async::waitFor(f.ben->calls->acceptCall(id, QString(), f.asha->account.id, "Asha", argument, false));
        if (answered.isEmpty()) {
            QCOMPARE(f.ben->ends, (QList<CallEndReason>{CallEndReason::failed}));
            QCOMPARE(f.ben->calls->state(), CallState::idle);
            QVERIFY(f.ben->media->live.isEmpty());
            QCOMPARE(f.ben->media->streams, 0); // nothing captured for a call the API does not confirm
            QVERIFY(!f.ben->media->last);
            QVERIFY(f.fake.rtdb().get("calls/" + id + "/answer").isNull());
            return;
        }
        QCOMPARE(f.ben->calls->state(), CallState::connecting);
        QCOMPARE(f.ben->calls->remoteAvatar(), std::nullopt); // an empty avatar is none
        QCOMPARE(f.ben->media->last->remote->sdp, answered);
        QVERIFY(f.fake.waitForRequest("POST", "/calls/" + id + "/answer"));
        QVERIFY(QTest::qWaitFor([&] {
            return f.fake.rtdb().get("calls/" + id + "/answer").toObject().value("sdp").toString() == "v=0 answer pc1";
        }));
    }

    // After a refused answer (409) the callee reads what the API holds: its
    // own answer goes on; another desktop's answer of this account, or a call
    // that ended, ends it here without a word to either channel. A 200 settles
    // the answer at once; an answer the API holds in its place later (a
    // service that took both) ends it at the next poll.
    void answerConflictIsUnderstood_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("heldAnswer");
        QTest::addColumn<QString>("message"); // empty: the call goes on
        // clang-format off: one case a line
        QTest::newRow("409, own answer held") << 409 << "connected"
                                              << "v=0 answer pc1"
                                              << "";
        QTest::newRow("409, another desktop's answer") << 409 << "connected"
                                                       << "v=0 answer other"
                                                       << "Answered on another device";
        QTest::newRow("200, overwritten by another desktop") << 200 << "connected"
                                                             << "v=0 answer other"
                                                             << "Answered on another device";
        QTest::newRow("409, ended meanwhile") << 409 << "ended"
                                              << ""
                                              << "-";
        QTest::newRow("409, missed meanwhile") << 409 << "missed"
                                               << ""
                                               << "-";
        // clang-format on
    }
    void answerConflictIsUnderstood()
    {
        QFETCH(int, status);
        QFETCH(QString, state);
        QFETCH(QString, heldAnswer);
        QFETCH(QString, message);
        Fixture f;
        const QString id = f.placeCall();
        f.fake.overrideRoute("POST", "/calls/" + id + "/answer",
                             status == 409 ? Override::json(409, FakeService::failBody("The call is no longer ringing.")).once()
                                           : Override::json(200, FakeService::okBody(QJsonValue::Null)).once());
        f.apiCall(id)->state = state;
        f.apiCall(id)->sdpAnswer = heldAnswer;
        async::waitFor(f.ben->calls->acceptCall(id, std::nullopt, f.asha->account.id, "Asha", {}, false));
        if (status == 200) {
            QVERIFY(f.ben->waitEnded());
            QCOMPARE(f.ben->ends, (QList<CallEndReason>{CallEndReason::hangUp}));
            QCOMPARE(f.ben->calls->endMessage(), message);
            QVERIFY(f.ben->media->live.isEmpty());
            QCOMPARE(f.fake.requests("POST", "/calls/" + id + "/answer").size(), 1);
            return;
        }
        if (message.isEmpty()) {
            QCOMPARE(f.ben->calls->state(), CallState::connecting);
            QVERIFY(f.ben->ends.isEmpty());
            return;
        }
        QCOMPARE(f.ben->ends, (QList<CallEndReason>{CallEndReason::hangUp}));
        QCOMPARE(f.ben->calls->endMessage(), message == "-" ? QString() : message);
        QVERIFY(f.ben->media->live.isEmpty());
        QTest::qWait(100);
        // Nothing was written for the call from this side: no state, no answer in the record.
        QCOMPARE(f.fake.requestCount("PATCH", "/calls/" + id + "/state"), 0);
        QVERIFY(f.fake.rtdbRequests("PUT", "/calls/" + id + "/answer").isEmpty());
        for (const auto &r : f.fake.rtdbRequests("PATCH", "/calls/" + id))
            QVERIFY(r.object().value("status").toString() != QLatin1String("connected"));
        QCOMPARE(f.apiCall(id)->state, state);
    }

    void acceptWhileConnectedDoesNothing()
    {
        Fixture f;
        f.placeCall();
        Q_EMIT f.asha->media->last->connectionStateChanged("connected");
        QCOMPARE(f.asha->calls->state(), CallState::connected);
        const auto before = f.asha->calls->callId();
        async::waitFor(f.asha->calls->acceptCall("other", std::nullopt, "x", "X", "v=0 o", false));
        QCOMPARE(f.asha->calls->callId(), before);
        QCOMPARE(f.asha->media->peers, 1);
        // Starting or joining another call is refused the same way.
        QCOMPARE(f.asha->calls->startCallUi("y", "Y", std::nullopt, false), *before);
        async::waitFor(f.asha->calls->joinGroupCallUi("g", "conv", std::nullopt, "G", false));
        QCOMPARE(f.asha->calls->callId(), before);
        QVERIFY(!f.asha->calls->isGroupCall());
    }

    void hangUpDuration_data()
    {
        QTest::addColumn<int>("connectedMs"); // -1: never connected
        QTest::addColumn<QJsonValue>("duration");
        QTest::newRow("before connected") << -1 << QJsonValue(QJsonValue::Undefined);
        QTest::newRow("75.9 s") << 75900 << QJsonValue(75);
        QTest::newRow("0.5 s") << 500 << QJsonValue(QJsonValue::Undefined);
    }
    void hangUpDuration()
    {
        QFETCH(int, connectedMs);
        QFETCH(QJsonValue, duration);
        Fixture f;
        const QString id = f.placeCall();
        if (connectedMs >= 0) {
            Q_EMIT f.asha->media->last->connectionStateChanged("connected");
            f.clock.advance(connectedMs);
        }
        async::waitFor(f.asha->calls->hangUp());
        const QJsonObject body = f.stateReport(id, "ended");
        QCOMPARE(body.value("state").toString(), "ended");
        QCOMPARE(body.value("duration_seconds"), duration);
    }

    // The loopback filter follows the ICE setting: two windows on one machine
    // restricted to 127.0.0.1 keep those candidates; 0.0.0.0 never goes anywhere.
    void loopbackCandidates_data()
    {
        QTest::addColumn<QStringList>("iceLocalAddresses");
        QTest::addColumn<int>("sent");
        QTest::newRow("default") << QStringList{} << 1;
        QTest::newRow("another address") << QStringList{"192.168.1.4"} << 1;
        QTest::newRow("loopback only") << QStringList{"127.0.0.1"} << 2;
    }
    void loopbackCandidates()
    {
        QFETCH(QStringList, iceLocalAddresses);
        QFETCH(int, sent);
        CallServiceOptions o = CallServiceOptions::forLocalAddresses(iceLocalAddresses);
        o.pollInterval = fastOptions().pollInterval;
        Fixture f(o);
        const QString id = f.placeCall();
        FakePeer *pc = f.asha->media->last;
        Q_EMIT pc->localCandidate({"candidate:1 1 udp 1 127.0.0.1 5000 typ host", "0", 0});
        Q_EMIT pc->localCandidate({"candidate:1 1 udp 1 0.0.0.0 5000 typ host", "0", 0});
        Q_EMIT pc->localCandidate({"candidate:2 1 udp 1 10.1.1.1 5000 typ host", "0", 0});
        QVERIFY(f.fake.waitForRequest("POST", "/calls/" + id + "/ice", sent));
        QVERIFY(QTest::qWaitFor([&] { return f.fake.rtdbRequests("POST", "/calls/" + id + "/caller_candidates").size() == sent; }));
        QTest::qWait(100);
        QCOMPARE(f.fake.requestCount("POST", "/calls/" + id + "/ice"), sent);
        QCOMPARE(f.fake.rtdbRequests("POST", "/calls/" + id + "/caller_candidates").size(), sent);
        // The same rule for what the other side sends.
        async::waitFor(f.ben->repo->addIceCandidate(id, "candidate:9 1 udp 1 127.0.0.1 7001 typ host", 0, "0"));
        async::waitFor(f.ben->repo->addIceCandidate(id, "candidate:9 1 udp 1 0.0.0.0 7002 typ host", 0, "0"));
        async::waitFor(f.ben->repo->answerCall(id, "v=0 a"));
        QVERIFY(f.asha->waitState(CallState::connecting));
        QVERIFY(QTest::qWaitFor([&] { return f.asha->calls->iceSince() == 2; }, 3000));
        QTRY_COMPARE_WITH_TIMEOUT(int(pc->added.size()), sent - 1, 3000);
        QTest::qWait(150); // and no more
        QCOMPARE(int(pc->added.size()), sent - 1);
    }

    void remoteCandidatesQueueUntilTheDescription()
    {
        Fixture f;
        const QString id = f.placeCall();
        FakePeer *pc = f.asha->media->last;
        async::waitFor(f.ben->repo->addIceCandidate(id, "candidate:9 1 udp 1 10.2.2.2 7000 typ host", 0, "0"));
        async::waitFor(f.ben->repo->addIceCandidate(id, "candidate:9 1 udp 1 127.0.0.1 7001 typ host", 0, "0"));
        QVERIFY(QTest::qWaitFor([&] { return f.asha->calls->pendingRemoteCandidates().size() == 1; }));
        QVERIFY(pc->added.isEmpty());
        async::waitFor(f.ben->repo->answerCall(id, "v=0 db answer"));
        QVERIFY(QTest::qWaitFor([&] { return pc->added.size() == 1; }));
        QVERIFY(pc->added.first().contains("7000"));
        QVERIFY(f.asha->calls->pendingRemoteCandidates().isEmpty());
    }

    // Anyone can write candidates into the record: after the answer a stranger
    // writes a hundred; what the peer connection gets stays what the API listed,
    // and the record only makes the poll come sooner.
    void recordCandidatesAreOnlyHints()
    {
        CallServiceOptions o = fastOptions();
        o.pollInterval = std::chrono::milliseconds(2000);
        Fixture f(o);
        const QString id = f.placeCall();
        async::waitFor(f.ben->repo->answerCall(id, "v=0 api answer"));
        async::waitFor(f.ben->rtdb->publishCallAnswer(id, f.ben->account.id, "v=0 api answer"));
        QVERIFY(f.asha->waitState(CallState::connecting, 8000));
        FakePeer *pc = f.asha->media->last;
        const int polled = f.fake.requestCount("GET", "/calls/" + id + "/ice");
        async::waitFor(f.ben->repo->addIceCandidate(id, "candidate:1 1 udp 1 10.4.4.4 9000 typ host", 0, "0"));
        // The callee's own copy in the record: the poll goes now, not in 2 s.
        async::waitFor(f.ben->rtdb->sendIceCandidate(id, "candidate:1 1 udp 1 10.4.4.4 9000 typ host", false, 0, "0"));
        QVERIFY(QTest::qWaitFor([&] { return pc->added.size() == 1; }, 1500));
        QVERIFY(f.fake.requestCount("GET", "/calls/" + id + "/ice") > polled);
        for (int i = 0; i < 100; ++i)
            f.fake.rtdb().post(QStringLiteral("calls/%1/callee_candidates").arg(id),
                               QJsonObject{{"candidate", QStringLiteral("candidate:%1 1 udp 1 10.6.6.6 %2 typ host").arg(i).arg(10000 + i)},
                                           {"sdpMid", "0"},
                                           {"sdpMLineIndex", 0}});
        QTest::qWait(500);
        QCOMPARE(pc->added, QStringList{"candidate:1 1 udp 1 10.4.4.4 9000 typ host"});
        QCOMPARE(f.asha->calls->state(), CallState::connecting);
    }

    // One cap on what a call adds, however many candidates the API lists.
    void remoteCandidatesAreCapped()
    {
        CallServiceOptions o = fastOptions();
        o.remoteCandidateCap = 5;
        Fixture f(o);
        const QString id = f.placeCall();
        async::waitFor(f.ben->repo->answerCall(id, "v=0 api answer"));
        QVERIFY(f.asha->waitState(CallState::connecting));
        for (int i = 0; i < 8; ++i)
            async::waitFor(f.ben->repo->addIceCandidate(id, QStringLiteral("candidate:%1 1 udp 1 10.3.3.3 %2 typ host").arg(i).arg(8000 + i), 0, "0"));
        FakePeer *pc = f.asha->media->last;
        QVERIFY(QTest::qWaitFor([&] { return f.asha->calls->iceSince() == 8; }, 5000));
        QVERIFY(QTest::qWaitFor([&] { return pc->added.size() >= 5; }, 3000));
        QTest::qWait(100); // and none past the cap
        QCOMPARE(pc->added.size(), 5);
    }

    // The callee's candidates go to the call API with its answer and to the
    // record once the answer is the call's; an end while the answer is on its
    // way reports what the answer turned out to be.
    void calleeWhileItsAnswerIsOnItsWay_data()
    {
        QTest::addColumn<int>("answerStatus");
        QTest::addColumn<bool>("hangUp");
        QTest::addColumn<QString>("report");
        QTest::newRow("answer taken") << 200 << false << "";
        QTest::newRow("answer taken, hung up meanwhile") << 200 << true << "ended";
        QTest::newRow("answer refused, hung up meanwhile") << 500 << true << "declined";
    }
    void calleeWhileItsAnswerIsOnItsWay()
    {
        QFETCH(int, answerStatus);
        QFETCH(bool, hangUp);
        QFETCH(QString, report);
        Fixture f;
        const QString id = f.placeCall();
        const QString answerPath = "/calls/" + id + "/answer";
        if (answerStatus == 200)
            f.fake.overrideRoute("POST", answerPath, Override::delayed(400).once());
        else
            f.fake.overrideRoute("POST", answerPath, Override::json(answerStatus, FakeService::failBody("down")).after(400).once());
        bool accepted = false;
        [](Fixture &f, QString id, bool &done) -> QCoro::Task<> {
            co_await f.ben->calls->acceptCall(id, std::nullopt, f.asha->account.id, "Asha", {}, false);
            done = true;
        }(f, id, accepted);
        QVERIFY(f.fake.waitForRequest("POST", answerPath));
        FakePeer *pc = f.ben->media->last;
        Q_EMIT pc->localCandidate({"candidate:1 1 udp 1 10.7.7.7 5000 typ host", "0", 0});
        QCOMPARE(f.ben->calls->pendingLocalCandidates().size(), 1);
        if (hangUp) {
            async::waitFor(f.ben->calls->hangUp());
            QCOMPARE(f.ben->calls->state(), CallState::idle);
        }
        QVERIFY(QTest::qWaitFor([&] { return accepted; }, 3000));
        QTest::qWait(300);
        const auto benPosts = [&] {
            int n = 0;
            for (const auto &r : f.fake.requests("POST", "/calls/" + id + "/ice"))
                n += bodyOf(r).value("candidate").toString().contains("10.7.7.7") ? 1 : 0;
            return n;
        };
        if (!hangUp) {
            QCOMPARE(f.ben->calls->state(), CallState::connecting);
            QVERIFY(QTest::qWaitFor([&] { return benPosts() == 1; }, 3000));
            QVERIFY(QTest::qWaitFor([&] { return f.fake.rtdb().get("calls/" + id + "/callee_candidates").toObject().size() == 1; }));
            return;
        }
        // Its API copy went with the answer (only the caller reads it, with the
        // answer that became the call's); the record, anyone's to read, got none.
        QVERIFY(QTest::qWaitFor([&] { return benPosts() >= 1; }, 3000));
        QCOMPARE(benPosts(), 1);
        QVERIFY(f.fake.rtdb().get("calls/" + id + "/callee_candidates").isNull());
        QVERIFY(QTest::qWaitFor([&] { return !f.stateReport(id, report).isEmpty(); }, 3000));
        QVERIFY(QTest::qWaitFor([&] { return f.apiCall(id)->state == report; }, 3000));
        QVERIFY(f.asha->waitEnded());
    }

    void apiCandidatesAreEachFetchedOnce()
    {
        Fixture f;
        const QString id = f.placeCall();
        async::waitFor(f.ben->repo->answerCall(id, "v=0 api answer"));
        QVERIFY(f.asha->waitState(CallState::connecting));
        f.fake.overrideRoute("GET", "/calls/:id/ice", Override::delayed(120)); // slower than the poll
        for (int i = 0; i < 3; ++i)
            async::waitFor(f.ben->repo->addIceCandidate(id, QStringLiteral("candidate:%1 1 udp 1 10.3.3.3 %2 typ host").arg(i).arg(8000 + i), 0, "0"));
        FakePeer *pc = f.asha->media->last;
        QVERIFY(QTest::qWaitFor([&] { return pc->added.size() >= 3; }, 5000));
        QTest::qWait(400);
        QCOMPARE(f.asha->calls->iceSince(), 3);
        QCOMPARE(pc->added.size(), 3);
    }

    void fieldsAfterTeardown()
    {
        Fixture f;
        f.placeCall(true);
        CallService &s = *f.asha->calls;
        s.toggleMute();
        s.toggleCamera();
        async::waitFor(s.startScreenShare());
        s.markIncomingCallRinging("x");
        Q_EMIT f.asha->media->last->connectionStateChanged("connected");
        async::waitFor(s.hangUp());
        QCOMPARE(s.state(), CallState::idle);
        QVERIFY(!s.callId() && !s.conversationId() && !s.remoteUserId() && !s.remoteUserName() && !s.remoteAvatar());
        QVERIFY(s.isCamOn());
        QVERIFY(!s.isMuted() && !s.isSpeaker() && !s.isCaller() && !s.isGroupCall() && !s.isScreenSharing());
        QVERIFY(s.isVideo()); // kept
        QVERIFY(!s.ringingIncomingCallId() && !s.connectedAt());
        QVERIFY(!s.peerConnection() && s.localStream().isEmpty());
        QVERIFY(!s.isPolling() && !s.isRingTimerActive() && !s.isIceDisconnectTimerActive());
        QCOMPARE(s.iceSince(), 0);
        QVERIFY(f.asha->media->live.isEmpty());
        QVERIFY(f.asha->media->shownLocal.isEmpty());
        QVERIFY(f.asha->notes.cancelledOngoing >= 1);
        // A second teardown of the same call reports nothing.
        async::waitFor(s.hangUp());
        QCOMPARE(f.asha->ends.size(), 1);
    }

    // A hang-up while the outgoing flow waits for the camera: the flow stops
    // when it resumes and rings nobody.
    void hangUpDuringCaptureStopsTheFlow()
    {
        Fixture f;
        f.asha->media->captureDelayMs = 200;
        const QString id = f.asha->calls->startCallUi(f.ben->account.id, "Ben", std::nullopt, false);
        async::waitFor(f.asha->calls->hangUp());
        QCOMPARE(f.asha->ends, (QList<CallEndReason>{CallEndReason::hangUp}));
        QTest::qWait(400);
        QCOMPARE(f.asha->calls->state(), CallState::idle);
        QCOMPARE(f.asha->media->peers, 0);
        QVERIFY(f.asha->media->live.isEmpty());
        QCOMPARE(f.asha->media->disposed.size(), 1);
        QVERIFY(f.fake.rtdb().get("calls/" + id + "/sdpOffer").isNull());
        QCOMPARE(f.fake.requestCount("POST", "/calls/initiate"), 0);
    }

    void captureFailureEndsWithFailed()
    {
        Fixture f;
        f.asha->media->failCapture = true;
        f.asha->calls->startCallUi(f.ben->account.id, "Ben", std::nullopt, false);
        QVERIFY(f.asha->waitEnded());
        QCOMPARE(f.asha->ends, (QList<CallEndReason>{CallEndReason::failed}));
    }

    // A video call whose capture ended at sound only: the call goes on with the
    // camera off and says so; the switch will not turn on a camera there is not.
    void videoCallWithoutACameraGoesOnWithTheCameraOff()
    {
        Fixture f;
        f.asha->media->noCamera = true;
        QSignalSpy notices(f.asha->calls.get(), &CallService::mediaNotice);
        f.asha->calls->startCallUi(f.ben->account.id, "Ben", std::nullopt, true);
        QVERIFY(QTest::qWaitFor([&] { return !f.asha->media->live.isEmpty(); }, 3000));
        QVERIFY(QTest::qWaitFor([&] { return !f.asha->calls->isCamOn(); }, 3000));
        QCOMPARE(notices.size(), 1);
        QCOMPARE(notices.first().first().toString(), QStringLiteral("No camera: the call goes on without video"));
        f.asha->calls->toggleCamera();
        QVERIFY(!f.asha->calls->isCamOn());
        QCOMPARE(notices.size(), 2);
        QVERIFY(f.asha->calls->state() != CallState::idle);
        // With a camera, the switch works both ways.
        f.asha->media->noCamera = false;
        f.asha->calls->toggleCamera();
        QVERIFY(f.asha->calls->isCamOn());
        QVERIFY(f.asha->media->videoEnabled);
        f.asha->calls->toggleCamera();
        QVERIFY(!f.asha->calls->isCamOn());
        QCOMPARE(notices.size(), 2);
        async::waitFor(f.asha->calls->hangUp());
    }

    // Mute and camera-off pressed while the capture is still starting: the
    // stream goes out with both off from its first frame, whichever way the
    // call began (for a crossing, also the capture of the call taken up).
    void choicesMadeBeforeTheCaptureHoldOnIt_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("outgoing") << "outgoing";
        QTest::newRow("incoming") << "incoming";
        QTest::newRow("group join") << "group join";
        QTest::newRow("crossing") << "crossing";
    }
    void choicesMadeBeforeTheCaptureHoldOnIt()
    {
        QFETCH(QString, how);
        Fixture f;
        Client &me = how == "incoming" || how == "group join" ? *f.ben : *f.asha;
        std::optional<QCoro::Task<bool>> joining;
        std::optional<QCoro::Task<>> accepting;
        QString expectedCall;
        if (how == "outgoing") {
            me.media->captureDelayMs = 300;
            me.calls->startCallUi(f.ben->account.id, "Ben", std::nullopt, true);
        } else if (how == "incoming") {
            const QString id = f.placeCall(true);
            me.media->captureDelayMs = 300;
            accepting.emplace(me.calls->acceptCall(id, std::nullopt, f.asha->account.id, "Asha", {}, true));
        } else if (how == "group join") {
            const QString g = QStringLiteral("grp-1");
            test::FakeConversation team;
            team.id = g;
            team.type = "group";
            team.name = "Team";
            team.members = {f.asha->account.id, f.ben->account.id};
            team.createdBy = f.asha->account.id;
            f.fake.state().conversations.insert(g, team);
            test::FakeCall call;
            call.id = "g1";
            call.isGroup = true;
            call.callerId = f.asha->account.id;
            call.conversationId = g;
            call.type = "video";
            call.state = "active";
            f.fake.state().calls.insert(call.id, call);
            me.media->captureDelayMs = 300;
            joining.emplace(me.calls->joinGroupCallUi("g1", g, std::nullopt, "Team", true));
        } else {
            // Ben's call (the lower id) rings Asha as she places hers: she answers his.
            f.ben->nextCallId = QStringLiteral("1") + QUuid::createUuid().toString(QUuid::WithoutBraces).mid(1);
            f.asha->nextCallId = QStringLiteral("9") + QUuid::createUuid().toString(QUuid::WithoutBraces).mid(1);
            expectedCall = f.ben->calls->startCallUi(f.asha->account.id, "Asha", std::nullopt, true);
            QVERIFY(QTest::qWaitFor([&] { return f.ben->calls->apiCallRegistered(); }, 5000));
            me.media->captureDelayMs = 300;
            me.calls->startCallUi(f.ben->account.id, "Ben", std::nullopt, true);
        }
        QVERIFY(me.media->live.isEmpty());
        me.calls->toggleMute();
        me.calls->toggleCamera();
        QVERIFY(me.calls->isMuted() && !me.calls->isCamOn());
        if (how == "crossing")
            QVERIFY(QTest::qWaitFor([&] { return me.calls->holdsCall(expectedCall) && me.media->streams == 2; }, 10000));
        QVERIFY(QTest::qWaitFor([&] { return !me.calls->localStream().isEmpty(); }, 5000));
        const QString stream = me.calls->localStream();
        QVERIFY(me.media->live.contains(stream));
        QVERIFY(!me.media->sendsAudio(stream));
        QVERIFY(!me.media->sendsVideo(stream));
        QVERIFY(me.calls->isMuted() && !me.calls->isCamOn());
        // Pressed again, both come back on the same stream.
        me.calls->toggleMute();
        me.calls->toggleCamera();
        QVERIFY(me.media->sendsAudio(stream) && me.media->sendsVideo(stream));
        if (joining)
            async::waitFor(std::move(*joining));
        if (accepting)
            async::waitFor(std::move(*accepting));
    }

    void declineWritesBothChannelsAndEndsOnce()
    {
        Fixture f;
        const QString id = f.placeCall();
        async::waitFor(f.ben->calls->declineCall(id));
        QCOMPARE(f.ben->ends, (QList<CallEndReason>{CallEndReason::declined}));
        QCOMPARE(f.apiCall(id)->state, "declined");
        QVERIFY(QTest::qWaitFor([&] { return f.fake.rtdb().get("calls/" + id + "/status").toString() == "declined"; }));
        QVERIFY(f.fake.rtdb().get("user_calls/" + f.ben->account.id).isNull());
        QVERIFY(f.asha->waitEnded());
        QCOMPARE(f.asha->ends, (QList<CallEndReason>{CallEndReason::declined}));
    }

    // ---- group calls ----

    // The service writes one call record into the two people's chat when a
    // call ends, as the real service does: missed, declined, or ended with its duration.
    void callRecords_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("unreadForCallee"); // a call the callee answered or declined is no news to them
        QTest::newRow("not answered") << "ring out" << QStringLiteral("\U0001F4DE Missed voice call") << 1;
        QTest::newRow("declined") << "decline" << QStringLiteral("\U0001F4DE Declined voice call") << 0;
        QTest::newRow("talked 75 s") << "talk" << QStringLiteral("\U0001F4DE Voice call \u2022 1m 15s") << 0;
    }
    void callRecords()
    {
        QFETCH(QString, how);
        QFETCH(QString, text);
        Fixture f;
        const QString chat = QStringLiteral("conv-ab");
        test::FakeConversation c;
        c.id = chat;
        c.type = "private";
        c.members = {f.asha->account.id, f.ben->account.id};
        f.fake.state().conversations.insert(chat, c);
        const QString id = f.placeCall();
        if (how == "decline") {
            async::waitFor(f.ben->calls->declineCall(id));
        } else {
            if (how == "talk") {
                async::waitFor(f.ben->calls->acceptCall(id, std::nullopt, f.asha->account.id, "Asha", {}, false));
                QVERIFY(f.asha->waitState(CallState::connecting));
                Q_EMIT f.asha->media->last->iceConnectionStateChanged("connected");
                f.clock.advance(75400);
            }
            async::waitFor(f.asha->calls->hangUp());
        }
        QVERIFY(QTest::qWaitFor([&] { return f.ben->ends.size() + f.asha->ends.size() >= 1; }));
        const auto callMessages = [&] {
            QStringList out;
            for (const test::FakeMessage &m : f.fake.state().messages)
                if (m.conversationId == chat && m.type == "call")
                    out << m.content;
            return out;
        };
        QVERIFY(QTest::qWaitFor([&] { return !callMessages().isEmpty(); }, 3000));
        QTest::qWait(100); // and no second one
        const QStringList records = callMessages();
        QCOMPARE(records, QStringList{text});
        int unread = -1;
        const QJsonObject list = async::waitFor(f.ben->api->get(QStringLiteral("/conversations")));
        for (const QJsonValue &v : list.value("data").toObject().value("conversations").toArray())
            if (v.toObject().value("id").toString() == chat)
                unread = v.toObject().value("unread_count").toInt();
        QTEST(unread, "unreadForCallee");
        // Both people hear of it.
        int told = 0;
        for (const auto &e : f.fake.events(f.ben->account.id))
            told += e.type == QLatin1String("new_message");
        QCOMPARE(told, 1);
    }

    // Every start and stop has one owner: what a click or an end leaves behind.
    void startsAndStopsHaveOneOwner_data()
    {
        QTest::addColumn<QString>("what");
        QTest::newRow("double-click share") << "double share";
        QTest::newRow("hang-up while the share starts") << "hang-up during share";
        QTest::newRow("sign-out mid-call") << "sign-out";
        QTest::newRow("refused group join") << "refused join";
    }
    void startsAndStopsHaveOneOwner()
    {
        QFETCH(QString, what);
        Fixture f;
        if (what == "refused join") {
            // Ben is no member of the group: the service refuses the join.
            const QString g = QStringLiteral("grp-1");
            test::FakeConversation team;
            team.id = g;
            team.type = "group";
            team.name = "Team";
            team.members = {f.asha->account.id};
            team.createdBy = f.asha->account.id;
            f.fake.state().conversations.insert(g, team);
            test::FakeCall call;
            call.id = "g1";
            call.isGroup = true;
            call.callerId = f.asha->account.id;
            call.conversationId = g;
            call.type = "audio";
            call.state = "active";
            f.fake.state().calls.insert(call.id, call);
            const bool joined = async::waitFor(f.ben->calls->joinGroupCallUi("g1", g, std::nullopt, "Team", false));
            QVERIFY(!joined);
            QCOMPARE(f.ben->calls->state(), CallState::idle);
            QCOMPARE(f.ben->ends, (QList<CallEndReason>{CallEndReason::failed}));
            QVERIFY(f.ben->media->live.isEmpty());
            // While a one-to-one call is held, neither a join nor a start hands out an id.
            f.placeCall();
            QVERIFY(!async::waitFor(f.asha->calls->joinGroupCallUi("g1", g, std::nullopt, "Team", false)));
            QVERIFY(f.asha->calls->startGroupCallUi(g, std::nullopt, "Team", false).isEmpty());
            QVERIFY(!f.asha->calls->isGroupCall());
            return;
        }
        const QString id = f.placeCall(true);
        CallService &s = *f.asha->calls;
        if (what == "double share") {
            f.asha->media->shareDelayMs = 150;
            bool first = false, second = true;
            async::spawn([](CallService &s, bool &r) -> QCoro::Task<> { r = co_await s.startScreenShare(); }(s, first), "t");
            async::spawn([](CallService &s, bool &r) -> QCoro::Task<> { r = co_await s.startScreenShare(); }(s, second), "t");
            QVERIFY(QTest::qWaitFor([&] { return s.isScreenSharing(); }));
            QTest::qWait(50);
            QVERIFY(first);
            QVERIFY(!second);
            QCOMPARE(f.asha->media->shareStarts, 1);
            async::waitFor(s.toggleScreenShare());
            QCOMPARE(f.asha->media->screenCaptures, 0);
            QVERIFY(!s.isScreenSharing());
        } else if (what == "hang-up during share") {
            f.asha->media->shareDelayMs = 200;
            bool started = true;
            async::spawn([](CallService &s, bool &r) -> QCoro::Task<> { r = co_await s.startScreenShare(); }(s, started), "t");
            QTest::qWait(20);
            async::waitFor(s.hangUp());
            QVERIFY(QTest::qWaitFor([&] { return !started; }, 2000));
            QCOMPARE(f.asha->media->screenCaptures, 0);
            QVERIFY(!s.isScreenSharing());
            QCOMPARE(s.state(), CallState::idle);
        } else if (what == "sign-out") {
            // The account's sign-out ends the call first, through the hook the app installs.
            // When the service hears of the sign-out, the session's token is no good any more.
            test::AuthFixture auth;
            auth.server.setHandler([&](const auto &r) {
                if (r.method == "POST" && r.path().endsWith("/auth/logout"))
                    f.fake.state().tokens.remove(f.asha->account.token);
                return test::ScriptedReply{200, test::ok(QJsonValue::Null)};
            });
            Q_EMIT f.asha->media->last->iceConnectionStateChanged("connected");
            f.clock.advance(3100);
            CallService::setInstance(&s);
            // The service frees the connection once closed: its name stays here.
            const QString peer = f.asha->media->last->name;
            async::waitFor(auth.notifier().logout());
            CallService::setInstance(nullptr);
            QCOMPARE(s.state(), CallState::idle);
            QCOMPARE(f.asha->ends, (QList<CallEndReason>{CallEndReason::hangUp}));
            QVERIFY(f.asha->media->live.isEmpty());
            QVERIFY(f.asha->media->closedPeers.contains(peer));
            // The end reached the service while the token was still good.
            QCOMPARE(f.apiCall(id)->state, QStringLiteral("ended"));
            QCOMPARE(f.apiCall(id)->durationSeconds, 3);
            QVERIFY(!f.fake.state().tokens.contains(f.asha->account.token));
        }
    }

    void groupStartAnswer_data()
    {
        QTest::addColumn<QJsonObject>("answer");
        QTest::addColumn<QString>("expectedId"); // empty: the client's id; "failed": the call fails
        QTest::newRow("call.id") << QJsonObject{{"call", QJsonObject{{"id", "s1"}}}} << "s1";
        QTest::newRow("call_id") << QJsonObject{{"call_id", "s2"}} << "s2";
        QTest::newRow("no id") << QJsonObject{} << "";
        QTest::newRow("call is a text") << QJsonObject{{"call", "s3"}} << "failed";
        QTest::newRow("id is a number") << QJsonObject{{"id", 7}} << "failed";
    }
    void groupStartAnswer()
    {
        QFETCH(QJsonObject, answer);
        QFETCH(QString, expectedId);
        Fixture f;
        f.fake.overrideRoute("POST", "/calls/group/initiate", Override::json(200, FakeService::okBody(answer)));
        const QString id = f.asha->calls->startGroupCallUi("conv-1", std::nullopt, "Team", true);
        QCOMPARE(f.asha->calls->state(), CallState::initiating);
        if (expectedId == "failed") {
            QVERIFY(f.asha->waitEnded());
            QCOMPARE(f.asha->ends, (QList<CallEndReason>{CallEndReason::failed}));
            return;
        }
        QVERIFY(f.asha->waitState(CallState::connected));
        QCOMPARE(*f.asha->calls->callId(), expectedId.isEmpty() ? id : expectedId);
        QCOMPARE(f.asha->notes.shown.value(0).section('|', 1), "Team|video");
        QCOMPARE(f.asha->media->peers, 0);
    }

    void groupJoin_data()
    {
        QTest::addColumn<bool>("camOff");
        QTest::addColumn<bool>("video");
        QTest::addColumn<bool>("refused");
        QTest::newRow("camera off") << true << true << false;
        QTest::newRow("audio, camera untouched") << false << false << false;
        QTest::newRow("refused") << false << false << true;
    }
    void groupJoin()
    {
        QFETCH(bool, camOff);
        QFETCH(bool, video);
        QFETCH(bool, refused);
        Fixture f;
        if (refused)
            f.fake.overrideRoute("POST", "/calls/group/:id/join", Override::json(409, FakeService::failBody("Call ended")));
        else
            f.fake.overrideRoute("POST", "/calls/group/:id/join", Override::json(200, FakeService::okBody(QJsonObject{})));
        if (camOff)
            f.ben->calls->toggleCamera();
        async::waitFor(f.ben->calls->joinGroupCallUi("g1", "conv-1", std::nullopt, "Team", video));
        const QJsonObject body = bodyOf(*f.fake.lastRequest("POST", "/calls/group/g1/join"));
        QCOMPARE(body.value("is_video_on").toBool(), !camOff);
        if (refused) {
            QCOMPARE(f.ben->ends, (QList<CallEndReason>{CallEndReason::failed}));
            QVERIFY(!f.ben->states.contains(CallState::connected));
        } else {
            QCOMPARE(f.ben->calls->state(), CallState::connected);
            QVERIFY(!f.ben->calls->isCaller());
        }
    }

    void groupHangUpLeavesAndSendsNoState()
    {
        Fixture f;
        f.fake.overrideRoute("POST", "/calls/group/initiate", Override::json(200, FakeService::okBody(QJsonObject{})));
        const QString id = f.asha->calls->startGroupCallUi("conv-1", std::nullopt, "Team", false);
        QVERIFY(f.asha->waitState(CallState::connected));
        const QString held = *f.asha->calls->callId();
        async::waitFor(f.asha->calls->hangUp());
        QVERIFY(f.fake.lastRequest("POST", "/calls/group/" + held + "/leave").has_value());
        QCOMPARE(f.fake.requestCount("PATCH", "/calls/:id/state"), 0);
        QVERIFY(QTest::qWaitFor([&] { return f.fake.rtdb().get("calls/" + held + "/status").toString() == "ended"; }));
        Q_UNUSED(id);
    }

    // ---- the state holder ----

    void notifierCountsTheDurationAndKeepsTheName()
    {
        Fixture f;
        CallNotifier n(*f.asha->calls, std::chrono::milliseconds(100));
        QList<int> durations;
        QList<CallState> published;
        connect(&n, &CallNotifier::stateChanged, &n, [&] {
            if (durations.isEmpty() || durations.last() != n.state().durationSeconds)
                durations.append(n.state().durationSeconds);
            if (published.isEmpty() || published.last() != n.state().callState)
                published.append(n.state().callState);
        });
        const QString id = f.asha->calls->startCallUi(f.ben->account.id, "Ben", std::nullopt, false);
        QVERIFY(!id.isEmpty());
        QCOMPARE(published.value(0), CallState::initiating);
        QVERIFY(f.asha->waitState(CallState::ringing));
        Q_EMIT f.asha->media->last->connectionStateChanged("connected");
        // The count is the time since the call connected, read on each tick.
        for (int seconds = 1; seconds <= 3; ++seconds) {
            f.clock.advance(1000);
            QVERIFY(QTest::qWaitFor([&] { return n.state().durationSeconds == seconds; }, 2000));
        }
        async::waitFor(n.hangUp());
        QCOMPARE(durations.mid(0, 5), (QList<int>{0, 1, 2, 3, 0}));
        QCOMPARE(published, (QList<CallState>{CallState::initiating, CallState::ringing, CallState::connected,
                                              CallState::idle}));
        QCOMPARE(n.state().callState, CallState::idle);
        QVERIFY(n.state().isCamOn && !n.state().isMuted && !n.state().isSpeaker && !n.state().isCaller);
        QCOMPARE(n.state().remoteUserName, std::optional<QString>("Ben"));
        QVERIFY(!n.isTicking());
    }

    void notifierToggleMutePublishesTwice()
    {
        Fixture f;
        CallNotifier n(*f.asha->calls);
        f.placeCall();
        QSignalSpy spy(&n, &CallNotifier::stateChanged);
        n.toggleMute();
        QCOMPARE(spy.count(), 2);
        QVERIFY(n.state().isMuted);
        QVERIFY(n.isMuted());
    }
};

QTEST_MAIN(TestCallService)
#include "tst_callservice.moc"
