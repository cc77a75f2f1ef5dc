// Two clients in one process over the fake service, each with the real
// WebRTC layer (test sources, ICE on 127.0.0.1 only): a call is placed,
// answered, carries frames both ways and ends with the records written.

#include "CallTestKit.h"

#include "fake/FakeRtdb.h"
#include "fake/FakeState.h"
#include "features/calls/data/RtcCallMedia.h"
#include "plugins/webrtc/GstMedia.h"
#include "plugins/webrtc/GstWebRtc.h"

#include <glib.h>

#include <QDir>
#include <QThreadPool>
#include <QFile>
#include <QSet>

using namespace nolu;
using namespace calltest;
using nolu::plugins::webrtc::GstWebRtc;
using nolu::test::FakeService;

class TestCallRealMedia : public QObject {
    Q_OBJECT

    struct Fixture {
        FakeService fake;
        std::unique_ptr<test::ApiTestEnv> env;
        async::ManualClock clock{QDateTime::currentDateTimeUtc()};
        GstWebRtc ashaRtc, benRtc;
        std::shared_ptr<RtcCallMedia> ashaMedia, benMedia;
        std::unique_ptr<Client> asha, ben;

        static std::shared_ptr<RtcCallMedia> mediaOn(GstWebRtc &rtc)
        {
            rtc.setMediaOptions(engine::RtcMediaOptions{true, false, false, {QStringLiteral("127.0.0.1")}});
            CallMedia::Dependencies deps;
            deps.rtc = &rtc; // no player: the tones log their failure
            return std::make_shared<RtcCallMedia>(deps, nullptr);
        }
        Fixture()
        {
            if (!fake.start())
                qFatal("fake service did not start");
            env = std::make_unique<test::ApiTestEnv>(fake.origin());
            fake.state().iceServers = QJsonArray();
            const auto a = fake.addUser({.username = QStringLiteral("asha"), .displayName = QStringLiteral("Asha")});
            const auto b = fake.addUser({.username = QStringLiteral("ben"), .displayName = QStringLiteral("Ben")});
            // As the app builds them from `ice_local_addresses: ["127.0.0.1"]`.
            CallServiceOptions options = CallServiceOptions::forLocalAddresses({QStringLiteral("127.0.0.1")});
            options.pollInterval = fastOptions().pollInterval;
            ashaMedia = mediaOn(ashaRtc);
            benMedia = mediaOn(benRtc);
            asha = std::make_unique<Client>(fake, a, QStringLiteral("Asha"), options, &clock, ashaMedia);
            ben = std::make_unique<Client>(fake, b, QStringLiteral("Ben"), options, &clock, benMedia);
        }
        ~Fixture()
        {
            for (Client *c : {asha.get(), ben.get()})
                if (c->calls->state() != CallState::idle)
                    async::waitFor(c->calls->hangUp());
            QTest::qWait(200);
        }
        static qint64 received(RtcCallMedia &m, const char *key)
        {
            return m.media().peerConnection ? qint64(m.media().peerConnection->stats().value(QLatin1String(key)).toDouble()) : 0;
        }
        QString placeCall(bool video = true)
        {
            const QString id = asha->calls->startCallUi(ben->account.id, QStringLiteral("Ben"), std::nullopt, video);
            if (!QTest::qWaitFor([&] { return fake.rtdb().get("user_calls/" + ben->account.id).isObject(); }, 10000))
                qWarning("the callee's inbox did not ring");
            return id;
        }
    };

    // The pools' idle workers are let go before counting: Qt's keeps one for
    // 30 s after its last task (with an event descriptor), GLib's up to two
    // for 15 s, so how many are left says how many pipeline starts and stops
    // once overlapped, not what a call kept.
    static void releaseIdleWorkers()
    {
        QThreadPool::globalInstance()->waitForDone(10000);
        nolu::plugins::webrtc::gstPool().waitForDone(10000);
        g_thread_pool_stop_unused_threads();
        // A worker that will not stop shows in the count that follows.
        static_cast<void>(QTest::qWaitFor([] { return g_thread_pool_get_num_unused_threads() == 0; }, 1000));
    }
    static int threads() { return int(QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size()); }
    // Every descriptor but the TCP connections: the HTTP clients keep a
    // connection to the fake service open for reuse and open another when
    // requests overlap, which says nothing of what a call kept. A call's
    // sockets are UDP, its pipes and event descriptors are counted.
    static int descriptors()
    {
        QSet<QString> tcp;
        for (const char *table : {"/proc/self/net/tcp", "/proc/self/net/tcp6"}) {
            QFile file(QString::fromLatin1(table));
            if (!file.open(QIODevice::ReadOnly))
                continue;
            file.readLine(); // the header
            while (!file.atEnd()) {
                const QStringList fields = QString::fromLatin1(file.readLine()).split(QLatin1Char(' '), Qt::SkipEmptyParts);
                if (fields.size() > 9)
                    tcp.insert(QStringLiteral("socket:[%1]").arg(fields.at(9)));
            }
        }
        int count = 0;
        const QDir fds(QStringLiteral("/proc/self/fd"));
        for (const QString &fd : fds.entryList(QDir::Files | QDir::System))
            if (!tcp.contains(QFile::symLinkTarget(fds.filePath(fd)).section(QLatin1Char('/'), -1)))
                ++count;
        return count;
    }

private Q_SLOTS:
    // Whatever a call took (its connection, the ICE agent's thread, sockets)
    // is given back when it ends, call after call.
    void callsGiveBackWhatTheyTook()
    {
        Fixture f;
        // Two calls first: GStreamer's own threads and caches, and a pool
        // thread started lazily by a later call, stay for the process.
        int threadsBefore = 0, fdsBefore = 0;
        for (int round = 0; round < 5; ++round) {
            const QString id = f.placeCall();
            const QJsonObject inbox = f.fake.rtdb().get("user_calls/" + f.ben->account.id).toObject();
            async::waitFor(f.ben->calls->acceptCall(id, std::nullopt, inbox.value("callerId").toString(),
                                                    inbox.value("callerName").toString(), QString(), true));
            QVERIFY(f.asha->waitState(CallState::connected, 10000));
            QVERIFY(f.ben->waitState(CallState::connected, 10000));
            QVERIFY(QTest::qWaitFor([&] { return Fixture::received(*f.ashaMedia, "audioFramesReceived") > 5; }, 10000));
            const std::weak_ptr<engine::RtcPeerConnection> ashaPc = f.ashaMedia->media().peerConnection;
            const std::weak_ptr<engine::RtcPeerConnection> benPc = f.benMedia->media().peerConnection;
            QVERIFY(!ashaPc.expired() && !benPc.expired());
            async::waitFor(f.asha->calls->hangUp());
            QVERIFY(f.ben->waitEnded(round + 1, 10000));
            QVERIFY2(QTest::qWaitFor([&] { return ashaPc.expired() && benPc.expired(); }, 5000),
                     "a closed peer connection is still held");
            if (round < 2) {
                QTest::qWait(500);
                releaseIdleWorkers();
                threadsBefore = threads();
                fdsBefore = descriptors();
                continue;
            }
            // Pipelines stop off the GUI thread: give them a moment.
            const bool back = QTest::qWaitFor(
                [&] {
                    releaseIdleWorkers();
                    return threads() <= threadsBefore && descriptors() <= fdsBefore;
                },
                10000);
            QVERIFY2(back, qPrintable(QStringLiteral("round %1: threads %2 -> %3, descriptors %4 -> %5")
                                          .arg(round)
                                          .arg(threadsBefore)
                                          .arg(threads())
                                          .arg(fdsBefore)
                                          .arg(descriptors())));
        }
    }

    void callCarriesFramesBothWaysAndEnds()
    {
        Fixture f;
        const QString id = f.placeCall();
        const QJsonObject inbox = f.fake.rtdb().get("user_calls/" + f.ben->account.id).toObject();
        async::waitFor(f.ben->calls->acceptCall(id, std::nullopt, inbox.value("callerId").toString(),
                                                inbox.value("callerName").toString(),
                                                inbox.value("sdpOffer").toString(), true));
        QVERIFY(f.asha->waitState(CallState::connected, 10000));
        QVERIFY(f.ben->waitState(CallState::connected, 10000));
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         return Fixture::received(*f.ashaMedia, "videoFramesReceived") > 10
                                && Fixture::received(*f.benMedia, "videoFramesReceived") > 10
                                && Fixture::received(*f.ashaMedia, "audioFramesReceived") > 10
                                && Fixture::received(*f.benMedia, "audioFramesReceived") > 10;
                     },
                     15000),
                 "frames did not flow both ways");
        QVERIFY(f.ashaMedia->media().remoteRenderer && f.ashaMedia->media().remoteRenderer->hasSource());

        f.clock.advance(3200);
        async::waitFor(f.asha->calls->hangUp());
        QVERIFY(f.ben->waitEnded(1, 10000));
        QCOMPARE(f.asha->ends, (QList<CallEndReason>{CallEndReason::hangUp}));
        QCOMPARE(f.ben->ends, (QList<CallEndReason>{CallEndReason::hangUp}));
        QCOMPARE(f.fake.state().calls.value(id).state, QStringLiteral("ended"));
        QCOMPARE(f.fake.state().calls.value(id).durationSeconds, 3);
        QCOMPARE(f.fake.rtdb().get("calls/" + id + "/status").toString(), QStringLiteral("ended"));
        QVERIFY(!f.ashaMedia->media().peerConnection && !f.benMedia->media().peerConnection);
    }

    // The caller's microphone goes mid-call: it sends no more media, but what
    // still comes over the transport (its RTCP, the callee's audio) keeps the
    // call up on both sides past the silence limit.
    void lostMicrophoneKeepsTheCall()
    {
        Fixture f;
        const QString id = f.placeCall(false);
        const QJsonObject inbox = f.fake.rtdb().get("user_calls/" + f.ben->account.id).toObject();
        async::waitFor(f.ben->calls->acceptCall(id, std::nullopt, inbox.value("callerId").toString(),
                                                inbox.value("callerName").toString(),
                                                inbox.value("sdpOffer").toString(), false));
        QVERIFY(f.asha->waitState(CallState::connected, 10000));
        QVERIFY(f.ben->waitState(CallState::connected, 10000));
        QVERIFY(QTest::qWaitFor([&] { return Fixture::received(*f.benMedia, "audioFramesReceived") > 10; }, 10000));

        const auto mics = f.ashaMedia->media().localStream->audioTracks();
        QVERIFY(!mics.isEmpty());
        for (const auto &mic : mics)
            mic->stop(); // as a capture error stops it
        QTest::qWait(500);
        const qint64 heard = Fixture::received(*f.benMedia, "audioFramesReceived");
        // The call's clock runs no faster than the real one, so only what
        // really arrived keeps it up.
        const qint64 limit = f.asha->calls->options().silenceLimit.count();
        for (qint64 t = 0; t < limit + 2000; t += 1000) {
            f.clock.advance(1000);
            QTest::qWait(1000);
        }
        QCOMPARE(f.asha->calls->state(), CallState::connected);
        QCOMPARE(f.ben->calls->state(), CallState::connected);
        QVERIFY(f.asha->ends.isEmpty() && f.ben->ends.isEmpty());
        QCOMPARE(f.fake.state().calls.value(id).state, QStringLiteral("connected"));
        QVERIFY2(Fixture::received(*f.benMedia, "audioFramesReceived") - heard < 10, "the caller still sent audio");
    }

    void declineEndsBoth()
    {
        Fixture f;
        const QString id = f.placeCall();
        async::waitFor(f.ben->calls->declineCall(id));
        QVERIFY(f.asha->waitEnded(1, 10000));
        QCOMPARE(f.asha->ends, (QList<CallEndReason>{CallEndReason::declined}));
        QCOMPARE(f.ben->ends, (QList<CallEndReason>{CallEndReason::declined}));
        QCOMPARE(f.fake.state().calls.value(id).state, QStringLiteral("declined"));
        QCOMPARE(f.fake.rtdb().get("calls/" + id + "/status").toString(), QStringLiteral("declined"));
    }

    void hangUpWhileTheAcceptIsOnItsWay()
    {
        Fixture f;
        const QString id = f.placeCall();
        const QJsonObject inbox = f.fake.rtdb().get("user_calls/" + f.ben->account.id).toObject();
        bool accepted = false;
        [](Fixture &f, QString id, QJsonObject inbox, bool &done) -> QCoro::Task<> {
            co_await f.ben->calls->acceptCall(id, std::nullopt, inbox.value("callerId").toString(), "Asha",
                                              inbox.value("sdpOffer").toString(), true);
            done = true;
        }(f, id, inbox, accepted);
        async::waitFor(f.asha->calls->hangUp());
        QVERIFY(QTest::qWaitFor([&] { return accepted; }, 10000));
        QVERIFY(f.ben->waitEnded(1, 10000));
        QCOMPARE(f.ben->ends, (QList<CallEndReason>{CallEndReason::hangUp}));
        QCOMPARE(f.asha->ends, (QList<CallEndReason>{CallEndReason::hangUp}));
        QCOMPARE(f.fake.state().calls.value(id).state, QStringLiteral("ended"));
        QCOMPARE(f.fake.rtdb().get("calls/" + id + "/status").toString(), QStringLiteral("ended"));
        QVERIFY(!f.benMedia->media().peerConnection);
    }
};

QTEST_MAIN(TestCallRealMedia)
#include "tst_callrealmedia.moc"
