/*
 * Walks one signed-in window through a fixed chain of Qt Test slots, which run in declaration
 * order and lean on it. Setup seeds the fake service, signs in and opens the home; each later slot
 * inherits the window size, selected chat, tab and page stack the one before it left, so
 * reordering or skipping slots changes what the rest find. Items are looked up by name and read
 * through string property names, mostly inside retrying macros, since loading, layout switches and
 * closing finish some event loop turns later. QML problems gathered along the way are judged in
 * the last slot.
 */
#include "api/ApiTestEnv.h"
#include "support/AppSession.h"
#include "support/ScreenCase.h"
#include "support/SignedInWindow.h"
#include "support/ScreenItems.h"
#include "fake/FakeService.h"

#include "core/async/Async.h"
#include "core/database/LocalDb.h"
#include "core/router/Router.h"
#include "core/services/ChatLockGate.h"
#include "core/services/ChatLockService.h"
#include "core/theme/ThemeNotifier.h"
#include "core/ui/SnackBarHost.h"
#include "features/auth/state/AuthNotifier.h"
#include "features/chat/state/ChatProviderFamily.h"
#include "features/conversations/state/ConversationsNotifier.h"

#include <QQmlComponent>
#include <QWheelEvent>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>

using namespace nolu;
using nolu::test::FakeConversation;
using nolu::test::FakeMessage;
using nolu::test::FakeService;

// The real home screen in an offscreen window, signed in against the fake
// service: its conversations listed, both layouts, a row opening the
// embedded chat beside the list.
class TestHomeScreen : public QObject {
    Q_OBJECT
    test::SignedInWindow m_app;

    // Searches afresh from the root on each call and gives null when nothing matches, so tests use
    // it for absence too. Call it again after a resize or a tab change: the layouts are rebuilt
    // then, and a kept pointer may be to an item that is gone.
    QQuickItem *find(const char *name) { return test::findItem(m_app.view->rootObject(), QLatin1String(name)); }
    // Narrows the search to one row, because every row carries parts of the same names, such as
    // tileName.
    static QQuickItem *part(QQuickItem *item, const char *name) { return test::findItem(item, QLatin1String(name)); }
    QQuickItem *home() { return find("homeScreen"); }
    // In the page on top or a sheet or dialog over it, when shown.
    QQuickItem *findShown(const char *name)
    {
        QQuickItem *item = test::findInPageOrOverlay(*m_app.view, QLatin1String(name));
        // A hidden item counts as absent, so callers can test for null alone.
        return item && item->isVisible() ? item : nullptr;
    }
    // Delivers a wheel turn at the centre of the given item. The event goes to the window, which
    // picks the receiver by position, so the item must be on screen and uncovered there. An angle
    // of 120 is one notch of an ordinary wheel, positive for up.
    void turnWheel(QQuickItem *over, int angleY, Qt::KeyboardModifiers modifiers)
    {
        const QPointF at = over->mapToScene(QPointF(over->width() / 2, over->height() / 2));
        // The pixel delta is left null, as with a plain mouse wheel, so handlers have just the
        // angle to go by.
        QWheelEvent event(at, m_app.view->mapToGlobal(at.toPoint()), QPoint(), QPoint(0, angleY), Qt::NoButton,
                          modifiers, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(m_app.view.get(), &event);
    }

    // Fills the fake service and signs in. It must run after the service has started and before
    // the home opens, so that the first load finds these rows.
    void seed()
    {
        const auto me = m_app.fake.addUser({.username = "asha", .displayName = "Asha Verma"});
        const auto ravi = m_app.fake.addUser({.username = "ravi", .displayName = "Ravi Kumar"});
        const auto meera = m_app.fake.addUser({.username = "meera", .displayName = "Meera Iyer"});
        // Meera is the one user marked online, which gives the dot check a row that shows it and a
        // group row that doesn't.
        m_app.fake.user(meera.id)->isOnline = true;
        const QDateTime now = QDateTime::currentDateTimeUtc();
        auto conversation = [&](const QString &id, const QString &type, const QString &name, QList<QString> members) {
            m_app.fake.state().conversations.insert(id, FakeConversation{.id = id,
                                                                         .type = type,
                                                                         .name = name,
                                                                         .members = members,
                                                                         .createdBy = me.id});
        };
        auto message = [&](const QString &conv, const QString &sender, const QString &text, int minutesAgo) {
            FakeMessage m;
            // The id joins conversation and age, as in "c-team30", so two messages of one
            // conversation need different ages.
            m.id = conv + QString::number(minutesAgo);
            m.conversationId = conv;
            m.senderId = sender;
            m.type = "text";
            m.content = text;
            // An age of 3 gives now minus 180 seconds, written as a UTC time in whole seconds.
            m.createdAt = now.addSecs(-60 * minutesAgo).toString(Qt::ISODate);
            m_app.fake.state().messages.append(m);
        };
        // Private chats get no name: their row title has to come from the other member, which the
        // "Ravi Kumar" check relies on.
        conversation("c-ravi", "private", {}, {me.id, ravi.id});
        conversation("c-meera", "private", {}, {me.id, meera.id});
        conversation("c-team", "group", "Design Team", {me.id, ravi.id, meera.id});
        message("c-meera", me.id, "See you at 6", 240);
        message("c-ravi", ravi.id, "Lunch at noon?", 3);
        message("c-team", meera.id, "Mockups are up", 30);
        message("c-team", ravi.id, "Looks great 🎉", 1);
        test::signInAs(me, {.username = QStringLiteral("asha"), .displayName = "Asha Verma"});
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Installed before the window exists, so that problems from the very first load are caught
        // as well.
        test::QmlProblemWatch::install();
        QVERIFY(m_app.startService());
        LocalDb::resetForTesting();
        seed();
        QString error;
        QVERIFY2(m_app.openHome(error), qPrintable(error));
        QTRY_VERIFY(home());
    }
    void cleanupTestCase()
    {
        // The window goes first, so that its QML is no longer alive when the database is reset.
        m_app.view.reset();
        LocalDb::resetForTesting();
    }

    // Has to run before any row is opened, since it expects the welcome pane and no chat.
    void listsTheConversationsInTheWideLayout()
    {
        QTRY_VERIFY(find("wideLayout"));
        QTRY_VERIFY(find("conversationTile_c-ravi"));
        QVERIFY(find("conversationTile_c-team"));
        QVERIFY(find("conversationTile_c-meera"));
        QVERIFY(find("welcomePane"));
        auto *list = find("chatList");
        // Finding the three tiles would not reveal an extra or doubled row; the exact count does.
        QCOMPARE(list->property("count").toInt(), 3);
        auto *ravi = find("conversationTile_c-ravi");
        QCOMPARE(part(ravi, "tileName")->property("text").toString(), QStringLiteral("Ravi Kumar"));
        // The message was seeded 3 minutes old and keeps ageing, so this check belongs near the
        // start of the run.
        QCOMPARE(part(ravi, "tileTime")->property("text").toString(), QStringLiteral("3m"));
        QCOMPARE(part(ravi, "tileBadge")->property("visible").toBool(), true);
        QVERIFY(part(find("conversationTile_c-meera"), "onlineDot")->isVisible());
        // The dot exists in a group row too but stays hidden, even with an online member, hence
        // the visibility check instead of a null check.
        QVERIFY(!part(find("conversationTile_c-team"), "onlineDot")->isVisible());
        QVERIFY(test::shootBothThemes(*m_app.view, "home-wide", 400, 600));

        // The smallest wide window: the welcome pane fits or scrolls, never cut.
        const QSize before = m_app.view->size();
        m_app.view->resize(800, 600);
        // Waiting for the full window height makes sure the layout has settled before positions
        // are read.
        QTRY_COMPARE(find("welcomeScroller")->height(), 600.0);
        auto *scroller = find("welcomeScroller");
        auto *column = find("welcomeColumn");
        QVERIFY(column->y() >= 0);
        QVERIFY(column->x() >= 0 && column->x() + column->width() <= scroller->width());
        // The column's end must be within reach by scrolling: one 700 high at y 20 needs a content
        // height of at least 720.
        QVERIFY(scroller->property("contentHeight").toReal() >= column->y() + column->height());
        QVERIFY(find("welcomeVersion")->property("text").toString().startsWith(QLatin1String("Native Windows v")));
        QVERIFY(test::saveScreenshot(*m_app.view, "home-800x600", "light", 400));
        // Later slots measure against the window size, so the old one is put back and waited for.
        m_app.view->resize(before);
        QTRY_COMPARE(find("welcomeScroller")->height(), qreal(before.height()));
    }

    // The desktop's ways to a row's options: a right click opens them as a
    // compact menu at the pointer on a wide window, the menu key from the
    // focused row near the middle, and a narrow window gets the sheet.
    void rightClickAndMenuKeyOpenTheRowOptions()
    {
        auto *tile = find("conversationTile_c-meera");
        QVERIFY(tile);
        // Made when first asked for.
        QVERIFY(!m_app.view->rootObject()->findChild<QObject *>(QStringLiteral("tileOptionsSheet")));
        // Off-centre on purpose: a menu that opened in the middle of the row would fail the
        // position checks below.
        const QPoint at = tile->mapToScene(QPointF(tile->width() * 0.7, tile->height() / 2)).toPoint();
        QTest::mouseClick(m_app.view.get(), Qt::RightButton, {}, at);
        QObject *sheet = nullptr;
        // The click creates the sheet, so the lookup sits inside the retried condition and keeps
        // the pointer for the steps after it.
        QTRY_VERIFY((sheet = m_app.view->rootObject()->findChild<QObject *>(QStringLiteral("tileOptionsSheet")))
                    && sheet->property("opened").toBool());
        QVERIFY(sheet->property("compact").toBool());
        const qreal width = sheet->property("width").toReal();
        QVERIFY(width < m_app.view->width() / 2);
        // The menu starts at the pointer unless that would bring it nearer than 8 pixels to the
        // right edge. In a window 1100 wide, a menu of 240 may start at 852 at most.
        QCOMPARE(sheet->property("x").toReal(), qMin(qreal(at.x()), m_app.view->width() - width - 8));
        QCOMPARE(sheet->property("y").toReal(), qreal(at.y()));
        QVERIFY(test::saveScreenshot(*m_app.view, "home-tile-menu", "light", 300));
        QMetaObject::invokeMethod(sheet, "close");
        QTRY_VERIFY(!sheet->property("visible").toBool());
        // The right click only asked for the options: no chat opened.
        QTest::qWait(100);
        // A retrying check for absence would pass on its first try, so the fixed wait above gives
        // a wrongly opened chat time to appear.
        QVERIFY(!find("embeddedChat"));
        QVERIFY(!tile->property("isSelected").toBool());

        // Key events go to the focused item, so the row needs focus before the menu key is sent.
        tile->forceActiveFocus();
        QTest::keyClick(m_app.view.get(), Qt::Key_Menu);
        QTRY_VERIFY(sheet->property("opened").toBool());
        // With no pointer position to use, the same sheet is centred: 430 for a menu of 240 in a
        // window of 1100.
        QCOMPARE(sheet->property("x").toReal(), (m_app.view->width() - width) / 2);
        QMetaObject::invokeMethod(sheet, "close");
        QTRY_VERIFY(!sheet->property("visible").toBool());
    }

    // A toast is as wide as its text, centred, and stands clear of the
    // bottom controls (the rail's avatar, the floating button, a composer).
    void toastsCoverNoControl()
    {
        SnackBarSpec spec;
        spec.message = QStringLiteral("Copied to clipboard");
        spec.kind = QStringLiteral("success");
        spec.icon = QStringLiteral("check_circle");
        snackBarHostProvider().show(spec);
        // Its host stands above the overlay, beside the shell.
        auto *bar = test::findItem(m_app.view->contentItem(), QStringLiteral("snackBar"));
        // The lookup ran once and just the visibility is retried, so the bar must already exist
        // right after show().
        QTRY_VERIFY(bar && bar->isVisible());
        const QRectF box = bar->mapRectToScene(QRectF(0, 0, bar->width(), bar->height()));
        QVERIFY(box.width() < m_app.view->width() / 3);
        QCOMPARE(box.center().x(), m_app.view->width() / 2.0);
        // Keeps the bottom 88 pixels free: in a window 700 high the toast must end at 612 or
        // above.
        QVERIFY(box.bottom() <= m_app.view->height() - 88);
        auto *rail = find("railAvatar");
        QVERIFY(!box.intersects(rail->mapRectToScene(QRectF(0, 0, rail->width(), rail->height()))));
        // Hidden again so that it doesn't appear in later screenshots.
        snackBarHostProvider().hideCurrent();
        QTRY_VERIFY(!bar->isVisible());
    }

    void rowOpensTheEmbeddedChat()
    {
        auto *tile = find("conversationTile_c-team");
        QVERIFY(tile);
        // Raises the row's signal directly, so this covers what a click leads to, not where the
        // pointer must land.
        QMetaObject::invokeMethod(tile, "clicked");
        QTRY_VERIFY(find("embeddedChat"));
        auto *chat = find("embeddedChat");
        QCOMPARE(chat->property("conversationId").toString(), QStringLiteral("c-team"));
        QCOMPARE(chat->property("groupId").toString(), QStringLiteral("c-team"));
        QCOMPARE(chat->property("embedded").toBool(), true);
        QCOMPARE(chat->property("isSavedMessages").toBool(), false);
        QVERIFY(!find("welcomePane"));
        QVERIFY(tile->property("isSelected").toBool());
        QVERIFY(test::saveScreenshot(*m_app.view, "home-wide-chat", "light", 400));

        // Another row takes the pane: the chat it showed lets go of its poll
        // and listener; choosing it again holds it open once more.
        QTRY_VERIFY(chatProviderFamily().find(QStringLiteral("c-team")));
        // This pointer is read again after the pane has moved to another chat, so the family must
        // keep the notifier alive when it closes.
        ChatNotifier *team = chatProviderFamily().find(QStringLiteral("c-team"));
        QTRY_VERIFY(team->isOpen());
        QMetaObject::invokeMethod(find("conversationTile_c-ravi"), "clicked");
        // While the pane swaps chats there may be no item for a moment; the empty string turns
        // that into a mismatch to retry instead of a null access.
        QTRY_COMPARE(find("embeddedChat") ? find("embeddedChat")->property("conversationId").toString() : QString(),
                     QStringLiteral("c-ravi"));
        QTRY_VERIFY(!team->isOpen());
        // Checked without waiting: by the time the notifier reports itself closed, its poll and
        // listener must have stopped.
        QVERIFY(!team->isPolling());
        QVERIFY(!team->isListening());
        QMetaObject::invokeMethod(tile, "clicked");
        QTRY_COMPARE(find("embeddedChat") ? find("embeddedChat")->property("conversationId").toString() : QString(),
                     QStringLiteral("c-team"));
        QTRY_VERIFY(team->isOpen());
    }

    // The pinned "Saved Messages" row opens beside the list like every other row.
    void savedMessagesRowOpensBesideTheList()
    {
        auto *saved = find("savedMessagesTile");
        QVERIFY(saved && saved->isVisible());
        // Taken before the click, to show afterwards that no page was pushed.
        const int pages = routerProvider().depth();
        QMetaObject::invokeMethod(saved, "clicked");
        QString ownId;
        // This conversation isn't seeded; it appears in the fake service after the click, under an
        // id the test can't know beforehand, so each retry scans for its type.
        QTRY_VERIFY([&] {
            for (const FakeConversation &c : m_app.fake.state().conversations)
                if (c.type == u"saved_messages")
                    ownId = c.id;
            return !ownId.isEmpty();
        }());
        QTRY_COMPARE(find("embeddedChat") ? find("embeddedChat")->property("conversationId").toString() : QString(), ownId);
        QCOMPARE(routerProvider().location(), QStringLiteral("/home"));
        // An unchanged location and depth prove that the chat went into the pane beside the list.
        QCOMPARE(routerProvider().depth(), pages);
        QVERIFY(test::shootBothThemes(*m_app.view, "home-wide-saved", 400, 400));
        // Back to the chat the next test expects.
        QMetaObject::invokeMethod(find("conversationTile_c-team"), "clicked");
        QTRY_COMPARE(find("embeddedChat")->property("conversationId").toString(), QStringLiteral("c-team"));
    }

    void layoutFollowsTheWidth()
    {
        // 800 is the narrowest wide window and 799 the widest narrow one, so one pixel on each
        // side pins the boundary.
        m_app.view->resize(800, 700);
        QTRY_VERIFY(find("wideLayout"));
        m_app.view->resize(799, 700);
        QTRY_VERIFY(find("narrowLayout"));
        QVERIFY(!find("wideLayout"));
        QVERIFY(!find("embeddedChat"));
        QTRY_VERIFY(find("conversationTile_c-ravi"));
        QVERIFY(find("bottomBar"));
        // A narrow window: the row options come as a sheet along the bottom.
        auto *ravi = find("conversationTile_c-ravi");
        QTest::mouseClick(m_app.view.get(), Qt::RightButton, {}, ravi->mapToScene(QPointF(ravi->width() / 2, ravi->height() / 2)).toPoint());
        auto *sheet = m_app.view->rootObject()->findChild<QObject *>(QStringLiteral("tileOptionsSheet"));
        QTRY_VERIFY(sheet && sheet->property("opened").toBool());
        QVERIFY(!sheet->property("compact").toBool());
        QCOMPARE(sheet->property("width").toReal(), qreal(m_app.view->width()));
        // Top plus height equal to the window height means the sheet rests on the bottom edge: one
        // 300 high in a window of 700 starts at 400.
        QCOMPARE(sheet->property("y").toReal() + sheet->property("height").toReal(), qreal(m_app.view->height()));
        QMetaObject::invokeMethod(sheet, "close");
        QTRY_VERIFY(!sheet->property("visible").toBool());
        QVERIFY(test::shootBothThemes(*m_app.view, "home-narrow", 400, 600));
        // Back to wide: the chat selected before shows again.
        m_app.view->resize(1100, 700);
        // The right click above selected nothing, so the selection must have survived both layout
        // changes.
        QTRY_VERIFY(find("embeddedChat"));
        QCOMPARE(find("embeddedChat")->property("conversationId").toString(), QStringLiteral("c-team"));
    }

    // The other tabs load when first shown: in the narrow layout each is kept
    // once built; beside the list the pane shows the chosen one alone.
    void tabsLoadWhenFirstShown()
    {
        QObject *controller = home()->property("controller").value<QObject *>();
        QVERIFY(controller);
        QMetaObject::invokeMethod(controller, "closeConversation");
        m_app.view->resize(799, 700);
        QTRY_VERIFY(find("narrowLayout"));
        // The narrow layout shows the chat opened before as a page of its own.
        while (routerProvider().location() != u"/home" && routerProvider().popPage()) {}
        QTRY_VERIFY(home()->isVisible());
        // The baseline for loading on demand. It holds because no earlier slot selects these tabs.
        QVERIFY(!find("statusScreen"));
        QVERIFY(!find("contactsScreen"));
        QVERIFY(!find("settingsScreen"));
        const struct {
            int tab;
            const char *screen;
        } tabs[] = {{1, "statusScreen"}, {2, "contactsScreen"}, {3, "settingsScreen"}};
        for (const auto &t : tabs) {
            controller->setProperty("selectedTab", t.tab);
            // The screen's name is passed as the failure message, to tell which round of the loop
            // failed.
            QTRY_VERIFY2(find(t.screen) && find(t.screen)->isVisible(), t.screen);
        }
        QVERIFY(find("statusScreen") && find("contactsScreen")); // kept, hidden
        // The loop ended on tab 3, so the first two screens are still built but no longer shown.
        QVERIFY(!find("statusScreen")->isVisible());

        m_app.view->resize(1100, 700);
        QTRY_VERIFY(find("wideLayout"));
        // The chosen tab carries over from the narrow layout to the wide one.
        QTRY_VERIFY(find("settingsScreen") && find("settingsScreen")->isVisible());
        // Absent altogether, not just hidden: what the narrow layout kept doesn't pass to the
        // pane.
        QVERIFY(!find("statusScreen"));
        controller->setProperty("selectedTab", 1);
        QTRY_VERIFY(find("statusScreen") && find("statusScreen")->isVisible());
        // The replaced screen may be destroyed a little after the new one shows, so its absence is
        // waited for.
        QTRY_VERIFY(!find("settingsScreen"));
        // The next slot needs the chat list, so the first tab is chosen again.
        controller->setProperty("selectedTab", 0);
        QTRY_VERIFY(find("conversationTile_c-ravi"));
        QVERIFY(!find("statusScreen"));
    }

    // A desktop's ways into the locked chats besides the pinch: Ctrl +
    // scrolling up on the list, and the list menu's entry. The screen asks
    // for the unlock before it shows any row.
    void desktopWaysIntoTheLockedChats()
    {
        ChatLockService &lock = ChatLockService::instance();
        // Blocks until the passcode is stored, so that one is in place before the chat is locked.
        async::waitFor(lock.setPasscode(QStringLiteral("2468")));
        QQuickItem *list = find("chatList");
        QVERIFY(list);
        QTRY_VERIFY(find("conversationTile_c-meera"));
        // Counts are compared with this figure rather than a fixed number, since earlier slots may
        // have changed the list: 4 rows would have to become 3.
        const int rowsBefore = list->property("count").toInt();
        async::waitFor(lock.lockChat(QStringLiteral("c-meera")));
        // The list follows the lock at once.
        QTRY_COMPARE(list->property("count").toInt(), rowsBefore - 1);
        // The count can't tell which row left, so the model itself is read; a tile lookup could
        // miss a row scrolled out of view.
        auto *rows = qobject_cast<QAbstractItemModel *>(list->property("model").value<QObject *>());
        QVERIFY(rows);
        // Role numbers belong to the model, so the role is found by its name.
        const int idRole = rows->roleNames().key("conversationId", -1);
        for (int i = 0; i < rows->rowCount(); ++i)
            QVERIFY(rows->index(i, 0).data(idRole).toString() != QLatin1String("c-meera"));

        // Scrolling, and Ctrl + scrolling down, open nothing.
        turnWheel(list, 120, Qt::NoModifier);
        turnWheel(list, -120, Qt::ControlModifier);
        QTest::qWait(100);
        QCOMPARE(routerProvider().location(), QStringLiteral("/home"));

        // Shown, and asking for the PIN before any row.
        const auto asksFirst = [this] {
            // The QTRY macros leave with a bare return, which a lambda returning bool can't
            // compile, so the wait is written out and a timeout gives false. The rest is checked
            // once, at the moment the PIN field is up.
            if (!QTest::qWaitFor([this] { return findShown("pinField") != nullptr; }, 5000))
                return false;
            return routerProvider().location() == u"/locked-chats" && !findShown("lockedList")
                   && !findShown("lockedTile_c-meera");
        };
        turnWheel(list, 120, Qt::ControlModifier);
        QVERIFY(asksFirst());
        QVERIFY(test::saveScreenshot(*m_app.view, "locked-chats-pin", "light", 300));
        test::click(findShown("cancelPin"));
        QTRY_COMPARE(routerProvider().location(), QStringLiteral("/home"));
        QObject *tab = find("chatsTab")->property("controller").value<QObject *>();
        // The second way in must start from a closed state, so the flag has to drop before the
        // menu is tried.
        QTRY_VERIFY(!tab->property("lockedChatsOpen").toBool());

        QTRY_VERIFY(find("chatsMenuButton"));
        test::click(find("chatsMenuButton"));
        QQuickItem *entry = nullptr;
        QTRY_VERIFY((entry = findShown("lockedChatsMenuItem")));
        QVERIFY(test::shootBothThemes(*m_app.view, "home-chats-menu", 300, 300));
        QMetaObject::invokeMethod(entry, "triggered");
        QVERIFY(asksFirst());
        // The PIN opens the list, where the lock can go and the settings are.
        QQuickItem *field = findShown("pinField");
        // Sets the field directly instead of typing; it has to match the passcode stored at the
        // start of this slot.
        field->setProperty("text", QStringLiteral("2468"));
        test::click(findShown("unlockPin"));
        QTRY_VERIFY(findShown("lockedTile_c-meera"));
        QVERIFY(findShown("lockSettingsButton"));
        // Pops pages until the home is reached; a failed pop ends the loop too, so it can't spin
        // forever.
        while (routerProvider().location() != u"/home" && routerProvider().popPage()) {}
        QTRY_VERIFY(find("conversationTile_c-ravi"));

        // The lock service is shared by the whole process, so the chat is unlocked and the
        // passcode removed; the old count then shows that the row came back.
        async::waitFor(lock.unlockChat(QStringLiteral("c-meera")));
        async::waitFor(lock.clearPasscode());
        QTRY_COMPARE(find("chatList")->property("count").toInt(), rowsBefore);
    }

    // Keep this slot last: it can judge just the problems raised before it runs.
    void noQmlWarnings()
    {
        test::verifyNoQmlProblems();
    }
};

QTEST_MAIN(TestHomeScreen)
#include "tst_homescreen.moc"
