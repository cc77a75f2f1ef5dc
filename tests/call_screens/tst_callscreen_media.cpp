// A video call as the user sees it, through the real WebRTC layer (test
// sources, ICE on 127.0.0.1 as the documented local settings have it): Ben
// answers on the incoming-call screen, and the other side's picture (then
// its shared screen) arrives frame by frame at the call screen's remote
// video, not only inside the plug-in.

#include "call_screens/CallScreenApp.h"

#include "fake/FakeState.h"
#include "features/calls/data/RtcCallMedia.h"
#include "plugins/webrtc/GstWebRtc.h"

#include <QQuickItem>
#include <QVideoFrame>
#include <QVideoSink>

using namespace nolu;
using namespace nolu::test;
using nolu::plugins::webrtc::GstWebRtc;

namespace {

// The sink of the first VideoOutput under `item`.
QVideoSink *videoSinkUnder(QQuickItem *item)
{
    if (!item)
        return nullptr;
    if (item->inherits("QQuickVideoOutput"))
        return item->property("videoSink").value<QVideoSink *>();
    for (QQuickItem *child : item->childItems())
        if (QVideoSink *sink = videoSinkUnder(child))
            return sink;
    return nullptr;
}

std::shared_ptr<RtcCallMedia> realMedia(GstWebRtc &rtc)
{
    rtc.setMediaOptions(engine::RtcMediaOptions{true, false, false, {QStringLiteral("127.0.0.1")}});
    CallMedia::Dependencies deps;
    deps.rtc = &rtc; // no player: the tones log their failure
    return std::make_shared<RtcCallMedia>(deps, nullptr);
}

} // namespace

class TestCallScreenMedia : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QmlProblemWatch::install(); }

    void remotePictureReachesTheCallScreen()
    {
        GstWebRtc ashaRtc, benRtc;
        auto ashaMedia = realMedia(ashaRtc);
        auto benMedia = realMedia(benRtc);
        CallScreenApp app;
        FakeService &fake = app.f->fake;
        fake.state().iceServers = QJsonArray();
        const Account &benAccount = app.benAccount;
        const Account &a = app.ashaAccount;
        // The options the app builds from `ice_local_addresses: ["127.0.0.1"]`.
        CallServiceOptions options = CallServiceOptions::forLocalAddresses({QStringLiteral("127.0.0.1")});
        options.pollInterval = std::chrono::milliseconds(100);

        auto asha = std::make_unique<calltest::Client>(fake, a, QStringLiteral("Asha"), options, nullptr, ashaMedia);

        app.signInBen(benMedia, options);
        QString error;
        QVERIFY2(app.showHome(error), qPrintable(error));
        CallService *ben = app.ben.get();
        auto page = [&] { return app.page(); };

        asha->calls->startCallUi(benAccount.id, QStringLiteral("Ben"), std::nullopt, true);
        QVERIFY(QTest::qWaitFor([&] { return asha->calls->state() == CallState::ringing; }, 10000));
        const QString id = *asha->calls->callId();
        app.router().pushPage(QStringLiteral("/incoming-call/") + id,
                              {{"call_type", "video"}, {"caller_id", a.id}, {"caller_name", "Asha"}, {"caller_avatar", ""}});
        QQuickItem *accept = nullptr;
        // The ringing screen stands in its own layer over the window.
        QVERIFY(QTest::qWaitFor(
            [&] { return (accept = findInPageOrWindow(*app.view, QStringLiteral("acceptButton"))) && accept->isVisible(); },
            5000));
        QVERIFY(QMetaObject::invokeMethod(accept, "clicked"));
        QVERIFY(QTest::qWaitFor([&] { return app.router().screen() == QStringLiteral("CallScreen"); }, 5000));

        // "Connected" (and with it the remote picture) comes with ICE, on both sides.
        QVERIFY(QTest::qWaitFor([&] { return ben->state() == CallState::connected; }, 15000));
        QVERIFY(QTest::qWaitFor([&] { return asha->calls->state() == CallState::connected; }, 15000));
        QCOMPARE(benMedia->media().peerConnection->iceConnectionState() == engine::RtcPeerConnection::IceConnectionState::Connected
                     || benMedia->media().peerConnection->iceConnectionState() == engine::RtcPeerConnection::IceConnectionState::Completed,
                 true);

        QVideoSink *remote = nullptr;
        QVERIFY(QTest::qWaitFor([&] { return (remote = videoSinkUnder(findItem(page(), QStringLiteral("remoteFull")))); }, 5000));
        int frames = 0;
        QSize size;
        connect(remote, &QVideoSink::videoFrameChanged, this, [&](const QVideoFrame &frame) {
            if (frame.isValid()) {
                ++frames;
                size = frame.size();
            }
        });
        QVERIFY2(QTest::qWaitFor([&] { return frames >= 10; }, 15000), "no remote frames reached the call screen");
        QVERIFY(size.isValid() && !size.isEmpty());
        QQuickItem *placeholder = findItem(page(), QStringLiteral("remotePlaceholder"));
        QVERIFY(placeholder && !placeholder->isVisible());

        // Asha turns her camera off: her black frames still come, and Ben sees
        // her avatar and name instead of them; then her picture again.
        asha->calls->toggleCamera();
        QVERIFY2(QTest::qWaitFor([&] { return placeholder->isVisible(); }, 10000), "a camera turned off still shows as a picture");
        QVERIFY(!findItem(page(), QStringLiteral("remoteFull"))->isVisible());
        asha->calls->toggleCamera();
        QVERIFY2(QTest::qWaitFor([&] { return !placeholder->isVisible(); }, 10000), "the picture did not come back");

        // Asha shares her screen: the same remote view goes on receiving, now the shared picture.
        QVERIFY(async::waitFor(asha->calls->startScreenShare()));
        QVERIFY(asha->calls->isScreenSharing());
        const int before = frames;
        QVERIFY2(QTest::qWaitFor([&] { return frames >= before + 10; }, 15000), "the shared screen did not reach the call screen");
        // The title and the controls over a bright, busy picture (colour bars).
        if (!qEnvironmentVariableIsEmpty("NOLU_SCREENSHOT_DIR"))
            QVERIFY(saveScreenshot(*app.view, QStringLiteral("call-video-over-picture"), QStringLiteral("light"), 600));

        async::waitFor(asha->calls->hangUp());
        QVERIFY(QTest::qWaitFor([&] { return ben->state() == CallState::idle; }, 10000));
        QVERIFY(!asha->calls->isScreenSharing());
        app.view.reset();
        QTest::qWait(200);
        CallService::setInstance(nullptr);
        verifyNoQmlProblems();
    }
};

QTEST_MAIN(TestCallScreenMedia)
#include "tst_callscreen_media.moc"
