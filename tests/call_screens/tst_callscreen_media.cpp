// A video call as the user sees it, through the real WebRTC layer (test
// sources, ICE on 127.0.0.1 as the documented local settings have it): Ben
// answers on the incoming-call screen, and the other side's picture (then
// its shared screen) arrives frame by frame at the call screen's remote
// video, not only inside the plug-in.

#include "support/ScreenHarness.h"
#include "auth_signin/SignInFixture.h"
#include "calls_service/CallTestKit.h"

#include "core/di/Container.h"
#include "core/router/AuthStatus.h"
#include "core/theme/NoluTheme.h"
#include "core/theme/ThemeNotifier.h"
#include "fake/FakeState.h"
#include "features/calls/service/RtcCallMedia.h"
#include "features/calls/state/CallNotifier.h"
#include "plugins/webrtc/GstWebRtc.h"

#include <QQuickItem>
#include <QVideoFrame>
#include <QVideoSink>

using namespace nolu;
using namespace nolu::test;
using nolu::plugins::webrtc::GstWebRtc;

namespace {

QQuickItem *findItem(QQuickItem *root, const QString &name)
{
    if (!root)
        return nullptr;
    if (root->objectName() == name)
        return root;
    for (QQuickItem *child : root->childItems())
        if (QQuickItem *found = findItem(child, name))
            return found;
    return nullptr;
}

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
        auto f = std::make_unique<SignInFixture>();
        FakeService &fake = f->fake;
        fake.state().iceServers = QJsonArray();
        const Account benAccount = fake.addUser({.username = QStringLiteral("ben"), .displayName = QStringLiteral("Ben")});
        const Account a = fake.addUser({.username = QStringLiteral("asha"), .displayName = QStringLiteral("Asha")});
        // The options the app builds from `ice_local_addresses: ["127.0.0.1"]`.
        CallServiceOptions options = CallServiceOptions::forLocalAddresses({QStringLiteral("127.0.0.1")});
        options.pollInterval = std::chrono::milliseconds(100);

        GstWebRtc ashaRtc, benRtc;
        auto ashaMedia = realMedia(ashaRtc);
        auto benMedia = realMedia(benRtc);
        auto asha = std::make_unique<calltest::Client>(fake, a, QStringLiteral("Asha"), options, nullptr, ashaMedia);

        auto status = std::make_unique<ManualAuthStatus>();
        ManualAuthStatus *statusPtr = status.get();
        Container::instance().reset<Router>();
        Container::instance().override<AuthStatus>(std::move(status));
        UserModel user;
        user.id = benAccount.id;
        user.displayName = QStringLiteral("Ben");
        async::waitFor(f->auth().setSession(benAccount.token, user));
        statusPtr->set(AuthKind::Authenticated, benAccount.id);

        RtdbOptions rtdbOptions;
        rtdbOptions.baseUrl = fake.rtdbBaseUrl();
        rtdbOptions.recordDeleteDelay = std::chrono::milliseconds(60000);
        FirebaseRtdbService benDb(rtdbOptions);
        CallServiceDeps deps;
        deps.media = benMedia;
        deps.rtdb = [&benDb]() -> FirebaseRtdbService & { return benDb; };
        const QString benId = benAccount.id;
        deps.selfUserId = [benId] { return benId; };
        deps.profileJson = [] { return QStringLiteral("{\"display_name\":\"Ben\"}"); };
        auto ben = std::make_unique<CallService>(deps, options);
        CallService::setInstance(ben.get());
        callProvider();

        f->router().go(QStringLiteral("/home"));
        noluThemeProvider().setAnimationDuration(0);
        QString error;
        std::unique_ptr<QQuickView> view = showRouterWindow(error);
        QVERIFY2(view, qPrintable(error));
        auto page = [&] {
            return qvariant_cast<QQuickItem *>(
                view->rootObject()->findChild<QObject *>(QStringLiteral("routerView"))->property("currentItem"));
        };

        asha->calls->startCallUi(benAccount.id, QStringLiteral("Ben"), std::nullopt, true);
        QVERIFY(QTest::qWaitFor([&] { return asha->calls->state() == CallState::ringing; }, 10000));
        const QString id = *asha->calls->callId();
        f->router().pushPage(QStringLiteral("/incoming-call/") + id,
                             {{"call_type", "video"}, {"caller_id", a.id}, {"caller_name", "Asha"}, {"caller_avatar", ""}});
        QQuickItem *accept = nullptr;
        QVERIFY(QTest::qWaitFor([&] { return (accept = findItem(page(), QStringLiteral("acceptButton"))) && accept->isVisible(); }, 5000));
        QVERIFY(QMetaObject::invokeMethod(accept, "clicked"));
        QVERIFY(QTest::qWaitFor([&] { return f->router().screen() == QStringLiteral("CallScreen"); }, 5000));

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

        // Asha shares her screen: the same remote view goes on receiving, now the shared picture.
        QVERIFY(async::waitFor(asha->calls->startScreenShare()));
        QVERIFY(asha->calls->isScreenSharing());
        const int before = frames;
        QVERIFY2(QTest::qWaitFor([&] { return frames >= before + 10; }, 15000), "the shared screen did not reach the call screen");

        async::waitFor(asha->calls->hangUp());
        QVERIFY(QTest::qWaitFor([&] { return ben->state() == CallState::idle; }, 10000));
        QVERIFY(!asha->calls->isScreenSharing());
        view.reset();
        QTest::qWait(200);
        CallService::setInstance(nullptr);
        QVERIFY2(QmlProblemWatch::problems().isEmpty(), qPrintable(QmlProblemWatch::problems().join(QLatin1Char('\n'))));
    }
};

QTEST_MAIN(TestCallScreenMedia)
#include "tst_callscreen_media.moc"
