// The call screens' controllers: the texts and numbers they show, the group
// layout and participant reading, and the incoming call's one outcome against
// two call services over the fake service.

#include "calls_service/CallTestKit.h"

#include "core/services/ChatLockService.h"
#include "core/storage/SettingsStore.h"
#include "fake/FakeCalls.h"
#include "fake/FakeRtdb.h"
#include "fake/FakeState.h"
#include "features/calls/state/CallNotifier.h"
#include "features/calls/ui/CallScreenController.h"
#include "features/calls/ui/ChatCallController.h"
#include "features/calls/ui/GroupCallController.h"
#include "features/calls/ui/IncomingCallController.h"

#include <QElapsedTimer>

using namespace nolu;
using namespace calltest;
using nolu::test::FakeService;

// Drives the call controllers without any page and reads their texts, outcomes and signals. Texts
// and numbers come from static or free functions checked against data tables, while the other
// tests build a Fixture in which Asha, Ben and Cara each have a call service on one fake server.
// An incoming test typically lets Asha ring, gives the id to a controller on Ben's service,
// attaches its spies before start() and waits for the outcome. Group tests either feed poll
// answers by hand or let the controller poll the server. Short fixed waits give an unwanted second
// signal or request time to appear.
class TestCallControllers : public QObject {
    Q_OBJECT

    struct Fixture {
        // The order of the members matters: they are destroyed in reverse, so the notifier goes
        // before the clients it follows, and the server outlives everything that talks to it.
        FakeService fake;
        std::unique_ptr<test::ApiTestEnv> env;
        std::unique_ptr<Client> asha, ben, cara;
        std::unique_ptr<CallNotifier> benNotifier;

        Fixture()
        {
            // A QVERIFY here would only return from the constructor and let the test run on
            // without a server, so the process is stopped instead.
            if (!fake.start())
                qFatal("fake service did not start");
            env = std::make_unique<test::ApiTestEnv>(fake.origin());
            const auto a = fake.addUser({.username = QStringLiteral("asha"), .displayName = QStringLiteral("Asha")});
            const auto b = fake.addUser({.username = QStringLiteral("ben"), .displayName = QStringLiteral("Ben")});
            const auto c = fake.addUser({.username = QStringLiteral("cara"), .displayName = QStringLiteral("Cara")});
            asha = std::make_unique<Client>(fake, a, QStringLiteral("Asha"), fastOptions(), nullptr);
            ben = std::make_unique<Client>(fake, b, QStringLiteral("Ben"), fastOptions(), nullptr);
            cara = std::make_unique<Client>(fake, c, QStringLiteral("Cara"), fastOptions(), nullptr);
            // Only Ben gets a shared notifier. Tests that watch Asha's or Cara's calls make their
            // own on that client's service.
            benNotifier = std::make_unique<CallNotifier>(*ben->calls);
            // This desktop is signed in as Ben: his (empty) lock lists are known.
            SettingsStore::setAccount(b.id);
            async::waitFor(ChatLockService::instance().init());
        }
        // A group of Asha and Ben, created by Asha.
        void addGroup(const QString &id, const QString &name)
        {
            fake.state().conversations.insert(id, test::FakeConversation{.id = id,
                                                                         .type = QStringLiteral("group"),
                                                                         .name = name,
                                                                         .members = {asha->account.id, ben->account.id},
                                                                         .createdBy = asha->account.id});
        }
        ~Fixture()
        {
            // The lock service and the settings account outlive a Fixture, so both are put back
            // before the next test signs in. Calls still held are then hung up while the server is
            // alive, and the last wait keeps the event loop running for replies that are still
            // under way.
            ChatLockService::instance().reset();
            SettingsStore::setAccount(QString());
            for (Client *c : {asha.get(), ben.get(), cara.get()})
                if (c->calls->state() != CallState::idle)
                    async::waitFor(c->calls->hangUp());
            QTest::qWait(150);
        }
        // Asha calls Ben; the server's id once the call API knows the call.
        QString ring(bool video = true)
        {
            // Starting a call returns before the call API has answered, so the id is read only
            // after registration. A timeout gives an empty string, which a caller can check with
            // QVERIFY. On return Asha's side is still calling, and the destructor ends that call
            // if the test does not.
            asha->calls->startCallUi(ben->account.id, QStringLiteral("Ben"), std::nullopt, video);
            if (!QTest::qWaitFor([&] { return asha->calls->apiCallRegistered(); }, 5000))
                return {};
            return *asha->calls->callId();
        }
        std::unique_ptr<IncomingCallController> incoming(Client &who, CallNotifier &notifier, const QString &callId,
                                                         const QString &callerId)
        {
            // The properties are set by name, and the values are claims rather than facts: the
            // type is "video" and the name "Asha" whatever call the id belongs to. start() is left
            // to the test, so that it can attach spies, change the limit or overwrite a property
            // first.
            auto c = std::make_unique<IncomingCallController>(notifier, *who.calls);
            c->setProperty("callId", callId);
            c->setProperty("callType", QStringLiteral("video"));
            c->setProperty("callerId", callerId);
            c->setProperty("callerName", QStringLiteral("Asha"));
            return c;
        }
    };

private Q_SLOTS:
    // A slow check that answers after a newer one never brings back a call
    // the newer one found gone.
    void overtakenGroupCallCheckIsDropped()
    {
        Fixture f;
        const QString group = QStringLiteral("g-trip");
        ChatCallController chat(*f.benNotifier, *f.ben->api);
        chat.setProperty("conversationId", group);
        chat.setProperty("isGroup", true);
        // An hour keeps the periodic check out of this test, so the two requests counted below are
        // the one from start() and the explicit one.
        chat.setCheckInterval(std::chrono::hours(1));
        const QJsonObject running{{"active_call", QJsonObject{{"id", "old-call"}, {"state", "active"}, {"type", "voice"}}}};
        const QString path = QStringLiteral("/calls/group/active/") + group;
        // The newest override wins: the slow answer takes the first request only.
        f.fake.overrideRoute("GET", path, test::Override::json(200, FakeService::okBody(QJsonObject{{"active_call", QJsonValue()}})));
        // Registered after the plain answer, so it is tried first, and once() removes it after one
        // request. The first check therefore gets "active" after 500 ms, while the second falls
        // through to the answer without a call.
        f.fake.overrideRoute("GET", path, test::Override::json(200, FakeService::okBody(running)).after(500).once());
        chat.start(); // the slow first check
        QVERIFY(f.fake.waitForRequest("GET", path, 1, 3000));
        chat.checkActiveGroupCall(); // a newer one, answered at once: no call
        QVERIFY(f.fake.waitForRequest("GET", path, 2, 3000));
        // 800 ms is longer than the 500 ms delay, so the late "active" answer has arrived by now
        // and had its chance to raise the banner.
        QTest::qWait(800);
        QVERIFY(!chat.bannerShown());
        chat.stop();
    }

    // ---- one-to-one call screen ----
    void statusText_data()
    {
        // Ringing is the state tried in both roles, because there the two sides read different
        // words. Idle shares its text with initiating, so the text alone cannot tell an ended call
        // from one that is starting.
        QTest::addColumn<CallState>("state");
        QTest::addColumn<bool>("caller");
        QTest::addColumn<QString>("text");
        QTest::newRow("idle") << CallState::idle << true << QStringLiteral("Calling\u2026");
        QTest::newRow("initiating") << CallState::initiating << true << QStringLiteral("Calling\u2026");
        QTest::newRow("ringing caller") << CallState::ringing << true << QStringLiteral("Ringing\u2026");
        QTest::newRow("ringing callee") << CallState::ringing << false << QStringLiteral("Incoming call");
        QTest::newRow("connecting") << CallState::connecting << false << QStringLiteral("Connecting\u2026");
        QTest::newRow("connected") << CallState::connected << true << QStringLiteral("Connected");
    }
    void statusText()
    {
        QFETCH(CallState, state);
        QFETCH(bool, caller);
        QFETCH(QString, text);
        QCOMPARE(CallScreenController::statusTextFor(state, caller), text);
    }

    // One duration format for both call screens.
    void durations_data()
    {
        QTest::addColumn<int>("seconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("0") << 0 << "00:00";
        QTest::newRow("59") << 59 << "00:59";
        QTest::newRow("65") << 65 << "01:05";
        QTest::newRow("3599") << 3599 << "59:59";
        // The hours appear from 3600 seconds on, with at least two digits and no wrap at a day:
        // 4503 is 1 * 3600 + 15 * 60 + 3, and 360000 gives 100 hours. 3599 is the last value in
        // the short form.
        QTest::newRow("3600") << 3600 << "01:00:00";
        QTest::newRow("4503") << 4503 << "01:15:03";
        QTest::newRow("360000") << 360000 << "100:00:00";
    }
    void durations()
    {
        QFETCH(int, seconds);
        QFETCH(QString, text);
        QCOMPARE(formatCallDuration(seconds), text);
    }

    void waveAlpha_data()
    {
        QTest::addColumn<int>("ring");
        QTest::addColumn<double>("value");
        QTest::addColumn<int>("alpha");
        // 1 - r/280, at most 0.4, times 255, truncated.
        QTest::newRow("inner at the ceiling") << 1 << 0.0 << 102;
        QTest::newRow("second at the ceiling") << 2 << 1.0 << 102;
        QTest::newRow("third grows past it") << 3 << 1.0 << 77;  // r 195
        // The radii noted in these rows fit 55 * ring + 30 * value. Here r is 220, so 1 - 220/280
        // is 0.214 and times 255 gives 54.6: truncation makes it 54 where rounding would make it
        // 55.
        QTest::newRow("outer start") << 4 << 0.0 << 54;          // r 220
        QTest::newRow("outer end") << 4 << 1.0 << 27;            // r 250
        // 1 - 305/280 is below zero, so without the lower clamp the alpha would come out negative.
        QTest::newRow("beyond 280 is clamped") << 5 << 1.0 << 0; // r 305
    }
    void waveAlpha()
    {
        QFETCH(int, ring);
        QFETCH(double, value);
        QFETCH(int, alpha);
        QCOMPARE(CallScreenController::waveAlpha(ring, value), alpha);
    }

    void callScreenLeavesOnceAndAtOnceOnAnIdleCall()
    {
        Fixture f;
        // The fixture's notifier follows Ben, and this screen shows Asha's side, so it needs one
        // of its own.
        CallNotifier notifier(*f.asha->calls);
        {
            // Opened after the call already ended: leaves after the first frame instead of "Calling…".
            CallScreenController idle(notifier, *f.asha->calls);
            QSignalSpy left(&idle, &CallScreenController::leaveRequested);
            idle.start();
            // The request to leave must not be emitted inside start(). It comes from the event
            // loop, which is also what lets wait() on the next line see it, since wait() counts
            // only signals emitted after it is called.
            QCOMPARE(left.size(), 0);
            QVERIFY(left.wait(1000));
        }
        // The call is placed before the second controller starts; on an idle service that
        // controller would leave at once, like the one above.
        f.asha->calls->startCallUi(f.ben->account.id, QStringLiteral("Ben"), std::nullopt, false);
        CallScreenController ctl(notifier, *f.asha->calls);
        QSignalSpy left(&ctl, &CallScreenController::leaveRequested);
        ctl.start();
        QVERIFY(f.asha->waitState(CallState::ringing));
        QCOMPARE(ctl.statusText(), QStringLiteral("Ringing\u2026"));
        QCOMPARE(left.size(), 0);
        // The end button, the state change to idle and the end callback each ask; the screen leaves once.
        ctl.endCall();
        QVERIFY(QTest::qWaitFor([&] { return f.asha->calls->state() == CallState::idle; }, 5000));
        ctl.minimize();
        // Asks for at least one signal instead of calling left.wait(), because the leave may
        // already have been emitted while the state was being awaited above.
        QVERIFY(QTest::qWaitFor([&] { return left.size() >= 1; }, 3000));
        QTest::qWait(50); // and only once
        QCOMPARE(left.size(), 1);
    }

    void callScreenLeavesWhenTheOtherSideEnds()
    {
        Fixture f;
        CallNotifier notifier(*f.asha->calls);
        const QString id = f.ring();
        QVERIFY(!id.isEmpty());
        CallScreenController ctl(notifier, *f.asha->calls);
        QSignalSpy left(&ctl, &CallScreenController::leaveRequested);
        ctl.start();
        async::waitFor(f.ben->calls->declineCall(id));
        // Ben declines through his service with no screen of his own, so Asha's side learns of it
        // by way of the server. The condition also holds when the signal came during the blocking
        // wait above.
        QVERIFY(QTest::qWaitFor([&] { return !left.isEmpty(); }, 10000));
        QCOMPARE(left.size(), 1);
    }

    // ---- incoming call ----
    void incomingRefusesWhatTheCallApiDoesNotConfirm_data()
    {
        // Each row breaks one condition and leaves the others intact: the call is not for this
        // user, the caller's id does not match, the id does not exist, or the service already
        // holds another call. "who" picks both the service and the extra step, and the "ben-"
        // variants all use Ben's client.
        QTest::addColumn<QString>("who");
        QTest::addColumn<QString>("caller");
        // clang-format off: one case a line
        QTest::newRow("call of another user") << "cara"
                                              << "asha";
        QTest::newRow("another caller named") << "ben"
                                              << "cara";
        QTest::newRow("unknown call id") << "ben-unknown"
                                         << "asha";
        QTest::newRow("another call held") << "ben-busy"
                                           << "asha";
        // clang-format on
    }
    void incomingRefusesWhatTheCallApiDoesNotConfirm()
    {
        QFETCH(QString, who);
        QFETCH(QString, caller);
        Fixture f;
        QString id = f.ring();
        QVERIFY(!id.isEmpty());
        Client &target = who == u"cara" ? *f.cara : *f.ben;
        if (who == u"ben-unknown")
            id = QStringLiteral("no-such-call");
        // Placed after Asha's call was registered and before the screen starts, so at start()
        // Ben's service already holds a call with another id.
        if (who == u"ben-busy")
            f.ben->calls->startCallUi(f.cara->account.id, QStringLiteral("Cara"), std::nullopt, false);
        CallNotifier notifier(*target.calls);
        const QString callerId = caller == u"asha" ? f.asha->account.id : f.cara->account.id;
        auto ctl = f.incoming(target, notifier, id, callerId);
        QSignalSpy left(ctl.get(), &IncomingCallController::leaveRequested);
        ctl->start();
        QVERIFY(QTest::qWaitFor([&] { return left.size() == 1; }, 5000));
        QCOMPARE(ctl->outcome(), IncomingCallController::Outcome::refused);
        QVERIFY(!ctl->ringing());
        // No ringtone at all, not one that was started and stopped: the check has to finish before
        // anything rings.
        QCOMPARE(target.media->ringtones, 0);
        // An accept after a refusal must do nothing. Asha's state is the witness, as an answer
        // that got through would move her on from ringing.
        ctl->accept();
        QCOMPARE(f.asha->calls->state(), CallState::ringing); // nothing was sent
    }

    void incomingAcceptsOnce()
    {
        Fixture f;
        const QString id = f.ring();
        // With an empty caller id there is nothing to compare, so the screen takes the id from the
        // call API. The property is read back below once the call rings.
        auto ctl = f.incoming(*f.ben, *f.benNotifier, id, QString()); // the API names the caller
        QSignalSpy replaced(ctl.get(), &IncomingCallController::replaceRequested);
        QSignalSpy left(ctl.get(), &IncomingCallController::leaveRequested);
        ctl->start();
        QVERIFY(QTest::qWaitFor([&] { return ctl->ringing(); }, 5000));
        QCOMPARE(ctl->property("callerId").toString(), f.asha->account.id);
        QCOMPARE(f.ben->media->ringtones, 1);
        QCOMPARE(f.ben->calls->ringingIncomingCallId(), std::optional<QString>(id));
        // The three calls run before the event loop turns again, so the first accept has to settle
        // the outcome at once, not when the answer request returns. If it did not, the decline
        // would also go out and end the call just answered.
        ctl->accept();
        ctl->accept();
        ctl->decline();
        QVERIFY(replaced.wait(5000));
        QCOMPARE(replaced.first().first().toString(), QStringLiteral("/call/") + id);
        QVERIFY(f.asha->waitState(CallState::connecting)); // answered
        QTest::qWait(100);
        QCOMPARE(replaced.size(), 1);
        QCOMPARE(left.size(), 0);
        QCOMPARE(ctl->outcome(), IncomingCallController::Outcome::accepted);
        QVERIFY(f.asha->ends.isEmpty()); // no decline reached the caller
    }

    void incomingLateAcceptIsNotCutShortByTheLimit()
    {
        Fixture f;
        const QString id = f.ring();
        auto ctl = f.incoming(*f.ben, *f.benNotifier, id, f.asha->account.id);
        // The limit is 600 ms and the accept comes about 400 ms into the ring. The 500 ms wait
        // after the replace request then carries the test past the limit, where a timer that was
        // still running would turn the accepted call into a missed one.
        ctl->setMissedLimit(std::chrono::milliseconds(600));
        QSignalSpy left(ctl.get(), &IncomingCallController::leaveRequested);
        QSignalSpy replaced(ctl.get(), &IncomingCallController::replaceRequested);
        ctl->start();
        QVERIFY(QTest::qWaitFor([&] { return ctl->ringing(); }, 5000));
        QTest::qWait(400);
        ctl->accept();
        // Checked with no wait in between: accept() itself stops the timer, before the answer has
        // travelled to the server.
        QVERIFY(!ctl->isMissedTimerActive());
        QVERIFY(replaced.wait(5000));
        QTest::qWait(500);
        QCOMPARE(left.size(), 0);
        QCOMPARE(ctl->outcome(), IncomingCallController::Outcome::accepted);
    }

    // Nobody answered within the limit: the call API hears it was missed, and
    // the caller (still ringing) learns it from there.
    void incomingMissedAfterTheLimitReportsMissed()
    {
        Fixture f;
        const QString id = f.ring();
        auto ctl = f.incoming(*f.ben, *f.benNotifier, id, f.asha->account.id);
        ctl->setMissedLimit(std::chrono::milliseconds(500));
        QSignalSpy left(ctl.get(), &IncomingCallController::leaveRequested);
        ctl->start();
        QVERIFY(left.wait(5000));
        QCOMPARE(ctl->outcome(), IncomingCallController::Outcome::missed);
        // The silence and the cleared ringing id are checked without waiting, so both must be done
        // by the time the screen asks to leave. The report to the call API travels on its own,
        // which is why the server's state is polled below.
        QVERIFY(f.ben->media->stops >= 1);
        QVERIFY(!f.ben->calls->ringingIncomingCallId());
        QVERIFY(QTest::qWaitFor([&] { return f.fake.state().calls.value(id).state == QLatin1String("missed"); }, 3000));
        QVERIFY(f.asha->waitEnded());
        // The caller's service sees a plain hang-up, exactly once; "missed" is the state kept by
        // the call API and not an end reason of its own here.
        QCOMPARE(f.asha->ends, (QList<CallEndReason>{CallEndReason::hangUp}));
        QCOMPARE(f.ben->calls->state(), CallState::idle);
    }

    // What rings is the call the API holds: a record rewritten as "video" does
    // not open the camera of a voice call.
    void incomingShowsAndCapturesTheApisCall()
    {
        Fixture f;
        // A voice call, while incoming() hands the screen "video" and the next line but one gives
        // it a wrong name. Both must be replaced by the call API's values before the screen
        // reports that it rings.
        const QString id = f.ring(false);
        auto ctl = f.incoming(*f.ben, *f.benNotifier, id, f.asha->account.id); // handed "video"
        ctl->setProperty("callerName", QStringLiteral("Someone Else"));
        QSignalSpy replaced(ctl.get(), &IncomingCallController::replaceRequested);
        ctl->start();
        QVERIFY(QTest::qWaitFor([&] { return ctl->ringing(); }, 5000));
        QVERIFY(!ctl->isVideo());
        QCOMPARE(ctl->typeText(), QStringLiteral("Incoming Voice Call"));
        QCOMPARE(ctl->property("callerName").toString(), QStringLiteral("Asha"));
        ctl->accept();
        QVERIFY(replaced.wait(5000));
        // One capture and no camera: the type confirmed by the call API decides what is opened on
        // accept, not the type handed to the screen.
        QCOMPARE(f.ben->media->streams, 1);
        QVERIFY(!f.ben->media->lastVideo);
        QVERIFY(!f.ben->calls->isVideo());
    }

    // The caller hangs up and its end reaches the call API late: the record's
    // end only silences the ring, the screen's own poll of the API closes it.
    void incomingLeavesSoonAfterALateApiEnd()
    {
        Fixture f;
        const QString id = f.ring();
        auto ctl = f.incoming(*f.ben, *f.benNotifier, id, f.asha->account.id);
        QSignalSpy left(ctl.get(), &IncomingCallController::leaveRequested);
        ctl->start();
        QVERIFY(QTest::qWaitFor([&] { return ctl->ringing(); }, 5000));
        // This has to be in place before the hang-up, whose state change it holds back for 300 ms.
        // In that gap the record can already say the call is over while the call API does not.
        f.fake.overrideRoute("PATCH", "/calls/" + id + "/state", test::Override::delayed(300).once());
        QElapsedTimer since;
        since.start();
        async::waitFor(f.asha->calls->hangUp());
        QVERIFY(left.wait(4000));
        // The clock starts before the hang-up, so the 2500 ms cover the 300 ms delay and the
        // screen's next look at the call API. A screen that polls too seldom fails here although
        // it does leave in the end.
        QVERIFY2(since.elapsed() < 2500, qPrintable(QString::number(since.elapsed())));
        QCOMPARE(ctl->outcome(), IncomingCallController::Outcome::missed);
        QCOMPARE(f.fake.state().calls.value(id).state, QStringLiteral("ended"));
    }

    // An accept the service did not take (another call is held) leaves the
    // screen instead of opening a call screen whose End would end that call;
    // a screen that never rang leaves the held call's tones alone.
    void incomingAcceptNotTakenLeaves()
    {
        Fixture f;
        const QString id = f.ring();
        auto ctl = f.incoming(*f.ben, *f.benNotifier, id, f.asha->account.id);
        QSignalSpy replaced(ctl.get(), &IncomingCallController::replaceRequested);
        QSignalSpy left(ctl.get(), &IncomingCallController::leaveRequested);
        ctl->start();
        QVERIFY(QTest::qWaitFor([&] { return ctl->ringing(); }, 5000));
        // A call Ben places meanwhile (from the people screen) is held now.
        f.ben->calls->startCallUi(f.cara->account.id, QStringLiteral("Cara"), std::nullopt, false);
        // The screen still rings, but the service now holds the call to Cara, so this accept
        // cannot be carried out. The checks that follow show no move to a call screen and Cara
        // still as the other side.
        ctl->accept();
        QVERIFY(QTest::qWaitFor([&] { return left.size() == 1; }, 3000));
        QCOMPARE(replaced.size(), 0);
        QVERIFY(f.ben->calls->holdsCall(*f.ben->calls->callId()));
        QCOMPARE(f.ben->calls->remoteUserId(), std::optional<QString>(f.cara->account.id));

        // Second half: a screen started while the call to Cara is held gets refused without having
        // rung. The number of stops must stay the same, because a stop sent on leaving would
        // silence the tones of the call that is held.
        const int stops = f.ben->media->stops;
        auto refused = f.incoming(*f.ben, *f.benNotifier, id, f.asha->account.id);
        QSignalSpy refusedLeft(refused.get(), &IncomingCallController::leaveRequested);
        refused->start();
        QVERIFY(QTest::qWaitFor([&] { return refusedLeft.size() == 1; }, 3000));
        QCOMPARE(refused->outcome(), IncomingCallController::Outcome::refused);
        QCOMPARE(f.ben->media->stops, stops);
    }

    // The record's end is a hint: the ring stops, the screen stays until the
    // call API says the call is over.
    void incomingCallerEndStatuses_data()
    {
        QTest::addColumn<QString>("status");
        QTest::newRow("ended") << "ended";
        QTest::newRow("declined") << "declined";
        QTest::newRow("busy") << "busy";
    }
    void incomingCallerEndStatuses()
    {
        QFETCH(QString, status);
        Fixture f;
        const QString id = f.ring();
        auto ctl = f.incoming(*f.ben, *f.benNotifier, id, f.asha->account.id);
        QSignalSpy left(ctl.get(), &IncomingCallController::leaveRequested);
        ctl->start();
        QVERIFY(QTest::qWaitFor([&] { return ctl->ringing(); }, 5000));
        // Waits until somebody listens to the record. A patch sent before that would be part of
        // the first snapshot instead of a change, and the test would take another path.
        QVERIFY(QTest::qWaitFor([&] { return f.fake.rtdb().streamCount(QStringLiteral("/calls/") + id) >= 1; }, 5000));
        const int stops = f.ben->media->stops;
        f.fake.rtdb().patch(QStringLiteral("calls/") + id, QJsonObject{{QStringLiteral("status"), status}});
        // The count of 2 traces the sequence: one ringtone at the start, a stop when the record
        // reports its end, and a second start after the call API still has the call ringing.
        QVERIFY(QTest::qWaitFor([&] { return f.ben->media->ringtones == 2; }, 5000)); // silenced, then on again
        QVERIFY(f.ben->media->stops > stops);
        QCOMPARE(left.size(), 0);
        QCOMPARE(ctl->outcome(), IncomingCallController::Outcome::none);
        // The call API's end closes it.
        test::fake::setCallState(f.fake, id, status);
        QVERIFY(left.wait(5000));
        QCOMPARE(ctl->outcome(), IncomingCallController::Outcome::missed);
        // The screen has stopped listening, and a late click on accept must not answer a call that
        // is over, so Ben's service stays idle.
        QVERIFY(!ctl->isListening());
        ctl->accept();
        QCOMPARE(f.ben->calls->state(), CallState::idle);
    }

    // Another desktop of this account answered: this one stops ringing and
    // leaves, and sends nothing.
    void incomingLeavesWhenAnsweredElsewhere()
    {
        Fixture f;
        const QString id = f.ring();
        auto ctl = f.incoming(*f.ben, *f.benNotifier, id, f.asha->account.id);
        QSignalSpy left(ctl.get(), &IncomingCallController::leaveRequested);
        ctl->start();
        QVERIFY(QTest::qWaitFor([&] { return ctl->ringing(); }, 5000));
        QVERIFY(QTest::qWaitFor([&] { return f.fake.rtdb().streamCount(QStringLiteral("/calls/") + id) >= 1; }, 5000));
        // What the other desktop writes when it answers.
        async::waitFor(f.ben->repo->answerCall(id, QStringLiteral("v=0 the other desktop")));
        // The call API gets the answer first and the record second, so when the change in the
        // record reaches this screen, a question to the API already finds the call answered. In
        // the other order the screen could still see it as ringing.
        async::waitFor(f.ben->rtdb->publishCallAnswer(id, f.ben->account.id, QStringLiteral("v=0 the other desktop")));
        QVERIFY(left.wait(5000));
        QCOMPARE(ctl->outcome(), IncomingCallController::Outcome::answeredElsewhere);
        QVERIFY(!ctl->isListening());
        QVERIFY(!f.ben->calls->ringingIncomingCallId());
        QCOMPARE(f.ben->calls->state(), CallState::idle);
        // The call is still connected on the server: this desktop left without a decline or a
        // hang-up, either of which would have ended the call for the desktop that answered.
        QCOMPARE(f.fake.state().calls.value(id).state, QStringLiteral("connected"));
    }

    // One incoming screen at a time: a second call does not ring over the first.
    void oneIncomingScreenAtATime()
    {
        Fixture f;
        const QString first = f.ring();
        // The second call needs a caller of its own, as Asha's service is busy with the first.
        // Both calls are registered and valid, so what refuses the second screen is the first one
        // ringing.
        f.cara->calls->startCallUi(f.ben->account.id, QStringLiteral("Ben"), std::nullopt, false);
        QVERIFY(QTest::qWaitFor([&] { return f.cara->calls->apiCallRegistered(); }, 5000));
        const QString second = *f.cara->calls->callId();
        auto ringing = f.incoming(*f.ben, *f.benNotifier, first, f.asha->account.id);
        ringing->start();
        QVERIFY(QTest::qWaitFor([&] { return ringing->ringing(); }, 5000));
        auto other = f.incoming(*f.ben, *f.benNotifier, second, f.cara->account.id);
        QSignalSpy left(other.get(), &IncomingCallController::leaveRequested);
        other->start();
        QVERIFY(left.wait(2000));
        QCOMPARE(other->outcome(), IncomingCallController::Outcome::refused);
        // The first screen must come through untouched, and the count of one ringtone shows that
        // the second did not ring even briefly.
        QVERIFY(ringing->ringing() && !ringing->handled());
        QCOMPARE(f.ben->media->ringtones, 1);
        // Once the first is gone, the next one may ring.
        ringing.reset();
        // Uses the same call that was refused before, which shows that the refusal sent nothing to
        // end it and that destroying the first screen freed the place.
        auto later = f.incoming(*f.ben, *f.benNotifier, second, f.cara->account.id);
        later->start();
        QVERIFY(QTest::qWaitFor([&] { return later->ringing(); }, 5000));
    }

    void incomingClosedByOtherNavigationNeitherAcceptsNorDeclines()
    {
        Fixture f;
        const QString id = f.ring();
        auto ctl = f.incoming(*f.ben, *f.benNotifier, id, f.asha->account.id);
        ctl->start();
        QVERIFY(QTest::qWaitFor([&] { return ctl->ringing(); }, 5000));
        const int stops = f.ben->media->stops;
        ctl.reset(); // the page goes
        // Checked right after the reset, so the destructor itself must silence the tone and clear
        // the ringing id instead of leaving that to a later event.
        QVERIFY(f.ben->media->stops > stops);
        QVERIFY(!f.ben->calls->ringingIncomingCallId());
        // Gives a stray accept or decline time to reach Asha. She must still be ringing, since
        // closing the page is not an answer and her call may yet be taken elsewhere.
        QTest::qWait(200);
        QCOMPARE(f.asha->calls->state(), CallState::ringing);
        QCOMPARE(f.ben->calls->state(), CallState::idle);
        QVERIFY(f.asha->ends.isEmpty());
    }

    // ---- group call ----
    void groupLayout_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("layout");
        QTest::addColumn<int>("cards");
        // The layout changes at 2, 3 and 5 participants, and the rows cover both sides of each
        // step. With nobody in the list there is still one card, so a count of 0 and a count of 1
        // give the same layout and differ in the card's "own" flag.
        QTest::newRow("0") << 0 << "hero" << 1; // the own place
        QTest::newRow("1") << 1 << "hero" << 1;
        QTest::newRow("2") << 2 << "stack" << 2;
        QTest::newRow("3") << 3 << "grid" << 3;
        QTest::newRow("4") << 4 << "grid" << 4;
        QTest::newRow("5") << 5 << "strip" << 5;
        QTest::newRow("6") << 6 << "strip" << 6;
        QTest::newRow("7") << 7 << "strip" << 7;
    }
    void groupLayout()
    {
        QFETCH(int, count);
        QFETCH(QString, layout);
        QFETCH(int, cards);
        Fixture f;
        GroupCallController ctl(*f.ben->calls, *f.ben->api);
        QJsonArray list;
        for (int i = 0; i < count; ++i)
            list.append(QJsonObject{{QStringLiteral("uuid"), QStringLiteral("u%1").arg(i)}});
        // The answer is applied directly, with no start() and no request. The first argument
        // numbers the poll, which matters when answers come back out of order.
        ctl.applyPoll(1, QJsonObject{{QStringLiteral("state"), QStringLiteral("active")},
                                     {QStringLiteral("participants"), list}});
        QCOMPARE(ctl.layout(), layout);
        QCOMPARE(ctl.cards().size(), cards);
        QCOMPARE(ctl.cards().first().toMap().value("own").toBool(), count == 0);
        // The subtitle counts the participants in the answer and not the cards: with an empty list
        // it says 0 connected beside the one own card.
        QVERIFY(ctl.subtitle().endsWith(QStringLiteral(" \u2022 %1 connected").arg(count)));
    }

    void participantReading_data()
    {
        QTest::addColumn<QJsonObject>("record");
        QTest::addColumn<QString>("self");
        QTest::addColumn<bool>("own");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("muted");
        QTest::addColumn<bool>("camera");
        const QString me = QStringLiteral("me");
        // The flags are read strictly: the number 1 is on, while true and the text "1" are both
        // off, as the next rows show. The name is the display name, then the username, then "Nolu
        // User".
        QTest::newRow("muted 1") << QJsonObject{{"is_muted", 1}, {"display_name", "Asha"}} << me << false << "Asha" << true << false;
        QTest::newRow("muted true") << QJsonObject{{"is_muted", true}} << me << false << "Nolu User" << false << false;
        QTest::newRow("muted text 1") << QJsonObject{{"is_muted", "1"}, {"username", "ravi"}} << me << false << "ravi" << false << false;
        QTest::newRow("video 1") << QJsonObject{{"is_video_on", 1}} << me << false << "Nolu User" << false << true;
        QTest::newRow("video true") << QJsonObject{{"is_video_on", true}} << me << false << "Nolu User" << false << false;
        // The own entry may be marked by any of three keys, and "You" then wins over a display
        // name in the record.
        QTest::newRow("own by uuid") << QJsonObject{{"uuid", "me"}, {"display_name", "Asha"}} << me << true << "You" << false << false;
        QTest::newRow("own by user_id") << QJsonObject{{"user_id", "me"}} << me << true << "You" << false << false;
        QTest::newRow("own by id") << QJsonObject{{"id", "me"}} << me << true << "You" << false << false;
        // Both ids are empty and would compare equal, so an unknown own id must be ruled out
        // first; otherwise a record without an id would be shown as "You".
        QTest::newRow("no self id known") << QJsonObject{{"uuid", ""}} << QString() << false << "Nolu User" << false << false;
    }
    void participantReading()
    {
        QFETCH(QJsonObject, record);
        QFETCH(QString, self);
        QFETCH(bool, own);
        QFETCH(QString, name);
        QFETCH(bool, muted);
        QFETCH(bool, camera);
        const GroupParticipant p = GroupCallController::readParticipant(record, self);
        QCOMPARE(p.own, own);
        QCOMPARE(p.name, name);
        QCOMPARE(p.muted, muted);
        QCOMPARE(p.cameraOn, camera);
    }

    void previewClamp_data()
    {
        QTest::addColumn<QPointF>("at");
        QTest::addColumn<QPointF>("drag");
        QTest::addColumn<QPointF>("result");
        // Window 400 x 800: right in [16, 270], top in [80, 580].
        QTest::newRow("inside") << QPointF(16, 90) << QPointF(-50, 30) << QPointF(66, 120);
        QTest::newRow("top right corner") << QPointF(16, 90) << QPointF(500, -500) << QPointF(16, 80);
        QTest::newRow("bottom left corner") << QPointF(16, 90) << QPointF(-900, 900) << QPointF(270, 580);
        QTest::newRow("exactly at the edges") << QPointF(270, 580) << QPointF(0, 0) << QPointF(270, 580);
    }
    void previewClamp()
    {
        QFETCH(QPointF, at);
        QFETCH(QPointF, drag);
        QFETCH(QPointF, result);
        // The upper limits of 270 and 580 leave 130 and 220 of the window free, more than a window
        // of 100 by 200 has, so there they fall below the lower limits. The order of clamping then
        // decides, and the result is (16, 80) for every row.
        QCOMPARE(GroupCallController::clampPreview(at, drag.x(), drag.y(), 400, 800), result);
        // Too small a window: the lower bounds win.
        QCOMPARE(GroupCallController::clampPreview(at, drag.x(), drag.y(), 100, 200), QPointF(16, 80));
    }

    void groupPollsKeepTheNewestAnswerAndCountFromTheScreenOpening()
    {
        Fixture f;
        GroupCallController ctl(*f.ben->calls, *f.ben->api);
        // Builds an answer with n participants and a start time ageMs in the past. 65000 ms would
        // read 01:05 if the screen took its time from the record, which the zero below rules out.
        const auto record = [](int n, qint64 ageMs) {
            QJsonArray list;
            for (int i = 0; i < n; ++i)
                list.append(QJsonObject{{QStringLiteral("uuid"), QStringLiteral("u%1").arg(i)}});
            return QJsonObject{{QStringLiteral("state"), QStringLiteral("active")},
                               {QStringLiteral("created_at"),
                                QDateTime::currentDateTimeUtc().addMSecs(-ageMs).toString(Qt::ISODateWithMs)},
                               {QStringLiteral("participants"), list}};
        };
        ctl.applyPoll(2, record(3, 65000));
        ctl.applyPoll(1, record(1, 65000)); // asked earlier, answered later
        QCOMPARE(ctl.participantCount(), 3);
        // The screen's time is its own, from 00:00 when it opens, whatever the call's age.
        QCOMPARE(ctl.elapsedSeconds(), 0);
        ctl.start();
        QVERIFY(ctl.elapsedSeconds() < 2);
        QVERIFY(ctl.subtitle().startsWith(QStringLiteral("00:0")));
        // A failed or malformed poll keeps the last list.
        ctl.applyPoll(3, std::nullopt);
        // An array of numbers and, below, a text in place of the array: a list that cannot be read
        // must not be taken for an empty one, or one bad answer would clear the screen.
        ctl.applyPoll(4, QJsonObject{{QStringLiteral("participants"), QJsonArray{1, 2}}});
        ctl.applyPoll(5, QJsonObject{{QStringLiteral("participants"), QStringLiteral("x")}});
        QCOMPARE(ctl.participantCount(), 3);
        // An answer without the key is different from a malformed one: it is accepted as a call
        // with no participants, and the count drops to 0.
        ctl.applyPoll(6, QJsonObject{});
        QCOMPARE(ctl.participantCount(), 0);
    }

    // Back on a group call this device is in (after minimising it): the time
    // counts from the call's start here, not from the screen's opening.
    void groupTimerCountsFromTheCallsStartAfterAReturn()
    {
        Fixture f;
        f.addGroup(QStringLiteral("conv-trip"), QStringLiteral("Trip"));
        async::ManualClock clock{QDateTime::currentDateTimeUtc()};
        // A second client for Asha's account, because the clock is handed over at construction and
        // the fixture's clients were built without one.
        Client asha(f.fake, f.asha->account, QStringLiteral("Asha"), fastOptions(), &clock);
        const QString id = asha.calls->startGroupCallUi(QStringLiteral("conv-trip"), std::nullopt, QStringLiteral("Trip"), false);
        QVERIFY(asha.waitState(CallState::connected));
        // Advanced after the call connected and before the screen exists, so these seconds can
        // only come from the call's own start. 65400 ms counts as 65 whole seconds, shown as
        // 01:05.
        clock.advance(65400);
        GroupCallController ctl(*asha.calls, *asha.api);
        ctl.setProperty("callId", id);
        ctl.start();
        QCOMPARE(ctl.elapsedSeconds(), 65);
        QVERIFY2(ctl.subtitle().startsWith(QStringLiteral("01:05")), qPrintable(ctl.subtitle()));
        // The fixture's destructor hangs up its own three clients and does not know this one, so
        // its call is ended here.
        async::waitFor(asha.calls->hangUp());
    }

    // The service gave the group call its own id: the screen, opened with the
    // client's id, polls and ends that call, and the one leave goes to the service's id.
    void groupCallUnderTheServicesIdEndsFromTheScreen()
    {
        Fixture f;
        const QString conv = QStringLiteral("conv-hike");
        f.addGroup(conv, QStringLiteral("Hike"));
        test::FakeCall call;
        call.id = QStringLiteral("srv-hike");
        call.isGroup = true;
        call.callerId = f.asha->account.id;
        call.conversationId = conv;
        call.type = QStringLiteral("audio");
        call.state = QStringLiteral("active");
        call.participants.append({f.asha->account.id, false, false, 0});
        // The call is put into the server by hand, because the overridden route answers in place
        // of the usual handling and the id it returns must already lead to a call when the screen
        // polls.
        f.fake.state().calls.insert(call.id, call);
        // The 150 ms delay opens the gap this test needs: the screen starts while the client's id
        // is the only one known, and must switch to the service's id once the answer is in.
        f.fake.overrideRoute("POST", "/calls/group/initiate",
                             test::Override::json(200, FakeService::okBody(QJsonObject{{"call", QJsonObject{{"id", call.id}}}}))
                                 .after(150));
        const QString clientId = f.asha->calls->startGroupCallUi(conv, std::nullopt, QStringLiteral("Hike"), false);
        GroupCallController ctl(*f.asha->calls, *f.asha->api);
        ctl.setProperty("callId", clientId);
        ctl.setPollInterval(std::chrono::milliseconds(50));
        QSignalSpy left(&ctl, &GroupCallController::leaveRequested);
        ctl.start(); // before the start was answered
        QVERIFY(f.asha->waitState(CallState::connected));
        // A count of one shows that a poll under the service's id got through, since the
        // participant was entered under that id.
        QVERIFY(QTest::qWaitFor([&] { return ctl.participantCount() == 1; }, 5000));
        ctl.endCall();
        QVERIFY(left.wait(5000));
        QCOMPARE(f.asha->calls->state(), CallState::idle);
        QVERIFY(f.fake.waitForRequest("POST", QStringLiteral("/calls/group/srv-hike/leave")));
        QTest::qWait(100); // and once
        QCOMPARE(f.fake.requestCount("POST", QStringLiteral("/calls/group/srv-hike/leave")), 1);
        QCOMPARE(f.fake.requestCount("POST", QStringLiteral("/calls/group/") + clientId + QStringLiteral("/leave")), 0);
        // The screen was started with the client's id, yet no poll may go out under it, not even
        // in the 150 ms before the service's id was known.
        QCOMPARE(f.fake.requestCount("GET", QStringLiteral("/calls/group/") + clientId), 0);
        // The group's chat keeps its record of the call.
        QStringList records;
        // Looks for call messages in this conversation and expects exactly one, so having two ids
        // for one call must not leave two entries in the chat.
        for (const test::FakeMessage &m : f.fake.state().messages)
            if (m.conversationId == conv && m.type == QLatin1String("call"))
                records << m.content;
        QCOMPARE(records.size(), 1);
        QVERIFY(records.first().contains(QStringLiteral("Group voice call")));
    }

    void groupEndedPollLeavesTheCallAndCloses()
    {
        Fixture f;
        const QString conv = QStringLiteral("conv-trek");
        f.addGroup(conv, QStringLiteral("Trek"));
        const QString id = f.asha->calls->startGroupCallUi(conv, std::nullopt, QStringLiteral("Trek"), false);
        QVERIFY(f.asha->waitState(CallState::connected));
        // Read after the call connected, so it is the id the service now uses; the request paths
        // checked below are built from it.
        const QString serverId = *f.asha->calls->callId();
        GroupCallController ctl(*f.asha->calls, *f.asha->api);
        ctl.setProperty("callId", serverId);
        ctl.setPollInterval(std::chrono::milliseconds(100));
        QSignalSpy left(&ctl, &GroupCallController::leaveRequested);
        ctl.start();
        QVERIFY(QTest::qWaitFor([&] { return ctl.participantCount() == 1; }, 5000));
        QCOMPARE(ctl.cards().first().toMap().value("name").toString(), QStringLiteral("You"));
        // Invite sends nothing.
        const int before = int(f.fake.requests().size());
        QSignalSpy snack(&ctl, &GroupCallController::snackRequested);
        ctl.invite();
        QCOMPARE(snack.size(), 1);
        QVERIFY(!snack.first().first().toString().contains(QStringLiteral("notified")));
        // The controller keeps polling every 100 ms and a poll may fall between the two counts,
        // hence the allowance of one request.
        QVERIFY(f.fake.requests().size() - before <= 1); // at most a poll
        // The call ends on the server without any action by Asha, so the next poll is what tells
        // the screen.
        test::fake::setCallState(f.fake, serverId, QStringLiteral("ended"));
        QVERIFY(left.wait(5000));
        QVERIFY(!ctl.isPolling());
        QCOMPARE(f.asha->calls->state(), CallState::idle);
        // The leave is sent although the call is already over, so the device's own service also
        // lets go of it and is idle by the time the screen closes.
        QVERIFY(f.fake.lastRequest("POST", QStringLiteral("/calls/group/") + serverId + QStringLiteral("/leave")).has_value());
        Q_UNUSED(id);
    }
};

QTEST_MAIN(TestCallControllers)
#include "tst_callcontrollers.moc"
