// The call screens as the app shows them, offscreen: Ben's call service runs
// over the fake WebRTC layer (so the screens' video views get the renderers),
// Asha's over a scripted media side; both talk to the fake service. With
// NOLU_SCREENSHOT_DIR set, each screen is also saved there, light and dark.

#include "call_screens/CallScreenApp.h"

#include "core/theme/NoluTheme.h"
#include "core/ui/SnackBarHost.h"
#include "fake/FakeState.h"
#include "fakes/FakeAudioPlayer.h"
#include "fakes/FakeWebRtc.h"
#include "features/calls/data/RtcCallMedia.h"
#include "features/chat/ui/ChatScreenController.h"
#include "features/settings/data/update/UpdateService.h"
#include "shared/ui/PopupLayers.h"

#include <QColor>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>

using namespace nolu;
using namespace nolu::test;

namespace {

QQuickItem *find(QQuickView &view, const char *name) { return findInPageOrWindow(view, QLatin1String(name)); }

bool shown(const QQuickItem *item) { return shownOnScreen(item); }

// A tap on a control the user can see.
void click(QQuickView &, QQuickItem *item)
{
    QVERIFY(shown(item));
    nolu::test::click(item);
}

} // namespace

class TestCallScreens : public QObject {
    Q_OBJECT

    // Ben's app over the fake WebRTC layer, Asha over a scripted media side.
    struct Fixture : CallScreenApp {
        FakeWebRtc rtc;
        FakeAudioPlayer player;
        std::unique_ptr<calltest::Client> asha;
        QString privateChat = QStringLiteral("conv-private"), groupChat = QStringLiteral("conv-group");

        explicit Fixture(const QString &theme = QStringLiteral("light"), bool shell = false)
        {
            FakeService &fake = f->fake;
            const Account &a = ashaAccount;
            fake.state().conversations.insert(privateChat, FakeConversation{.id = privateChat,
                                                                            .type = QStringLiteral("private"),
                                                                            .members = {a.id, benAccount.id}});
            fake.state().conversations.insert(groupChat, FakeConversation{.id = groupChat,
                                                                          .type = QStringLiteral("group"),
                                                                          .name = QStringLiteral("Trek"),
                                                                          .members = {a.id, benAccount.id},
                                                                          .createdBy = a.id});
            asha = std::make_unique<calltest::Client>(fake, a, QStringLiteral("Asha"), calltest::fastOptions(), nullptr);

            CallMedia::Dependencies media;
            media.rtc = &rtc;
            media.player = &player;
            signInBen(std::make_shared<RtcCallMedia>(media, nullptr), calltest::fastOptions());
            selectTheme(theme);
            QString error;
            if (!showHome(error, shell))
                qWarning("%s", qPrintable(error));
        }
        ~Fixture()
        {
            view.reset();
            for (CallService *c : {ben.get(), asha->calls.get()})
                if (c->state() != CallState::idle)
                    async::waitFor(c->hangUp());
            QTest::qWait(150);
            CallService::setInstance(nullptr);
            ben.reset(); // before the WebRTC layer it uses
        }
        bool onScreen(const QString &name, int ms = 5000)
        {
            // The chat screen's `name` is the conversation's.
            return QTest::qWaitFor(
                [&] {
                    return router().screen() == name && page() && page()->opacity() == 1.0
                           && (page()->property("name").toString() == name || page()->property("controller").isValid());
                },
                ms);
        }
        // Asha calls Ben; the call API's id.
        QString ashaCalls(bool video)
        {
            asha->calls->startCallUi(benAccount.id, QStringLiteral("Ben"), std::nullopt, video);
            if (!QTest::qWaitFor([&] { return asha->calls->apiCallRegistered(); }, 5000))
                return {};
            return *asha->calls->callId();
        }
        void shot(const QString &name, const QString &theme)
        {
            if (!qEnvironmentVariableIsEmpty("NOLU_SCREENSHOT_DIR"))
                QVERIFY(saveScreenshot(*view, name, theme, 400));
        }
    };

private Q_SLOTS:
    // The group-call sheet of the page shown, once it is open (null when it does not open).
    static QObject *openedGroupCallSheet(Fixture &x)
    {
        QObject *sheet = nullptr;
        const bool opened = QTest::qWaitFor(
            [&] {
                sheet = x.page()->findChild<QObject *>(QStringLiteral("groupCallSheet"));
                return sheet && sheet->property("opened").toBool();
            },
            3000);
        return opened ? sheet : nullptr;
    }

    // Light always; dark too when the pictures are saved.
    static void themeRows()
    {
        QTest::addColumn<QString>("theme");
        QTest::newRow("light") << "light";
        if (!qEnvironmentVariableIsEmpty("NOLU_SCREENSHOT_DIR"))
            QTest::newRow("dark") << "dark";
    }

    void initTestCase() { QmlProblemWatch::install(); }
    void init() { QmlProblemWatch::problems().clear(); }
    void cleanup()
    {
        verifyNoQmlProblems();
    }

    // A call rings while a layer of the window is open (a forced update
    // sheet, an upload in progress, the passcode of a locked chat): the
    // ringing screen stands above it, and one click on Accept answers.
    void incomingCallAboveAnOpenLayerIsAnsweredByOneClick_data()
    {
        QTest::addColumn<QString>("layer");
        QTest::newRow("forced update sheet") << "update";
        QTest::newRow("upload dialog") << "upload";
        QTest::newRow("passcode dialog") << "passcode";
    }
    void incomingCallAboveAnOpenLayerIsAnsweredByOneClick()
    {
        QFETCH(QString, layer);
        Fixture x;
        QVERIFY(x.view);
        QQmlEngine *engine = x.view->engine();
        QQuickItem *window = x.view->contentItem();
        UpdateSheetController update(UpdateOffer{.versionName = QStringLiteral("9.9.0"), .build = 990, .forced = true},
                                     UpdateDeps{});
        ChatScreenController chat;
        const QString file = layer == u"update"   ? QStringLiteral("settings/widgets/UpdateSheet.qml")
                             : layer == u"upload" ? QStringLiteral("chat/widgets/UploadProgressDialog.qml")
                                                  : QStringLiteral("chat/widgets/ChatPasscodeDialog.qml");
        QQmlComponent component(engine, QUrl(QStringLiteral("qrc:/Nolu/App/features/") + file));
        QVariantMap initial{{QStringLiteral("parent"), QVariant::fromValue<QObject *>(window)}};
        if (layer == u"update")
            initial.insert(QStringLiteral("controller"), QVariant::fromValue<QObject *>(&update));
        if (layer == u"passcode")
            initial.insert(QStringLiteral("controller"), QVariant::fromValue<QObject *>(&chat));
        std::unique_ptr<QObject> opened(component.createWithInitialProperties(initial));
        QVERIFY2(opened, qPrintable(component.errorString()));
        if (layer != u"update")
            QVERIFY(QMetaObject::invokeMethod(opened.get(), "open"));
        QVERIFY(QTest::qWaitFor([&] { return PopupLayers::topPopup(x.view.get()) == opened.get(); }, 3000));

        const QString id = x.ashaCalls(false);
        QVERIFY(!id.isEmpty());
        x.router().pushPage(QStringLiteral("/incoming-call/") + id,
                            {{"call_type", "audio"}, {"caller_id", x.asha->account.id}, {"caller_name", "Asha"}});
        QQuickItem *accept = nullptr;
        QVERIFY(QTest::qWaitFor([&] { return shown(accept = find(*x.view, "acceptButton")); }, 5000));
        QObject *ringing = PopupLayers::topPopup(x.view.get());
        QVERIFY(ringing && ringing->objectName() == QLatin1String("ringingLayer"));

        // A real click where the button is drawn: the top layer takes it.
        const QPoint at = accept->mapToScene(QPointF(accept->width() / 2, accept->height() / 2)).toPoint();
        QTest::mouseClick(x.view.get(), Qt::LeftButton, {}, at);
        QVERIFY(QTest::qWaitFor([&] { return x.ben->holdsCall(id); }, 5000));
        QVERIFY(QTest::qWaitFor([&] { return x.asha->calls->state() == CallState::connecting; }, 10000));
        QVERIFY(QTest::qWaitFor([&] { return x.router().location() == QStringLiteral("/call/") + id; }, 5000));
        QVERIFY(x.asha->ends.isEmpty());
    }

    // In the app's own window, a sheet of the chat is open when a call comes
    // and is accepted: the call screen is on top, nothing of the chat's comes
    // back over it, and its hang-up button takes a real click.
    void callAcceptedOverAnOpenSheetIsOnTop_data()
    {
        QTest::addColumn<QString>("layer");
        QTest::newRow("attachment sheet") << "attachment";
        QTest::newRow("update sheet") << "update";
        QTest::newRow("forced update sheet") << "forced update";
    }
    void callAcceptedOverAnOpenSheetIsOnTop()
    {
        QFETCH(QString, layer);
        Fixture x(QStringLiteral("light"), true);
        QVERIFY(x.view);
        x.router().pushPage(QStringLiteral("/chat/") + x.privateChat, {{"name", "Asha"}});
        QVERIFY(x.onScreen("ChatScreen"));
        UpdateSheetController update(
            UpdateOffer{.versionName = QStringLiteral("9.9.0"), .build = 990, .forced = layer == u"forced update"},
            UpdateDeps{});
        std::unique_ptr<QObject> updateSheet;
        QObject *sheet = nullptr;
        if (layer == u"attachment") {
            QVERIFY(QMetaObject::invokeMethod(x.page(), "showAttachmentSheet"));
            QVERIFY(QTest::qWaitFor(
                [&] {
                    sheet = PopupLayers::topPopup(x.view.get());
                    return sheet && sheet->objectName() == QLatin1String("attachmentSheet")
                           && sheet->property("opened").toBool();
                },
                3000));
        } else {
            QQmlComponent component(x.view->engine(), QUrl(QStringLiteral("qrc:/Nolu/App/features/settings/widgets/UpdateSheet.qml")));
            const QVariantMap initial{{QStringLiteral("parent"), QVariant::fromValue<QObject *>(x.view->contentItem())},
                                      {QStringLiteral("controller"), QVariant::fromValue<QObject *>(&update)}};
            updateSheet.reset(component.createWithInitialProperties(initial));
            QVERIFY2(updateSheet, qPrintable(component.errorString()));
            QMetaObject::invokeMethod(updateSheet.get(), "open");
            QVERIFY(QTest::qWaitFor([&] { return (sheet = PopupLayers::topPopup(x.view.get())) != nullptr; }, 3000));
        }

        const QString id = x.ashaCalls(false);
        QVERIFY(!id.isEmpty());
        x.router().pushPage(QStringLiteral("/incoming-call/") + id,
                            {{"call_type", "audio"}, {"caller_id", x.asha->account.id}, {"caller_name", "Asha"}});
        QQuickItem *accept = nullptr;
        QVERIFY(QTest::qWaitFor([&] { return shown(accept = find(*x.view, "acceptButton")); }, 5000));
        QTest::mouseClick(x.view.get(), Qt::LeftButton, {},
                          accept->mapToScene(QPointF(accept->width() / 2, accept->height() / 2)).toPoint());
        QVERIFY(QTest::qWaitFor([&] { return x.router().location() == QStringLiteral("/call/") + id; }, 5000));
        QVERIFY(x.onScreen("CallScreen"));
        QVERIFY(QTest::qWaitFor([&] { return x.asha->calls->state() == CallState::connecting; }, 10000));
        // Nothing of the chat's stands over the call, now or a moment later.
        QVERIFY(QTest::qWaitFor([&] { return PopupLayers::openPopups(x.view.get()).isEmpty(); }, 3000));
        QVERIFY(!sheet->property("visible").toBool());
        QTest::qWait(300);
        QVERIFY(PopupLayers::openPopups(x.view.get()).isEmpty());
        // Opened again while the call shows (an update check comes back): set aside again.
        QMetaObject::invokeMethod(sheet, "open");
        QVERIFY(QTest::qWaitFor([&] { return PopupLayers::openPopups(x.view.get()).isEmpty(); }, 3000));

        QQuickItem *end = find(*x.view, "endButton");
        QVERIFY(shown(end));
        QTest::mouseClick(x.view.get(), Qt::LeftButton, {}, end->mapToScene(QPointF(end->width() / 2, end->height() / 2)).toPoint());
        QVERIFY(QTest::qWaitFor([&] { return x.ben->state() == CallState::idle; }, 5000));
        QVERIFY(QTest::qWaitFor([&] { return x.asha->calls->state() == CallState::idle; }, 10000));
        // A forced update was only set aside: it is back once the call screen went.
        QVERIFY(x.onScreen("ChatScreen"));
        if (layer == u"forced update")
            QVERIFY(QTest::qWaitFor([&] { return PopupLayers::topPopup(x.view.get()) == sheet; }, 3000));
        else
            QVERIFY(PopupLayers::openPopups(x.view.get()).isEmpty());
    }

    void incomingVideoCallAcceptedShowsBothPictures_data()
    {
        themeRows();
    }
    void incomingVideoCallAcceptedShowsBothPictures()
    {
        QFETCH(QString, theme);
        Fixture x(theme);
        QVERIFY(x.view);
        const QString id = x.ashaCalls(true);
        QVERIFY(!id.isEmpty());
        x.router().pushPage(QStringLiteral("/incoming-call/") + id,
                            {{"call_type", "video"}, {"caller_id", x.asha->account.id}, {"caller_name", "<b>Asha</b>"}, {"caller_avatar", ""}});
        QVERIFY(x.onScreen("IncomingCallScreen"));
        QVERIFY(QTest::qWaitFor([&] { return shown(find(*x.view, "ringingView")); }, 5000));
        QQuickItem *name = find(*x.view, "callerName");
        // The call API's name of the caller, not the opener's extra; never as markup.
        QCOMPARE(name->property("text").toString(), QStringLiteral("Asha"));
        QCOMPARE(name->property("textFormat").toInt(), int(Qt::PlainText));
        QCOMPARE(find(*x.view, "callTypeText")->property("text").toString(), QStringLiteral("Incoming Video Call"));
        x.shot("incoming-call", theme);

        click(*x.view, find(*x.view, "acceptButton"));
        QVERIFY(QTest::qWaitFor([&] { return x.router().location() == QStringLiteral("/call/") + id; }, 5000));
        QVERIFY(x.onScreen("CallScreen"));
        QCOMPARE(x.router().depth(), 2); // the incoming screen was replaced
        QVERIFY(shown(find(*x.view, "videoLayout")));
        for (const char *button : {"muteButton", "cameraButton", "shareButton", "speakerButton", "endButton"})
            QVERIFY2(shown(find(*x.view, button)), button);
        // Dark in both themes, a saffron accent and a plainly red hang-up.
        QCOMPARE(find(*x.view, "callBackground")->property("color").value<QColor>(), QColor(0x0D, 0x11, 0x17));
        QCOMPARE(find(*x.view, "callTitle")->property("color").value<QColor>(), QColor(Qt::white));
        QCOMPARE(find(*x.view, "callTimer")->property("color").value<QColor>(), QColor(0xFF, 0x99, 0x33));
        QCOMPARE(find(*x.view, "endButton")->property("color").value<QColor>(), QColor(0xE5, 0x39, 0x35));
        // Before it connects the own camera fills the screen with the information card.
        if (x.ben->state() != CallState::connected) {
            QVERIFY(shown(find(*x.view, "infoCard")));
            QVERIFY(find(*x.view, "localFull")->property("active").toBool());
        }
        QVERIFY(QTest::qWaitFor([&] { return x.rtc.lastPeerConnection() != nullptr; }, 5000));
        x.rtc.lastPeerConnection()->playIceConnectionState(engine::RtcPeerConnection::IceConnectionState::Connected);
        x.rtc.lastPeerConnection()->playConnectionState(engine::RtcPeerConnection::ConnectionState::Connected);
        QVERIFY(QTest::qWaitFor([&] { return x.ben->state() == CallState::connected; }, 5000));
        QVERIFY(QTest::qWaitFor([&] { return shown(find(*x.view, "callTimer")); }, 5000));
        QVERIFY(find(*x.view, "remoteFull")->property("active").toBool());
        QVERIFY(find(*x.view, "localPreview")->property("active").toBool());
        QVERIFY(!shown(find(*x.view, "infoCard")));
        // Both renderers draw into the screen's video outputs.
        auto *local = qobject_cast<engine::RtcVideoRenderer *>(x.ben->localRenderer());
        auto *remote = qobject_cast<engine::RtcVideoRenderer *>(x.ben->remoteRenderer());
        QVERIFY(local && remote);
        QVERIFY(QTest::qWaitFor([&] { return local->videoSink() && remote->videoSink(); }, 3000));
        QVERIFY(local->videoSink() != remote->videoSink());
        // Until the other side's first frame: their avatar and name on the dark page.
        QQuickItem *placeholder = find(*x.view, "remotePlaceholder");
        QVERIFY(shown(placeholder));
        x.shot("call-video", theme);
        auto *fakeRemote = qobject_cast<FakeVideoRenderer *>(remote);
        QVERIFY(fakeRemote);
        fakeRemote->playFrame(QSize(320, 240));
        QTRY_VERIFY(!placeholder->isVisible());
        QVERIFY(shown(find(*x.view, "remoteFull")));
        // Over the picture the title row and the controls sit on a dark ground.
        QQuickItem *topScrim = find(*x.view, "topScrim");
        QQuickItem *bottomScrim = find(*x.view, "bottomScrim");
        QVERIFY(shown(topScrim) && shown(bottomScrim));
        const auto sceneRect = [](QQuickItem *item) { return item->mapRectToScene(QRectF(0, 0, item->width(), item->height())); };
        QVERIFY(sceneRect(topScrim).contains(sceneRect(find(*x.view, "callTitle"))));
        QVERIFY(sceneRect(bottomScrim).contains(sceneRect(find(*x.view, "controlRow"))));
        QVERIFY(sceneRect(bottomScrim).contains(sceneRect(find(*x.view, "endButton"))));
        x.shot("call-video-picture", theme);

        // The other side turns its camera off: its avatar and name again, on the dark page.
        fakeRemote->playBlankFrames();
        QTRY_VERIFY(shown(placeholder));
        QVERIFY(!find(*x.view, "remoteFull")->isVisible());
        auto *placeholderName = placeholder->findChild<QQuickItem *>(QStringLiteral("callName"));
        QVERIFY(placeholderName);
        QCOMPARE(placeholderName->property("text").toString(), QStringLiteral("Asha")); // the call API's name
        x.shot("call-video-camera-off", theme);
        fakeRemote->playFrame(QSize(320, 240));
        QTRY_VERIFY(!placeholder->isVisible());

        // Ben's camera stops by itself: the call goes on, he is told, and the camera shows off.
        snackBarHostProvider().hideCurrent();
        QCOMPARE(x.rtc.streams.size(), 1);
        const auto cameras = x.rtc.streams.first()->videoTracks();
        QCOMPARE(cameras.size(), 1);
        static_cast<FakeMediaTrack *>(cameras.first().get())->loseCapture(QStringLiteral("device unplugged"));
        QVERIFY(QTest::qWaitFor([&] { return snackBarHostProvider().showing(); }, 3000));
        QCOMPARE(snackBarHostProvider().message(), QStringLiteral("Camera stopped"));
        QCOMPARE(x.ben->state(), CallState::connected);
        QVERIFY(!x.ben->isCamOn());
        QTRY_COMPARE(find(*x.view, "cameraButton")->property("label").toString(), QStringLiteral("Cam On"));
        QVERIFY(!find(*x.view, "localPreview")->property("active").toBool());
        snackBarHostProvider().hideCurrent();

        // A tap hides the overlay, the next shows it again.
        QQuickItem *overlay = find(*x.view, "callOverlay");
        QObject *ctl = x.page()->property("ctl").value<QObject *>();
        QMetaObject::invokeMethod(ctl, "toggleControls");
        QVERIFY(!overlay->isVisible());
        QMetaObject::invokeMethod(ctl, "toggleControls");
        QVERIFY(overlay->isVisible());

        // The other side hangs up: back to the screen beneath.
        async::waitFor(x.asha->calls->hangUp());
        QVERIFY(QTest::qWaitFor([&] { return x.router().location() == QStringLiteral("/home"); }, 5000));
        QCOMPARE(x.router().depth(), 1);
    }

    void callScreenOnAnEndedCallLeaves()
    {
        Fixture x;
        QVERIFY(x.view);
        x.router().pushPage(QStringLiteral("/call/stale"));
        QVERIFY(QTest::qWaitFor([&] { return x.router().location() == QStringLiteral("/home") && x.router().depth() == 1; },
                                3000));
    }

    void voiceCallFromAPrivateChat()
    {
        Fixture x;
        QVERIFY(x.view);
        // Opened without the other user's id, in a chat the conversation list does not know: nothing starts.
        x.router().pushPage(QStringLiteral("/chat/conv-nobody"), {{"name", "Nobody"}});
        QVERIFY(x.onScreen("ChatScreen"));
        QMetaObject::invokeMethod(x.page(), "initiateCall", Q_ARG(QVariant, false));
        QTest::qWait(200);
        QCOMPARE(x.router().location(), QStringLiteral("/chat/conv-nobody"));
        QCOMPARE(x.ben->state(), CallState::idle);

        // Still without the id, but the conversation list (loaded by the home screen) knows the other user.
        x.router().go(QStringLiteral("/home"));
        x.router().pushPage(QStringLiteral("/chat/") + x.privateChat, {{"name", "Asha"}});
        QVERIFY(x.onScreen("ChatScreen"));
        click(*x.view, find(*x.view, "voiceCallButton"));
        QVERIFY(x.onScreen("CallScreen"));
        QVERIFY(x.router().location().startsWith(QStringLiteral("/call/")));
        QCOMPARE(x.ben->remoteUserId(), std::optional<QString>(x.asha->account.id));
        QVERIFY(shown(find(*x.view, "audioLayout")));
        QVERIFY(shown(find(*x.view, "muteButton")) && shown(find(*x.view, "speakerButton")));
        QVERIFY(!shown(find(*x.view, "cameraButton")) && !shown(find(*x.view, "shareButton")));
        const QString status = find(*x.view, "callStatus")->property("text").toString();
        QVERIFY2(status == QStringLiteral("Calling\u2026") || status == QStringLiteral("Ringing\u2026"), qPrintable(status));
        click(*x.view, find(*x.view, "muteButton"));
        QVERIFY(QTest::qWaitFor([&] { return x.ben->isMuted(); }, 2000));
        QCOMPARE(find(*x.view, "muteButton")->property("label").toString(), QStringLiteral("Unmute"));
        // End: the screen leaves at once, back to the chat.
        click(*x.view, find(*x.view, "endButton"));
        QVERIFY(x.onScreen("ChatScreen"));
        QVERIFY(QTest::qWaitFor([&] { return x.ben->state() == CallState::idle; }, 5000));
    }

    // Without a microphone the call says why and the chat comes back with
    // nothing held: no peer, no call on the service, and the next try tells
    // again. Without a camera a video call goes on with sound alone.
    void callWithoutDevices_data()
    {
        QTest::addColumn<bool>("video");
        QTest::addColumn<bool>("microphone");
        QTest::addColumn<bool>("camera");
        QTest::addColumn<bool>("group");
        QTest::newRow("voice, no microphone") << false << false << true << false;
        QTest::newRow("video, no microphone") << true << false << true << false;
        QTest::newRow("video, no devices") << true << false << false << false;
        QTest::newRow("video, no camera") << true << true << false << false;
        QTest::newRow("group video, no microphone") << true << false << true << true;
    }
    void callWithoutDevices()
    {
        QFETCH(bool, video);
        QFETCH(bool, microphone);
        QFETCH(bool, camera);
        QFETCH(bool, group);
        Fixture x;
        QVERIFY(x.view);
        engine::RtcMediaOptions options;
        options.simulateNoMicrophone = !microphone;
        options.simulateNoCamera = !camera;
        x.rtc.setMediaOptions(options);
        const QString chat = group ? x.groupChat : x.privateChat;
        if (group)
            x.router().pushPage(QStringLiteral("/chat/") + chat, {{"name", "Trek"}, {"isGroup", true}});
        else
            x.router().pushPage(QStringLiteral("/chat/") + chat, {{"name", "Asha"}});
        QVERIFY(x.onScreen("ChatScreen"));
        const char *button = video ? "videoCallButton" : "voiceCallButton";
        const auto call = [&] {
            click(*x.view, find(*x.view, button));
            if (!group)
                return;
            QObject *sheet = nullptr;
            QVERIFY(QTest::qWaitFor(
                [&] {
                    sheet = x.page()->findChild<QObject *>(QStringLiteral("groupCallSheet"));
                    return sheet && sheet->property("opened").toBool();
                },
                3000));
            QMetaObject::invokeMethod(sheet, "startRequested", Q_ARG(bool, video));
        };
        if (microphone) {
            call();
            QVERIFY(x.onScreen("CallScreen"));
            QVERIFY(QTest::qWaitFor([&] { return x.ben->apiCallRegistered(); }, 5000));
            QVERIFY(x.ben->isVideo());
            QVERIFY(x.onScreen("CallScreen"));
            // No camera: the switch shows it off and no empty self-view stands in for it.
            QVERIFY(QTest::qWaitFor([&] { return x.ben->isCamOn() == camera; }, 3000));
            QCOMPARE(find(*x.view, "localFull")->property("active").toBool(), camera);
            // The call screen says why there is no picture of this side.
            QVERIFY(QTest::qWaitFor([&] { return snackBarHostProvider().showing(); }, 3000));
            QCOMPARE(snackBarHostProvider().message(), QStringLiteral("No camera: the call goes on without video"));
            return;
        }
        for (int attempt = 0; attempt < 2; ++attempt) {
            snackBarHostProvider().hideCurrent();
            call();
            QVERIFY(QTest::qWaitFor([&] { return snackBarHostProvider().showing(); }, 5000));
            QCOMPARE(snackBarHostProvider().message(), QStringLiteral("No microphone is available for the call"));
            QVERIFY(x.onScreen("ChatScreen"));
            QCOMPARE(x.router().location(), QStringLiteral("/chat/") + chat);
            QVERIFY(QTest::qWaitFor([&] { return x.ben->state() == CallState::idle; }, 2000));
            QVERIFY(!x.ben->callId());
            QVERIFY(x.rtc.peerConnections.isEmpty());
        }
        QCOMPARE(x.f->fake.requestCount("POST", QStringLiteral("/calls/initiate")), 0);
        QCOMPARE(x.f->fake.requestCount("POST", QStringLiteral("/calls/group/initiate")), 0);
    }

    // The call ends or is refused with a reason: the chat comes back and says why.
    void callEndsSayWhy_data()
    {
        themeRows();
    }
    void callEndsSayWhy()
    {
        QFETCH(QString, theme);
        Fixture x(theme);
        QVERIFY(x.view);
        x.router().pushPage(QStringLiteral("/chat/") + x.privateChat, {{"name", "Asha"}});
        QVERIFY(x.onScreen("ChatScreen"));
        click(*x.view, find(*x.view, "voiceCallButton"));
        QVERIFY(x.onScreen("CallScreen"));
        QVERIFY(QTest::qWaitFor([&] { return x.rtc.lastPeerConnection() != nullptr; }, 5000));
        snackBarHostProvider().hideCurrent();
        x.rtc.lastPeerConnection()->playIceConnectionState(engine::RtcPeerConnection::IceConnectionState::Failed);
        QVERIFY(x.onScreen("ChatScreen"));
        QVERIFY(QTest::qWaitFor([&] { return snackBarHostProvider().showing(); }, 3000));
        QCOMPARE(snackBarHostProvider().message(), QStringLiteral("Connection lost"));
        QVERIFY(QTest::qWaitFor([&] { return shown(find(*x.view, "snackBar")); }, 3000));
        x.shot("call-connection-lost", theme);
        snackBarHostProvider().hideCurrent();
        QVERIFY(QTest::qWaitFor([&] { return x.ben->state() == CallState::idle; }, 5000));

        // A group call held (minimised): a one-to-one call is refused with the reason.
        x.router().go(QStringLiteral("/home"));
        x.router().pushPage(QStringLiteral("/chat/") + x.groupChat, {{"name", "Trek"}, {"isGroup", true}});
        QVERIFY(x.onScreen("ChatScreen"));
        click(*x.view, find(*x.view, "voiceCallButton"));
        QObject *sheet = openedGroupCallSheet(x);
        QVERIFY(sheet);
        QMetaObject::invokeMethod(sheet, "startRequested", Q_ARG(bool, false));
        QVERIFY(x.onScreen("GroupCallScreen"));
        click(*x.view, find(*x.view, "minimizeButton"));
        QVERIFY(x.onScreen("ChatScreen"));
        x.router().go(QStringLiteral("/home"));
        x.router().pushPage(QStringLiteral("/chat/") + x.privateChat, {{"name", "Asha"}});
        QVERIFY(x.onScreen("ChatScreen"));
        snackBarHostProvider().hideCurrent();
        click(*x.view, find(*x.view, "voiceCallButton"));
        QVERIFY(QTest::qWaitFor([&] { return snackBarHostProvider().showing(); }, 3000));
        QCOMPARE(snackBarHostProvider().message(), QStringLiteral("End the group call before starting another call"));
        QVERIFY(x.onScreen("ChatScreen"));
        QVERIFY(x.ben->isGroupCall());
        QQuickItem *bar = nullptr;
        QVERIFY(QTest::qWaitFor([&] { return shown(bar = find(*x.view, "snackBar")); }, 3000));
        // The whole reason fits on the bar.
        QQuickItem *text = findItem(bar, "snackBarText");
        QVERIFY(text);
        QTRY_VERIFY2(!text->property("truncated").toBool(), "the reason is cut");
        x.shot("call-refused-group-held", theme);
        snackBarHostProvider().hideCurrent();
    }

    void groupCallFromTheChatAndItsBanner_data()
    {
        themeRows();
    }
    void groupCallFromTheChatAndItsBanner()
    {
        QFETCH(QString, theme);
        Fixture x(theme);
        QVERIFY(x.view);
        x.router().pushPage(QStringLiteral("/chat/") + x.groupChat, {{"name", "Trek"}, {"isGroup", true}});
        QVERIFY(x.onScreen("ChatScreen"));
        QVERIFY(!shown(find(*x.view, "groupCallBanner")));
        // Both app-bar buttons offer the sheet in a group.
        click(*x.view, find(*x.view, "videoCallButton"));
        QObject *sheet = openedGroupCallSheet(x);
        QVERIFY(sheet);
        QCOMPARE(sheet->property("video").toBool(), true);
        QMetaObject::invokeMethod(sheet, "startRequested", Q_ARG(bool, true));
        QVERIFY(x.onScreen("GroupCallScreen"));
        const QVariantMap extras = x.router().pages().last().extras;
        QCOMPARE(extras.value("conversation_id").toString(), x.groupChat);
        QCOMPARE(extras.value("group_name").toString(), QStringLiteral("Trek"));
        QCOMPARE(extras.value("video").toBool(), true);
        QVERIFY(extras.contains("group_avatar"));
        // Before and after the first poll: one hero card for the own place.
        QVERIFY(shown(find(*x.view, "heroCard")));
        for (const char *button : {"dockMic", "dockCamera", "dockFlip", "dockSpeaker", "dockEnd"})
            QVERIFY2(shown(find(*x.view, button)), button);
        QVERIFY(QTest::qWaitFor([&] { return x.ben->state() == CallState::connected; }, 5000));
        QVERIFY(QTest::qWaitFor(
            [&] {
                return find(*x.view, "groupSubtitle")->property("text").toString().endsWith(QStringLiteral(" \u2022 1 connected"));
            },
            5000));
        x.shot("group-call", theme);
        // The top bar: the avatar beside Minimize, Invite at the right end.
        {
            const auto box = [&](const char *name) {
                QQuickItem *item = find(*x.view, name);
                return item ? item->mapRectToScene(QRectF(0, 0, item->width(), item->height())) : QRectF();
            };
            QVERIFY(box("groupTopAvatar").left() - box("minimizeButton").right() <= NoluTheme::spaceSm() + 1);
            QVERIFY(x.view->width() - box("inviteButton").right() <= NoluTheme::spaceSm() + 1);
        }
        click(*x.view, find(*x.view, "dockMic"));
        QVERIFY(x.ben->isMuted());

        // Minimise: the call goes on; the chat's banner offers it.
        click(*x.view, find(*x.view, "minimizeButton"));
        QVERIFY(x.onScreen("ChatScreen"));
        QCOMPARE(x.ben->state(), CallState::connected);
        // The 6 s check, run now.
        QObject *calls = x.page()->findChild<QObject *>(QStringLiteral("chatCallSection"))->property("controller").value<QObject *>();
        QVERIFY(calls);
        QMetaObject::invokeMethod(calls, "checkActiveGroupCall");
        QVERIFY(QTest::qWaitFor([&] { return shown(find(*x.view, "groupCallBanner")); }, 5000));
        QCOMPARE(find(*x.view, "bannerTitle")->property("text").toString(), QStringLiteral("Ongoing Video Call"));
        QCOMPARE(find(*x.view, "bannerSubtitle")->property("text").toString(), QStringLiteral("1 participant(s) in call"));
        // The lines stand right after the dot (8 wide), not spread across the banner.
        QQuickItem *banner = find(*x.view, "groupCallBanner");
        QVERIFY(banner->mapFromItem(find(*x.view, "bannerTitle"), QPointF(0, 0)).x() <= 3 * NoluTheme::spaceSm() + 1);
        x.shot("chat-group-call-banner", theme);

        // End from the group-call screen: the leave request and the hang-up, then back.
        x.router().pushPage(QStringLiteral("/group-call/") + *x.ben->callId(), extras);
        QVERIFY(x.onScreen("GroupCallScreen"));
        click(*x.view, find(*x.view, "dockEnd"));
        QVERIFY(x.onScreen("ChatScreen"));
        QCOMPARE(x.ben->state(), CallState::idle);
        QVERIFY(x.f->fake.lastRequest("POST", QStringLiteral("/calls/group/:id/leave")).has_value());
    }
};

QTEST_MAIN(TestCallScreens)
#include "tst_callscreens.moc"
