// The status viewer's state machine on a hand-moved clock, against the fake
// service: 4 s per status, taps, long press, flings, media gating, the
// viewers cache, reactions and deletion; and the video status player.

#include "status/StatusFixture.h"

#include "features/status/ui/StatusScreenController.h"
#include "features/status/ui/StatusVideoController.h"
#include "features/status/ui/StatusViewController.h"

#include <QSignalSpy>
#include <QTest>

using namespace nolu;
using namespace nolu::test;

namespace {
// A viewer on `ids` of the group of `owner`, as the status screen opens it.
struct Viewer {
    // Held by reference, so the fixture has to outlive the viewer. The tests get this by declaring
    // the StatusFixture first.
    StatusFixture &f;
    // The controller gets this same pointer, so a confirmed deletion shows up here as a shorter
    // `statuses` list, which the deletion tests count.
    StatusGroupPtr group = std::make_shared<UserStatusGroupModel>();
    QStringList reported;
    int reloads = 0;
    // Declared last and therefore destroyed first: the callbacks given to it write to `reported`
    // and `reloads`, which must still exist while it goes away.
    StatusViewController ctl;

    Viewer(StatusFixture &fixture, const QList<StatusItemModel> &items, bool own)
        : f(fixture), ctl(fixture.deps)
    {
        group->user.id = own ? f.me.id : f.ravi.id;
        group->user.displayName = own ? QStringLiteral("Asha Verma") : QStringLiteral("Ravi Kumar");
        group->statuses = items;
        // The callbacks go in before open(), because the first status is reported as soon as it is
        // shown. They capture `this`, so a Viewer has to stay at its address.
        ctl.setGroup(
            group, [this](const QString &id) { reported << id; }, [this] { ++reloads; }, own);
        ctl.open();
    }
    // Playback time passes only through this call, so a test can stand 50 ms before a boundary
    // without depending on real time.
    void advance(qint64 ms) { f.ticker->advance(ms); }
};

// Builds a local model only; the fake service knows nothing of the id unless it came from
// addStatus(). `views` is the item's own count, shown until a fetched viewer list gives a higher
// one.
StatusItemModel textItem(const QString &id, qint64 views = 0)
{
    StatusItemModel s;
    s.id = id;
    s.textContent = QStringLiteral("Text ") + id;
    s.viewsCount = views;
    return s;
}

// Has a media id and no text, which is enough for the controller to call it a photo and to wait
// for mediaLoaded().
StatusItemModel photoItem(const QString &id)
{
    StatusItemModel s;
    s.id = id;
    s.mediaId = QStringLiteral("m-") + id;
    return s;
}

// Unlike bare textItem() calls, these ids exist on the fake service, so a DELETE for one of them
// finds something to remove. The list keeps the order of creation.
QList<StatusItemModel> seeded(StatusFixture &f, const QString &owner, int n)
{
    QList<StatusItemModel> items;
    for (int i = 0; i < n; ++i)
        items << textItem(f.addStatus(owner, QStringLiteral("s%1").arg(i)));
    return items;
}
} // namespace

// Each test builds its own StatusFixture, so clock, service and request counts start afresh. A
// slot ending in `_data` supplies the rows for the slot of the same name.
class TestStatusViewer : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void threeTextStatusesTakeTwelveSeconds()
    {
        StatusFixture f;
        Viewer v(f, {textItem("a"), textItem("b"), textItem("c")}, false);
        QVERIFY(v.ctl.shown());
        QVERIFY(v.ctl.running());
        v.advance(2000);
        QCOMPARE(v.ctl.progress(), 0.5);
        v.advance(2000);
        QCOMPARE(v.ctl.index(), 1);
        // This single step runs from 4000 to 11950 ms and crosses the boundary at 8000. The time
        // left over has to count for the third status, otherwise the 50 ms below would not reach
        // 12000 and close the viewer.
        v.advance(7950);
        QCOMPARE(v.ctl.index(), 2);
        QVERIFY(v.ctl.shown());
        QCOMPARE(v.reloads, 0);
        v.advance(50);
        QVERIFY(!v.ctl.shown());
        QCOMPARE(v.reloads, 1);
        // One report for each status, in the order shown.
        QCOMPARE(v.reported, (QStringList{"a", "b", "c"}));
        v.advance(8000); // nothing runs once closed
        QCOMPARE(v.reloads, 1);
    }

    void tapZones_data()
    {
        QTest::addColumn<int>("startAt");
        QTest::addColumn<double>("x");
        QTest::addColumn<int>("index");
        QTest::addColumn<double>("progress");
        // Taps are measured on a width of 1000, and the boundary is at 35%: 349 goes back, 350
        // already goes forward. A tap to go back on the first status changes nothing, so its
        // progress stays at 0.5.
        QTest::newRow("30% on the first") << 0 << 300.0 << 0 << 0.5;
        QTest::newRow("35% on the first") << 0 << 350.0 << 1 << 0.0;
        QTest::newRow("34.9% on the second") << 1 << 349.0 << 0 << 0.0;
        QTest::newRow("right edge") << 1 << 999.0 << 2 << 0.0;
    }
    void tapZones()
    {
        QFETCH(int, startAt);
        QFETCH(double, x);
        QFETCH(int, index);
        QFETCH(double, progress);
        StatusFixture f;
        Viewer v(f, {textItem("a"), textItem("b"), textItem("c")}, false);
        for (int i = 0; i < startAt; ++i)
            v.ctl.next();
        // Half a status is played before the tap, so that 0.0 afterwards proves a restart and 0.5
        // proves that nothing restarted.
        v.advance(2000);
        v.ctl.tapAt(x, 1000);
        QCOMPARE(v.ctl.index(), index);
        QCOMPARE(v.ctl.progress(), progress);
        QVERIFY(v.ctl.running());
    }

    void longPressResumesWhereItStopped()
    {
        StatusFixture f;
        Viewer v(f, {textItem("a"), textItem("b")}, false);
        v.advance(2000);
        v.ctl.holdStarted();
        // Longer than two whole statuses, so a clock that kept counting during the hold would show
        // in the index as well as in the progress.
        v.advance(10000);
        QCOMPARE(v.ctl.progress(), 0.5);
        QCOMPARE(v.ctl.index(), 0);
        v.ctl.holdEnded();
        QCOMPARE(v.ctl.progress(), 0.5);
        // 2000 ms before the hold plus 1950 after it make 3950, just short of the end; the next 50
        // complete the 4000.
        v.advance(1950);
        QCOMPARE(v.ctl.index(), 0);
        v.advance(50);
        QCOMPARE(v.ctl.index(), 1);
    }

    void flings_data()
    {
        QTest::addColumn<bool>("own");
        QTest::addColumn<double>("velocity");
        QTest::addColumn<bool>("shown");
        QTest::addColumn<bool>("sheet");
        // Positive velocity is downwards. The rows at 200 and 300 lie on either side of the
        // threshold in both directions, and an upward fling opens the viewers sheet only on one's
        // own status.
        QTest::newRow("down 300") << false << 300.0 << false << false;
        QTest::newRow("down 200") << false << 200.0 << true << false;
        QTest::newRow("up 300 own") << true << -300.0 << true << true;
        QTest::newRow("up 300 other") << false << -300.0 << true << false;
        QTest::newRow("up 200 own") << true << -200.0 << true << false;
    }
    void flings()
    {
        QFETCH(bool, own);
        QFETCH(double, velocity);
        QFETCH(bool, shown);
        QFETCH(bool, sheet);
        StatusFixture f;
        Viewer v(f, {textItem("a")}, own);
        v.ctl.dragEnded(velocity);
        QCOMPARE(v.ctl.shown(), shown);
        QCOMPARE(v.ctl.sheetOpen(), sheet);
        // Closing by a fling does not ask for a reload, unlike playing through to the end.
        QCOMPARE(v.reloads, 0);
        QCOMPARE(v.ctl.running(), shown && !sheet);
    }

    void mediaHoldsTheProgressUntilReady()
    {
        StatusFixture f;
        Viewer v(f, {photoItem("p"), textItem("t")}, false);
        QCOMPARE(v.ctl.kind(), QStringLiteral("photo"));
        QVERIFY(v.ctl.waitingForMedia());
        // More than a full status length: the waiting time must neither advance the progress nor
        // be made up later.
        v.advance(6000);
        QCOMPARE(v.ctl.index(), 0);
        QCOMPARE(v.ctl.progress(), 0.0);
        v.ctl.mediaLoaded(QStringLiteral("other")); // another status's image
        QVERIFY(v.ctl.waitingForMedia());
        // Released while still waiting: nothing runs.
        v.ctl.holdStarted();
        // The end of a hold resumes only what could run before it, and here the media is still
        // missing.
        v.ctl.holdEnded();
        QVERIFY(!v.ctl.running());
        v.ctl.mediaLoaded(QStringLiteral("p"));
        QVERIFY(!v.ctl.waitingForMedia());
        // Exactly one full length counted from the load, which shows that the 6000 ms of waiting
        // were not charged to the photo.
        v.advance(4000);
        QCOMPARE(v.ctl.index(), 1);
        QCOMPARE(v.ctl.kind(), QStringLiteral("text"));
    }

    void viewersCacheAndViewText()
    {
        StatusFixture f;
        const QString id = f.addStatus(f.me.id, QStringLiteral("Mine"));
        // The item claims one view while the service has none, so the checks below can tell the
        // item's count from the length of the fetched list.
        auto items = QList<StatusItemModel>{textItem(id, 1)};
        Viewer v(f, items, true);
        // Nobody has seen it yet: an empty list is cached and not asked again.
        QTRY_VERIFY(v.ctl.hasViewersCached(id));
        QCOMPARE(v.ctl.viewText(), QStringLiteral("1 view"));
        // These views are added after the empty list was cached. Only a second request could
        // reveal them, and the count of 1 below shows that the first viewer makes none.
        for (const auto &who : {f.ravi, f.meera})
            f.fake.state().statuses.last().views.append({who.id, QStringLiteral("2024-03-05T08:37:00Z")});
        f.fake.state().statuses.last().views.append({f.fake.addUser({.username = "kiran"}).id, "2024-03-05T08:38:00Z"});
        f.fake.state().statuses.last().reactions.insert(f.ravi.id, QStringLiteral("🔥"));
        f.fake.state().statuses.last().reactions.insert(f.meera.id, QStringLiteral("🔥"));
        v.ctl.prev(); // the first: nothing restarts
        QCOMPARE(f.fake.requestCount("GET", "/statuses/:id/viewers"), 1);
        v.ctl.close();

        // A failed answer caches nothing: the next start asks again.
        f.fake.overrideRoute("GET", "/statuses/:id/viewers", Override::json(500, FakeService::failBody("boom")).once());
        Viewer w(f, items, true);
        // The count covers the whole fixture: one request from the first viewer and one from this
        // one. A new controller starts with no cache of its own.
        QVERIFY(f.fake.waitForRequest("GET", "/statuses/:id/viewers", 2));
        // That something does not get cached cannot be polled for, so the reply gets a fixed time
        // to be handled before the check.
        QTest::qWait(50);
        QVERIFY(!w.ctl.hasViewersCached(id));
        w.ctl.showViewers(); // before any list: the sheet says so
        QVERIFY(w.ctl.sheetViewers().isEmpty());
        // The sheet counts the rows it lists, so it says 0 here although the item itself carries
        // one view.
        QCOMPARE(w.ctl.sheetTitle(), QStringLiteral("0 views"));
        QVERIFY(!w.ctl.running());
        w.ctl.viewersClosed();
        QVERIFY(w.ctl.running());
        // The clock did not move while the sheet was open, so the status still needs its full 4000
        // ms.
        w.advance(4000); // the end: closes
        QCOMPARE(w.reloads, 1);

        Viewer x(f, items + QList<StatusItemModel>{textItem("second")}, true);
        QTRY_VERIFY(x.ctl.hasViewersCached(id));
        // The fetched list of three now outweighs the item's count of 1. Two people reacted with
        // the same emoji, and the chip shows it once.
        QCOMPARE(x.ctl.viewText(), QStringLiteral("3 views"));
        QCOMPARE(x.ctl.reactionsChip(), QStringLiteral("🔥"));
        x.ctl.showViewers();
        const QVariantList rows = x.ctl.sheetViewers();
        QCOMPARE(rows.size(), 3);
        QCOMPARE(rows[0].toMap().value("name").toString(), QStringLiteral("Ravi Kumar"));
        QCOMPARE(rows[0].toMap().value("reaction").toString(), QStringLiteral("🔥"));
        QCOMPARE(x.ctl.sheetTitle(), QStringLiteral("3 views"));
    }

    void reactionsSendOneRequestEach()
    {
        StatusFixture f;
        const QString id = f.addStatus(f.ravi.id, QStringLiteral("Hi"));
        Viewer v(f, {textItem(id)}, false);
        v.ctl.react(v.ctl.quickReactions().first());
        v.ctl.react(QStringLiteral("🔥"));
        QVERIFY(f.fake.waitForRequest("POST", "/statuses/:id/react", 2));
        const auto first = f.fake.requests("POST", "/statuses/:id/react").first();
        // The heart is sent with its variation selector U+FE0F; the bare U+2764 would be a
        // different string.
        QCOMPARE(first.object().value("emoji").toString(), QStringLiteral("\u2764\uFE0F"));
        // Polled because the message follows the reply, and the text expected is that of the
        // second reaction.
        QTRY_COMPARE(snackBarHostProvider().message(), QStringLiteral("Reacted 🔥 to status"));
        QCOMPARE(snackBarHostProvider().durationMs(), 1000);
        QVERIFY(v.ctl.running());
        // Reacting neither pauses the status nor reports it as viewed a second time.
        QCOMPARE(v.reported, QStringList{id});
    }

    void deletion_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("at");
        QTest::addColumn<int>("indexAfter"); // -1: closed
        // A position in the list as it was before the deletion. For "middle of three", items[1]
        // goes, the index stays 1 and items[2] is shown; for "last of three" the index drops to 1
        // and items[1] is shown.
        QTest::addColumn<int>("nameOfShown");
        QTest::newRow("only") << 1 << 0 << -1 << -1;
        QTest::newRow("last of three") << 3 << 2 << 1 << 1;
        QTest::newRow("first of three") << 3 << 0 << 0 << 1;
        QTest::newRow("middle of three") << 3 << 1 << 1 << 2;
    }
    void deletion()
    {
        QFETCH(int, count);
        QFETCH(int, at);
        QFETCH(int, indexAfter);
        QFETCH(int, nameOfShown);
        StatusFixture f;
        // Kept apart from the group's list, which shrinks, so that `nameOfShown` still points at
        // the original entries.
        const auto items = seeded(f, f.me.id, count);
        Viewer v(f, items, true);
        for (int i = 0; i < at; ++i)
            v.ctl.next();
        // Gives the deleted status some progress, so that 0.0 at the end means the next one
        // started from its beginning.
        v.advance(1000);
        v.ctl.askDelete();
        QVERIFY(v.ctl.deleteAsked());
        QVERIFY(!v.ctl.running());
        v.ctl.confirmDelete();
        QTRY_VERIFY(!v.ctl.deleting());
        QCOMPARE(f.fake.requestCount("DELETE", "/statuses/:id"), 1);
        QCOMPARE(f.fake.state().statuses.size(), count - 1);
        QCOMPARE(v.group->statuses.size(), count - 1);
        // Leaves here because `nameOfShown` is -1 in this row and must not be used as an index
        // below.
        if (indexAfter < 0) {
            QVERIFY(!v.ctl.shown());
            QCOMPARE(v.reloads, 1);
            return;
        }
        QVERIFY(v.ctl.shown());
        QCOMPARE(v.reloads, 0);
        QCOMPARE(v.ctl.index(), indexAfter);
        QCOMPARE(v.ctl.statusId(), items[nameOfShown].id);
        QCOMPARE(v.ctl.progress(), 0.0);
        QVERIFY(v.ctl.running());
    }

    void failedDeletionKeepsTheStatus()
    {
        StatusFixture f;
        const auto items = seeded(f, f.me.id, 2);
        Viewer v(f, items, true);
        // Half played, so the check after the failure can show that playback goes on from 0.5 and
        // does not start over.
        v.advance(2000);
        v.ctl.askDelete();
        f.fake.overrideRoute("DELETE", "/statuses/:id", Override::json(500, FakeService::failBody("boom")).once());
        v.ctl.confirmDelete();
        QTRY_VERIFY(!v.ctl.deleting());
        QCOMPARE(v.group->statuses.size(), 2);
        QCOMPARE(v.ctl.index(), 0);
        QCOMPARE(v.ctl.statusId(), items[0].id);
        QVERIFY(v.ctl.shown());
        QCOMPARE(snackBarHostProvider().kind(), QStringLiteral("error"));
        QVERIFY(snackBarHostProvider().message().startsWith(QStringLiteral("Could not delete status")));
        QCOMPARE(v.ctl.progress(), 0.5);
        QVERIFY(v.ctl.running());

        // Cancel resumes too.
        v.ctl.askDelete();
        v.ctl.cancelDelete();
        QVERIFY(v.ctl.running());
        // Still the one failed request: cancelling sends nothing.
        QCOMPARE(f.fake.requestCount("DELETE", "/statuses/:id"), 1);
    }

    void screenOpensTheViewerOnItsOwnGroup()
    {
        StatusFixture f;
        f.addStatus(f.me.id, QStringLiteral("Mine"));
        StatusScreenController screen(f.deps);
        async::waitFor(screen.loadStatuses());
        StatusViewController viewer(f.deps);
        // Keeps the opened group alive for the checks below, even if the reload gives the screen
        // another one.
        const StatusGroupPtr shownGroup = screen.myGroup();
        // The index -1 stands for the user's own group, as isOwn() confirms.
        QVERIFY(screen.openViewer(&viewer, -1));
        QCOMPARE(viewer.group(), shownGroup); // the group itself, not a copy
        QVERIFY(viewer.isOwn());
        QVERIFY(f.fake.waitForRequest("POST", "/statuses/:id/view"));
        viewer.askDelete();
        viewer.confirmDelete();
        // The last own status gone: the viewer closes and the list reloads.
        QTRY_VERIFY(!viewer.shown());
        QCOMPARE(shownGroup->statuses.size(), 0);
        // The first GET came from loadStatuses(), the second is the reload after the viewer
        // closed. Its result is in the screen only once refreshing() is over.
        QVERIFY(f.fake.waitForRequest("GET", "/statuses", 2));
        QTRY_VERIFY(!screen.refreshing());
        QVERIFY(!screen.ownHasStatuses());
    }

    void videoEndsOnceAndFailureStillLoads()
    {
        StatusFixture f;
        // The bytes need not be a playable clip, because the fixture's fake video backend does the
        // playing.
        const QString media = f.addMedia(QStringLiteral("clip.mp4"), QByteArray(2048, 'v'), QStringLiteral("video"));
        {
            StatusVideoController player;
            player.setUrl(f.fake.baseUrl() + QStringLiteral("/media/") + media);
            // Both spies are connected before initVideo(), otherwise a signal sent during it would
            // be missed.
            QSignalSpy loaded(&player, &StatusVideoController::loaded);
            QSignalSpy ended(&player, &StatusVideoController::ended);
            async::waitFor(player.initVideo());
            QCOMPARE(loaded.size(), 1);
            QVERIFY(player.initialised());
            QCOMPARE(f.video.created.size(), 1);
            QVERIFY(f.video.created[0].source.isLocalFile()); // played from the media cache
            QVERIFY(f.video.calls.contains(QStringLiteral("play:1")));
            Q_EMIT f.video.positionChanged(1, 2500);
            QCOMPARE(ended.size(), 0);
            // The end arrives three times, twice as the final position and once as completion, and
            // must come out as a single ended().
            Q_EMIT f.video.positionChanged(1, 5000);
            Q_EMIT f.video.completed(1);
            Q_EMIT f.video.positionChanged(1, 5000);
            QCOMPARE(ended.size(), 1);
        }
        // From here on the backend refuses to open. loaded() still has to come once, so that
        // whoever waits for it is released; initialised() tells the two outcomes apart.
        f.video.failWith = QStringLiteral("cannot open");
        StatusVideoController broken;
        broken.setUrl(f.fake.baseUrl() + QStringLiteral("/media/") + media);
        QSignalSpy loaded(&broken, &StatusVideoController::loaded);
        async::waitFor(broken.initVideo());
        QCOMPARE(loaded.size(), 1);
        QVERIFY(!broken.initialised());
    }
};

// The test class is declared in a source file, so its moc output has to be included below for the
// slots to be found.
QTEST_MAIN(TestStatusViewer)
#include "tst_statusviewer.moc"
