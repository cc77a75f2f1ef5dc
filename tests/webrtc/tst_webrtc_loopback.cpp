// Two peer connections of the GStreamer plug-in in one process, ICE on
// 127.0.0.1 only, test sources: offer, answer, candidates, media both ways,
// the camera swapped for the screen without renegotiation, silence after
// close(), a peer whose certificate is not the one its answer names, and
// connections closed or dropped while webrtcbin still works on them.

#include "RtcTestKit.h"

#include "plugins/webrtc/GstMedia.h"
#include "plugins/webrtc/GstPromiseTask.h"
#include "plugins/webrtc/GstWebRtc.h"
#include "plugins/webrtc/PeerCertificate.h"
#include "plugins/webrtc/SdpSummary.h"

#include <QCoroTask>
#include <QGuiApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <QVideoFrame>
#include <QVideoSink>

using namespace nolu::engine;
using nolu::plugins::webrtc::GstWebRtc;
using namespace rtctest;
using nolu::plugins::webrtc::PeerCheck;

namespace {
QJsonObject videoCall()
{
    return QJsonObject{{"audio", true},
                       {"video", QJsonObject{{"width", QJsonObject{{"ideal", 640}}}, {"height", QJsonObject{{"ideal", 480}}}}}};
}

qint64 stat(const RtcPeerConnectionPtr &pc, const char *key)
{
    return qint64(pc->stats().value(QLatin1String(key)).toDouble());
}

// The answer as a man in the middle would hand it on: its fingerprints
// changed, renamed to an algorithm not trusted, or gone.
QString tampered(QString sdp, const QString &how)
{
    static const QRegularExpression line(QStringLiteral("a=fingerprint:(\\S+) ([0-9A-Fa-f:]+)"));
    if (how == QLatin1String("none"))
        return sdp.remove(QRegularExpression(QStringLiteral("a=fingerprint:[^\r\n]*\r?\n")));
    QString out;
    qsizetype at = 0;
    for (auto it = line.globalMatch(sdp); it.hasNext();) {
        const auto m = it.next();
        out += sdp.mid(at, m.capturedStart() - at);
        QString digest = m.captured(2);
        if (how == QLatin1String("digest"))
            digest[0] = digest[0] == QLatin1Char('0') ? QLatin1Char('1') : QLatin1Char('0');
        out += QStringLiteral("a=fingerprint:%1 %2").arg(how == QLatin1String("md5") ? QStringLiteral("md5") : m.captured(1), digest);
        at = m.capturedEnd();
    }
    return out + sdp.mid(at);
}

struct Side {
    RtcMediaStreamPtr local;
    RtcPeerConnectionPtr pc;
    RtcMediaStreamPtr remote;
    QList<RtcMediaTrackPtr> remoteTracks;
};
} // namespace

class TestWebRtcLoopback : public QObject {
    Q_OBJECT

private:
    GstWebRtc m_rtc;

    Side makeSide(bool video)
    {
        const LocalPeer p = localPeer(m_rtc, video ? videoCall() : QJsonObject{{"audio", true}, {"video", false}},
                                      QJsonObject{{"iceServers", QJsonArray{}}, {"bundlePolicy", "max-bundle"}});
        Side s;
        s.local = p.local;
        s.pc = p.pc;
        return s;
    }

    // Candidates go straight to the other side, as both signalling channels would.
    void cross(Side &a, Side &b)
    {
        auto wire = [](Side &from, Side &to) {
            RtcPeerConnection *target = to.pc.get();
            QObject::connect(from.pc.get(), &RtcPeerConnection::iceCandidate, target,
                             [target](RtcIceCandidate c) { run(target->addCandidate(c)); });
            QObject::connect(to.pc.get(), &RtcPeerConnection::trackAdded, to.pc.get(),
                             [&to](RtcMediaTrackPtr t, QList<RtcMediaStreamPtr> streams) {
                                 to.remoteTracks.append(t);
                                 if (!streams.isEmpty())
                                     to.remote = streams.first();
                             });
        };
        wire(a, b);
        wire(b, a);
    }

    void negotiate(Side &caller, Side &callee, bool video)
    {
        const auto offer = run(caller.pc->createOffer(constraints(video)));
        QCOMPARE(offer.type, QStringLiteral("offer"));
        run(caller.pc->setLocalDescription(offer));
        run(callee.pc->setRemoteDescription(offer));
        const auto answer = run(callee.pc->createAnswer(constraints(video)));
        run(callee.pc->setLocalDescription(answer));
        run(caller.pc->setRemoteDescription(answer));
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_rtc.setMediaOptions(RtcMediaOptions{true, false, false, {QStringLiteral("127.0.0.1")}});
    }

    void videoCallBothWaysThenScreenThenClose()
    {
        Side a = makeSide(true);
        Side b = makeSide(true);
        cross(a, b);
        QList<RtcIceCandidate> candidatesOfA;
        connect(a.pc.get(), &RtcPeerConnection::iceCandidate, this, [&](RtcIceCandidate c) { candidatesOfA.append(c); });
        QSignalSpy connectedA(a.pc.get(), &RtcPeerConnection::connectionStateChanged);

        negotiate(a, b, true);
        // Tracks are announced once the remote description is applied.
        QCOMPARE(a.remoteTracks.size(), 2);
        QCOMPARE(b.remoteTracks.size(), 2);
        QVERIFY(a.remote && b.remote);

        QVERIFY(QTest::qWaitFor([&] { return a.pc->connectionState() == RtcPeerConnection::ConnectionState::Connected
                                             && b.pc->connectionState() == RtcPeerConnection::ConnectionState::Connected; },
                                10000));
        QVERIFY(!candidatesOfA.isEmpty());
        for (const auto &c : candidatesOfA) {
            QVERIFY2(c.candidate.contains(QLatin1String(" 127.0.0.1 ")), "a candidate off loopback");
            QVERIFY(!c.sdpMid.isEmpty());
        }

        QVERIFY(QTest::qWaitFor(
            [&] {
                return stat(a.pc, "videoFramesReceived") > 30 && stat(b.pc, "videoFramesReceived") > 30
                       && stat(a.pc, "audioFramesReceived") > 20 && stat(b.pc, "audioFramesReceived") > 20;
            },
            15000));
        QCOMPARE(a.pc->stats().value("videoCodec").toString(), QStringLiteral("VP8"));

        // B shows what A sends.
        auto *renderer = m_rtc.createVideoRenderer(this);
        QVideoSink sink;
        renderer->setVideoSink(&sink);
        run(renderer->initialize());
        renderer->setSource(b.remote);
        QVERIFY(QTest::qWaitFor([&] { return renderer->framesRendered() > 5; }, 5000));
        QCOMPARE(renderer->frameSize(), QSize(640, 480));
        QVERIFY(sink.videoFrame().isValid());

        // The screen replaces the camera on A's video sender, no new offer.
        const QString remoteBefore = run(b.pc->remoteDescription())->sdp;
        const QString localBefore = run(a.pc->localDescription())->sdp;
        auto screen = run(m_rtc.getDisplayMedia(QJsonObject{
            {"audio", false},
            {"video", QJsonObject{{"width", QJsonObject{{"ideal", 320}}}, {"height", QJsonObject{{"ideal", 240}}}}}}));
        QCOMPARE(screen->videoTracks().size(), 1);
        int videoSenders = 0;
        for (const auto &s : run(a.pc->senders())) {
            if (s->track() && s->track()->isVideo()) {
                run(s->replaceTrack(screen->videoTracks().first()));
                ++videoSenders;
            }
        }
        QCOMPARE(videoSenders, 1);
        QVERIFY(QTest::qWaitFor([&] { return renderer->frameSize() == QSize(320, 240); }, 8000));
        QCOMPARE(run(b.pc->remoteDescription())->sdp, remoteBefore);
        QCOMPARE(run(a.pc->localDescription())->sdp, localBefore);

        // Muting the camera track sends black frames, not none; B's renderer
        // tells them from a picture, and a picture again once it comes back.
        QVERIFY(renderer->showsPicture());
        const qint64 before = stat(b.pc, "videoFramesReceived");
        screen->videoTracks().first()->setEnabled(false);
        QVERIFY(QTest::qWaitFor([&] { return stat(b.pc, "videoFramesReceived") > before + 10; }, 5000));
        QTRY_VERIFY_WITH_TIMEOUT(!renderer->showsPicture(), 5000);
        screen->videoTracks().first()->setEnabled(true);
        QTRY_VERIFY_WITH_TIMEOUT(renderer->showsPicture(), 5000);

        // Nothing of A is reported after close(), though B goes on.
        QSignalSpy candidates(a.pc.get(), &RtcPeerConnection::iceCandidate);
        QSignalSpy ice(a.pc.get(), &RtcPeerConnection::iceConnectionStateChanged);
        QSignalSpy state(a.pc.get(), &RtcPeerConnection::connectionStateChanged);
        QSignalSpy tracks(a.pc.get(), &RtcPeerConnection::trackAdded);
        run(a.pc->close());
        QTest::qWait(1500);
        QCOMPARE(candidates.size() + ice.size() + state.size() + tracks.size(), 0);
        // Nothing comes to B any more: no picture, not the last frame frozen.
        QTRY_VERIFY_WITH_TIMEOUT(!renderer->showsPicture(), 3000);
        QCOMPARE(a.pc->connectionState(), RtcPeerConnection::ConnectionState::Closed);
        bool threw = false;
        try {
            run(a.pc->createOffer(constraints(true)));
        } catch (const RtcError &e) {
            threw = e.name() == QLatin1String("InvalidStateError");
        }
        QVERIFY(threw);
        renderer->setSource(nullptr);
        run(b.pc->close());
        run(a.local->dispose());
        run(b.local->dispose());
        run(screen->dispose());
    }

    // An audio-only caller still receives the callee's video when it asks for it.
    void audioOnlyCallerReceivesVideo()
    {
        Side a = makeSide(false);
        Side b = makeSide(true);
        cross(a, b);
        negotiate(a, b, true);
        const auto medias = nolu::plugins::webrtc::parseSdp(run(a.pc->localDescription())->sdp);
        QCOMPARE(medias.size(), 2);
        QCOMPARE(medias[1].kind, QStringLiteral("video"));
        QCOMPARE(medias[1].direction, QStringLiteral("recvonly"));
        QVERIFY(QTest::qWaitFor([&] { return stat(a.pc, "videoFramesReceived") > 10 && stat(b.pc, "audioFramesReceived") > 10; }, 15000));
        QCOMPARE(stat(b.pc, "videoFramesReceived"), 0);
        run(a.pc->close());
        run(b.pc->close());
    }

    // An audio call makes no video m-line.
    void audioCallHasNoVideoLine()
    {
        Side a = makeSide(false);
        const auto offer = run(a.pc->createOffer(constraints(false)));
        const auto medias = nolu::plugins::webrtc::parseSdp(offer.sdp);
        QCOMPARE(medias.size(), 1);
        QCOMPARE(medias[0].kind, QStringLiteral("audio"));
        run(a.pc->close());
    }

    void captureFailures()
    {
        GstWebRtc rtc;
        rtc.setMediaOptions(RtcMediaOptions{true, true, false, {}});
        auto nameOf = [&](QJsonObject c, bool display) {
            try {
                if (display)
                    run(rtc.getDisplayMedia(c));
                else
                    run(rtc.getUserMedia(c));
            } catch (const RtcError &e) {
                return e.name();
            }
            return QString();
        };
        QCOMPARE(nameOf(videoCall(), false), QStringLiteral("NotFoundError"));
        QCOMPARE(nameOf(QJsonObject{{"audio", true}, {"video", false}}, false), QString());
        rtc.setMediaOptions(RtcMediaOptions{true, false, true, {}});
        QCOMPARE(nameOf(QJsonObject{{"audio", true}}, false), QStringLiteral("NotFoundError"));
        // The test camera stops at 640x480 and 30 fps.
        rtc.setMediaOptions(RtcMediaOptions{true, false, false, {}});
        const QJsonObject tooBig{{"video", QJsonObject{{"width", QJsonObject{{"min", 1280}}}}}};
        QCOMPARE(nameOf(tooBig, false), QStringLiteral("OverconstrainedError"));
        QCOMPARE(nameOf(QJsonObject{{"audio", false}, {"video", QJsonObject{{"frameRate", QJsonObject{{"min", 60}}}}}}, true),
                 QStringLiteral("OverconstrainedError"));
        QCOMPARE(nameOf(QJsonObject{{"audio", false}, {"video", false}}, false), QStringLiteral("TypeError"));
    }

    // The answer's fingerprint does not name the certificate the callee shows
    // in the handshake: the caller's connection fails and no media passes
    // either way. (webrtcbin itself accepts any certificate: without the
    // check this connects.)
    void peerNotNamedByItsAnswerFailsToConnect_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("digest altered") << "digest";
        QTest::newRow("untrusted algorithm") << "md5";
        QTest::newRow("no fingerprint") << "none";
    }
    void peerNotNamedByItsAnswerFailsToConnect()
    {
        QFETCH(QString, how);
        Side a = makeSide(true);
        Side b = makeSide(true);
        cross(a, b);
        QList<RtcPeerConnection::ConnectionState> statesOfA;
        connect(a.pc.get(), &RtcPeerConnection::connectionStateChanged, this,
                [&](RtcPeerConnection::ConnectionState s) { statesOfA.append(s); });

        const auto offer = run(a.pc->createOffer(constraints(true)));
        run(a.pc->setLocalDescription(offer));
        run(b.pc->setRemoteDescription(offer));
        const auto answer = run(b.pc->createAnswer(constraints(true)));
        run(b.pc->setLocalDescription(answer));
        const QString forged = tampered(answer.sdp, how);
        QVERIFY(forged != answer.sdp);
        bool refusedAtOnce = false;
        try {
            run(a.pc->setRemoteDescription(RtcSessionDescription{QStringLiteral("answer"), forged}));
        } catch (const RtcError &) {
            refusedAtOnce = true; // webrtcbin wants a fingerprint line
        }
        if (!refusedAtOnce)
            QVERIFY(QTest::qWaitFor([&] { return statesOfA.contains(RtcPeerConnection::ConnectionState::Failed); }, 15000));
        // B would take A's media (A's own fingerprint is true): give it time to arrive.
        QTest::qWait(1500);
        QVERIFY(!statesOfA.contains(RtcPeerConnection::ConnectionState::Connected));
        QCOMPARE(a.pc->connectionState() == RtcPeerConnection::ConnectionState::Connected, false);
        for (const char *key : {"videoFramesReceived", "audioFramesReceived"}) {
            QCOMPARE(stat(a.pc, key), 0);
            QCOMPARE(stat(b.pc, key), 0);
        }
        run(a.pc->close());
        run(b.pc->close());
        run(a.local->dispose());
        run(b.local->dispose());
    }

    void peerCertificateCheck_data()
    {
        // The fixture's fingerprints as `openssl x509 -fingerprint` gives them.
        const QString sha1 = QStringLiteral("44:D3:1D:A4:CF:98:9A:6A:8F:82:9F:FB:20:29:62:D0:04:4B:0D:C2");
        const QString sha256 = QStringLiteral("61:8F:0D:67:4D:B5:6E:A0:15:E6:03:80:FA:6C:EB:6B:D5:1E:46:B0:6A:E8:E9:52:A0:DC:AF:B2:C6:1B:C3:0D");
        const QString other = QStringLiteral("13:27:1F:9D:5B:77:36:5F:59:11:2E:DF:E7:0F:A3:40:6B:E4:A8:19:E6:78:25:58:B2:2B:84:59:84:66:33:65");
        const QString media = QStringLiteral("m=audio 9 UDP/TLS/RTP/SAVPF 111\r\n");
        auto fp = [](const QString &alg, const QString &value) { return QStringLiteral("a=fingerprint:%1 %2\r\n").arg(alg, value); };
        QTest::addColumn<QString>("sdp");
        QTest::addColumn<int>("expected");
        QTest::newRow("sha-256 in the media") << media + fp("sha-256", sha256) << int(PeerCheck::Match);
        QTest::newRow("sha-256 at session level, lower case") << fp("sha-256", sha256.toLower()) + media << int(PeerCheck::Match);
        QTest::newRow("sha-1 as named") << media + fp("SHA-1", sha1) << int(PeerCheck::Match);
        QTest::newRow("another certificate") << media + fp("sha-256", other) << int(PeerCheck::Mismatch);
        QTest::newRow("sha-1 digest under sha-256") << media + fp("sha-256", sha1) << int(PeerCheck::Mismatch);
        QTest::newRow("one line of two wrong") << media + fp("sha-256", sha256) + media + fp("sha-256", other)
                                               << int(PeerCheck::Mismatch);
        QTest::newRow("untrusted algorithm beside a match") << media + fp("md5", "00:11") + fp("sha-256", sha256)
                                                            << int(PeerCheck::Match);
        QTest::newRow("only an untrusted algorithm") << media + fp("md5", "00:11:22") << int(PeerCheck::NoUsableFingerprint);
        QTest::newRow("malformed value") << media + fp("sha-256", "61:8F:zz") << int(PeerCheck::NoUsableFingerprint);
        QTest::newRow("none") << media << int(PeerCheck::NoUsableFingerprint);
    }
    void peerCertificateCheck()
    {
        QFETCH(QString, sdp);
        QFETCH(int, expected);
        QFile file(QStringLiteral(NOLU_TESTS_SOURCE_DIR "/webrtc/peer-certificate.pem"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray pem = file.readAll();
        QCOMPARE(int(nolu::plugins::webrtc::checkPeerCertificate(pem, sdp)), expected);
        QCOMPARE(int(nolu::plugins::webrtc::checkPeerCertificate("not a certificate", sdp)),
                 expected == int(PeerCheck::NoUsableFingerprint) ? expected : int(PeerCheck::BadCertificate));
    }

    // How webrtcbin may end an operation: a reply, an error, an interrupt,
    // or (for one still queued when it closes) only the release of the
    // promise. Each completes the awaiting task; none leaves it hanging or
    // resumes it on an empty result.
    void promiseOutcomes_data()
    {
        QTest::addColumn<QString>("outcome");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("error");
        QTest::newRow("replied") << "reply" << true << QString();
        QTest::newRow("replied with an error") << "error" << false << QStringLiteral("refused");
        QTest::newRow("interrupted") << "interrupt" << false << QStringLiteral("no reply");
        QTest::newRow("dropped unanswered") << "drop" << false << QStringLiteral("dropped");
    }
    void promiseOutcomes()
    {
        QFETCH(QString, outcome);
        QFETCH(bool, ok);
        QFETCH(QString, error);
        GstPromise *held = nullptr;
        auto task = nolu::plugins::webrtc::runPromise([&held](GstPromise *p) { held = gst_promise_ref(p); }, nullptr);
        QVERIFY(held);
        // Later and from another thread, as webrtcbin's own thread would.
        QThreadPool::globalInstance()->start([held, outcome] {
            QThread::msleep(20);
            if (outcome == QLatin1String("reply")) {
                gst_promise_reply(held, nullptr);
            } else if (outcome == QLatin1String("error")) {
                GError *e = g_error_new_literal(g_quark_from_static_string("test"), 1, "refused");
                gst_promise_reply(held, gst_structure_new("application/x-gst-promise", "error", G_TYPE_ERROR, e, nullptr));
                g_error_free(e);
            } else if (outcome == QLatin1String("interrupt")) {
                gst_promise_interrupt(held);
            } else {
                // webrtcbin's _free_op: the last reference goes, no reply. GLib
                // warns about a pending promise; that is webrtcbin's doing.
            }
            gst_promise_unref(held);
        });
        const auto reply = run(std::move(task));
        QCOMPARE(reply.ok, ok);
        QVERIFY2(error.isEmpty() ? reply.error.isEmpty() : reply.error.contains(error), qPrintable(reply.error));
    }

    // webrtcbin drops the operations still queued when it stops; each one's
    // promise completes (with an error), whether the connection was closed
    // or its last reference dropped, and nothing touches a deleted peer.
    void closedWhileSettingTheRemoteDescription()
    {
        Side a = makeSide(true);
        const auto offer = run(a.pc->createOffer(constraints(true)));
        run(a.pc->setLocalDescription(offer));
        const QJsonObject configuration{{"iceServers", QJsonArray{}}, {"bundlePolicy", "max-bundle"}};
        int applied = 0, failed = 0;
        for (int i = 0; i < 300; ++i) {
            RtcPeerConnectionPtr pc = run(m_rtc.createPeerConnection(configuration));
            bool done = false;
            QString error;
            auto setRemote = [](RtcPeerConnectionPtr pc, RtcSessionDescription d, bool &done, QString &error) -> QCoro::Task<> {
                try {
                    co_await pc->setRemoteDescription(d);
                } catch (const RtcError &e) {
                    error = e.name();
                }
                done = true;
            };
            auto task = setRemote(pc, offer, done, error); // runs up to webrtcbin's queue
            if (i % 2 == 0)
                run(pc->close());
            pc.reset(); // the task's copy is the last
            QVERIFY2(QTest::qWaitFor([&] { return done; }, 5000), "a set-remote never completed");
            QVERIFY2(error.isEmpty() || error == QLatin1String("InvalidStateError") || error == QLatin1String("OperationError"),
                     qPrintable(error));
            ++(error.isEmpty() ? applied : failed);
        }
        qInfo() << "applied" << applied << "failed" << failed;
        run(a.pc->close());
        run(a.local->dispose());
    }

    // A callee dropped (not closed) at any moment around its first remote
    // frames, while webrtcbin adds its receiving branches.
    void droppedWhileMediaStarts()
    {
        for (int i = 0; i < 8; ++i) {
            Side a = makeSide(true);
            Side b = makeSide(true);
            cross(a, b);
            negotiate(a, b, true);
            QTest::qWait(200 + int(QRandomGenerator::global()->bounded(900)));
            b.pc.reset();
            b.remote.reset();
            b.remoteTracks.clear();
            QTest::qWait(50);
            run(a.pc->close());
            run(a.local->dispose());
            run(b.local->dispose());
        }
        QTest::qWait(300);
    }

    // Qt's shared pool busy to its last worker (a PIN check, image decoding,
    // a hash that takes its time): a call still captures, connects and
    // stops, and its pipelines go at once.
    void callWhileTheSharedPoolIsBusy()
    {
        QThreadPool *shared = QThreadPool::globalInstance();
        QSemaphore held;
        const int workers = shared->maxThreadCount();
        for (int i = 0; i < workers; ++i)
            shared->start([&held] { held.acquire(); });
        // Let go late, so a call that waits for the shared pool still ends (too late).
        QTimer::singleShot(8000, this, [&held, workers] { held.release(workers); });
        QElapsedTimer since;
        since.start();
        Side a = makeSide(false);
        Side b = makeSide(false);
        cross(a, b);
        negotiate(a, b, false);
        const bool connected = QTest::qWaitFor(
            [&] {
                return a.pc->connectionState() == RtcPeerConnection::ConnectionState::Connected
                       && b.pc->connectionState() == RtcPeerConnection::ConnectionState::Connected;
            },
            10000);
        const qint64 connectedAfter = since.elapsed();
        run(a.pc->close());
        run(b.pc->close());
        run(a.local->dispose());
        run(b.local->dispose());
        const bool stopped = nolu::plugins::webrtc::gstPool().waitForDone(5000);
        const qint64 stoppedAfter = since.elapsed();
        // The held workers go once let go (they use `held`, which lives here).
        QTRY_VERIFY_WITH_TIMEOUT(shared->activeThreadCount() == 0, 15000);
        QVERIFY(connected);
        QVERIFY2(connectedAfter < 8000, qPrintable(QString::number(connectedAfter)));
        QVERIFY(stopped);
        QVERIFY2(stoppedAfter < 8000, qPrintable(QString::number(stoppedAfter)));
    }

    // A device that fails after its first frames ends its track and says
    // so, and black frames or silence go on in its place (a peer hearing
    // nothing would end the call) until the track is released; one that
    // fails before them fails the start instead.
    void captureLostAfterStart_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("caps");
        QTest::newRow("camera") << "video"
                                << "videotestsrc is-live=true ! identity error-after=20"
                                << "video/x-raw,width=320,height=240,framerate=30/1";
        QTest::newRow("microphone") << "audio"
                                    << "audiotestsrc is-live=true samplesperbuffer=960 ! identity error-after=20"
                                    << "";
    }
    void captureLostAfterStart()
    {
        using nolu::plugins::webrtc::GstMediaTrack;
        QFETCH(QString, kind);
        QFETCH(QString, source);
        QFETCH(QString, caps);
        auto track = makeRtcObject<GstMediaTrack>(kind, QStringLiteral("device"));
        QSignalSpy lost(track.get(), &RtcMediaTrack::captureLost);
        QSignalSpy ended(track.get(), &RtcMediaTrack::endedChanged);
        run(track->startCapture(source, caps, 3000));
        QVERIFY(!track->ended());
        QVERIFY(lost.wait(5000));
        QVERIFY(track->ended());
        QCOMPARE(ended.size(), 1);
        QCOMPARE(lost.size(), 1);
        const qint64 atLoss = track->hub()->delivered();
        QVERIFY2(QTest::qWaitFor([&] { return track->hub()->delivered() > atLoss + 5; }, 3000), "nothing after the loss");
        track->stop();
        QTest::qWait(300);
        const qint64 released = track->hub()->delivered();
        QTest::qWait(300);
        QCOMPARE(track->hub()->delivered(), released);
        if (kind == QLatin1String("audio"))
            return;

        auto early = makeRtcObject<GstMediaTrack>(QStringLiteral("video"), QStringLiteral("camera"));
        QSignalSpy lostEarly(early.get(), &RtcMediaTrack::captureLost);
        QString name;
        try {
            run(early->startCapture(QStringLiteral("videotestsrc is-live=true ! identity error-after=1"), caps, 3000));
        } catch (const RtcError &e) {
            name = e.name();
        }
        QCOMPARE(name, QStringLiteral("NotReadableError"));
        QVERIFY(early->ended());
        QCOMPARE(lostEarly.size(), 0);
    }

    void iceServerMapping()
    {
        const auto mapped = nolu::plugins::webrtc::mapIceServers(QJsonArray{
            QJsonObject{{"urls", QJsonArray{"stun:stun.one.example:19302", "stun:stun.two.example:3478"}}},
            QJsonObject{{"urls", QJsonArray{"turn:relay.example:80", "turns:relay.example:443?transport=tcp"}},
                        {"username", "us er"},
                        {"credential", "p@ss:w/rd"}},
            QJsonObject{{"urls", "turn:other.example"}}});
        QCOMPARE(mapped.stunServer, QStringLiteral("stun://stun.one.example:19302"));
        QCOMPARE(mapped.turnServers,
                 (QStringList{"turn://us%20er:p%40ss%3Aw%2Frd@relay.example:80",
                              "turns://us%20er:p%40ss%3Aw%2Frd@relay.example:443?transport=tcp", "turn://:@other.example"}));
    }
};

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    TestWebRtcLoopback t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_webrtc_loopback.moc"
