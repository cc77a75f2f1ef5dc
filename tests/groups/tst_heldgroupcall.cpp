// The way back into a held group call, in the app's window over its router
// (the ongoing-call bar where the shell puts it, above the pages): Ben's call
// service over the fake WebRTC layer, Asha's over a scripted media side, both
// against the fake service. A running call of the group is joined from the
// chat's banner; once it is minimised, the banner, the chat's call button and
// the window's bar each lead back to its screen, and no second call starts.

#include "call_screens/CallScreenApp.h"

#include "core/theme/NoluTheme.h"
#include "fake/FakeState.h"
#include "fakes/FakeAudioPlayer.h"
#include "fakes/FakeWebRtc.h"
#include "features/calls/data/RtcCallMedia.h"

#include <QColor>
#include <QQmlContext>
#include <QQmlProperty>
#include <QQuickItem>

using namespace nolu;
using namespace nolu::test;

namespace {

bool shown(const QQuickItem *item) { return shownOnScreen(item); }

} // namespace

class TestHeldGroupCall : public QObject {
    Q_OBJECT

    struct Fixture : CallScreenApp {
        FakeWebRtc rtc;
        FakeAudioPlayer player;
        std::unique_ptr<calltest::Client> asha;
        QString groupChat = QStringLiteral("conv-trek");

        Fixture()
        {
            FakeService &fake = f->fake;
            fake.state().conversations.insert(groupChat, FakeConversation{.id = groupChat,
                                                                          .type = QStringLiteral("group"),
                                                                          .name = QStringLiteral("Trek"),
                                                                          .members = {ashaAccount.id, benAccount.id},
                                                                          .createdBy = ashaAccount.id});
            asha = std::make_unique<calltest::Client>(fake, ashaAccount, QStringLiteral("Asha"), calltest::fastOptions(),
                                                      nullptr);
            CallMedia::Dependencies media;
            media.rtc = &rtc;
            media.player = &player;
            signInBen(std::make_shared<RtcCallMedia>(media, nullptr), calltest::fastOptions());
            router().go(QStringLiteral("/home"));
            noluThemeProvider().setAnimationDuration(0);
            QString error;
            view = showThemedWindow("OngoingCallBar { id: ongoingBar; anchors.top: parent.top; anchors.left: parent.left; "
                                    "anchors.right: parent.right }\n"
                                    " RouterView { objectName: \"routerView\"; anchors.top: ongoingBar.bottom; "
                                    "anchors.left: parent.left; anchors.right: parent.right; anchors.bottom: parent.bottom }",
                                    error);
            if (!view)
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
        QQuickItem *find(const char *name) { return findInPageOrWindow(*view, QLatin1String(name)); }
        bool onScreen(const QString &name, int ms = 5000)
        {
            return QTest::qWaitFor(
                [&] { return router().screen() == name && page() && page()->isVisible() && page()->opacity() == 1.0; },
                ms);
        }
        // A tap on what the user sees: a press at its middle for the window's
        // bar; on the router's pages, which pointer events do not reach in an
        // offscreen window, the control's own `clicked`.
        void clickShown(const char *name)
        {
            QQuickItem *item = nullptr;
            QVERIFY2(QTest::qWaitFor([&] { return shown(item = find(name)); }, 5000), name);
            if (item->metaObject()->indexOfSignal("clicked()") >= 0) {
                click(item);
                return;
            }
            QTest::mouseClick(view.get(), Qt::LeftButton, {},
                              item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
        }
        QObject *chatCalls()
        {
            QObject *section = page() ? page()->findChild<QObject *>(QStringLiteral("chatCallSection")) : nullptr;
            return section ? section->property("controller").value<QObject *>() : nullptr;
        }
        void openGroupChat()
        {
            router().go(QStringLiteral("/home"));
            router().pushPage(QStringLiteral("/chat/") + groupChat, {{"name", "Trek"}, {"isGroup", true}});
        }
    };

private Q_SLOTS:
    void init() { QmlProblemWatch::problems().clear(); }
    void initTestCase() { QmlProblemWatch::install(); }
    void cleanup() { QVERIFY2(QmlProblemWatch::problems().isEmpty(), qPrintable(QmlProblemWatch::problems().join('\n'))); }

    void joinedFromTheBannerThenBackFromEachWay()
    {
        Fixture x;
        QVERIFY(x.view);
        // Asha's group call runs; Ben is in no call.
        const QString callId = x.asha->calls->startGroupCallUi(x.groupChat, std::nullopt, QStringLiteral("Trek"), false);
        QVERIFY(!callId.isEmpty());
        QVERIFY(QTest::qWaitFor([&] { return x.asha->calls->state() == CallState::connected; }, 5000));
        const QString serverId = *x.asha->calls->callId();

        x.openGroupChat();
        QVERIFY(x.onScreen("ChatScreen"));
        QVERIFY(!shown(x.find("ongoingCallBar")));
        QMetaObject::invokeMethod(x.chatCalls(), "checkActiveGroupCall"); // the 6 s check, run now
        QVERIFY(QTest::qWaitFor([&] { return shown(x.find("groupCallBanner")); }, 5000));
        QVERIFY(!shown(x.find("returnToCallButton")));

        // No call held: the banner's Join joins.
        x.clickShown("joinGroupCallButton");
        QVERIFY(x.onScreen("GroupCallScreen"));
        QVERIFY(QTest::qWaitFor([&] { return x.ben->state() == CallState::connected; }, 5000));
        QVERIFY(x.ben->isGroupCall() && x.ben->holdsCall(serverId));
        QCOMPARE(x.f->fake.requestCount("POST", QStringLiteral("/calls/group/:id/join")), 1);
        QVERIFY(!shown(x.find("ongoingCallBar"))); // its screen is shown
        // The bar's place is kept under the call's screen: minimising moves no page.
        const qreal pageTop = x.find("routerView")->mapToScene(QPointF()).y();
        // There the kept place is the call screen's own dark page, not a light band.
        QQuickItem *slotBackground = x.find("ongoingCallSlotBackground");
        QVERIFY(shown(slotBackground));
        QVERIFY(x.find("callBackground"));
        QCOMPARE(slotBackground->property("color").value<QColor>(),
                 x.find("callBackground")->property("color").value<QColor>());

        // Minimised: the banner says "Return to call" at once and opens the screen.
        x.clickShown("minimizeButton");
        QVERIFY(x.onScreen("ChatScreen"));
        QCOMPARE(x.find("routerView")->mapToScene(QPointF()).y(), pageTop);
        QCOMPARE(x.ben->state(), CallState::connected);
        QVERIFY(QTest::qWaitFor([&] { return shown(x.find("returnToCallButton")); }, 3000));
        QVERIFY(!shown(x.find("joinGroupCallButton")));
        QVERIFY(shown(x.find("ongoingCallBar")));
        QCOMPARE(x.find("ongoingCallText")->property("text").toString(), QStringLiteral("Ongoing call \u00B7 Return"));
        x.clickShown("returnToCallButton");
        QVERIFY(x.onScreen("GroupCallScreen"));
        QCOMPARE(x.router().pages().last().extras.value("conversation_id").toString(), x.groupChat);
        QVERIFY(x.ben->holdsCall(serverId));

        // The chat's call button leads there too, not to the start sheet.
        x.clickShown("minimizeButton");
        QVERIFY(x.onScreen("ChatScreen"));
        x.clickShown("voiceCallButton");
        QVERIFY(x.onScreen("GroupCallScreen"));
        QVERIFY(x.ben->holdsCall(serverId));

        // Anywhere else in the app, the window's bar goes back to the call.
        x.clickShown("minimizeButton");
        QVERIFY(x.onScreen("ChatScreen"));
        x.router().go(QStringLiteral("/home"));
        QVERIFY(x.onScreen("HomeScreen"));
        x.clickShown("ongoingCallBar");
        QVERIFY(x.onScreen("GroupCallScreen"));
        QCOMPARE(x.router().pages().last().extras.value("group_name").toString(), QStringLiteral("Trek"));
        // One join for all of it: every way back opened the held call.
        QCOMPARE(x.f->fake.requestCount("POST", QStringLiteral("/calls/group/:id/join")), 1);
        QCOMPARE(x.f->fake.requestCount("POST", QStringLiteral("/calls/group/initiate")), 1);

        // Ended: nothing offers a way back any more.
        x.clickShown("dockEnd");
        QVERIFY(QTest::qWaitFor([&] { return x.ben->state() == CallState::idle; }, 5000));
        QVERIFY(!shown(x.find("ongoingCallBar")));
    }

    // A one-to-one call left for another screen is reached from the bar as well.
    void heldPrivateCallFromTheBar()
    {
        Fixture x;
        QVERIFY(x.view);
        const QString callId = x.ben->startCallUi(x.ashaAccount.id, QStringLiteral("Asha"), std::nullopt, false);
        QVERIFY(!callId.isEmpty());
        async::spawn(x.router().push(QStringLiteral("/call/") + callId), "test.call");
        QVERIFY(x.onScreen("CallScreen"));
        QVERIFY(!shown(x.find("ongoingCallBar")));
        x.router().go(QStringLiteral("/home"));
        QVERIFY(x.onScreen("HomeScreen"));
        // The bar is a named button that the keyboard reaches.
        QQuickItem *bar = x.find("ongoingCallBar");
        QVERIFY(shown(bar));
        QCOMPARE(QQmlProperty(bar, QStringLiteral("Accessible.name"), qmlContext(bar)).read().toString(),
                 QStringLiteral("Ongoing call \u00B7 Return"));
        QVERIFY(bar->property("focusPolicy").toInt() & Qt::TabFocus);
        bar->forceActiveFocus(Qt::TabFocusReason);
        QVERIFY(bar->hasActiveFocus());
        QTest::keyClick(x.view.get(), Qt::Key_Return);
        QVERIFY(x.onScreen("CallScreen"));
        const QVariantMap extras = x.router().pages().last().extras;
        QCOMPARE(extras.value("caller_id").toString(), x.ashaAccount.id);
        QCOMPARE(extras.value("is_caller").toBool(), true);
        QVERIFY(x.router().location().startsWith(QStringLiteral("/call/")));
    }
};

QTEST_MAIN(TestHeldGroupCall)
#include "tst_heldgroupcall.moc"
