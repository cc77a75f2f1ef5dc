// Two peer connections of the GStreamer plug-in in one process, ICE on
// 127.0.0.1 only, test sources: offer, answer, candidates, media both ways,
// the camera swapped for the screen without renegotiation, and silence
// after close().

#include "RtcTestKit.h"

#include "plugins/webrtc/GstWebRtc.h"
#include "plugins/webrtc/SdpSummary.h"

#include <QCoroTask>
#include <QGuiApplication>
#include <QJsonArray>
#include <QSignalSpy>
#include <QTest>
#include <QVideoFrame>
#include <QVideoSink>

using namespace nolu::engine;
using nolu::plugins::webrtc::GstWebRtc;
using namespace rtctest;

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

        QVERIFY(QTest::qWaitFor([&] {
            return stat(a.pc, "videoFramesReceived") > 30 && stat(b.pc, "videoFramesReceived") > 30
                && stat(a.pc, "audioFramesReceived") > 20 && stat(b.pc, "audioFramesReceived") > 20;
        }, 15000));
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
            {"audio", false}, {"video", QJsonObject{{"width", QJsonObject{{"ideal", 320}}}, {"height", QJsonObject{{"ideal", 240}}}}}}));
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

        // Muting the camera track sends black frames, not none.
        const qint64 before = stat(b.pc, "videoFramesReceived");
        screen->videoTracks().first()->setEnabled(false);
        QVERIFY(QTest::qWaitFor([&] { return stat(b.pc, "videoFramesReceived") > before + 10; }, 5000));

        // Nothing of A is reported after close(), though B goes on.
        QSignalSpy candidates(a.pc.get(), &RtcPeerConnection::iceCandidate);
        QSignalSpy ice(a.pc.get(), &RtcPeerConnection::iceConnectionStateChanged);
        QSignalSpy state(a.pc.get(), &RtcPeerConnection::connectionStateChanged);
        QSignalSpy tracks(a.pc.get(), &RtcPeerConnection::trackAdded);
        run(a.pc->close());
        QTest::qWait(1500);
        QCOMPARE(candidates.size() + ice.size() + state.size() + tracks.size(), 0);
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
