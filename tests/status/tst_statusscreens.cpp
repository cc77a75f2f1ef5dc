// The status tab, its composer and the viewer as QML, offscreen, against the
// fake service: the rows the service's groups give, a text post typed into
// the composer, and the viewer played, reacted to and an own status deleted.
// With NOLU_SCREENSHOT_DIR set, each is saved light and dark.

#include "status/StatusFixture.h"
#include "support/ScreenCase.h"
#include "support/ScreenItems.h"

#include "features/status/ui/StatusComposer.h"
#include "features/status/ui/StatusViewController.h"

#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickView>
#include <QTcpSocket>

#include <functional>

using namespace nolu;
using namespace nolu::test;

namespace {
// An item counts as shown only if it and all its ancestors are visible and it sits in a window. A
// null pointer skips the loop and gives false, so the result of find() can be passed in unchecked
// and polled until the item exists.
bool shown(const QQuickItem *item)
{
    for (const QQuickItem *p = item; p; p = p->parentItem())
        if (!p->isVisible())
            return false;
    return item && item->window();
}

// A missing item reads as empty text, so a comparison fails with a message instead of crashing.
QString textOf(QQuickItem *item)
{
    return item ? item->property("text").toString() : QString();
}
} // namespace

// Each test sets up a StatusFixture first and then calls show(), so that the screen's first load
// already finds the prepared statuses. Most steps are polled, since loads, popups and animations
// finish some time after the tap that starts them.
class TestStatusScreens : public QObject {
    Q_OBJECT

    std::unique_ptr<QQuickView> m_view;
    // Borrowed from the window in m_view and valid only until that window is replaced or released.
    QQuickItem *m_screen = nullptr;

    // Searches from the window's content item, not from the screen, so items placed beside the
    // screen are found as well. The result is looked up anew each time because QML may create or
    // destroy items between steps.
    QQuickItem *find(const char *name) { return findItem(m_view->contentItem(), QLatin1String(name)); }
    // fx and fy are fractions of the target's size: 0.5 and 0.5 hit its centre, 0.8 and 0.5 a
    // point in its right half. The point is mapped to the scene because the click goes to the
    // window.
    void tap(QQuickItem *target, double fx = 0.5, double fy = 0.5)
    {
        QVERIFY(target);
        const QPointF at = target->mapToScene(QPointF(target->width() * fx, target->height() * fy));
        QTest::mouseClick(m_view.get(), Qt::LeftButton, {}, at.toPoint());
    }

    // A failed QVERIFY returns only from this helper, not from the test that called it. Callers
    // must check currentTestFailed() before they use m_view or m_screen.
    void show(const QString &theme)
    {
        // The old window goes before the theme changes, so it is never redrawn in the new theme.
        m_view.reset();
        selectTheme(theme);
        QString error;
        m_view = showThemedWindow("StatusScreen { objectName: \"screen\"; anchors.fill: parent }", error, {480, 800});
        QVERIFY2(m_view, qPrintable(error));
        m_screen = findItem(m_view->rootObject(), QStringLiteral("screen"));
        QVERIFY(m_screen);
    }

private Q_SLOTS:
    void initTestCase() { QmlProblemWatch::install(); }
    void init() { QmlProblemWatch::problems().clear(); }
    void cleanup()
    {
        // The window is destroyed before the check, so that QML warnings raised while it closes
        // are counted too.
        m_view.reset();
        verifyNoQmlProblems();
    }

    void statusTabListsAndPostsAText()
    {
        for (const QString &theme : {QStringLiteral("light"), QStringLiteral("dark")}) {
            StatusFixture f;
            f.addStatus(f.ravi.id, QStringLiteral("Chai time"), 12);
            f.addStatus(f.meera.id, QStringLiteral("New mockups are up"), 90);
            // Meera's status was added last, so last() is hers. The view by the signed-in user
            // gives the tab one seen and one unseen row.
            f.fake.state().statuses.last().views.append({f.me.id, QStringLiteral("2024-03-05T08:37:00Z")});
            show(theme);
            if (QTest::currentTestFailed())
                return;
            // Rows count from 0, so the second one being there means that both groups have been
            // listed.
            QTRY_VERIFY(shown(find("statusRow_1")));
            QCOMPARE(textOf(find("recentHeader")), QStringLiteral("RECENT UPDATES"));
            QVERIFY(!shown(find("noRecentUpdates")));
            QVERIFY(saveScreenshot(*m_view, QStringLiteral("status-tab"), theme, 300));

            // Nothing of one's own yet: the own row opens the composer.
            tap(find("ownStatusRow"));
            QQuickItem *field = nullptr;
            // The assignment sits inside the polled expression, so the field is looked up again on
            // each try until the composer has opened.
            QTRY_VERIFY(shown(field = find("composerField")));
            field->setProperty("text", QStringLiteral("Monsoon is here \U0001F327"));
            // "Monsoon is here " has 16 units and the emoji takes 2 more, which makes 18.
            QCOMPARE(textOf(find("composerCounter")), QStringLiteral("18/700"));
            tap(find("composerSize"));
            tap(find("composerAlign"));
            // Two steps: the screen's composer property is a QML object, and that object's own
            // composer property is the C++ StatusComposer.
            auto *composer = qvariant_cast<StatusComposer *>(m_screen->property("composer").value<QObject *>()->property("composer"));
            QVERIFY(composer);
            // The sizes start at M, so L shows that the button's tap arrived exactly once.
            QCOMPARE(composer->sizeLabel(), QStringLiteral("L"));
            // A tap on a swatch picks its gradient.
            QTRY_VERIFY(find("swatch_1"));
            tap(find("swatch_1"));
            // The tap has to reach the C++ object and come back to the swatch's selected property;
            // both directions are checked.
            QTRY_COMPARE(composer->gradientIndex(), 1);
            QTRY_VERIFY(find("swatch_1")->property("selected").toBool());
            QVERIFY(!find("swatch_0")->property("selected").toBool());
            composer->selectGradient(7);
            QVERIFY(saveScreenshot(*m_view, QStringLiteral("status-composer"), theme, 400));
            tap(find("postStatusButton"));
            QVERIFY(f.fake.waitForRequest("POST", "/statuses"));
            QCOMPARE(f.fake.lastRequest("POST", "/statuses")->object().value("text_content").toString(),
                     QStringLiteral("Monsoon is here \U0001F327"));
            // The composer asks to be closed only after a successful post, so its field vanishing
            // also shows that the post went through.
            QTRY_VERIFY(!shown(find("composerField")));
            // The reload brings the own status: the row now reads its time.
            QTRY_COMPARE(m_screen->property("controller").value<QObject *>()->property("ownHasStatuses").toBool(), true);
            QVERIFY(m_screen->property("controller").value<QObject *>()->property("ownSubtitle").toString().startsWith("Just now"));
        }
    }

    // Around a video (letterboxed, or not yet playing) the viewer is a black
    // page: nothing of the screen behind it shows through, in either theme.
    void theViewerIsABlackPage()
    {
        for (const QString &theme : {QStringLiteral("light"), QStringLiteral("dark")}) {
            StatusFixture f;
            // The service has no media under this id, so the video never starts and what surrounds
            // it stays in view.
            f.addStatus(f.ravi.id, QString(), 3, QStringLiteral("no-such-video"), QStringLiteral("video"));
            show(theme);
            if (QTest::currentTestFailed())
                return;
            QTRY_VERIFY(shown(find("statusRow_0")));
            tap(find("statusRow_0"));
            QTRY_VERIFY(shown(find("statusVideo")));
            // Leaves time for the opened viewer to be drawn before the window is grabbed.
            QTest::qWait(50);
            const QImage frame = m_view->grabWindow();
            // At a frame of 480 by 800 these are (4, 400) and (475, 400) near the side edges and
            // (240, 280) above the centre. The exact centre is not sampled.
            for (const QPoint at : {QPoint(4, frame.height() / 2), QPoint(frame.width() - 5, frame.height() / 2),
                                    QPoint(frame.width() / 2, frame.height() / 2 - 120)})
                QVERIFY2(frame.pixelColor(at) == QColor(Qt::black),
                         qPrintable(theme + QStringLiteral(": ") + frame.pixelColor(at).name()));
            QVERIFY(saveScreenshot(*m_view, QStringLiteral("status-viewer-video"), theme, 0));
        }
    }

    // The viewer's spinner for a photo still coming in moves only as its
    // bytes arrive: nothing drawn while none come, a few frames a second
    // while they trickle (each frame renders the window on the software
    // rasteriser).
    void waitingStatusPhotoDrawsOnlyAsBytesArrive()
    {
        StatusFixture f;
        // The cache's folder under this fixture's base folder.
        MediaCacheService::instance().useAccount(f.me.id, false);
        const QString media = fake::newId();
        f.addStatus(f.ravi.id, QString(), 3, media, QStringLiteral("image"));
        // The server side owns the socket and may delete it; the guarded pointer then turns null
        // instead of dangling.
        QPointer<QTcpSocket> socket;
        // Only the headers are sent. They give no Content-Length and announce that the connection
        // closes, so the body lasts until the close and the photo stays unfinished for the whole
        // test.
        f.fake.overrideRoute("GET", QStringLiteral("/media/") + media, Override::socket([&socket](QTcpSocket *s) {
                                 socket = s;
                                 s->write("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nConnection: close\r\n\r\n");
                             }));
        show(QStringLiteral("dark"));
        if (QTest::currentTestFailed())
            return;
        QTRY_VERIFY(shown(find("statusRow_0")));
        tap(find("statusRow_0"));
        QTRY_VERIFY(socket);
        QTRY_VERIFY(shown(find("mediaSpinner")));
        // Lets the viewer's opening settle, so that its frames are not counted as the spinner's.
        QTest::qWait(500);
        // Counts the frames the window presents during 20 waits of 100 ms, about 2 seconds. The
        // given function, if there is one, runs before each wait; an empty one tests as false and
        // is skipped.
        const auto framesDuring = [this](const std::function<void()> &each) {
            int frames = 0;
            const auto counting = connect(m_view.get(), &QQuickWindow::frameSwapped, this, [&frames] { ++frames; });
            for (int i = 0; i < 20; ++i) {
                if (each)
                    each();
                QTest::qWait(100);
            }
            // The connected lambda holds a reference to the local counter, so the connection must
            // end before this function returns.
            disconnect(counting);
            return frames;
        };
        const int quiet = framesDuring({});
        // One late frame is allowed; a spinner running on a timer would give many more.
        QVERIFY2(quiet <= 1, QByteArray::number(quiet));
        // One byte every 100 ms makes 20 in all. Between 3 and 10 frames means that the spinner
        // moves, but not with every byte.
        const int dripping = framesDuring([&socket] {
            if (socket)
                socket->write("x");
        });
        QVERIFY2(dripping >= 3 && dripping <= 10, QByteArray::number(dripping));
        // The photo is still incomplete, so the spinner has to be there to the end; otherwise the
        // counts would have measured something else.
        QVERIFY(shown(find("mediaSpinner")));
    }

    void viewerPlaysReactsAndDeletes()
    {
        for (const QString &theme : {QStringLiteral("light"), QStringLiteral("dark")}) {
            StatusFixture f;
            const QString first = f.addStatus(f.ravi.id, QStringLiteral("Chai time"), 12);
            f.addStatus(f.ravi.id, QStringLiteral("Off to the hills"), 4);
            const QString mine = f.addStatus(f.me.id, QStringLiteral("Working from the cafe today"), 2);
            // last() is the own status only because it was added last; adding another before this
            // line would give the view and the reaction to the wrong one.
            f.fake.state().statuses.last().views.append({f.ravi.id, QStringLiteral("2024-03-05T08:37:00Z")});
            f.fake.state().statuses.last().reactions.insert(f.ravi.id, QStringLiteral("\U0001F525"));
            show(theme);
            if (QTest::currentTestFailed())
                return;
            QTRY_VERIFY(shown(find("statusRow_0")));
            tap(find("statusRow_0"));
            QTRY_VERIFY(shown(find("statusText")));
            QCOMPARE(textOf(find("ownerName")), QStringLiteral("Ravi Kumar"));
            QCOMPARE(textOf(find("statusText")), QStringLiteral("Chai time"));
            QVERIFY(f.fake.waitForRequest("POST", "/statuses/:id/view"));
            // Ravi's statuses play oldest first, so the one from 12 minutes ago is the first
            // reported as viewed.
            QCOMPARE(f.fake.lastRequest("POST", "/statuses/:id/view")->path, QStringLiteral("/statuses/") + first + "/view");
            // Moves the fixture's ticker on by 2000, which must not be enough to leave the first
            // status: the tap below still has to lead to the second.
            f.ticker->advance(2000);
            QVERIFY(saveScreenshot(*m_view, QStringLiteral("status-viewer"), theme, 200));

            tap(find("react_4"));
            QVERIFY(f.fake.waitForRequest("POST", "/statuses/:id/react"));
            // A tap on the right half moves on; at the last status the viewer closes.
            tap(find("statusGestures"), 0.8, 0.5);
            QTRY_COMPARE(textOf(find("statusText")), QStringLiteral("Off to the hills"));
            // This was the second of two statuses, so there is nothing left to move to and the
            // viewer closes.
            tap(find("statusGestures"), 0.8, 0.5);
            QTRY_VERIFY(!shown(find("statusText")));

            // The own status: views, the viewers sheet, and deletion.
            QTRY_VERIFY(m_screen->property("controller").value<QObject *>()->property("ownHasStatuses").toBool());
            tap(find("ownStatusRow"));
            QTRY_VERIFY(shown(find("viewsBar")));
            // One view was recorded in the fake's state above, which also gives the singular form.
            QTRY_COMPARE(textOf(find("viewText")), QStringLiteral("1 view"));
            // The screen's viewer property is a QML object, and its controller property is the C++
            // object behind it.
            auto *viewer = m_screen->property("viewer").value<QObject *>()->property("controller").value<QObject *>();
            QVERIFY(viewer);
            QTRY_COMPARE(viewer->property("reactionsChip").toString(), QStringLiteral("\U0001F525"));
            tap(find("viewsBar"));
            QTRY_VERIFY(shown(find("viewersSheet")));
            QCOMPARE(textOf(find("sheetTitle")), QStringLiteral("1 view"));
            QVERIFY(!shown(find("noViews")));
            QVERIFY(saveScreenshot(*m_view, QStringLiteral("status-viewers"), theme, 200));
            // Taps at a tenth of the item's height from its top, where the tap closes the sheet;
            // the default point would be its centre.
            tap(find("viewersSheet"), 0.5, 0.1);
            QTRY_VERIFY(!shown(find("viewersSheet")));
            // Deleting takes two taps: this one only opens the confirmation, and the request goes
            // out after the second.
            tap(find("deleteStatusButton"));
            QTRY_VERIFY(shown(find("confirmDelete")));
            tap(find("confirmDelete"));
            QVERIFY(f.fake.waitForRequest("DELETE", "/statuses/:id"));
            QCOMPARE(f.fake.lastRequest("DELETE", "/statuses/:id")->path, QStringLiteral("/statuses/") + mine);
            QTRY_VERIFY(!shown(find("viewsBar")));
            // The own status was the only one, so once it is gone the row returns to its prompt.
            QTRY_COMPARE(m_screen->property("controller").value<QObject *>()->property("ownSubtitle").toString(),
                         QStringLiteral("Tap to add status update"));
        }
    }
};

QTEST_MAIN(TestStatusScreens)
#include "tst_statusscreens.moc"
