/*
 * Runs the chats tab's controller over the fixture's notifier and lock, while navigation and
 * logout are lambdas that record into Tab. A test sets the service's answer, makes a Tab, loads,
 * and then reads the controller's rows, its state and its signals. Work that returns a task is
 * awaited with waitFor; effects of calls that return nothing to await are polled with the QTRY
 * macros. The Tab refers to the HomeFixture, so the fixture is declared first and outlives it.
 */
#include "HomeFixture.h"

#include "features/conversations/ui/ChatsTabController.h"

#include <QAbstractItemModelTester>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>

using namespace nolu;
using nolu::test::groupJson;
using nolu::test::HomeFixture;
using nolu::test::Override;
using nolu::test::privateJson;

namespace {
struct Pushed {
    QString path;
    QVariantMap extras;
};

// A tab over the fixture, recording where it navigates.
struct Tab {
    HomeFixture &f;
    QList<Pushed> pushed;
    // Read again at each currentUser call, so resetting it signs the tab out while the controller
    // lives.
    std::optional<UserModel> user;
    int logouts = 0;
    // Pushes of "/locked-chats" complete only when the test says so.
    std::unique_ptr<QObject> lockedClosed = std::make_unique<QObject>();
    // Declared last and so destroyed first: the controller's callbacks use the members above
    // through this.
    std::unique_ptr<ChatsTabController> controller;

    // The period between retries of a failed load; the error test passes 80 ms to see several of
    // them quickly.
    explicit Tab(HomeFixture &fixture, std::chrono::milliseconds retry = std::chrono::milliseconds(5000)) : f(fixture)
    {
        UserModel u;
        u.id = f.me.id;
        user = u;
        ChatsTabDeps d;
        // The callbacks capture this, so a Tab has to stay where it was built; moving it would
        // leave them pointing at the old object.
        d.lock = [this]() -> ChatLockService & { return *f.lock; };
        d.conversations = [this]() -> ConversationsNotifier & { return *f.notifier; };
        d.currentUser = [this] { return user; };
        // Path and extras are taken by value because the coroutine may be suspended long after the
        // caller's arguments are gone.
        d.push = [this](QString path, QVariantMap extras) -> QCoro::Task<QVariant> {
            // Recorded before any wait, so the count includes a page that is still open.
            pushed.append({path, extras});
            if (path == QLatin1String("/locked-chats"))
                co_await qCoro(lockedClosed.get(), &QObject::objectNameChanged);
            co_return QVariant();
        };
        d.logout = [this]() -> QCoro::Task<> {
            ++logouts;
            co_return;
        };
        d.retryPeriod = retry;
        controller = std::make_unique<ChatsTabController>(d);
    }
    // Qt emits objectNameChanged only when the name really changes, so the name grows by one
    // letter at each call and the page can be closed more than once.
    void closeLockedChats() { lockedClosed->setObjectName(lockedClosed->objectName() + QLatin1Char('x')); }
};
} // namespace

// Each test builds its own fixture and tab, so no service, list or lock state carries over to the
// next.
class TestChatsTab : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void showsTheListAndSearches()
    {
        HomeFixture f;
        f.answerList({privateJson("a", "Asha", "See you", "2024-05-01T10:00:00Z"), groupJson("g", "Team"),
                      privateJson("r", "Ravi", "Lunch at noon", "2024-05-01T09:00:00Z")});
        // The tab is made before the load, so its "loading" state can be seen.
        Tab tab(f);
        // Checks the model's own signals and indexes during the row changes below, as the search
        // shrinks and refills the list.
        QAbstractItemModelTester tester(tab.controller->rows());
        QCOMPARE(tab.controller->body(), QStringLiteral("loading"));
        f.load();
        QCOMPARE(tab.controller->body(), QStringLiteral("list"));
        QCOMPARE(tab.controller->rows()->rowCount(), 3);
        QVERIFY(tab.controller->showSavedTile());
        // Ravi's row matches by its last message, "Lunch at noon", so the search covers message
        // text as well as names and ignores case.
        tab.controller->setSearchText(QStringLiteral("LUNCH"));
        QCOMPARE(tab.controller->rows()->rowCount(), 1);
        // The saved messages tile belongs to the full list and is hidden while a search is on.
        QVERIFY(!tab.controller->showSavedTile());
        tab.controller->setSearchText(QStringLiteral("zz"));
        QCOMPARE(tab.controller->body(), QStringLiteral("noResults"));
        QCOMPARE(tab.controller->noResultsText(), QStringLiteral("No results for \"zz\""));
        // Typing on while nothing matches announces the new text, so the screen
        // never quotes the query a character behind.
        QSignalSpy viewChanged(tab.controller.get(), &ChatsTabController::viewChanged);
        tab.controller->setSearchText(QStringLiteral("zzq"));
        QCOMPARE(viewChanged.count(), 1);
        QCOMPARE(tab.controller->noResultsText(), QStringLiteral("No results for \"zzq\""));
        tab.controller->setSearchText(QString());
        QCOMPARE(tab.controller->rows()->rowCount(), 3);
    }

    void unchangedRefreshChangesNoRow()
    {
        HomeFixture f;
        f.answerList({privateJson("a", "Asha", "See you", "2024-05-01T10:00:00Z"), groupJson("g", "Team")});
        Tab tab(f);
        f.load();
        // The spies start after the first load, whose inserted rows would otherwise be counted.
        QSignalSpy changed(tab.controller->rows(), &QAbstractItemModel::dataChanged);
        QSignalSpy inserted(tab.controller->rows(), &QAbstractItemModel::rowsInserted);
        QSignalSpy view(tab.controller.get(), &ChatsTabController::viewChanged);
        nolu::async::waitFor(f.notifier->refresh());
        nolu::async::waitFor(f.notifier->refresh());
        // None of the sizes can be negative, so a sum of 0 means that none of the three signals
        // fired.
        QCOMPARE(changed.size() + inserted.size() + view.size(), 0);
    }

    // A refresh that changes what a row draws names those roles, so the row
    // redraws without a tab switch.
    void changedRowNamesTheRolesItDraws_data()
    {
        QTest::addColumn<QJsonObject>("second");
        // Roles that must be among those announced; the test lets a row announce others as well.
        QTest::addColumn<QList<int>>("drawn");
        QJsonObject base = privateJson("a", "Asha", "See you", "2024-05-01T10:00:00Z");
        QJsonObject newerMessage = base;
        // The time stays at 10:00 and only the id and content differ, so the preview is what
        // changes on screen.
        newerMessage.insert("last_message",
                            QJsonObject{{"id", "a-m2"}, {"content", "On my way"}, {"created_at", "2024-05-01T10:00:00Z"}});
        QJsonObject unread = base;
        unread.insert("unread_count", 3);
        QJsonObject later = base;
        // The same message, moved from 10:00 to 11:59:30. Against the test's clock at 12:00 its
        // age drops from two hours to 30 seconds, so only the time text differs.
        later.insert("last_message",
                     QJsonObject{{"id", "a-m"}, {"content", "See you"}, {"created_at", "2024-05-01T11:59:30Z"}});
        QTest::newRow("last message") << newerMessage << QList<int>{ChatRowsModel::PreviewRole};
        QTest::newRow("unread count") << unread
                                      << QList<int>{ChatRowsModel::BadgeTextRole, ChatRowsModel::HasUnreadRole};
        QTest::newRow("time") << later << QList<int>{ChatRowsModel::TimeTextRole};
    }
    void changedRowNamesTheRolesItDraws()
    {
        QFETCH(QJsonObject, second);
        QFETCH(QList<int>, drawn);
        // The clock is fixed so that a time label cannot change between the two answers by itself.
        // Clock and guard are declared before the fixture: on leaving, the tab and fixture go
        // first, then the global pointer is cleared, and the clock it pointed to goes last.
        nolu::async::ManualClock clock(QDateTime(QDate(2024, 5, 1), QTime(12, 0), Qt::UTC));
        nolu::async::Clock::setInstance(&clock);
        const auto restore = qScopeGuard([] { nolu::async::Clock::setInstance(nullptr); });
        HomeFixture f;
        f.answerList({privateJson("a", "Asha", "See you", "2024-05-01T10:00:00Z")});
        Tab tab(f);
        f.load();
        QSignalSpy changed(tab.controller->rows(), &QAbstractItemModel::dataChanged);
        f.answerList({second});
        nolu::async::waitFor(f.notifier->refresh());
        // One row changed, so one announcement is expected; its third argument is the list of
        // roles.
        QCOMPARE(changed.size(), 1);
        const auto roles = changed.first().at(2).value<QList<int>>();
        for (int role : drawn)
            QVERIFY2(roles.contains(role), qPrintable(QString::number(role)));
    }

    // One timer for the list moves the relative times as the clock runs, and
    // only the rows whose text changed are announced.
    void relativeTimesMoveWithTheClock()
    {
        nolu::async::ManualClock clock(QDateTime(QDate(2024, 5, 1), QTime(12, 0), Qt::UTC));
        nolu::async::Clock::setInstance(&clock);
        const auto restore = qScopeGuard([] { nolu::async::Clock::setInstance(nullptr); });
        HomeFixture f;
        // At 12:00 Asha's message is 20 seconds old and Ravi's is 30 days old, so five more
        // minutes change the first label but not the second.
        f.answerList({privateJson("a", "Asha", "See you", "2024-05-01T11:59:40Z"),
                      privateJson("r", "Ravi", "Lunch", "2024-04-01T12:00:00Z")});
        Tab tab(f);
        f.load();
        ChatRowsModel *rows = tab.controller->rows();
        // The list reports its timer as running, but the test calls refreshTimes() itself instead
        // of waiting for a tick in real time.
        QVERIFY(rows->timeTicking());
        QCOMPARE(rows->index(0).data(ChatRowsModel::TimeTextRole).toString(), QStringLiteral("now"));
        rows->refreshTimes(); // what the rows show now
        QSignalSpy changed(rows, &QAbstractItemModel::dataChanged);
        // 5 * 60 * 1000 ms is five minutes. Asha's message is then 5 minutes 20 seconds old, which
        // is shown as "5m".
        clock.advance(5 * 60 * 1000);
        rows->refreshTimes();
        QCOMPARE(changed.size(), 1);
        QCOMPARE(changed.first().at(0).toModelIndex().row(), 0);
        QCOMPARE(changed.first().at(2).value<QList<int>>(), QList<int>{ChatRowsModel::TimeTextRole});
        QCOMPARE(rows->index(0).data(ChatRowsModel::TimeTextRole).toString(), QStringLiteral("5m"));
    }

    // The chat being read shows no unread count, also after a refresh that
    // still counts its messages.
    void readChatShowsNoUnreadCount()
    {
        HomeFixture f;
        QJsonObject unread = privateJson("a", "Asha", "See you", "2024-05-01T10:00:00Z");
        unread.insert("unread_count", 2);
        f.answerList({unread, privateJson("r", "Ravi", "Lunch", "2024-05-01T09:00:00Z")});
        Tab tab(f);
        f.load();
        ChatRowsModel *rows = tab.controller->rows();
        QCOMPARE(rows->index(0).data(ChatRowsModel::BadgeTextRole).toString(), QStringLiteral("2"));
        // The count disappears at once, without a refresh.
        f.notifier->setReadingConversation(QStringLiteral("a"));
        QCOMPARE(rows->index(0).data(ChatRowsModel::HasUnreadRole).toBool(), false);
        // The service still answers with an unread_count of 2, so the zero has to be applied again
        // to the fresh list.
        nolu::async::waitFor(f.notifier->refresh());
        QCOMPARE(rows->index(0).data(ChatRowsModel::HasUnreadRole).toBool(), false);
        // With no chat being read, the service's count is shown again after the next refresh.
        f.notifier->setReadingConversation(QString());
        nolu::async::waitFor(f.notifier->refresh());
        QCOMPARE(rows->index(0).data(ChatRowsModel::BadgeTextRole).toString(), QStringLiteral("2"));
    }

    void errorViewRetriesUntilTheListLoads()
    {
        HomeFixture f;
        // The text before the colon is dropped for the user: "Request failed: list unavailable" is
        // shown as "list unavailable".
        f.fake.overrideRoute("GET", QStringLiteral("/conversations"),
                             Override::json(400, nolu::test::FakeService::failBody("Request failed: list unavailable")));
        Tab tab(f, std::chrono::milliseconds(80));
        f.load();
        QCOMPARE(tab.controller->body(), QStringLiteral("error"));
        QVERIFY(tab.controller->retrying());
        QVERIFY(!tab.controller->errorText().isEmpty());
        QCOMPARE(tab.controller->errorText(), QStringLiteral("list unavailable"));
        // Waiting for two requests beyond those already made shows that the retry repeats, which a
        // single one would not prove.
        const int before = f.fake.requestCount("GET", QStringLiteral("/conversations"));
        QVERIFY(f.fake.waitForRequest("GET", QStringLiteral("/conversations"), before + 2, 3000));
        // The failing answer is removed before the good one is set; the next retry then loads the
        // list without any call from the test.
        f.fake.clearOverrides();
        f.answerList({privateJson("a", "Asha")});
        QTRY_COMPARE(tab.controller->body(), QStringLiteral("list"));
        QVERIFY(!tab.controller->retrying());
        const int settled = f.fake.requestCount("GET", QStringLiteral("/conversations"));
        // 300 ms is more than three retry periods of 80 ms, so an unchanged count shows that the
        // retries have stopped.
        QTest::qWait(300);
        QCOMPARE(f.fake.requestCount("GET", QStringLiteral("/conversations")), settled);
    }

    void lockedRowOpensOnlyAfterTheUserUnlocks()
    {
        HomeFixture f;
        f.answerList({privateJson("r", "Ravi")});
        Tab tab(f);
        f.load();
        // Ravi's chat is locked straight through the service, with biometrics on, so that opening
        // it goes to the scripted prompt.
        nolu::async::waitFor(f.lock->setPasscode(QStringLiteral("2468")));
        nolu::async::waitFor(f.lock->setBiometricEnabled(true));
        nolu::async::waitFor(f.lock->lockChat(QStringLiteral("r")));
        f.prompt->answer = false;
        // A refused prompt makes open() return false, and nothing is pushed.
        QVERIFY(!nolu::async::waitFor(tab.controller->open(QStringLiteral("r"))));
        QVERIFY(tab.pushed.isEmpty());
        QCOMPARE(f.prompt->reasons, QStringList{QStringLiteral("Unlock \"Ravi\" to open chat")});
        f.prompt->answer = true;
        QVERIFY(nolu::async::waitFor(tab.controller->open(QStringLiteral("r"))));
        QTRY_COMPARE(tab.pushed.size(), 1);
        QCOMPARE(tab.pushed.first().path, QStringLiteral("/chat/r"));
        // The groupId extra carries the conversation's id even for a private chat; otherUserId is
        // the "u-r" that privateJson derives from it.
        QCOMPARE(tab.pushed.first().extras.value("groupId").toString(), QStringLiteral("r"));
        QCOMPARE(tab.pushed.first().extras.value("otherUserId").toString(), QStringLiteral("u-r"));
        // In the wide layout the row reports itself instead.
        tab.controller->setProperty("selectsInPlace", true);
        QSignalSpy selected(tab.controller.get(), &ChatsTabController::conversationSelected);
        QVERIFY(nolu::async::waitFor(tab.controller->open(QStringLiteral("r"))));
        QCOMPARE(selected.size(), 1);
        // Still the one push from before: the selection signal replaces the navigation.
        QCOMPARE(tab.pushed.size(), 1);
        // An unlocked row never asks.
        nolu::async::waitFor(f.lock->unlockChat(QStringLiteral("r")));
        // The prompt would still answer yes, so a successful open proves nothing by itself.
        // Emptying the reasons first makes any new prompt visible.
        f.prompt->reasons.clear();
        QVERIFY(nolu::async::waitFor(tab.controller->open(QStringLiteral("r"))));
        QVERIFY(f.prompt->reasons.isEmpty());
    }

    void lockAsksForAPasscodeFirst()
    {
        HomeFixture f;
        f.answerList({privateJson("a", "Asha"), privateJson("r", "Ravi")});
        Tab tab(f);
        f.load();
        QSignalSpy asked(tab.controller.get(), &ChatsTabController::passcodeNeeded);
        nolu::async::waitFor(tab.controller->toggleLockTask(QStringLiteral("r")));
        // Without a passcode the toggle only asks for one; the chat stays unlocked until
        // lockTask() runs after the dialog.
        QCOMPARE(asked.size(), 1);
        QVERIFY(!f.lock->isLocked(QStringLiteral("r")));
        // The dialog dismissed without a passcode locks nothing.
        nolu::async::waitFor(tab.controller->lockTask(QStringLiteral("r")));
        QVERIFY(!f.lock->isLocked(QStringLiteral("r")));
        QCOMPARE(tab.controller->rows()->rowCount(), 2);
        // Saved: the chat is locked.
        nolu::async::waitFor(f.lock->setPasscode(QStringLiteral("1234")));
        nolu::async::waitFor(tab.controller->lockTask(QStringLiteral("r")));
        QVERIFY(f.lock->isLocked(QStringLiteral("r")));
        // A locked chat leaves the list, so of the two rows only Asha's remains.
        QCOMPARE(tab.controller->rows()->rowCount(), 1);
        // With a passcode set no dialog is asked for; unlocking brings the row back.
        nolu::async::waitFor(tab.controller->toggleLockTask(QStringLiteral("a")));
        // The count is still the 1 from the first toggle, so this lock went through without the
        // dialog.
        QCOMPARE(asked.size(), 1);
        QVERIFY(f.lock->isLocked(QStringLiteral("a")));
        // "Unlock Chat" asks for the PIN before the lock goes.
        QSignalSpy pinAsked(tab.controller.get(), &ChatsTabController::unlockPinNeeded);
        nolu::async::waitFor(tab.controller->toggleLockTask(QStringLiteral("r")));
        // The toggle on a locked chat only asks for the PIN; the lock is removed by
        // submitUnlockPinTask() once the PIN matches.
        QCOMPARE(pinAsked.size(), 1);
        QVERIFY(f.lock->isLocked(QStringLiteral("r")));
        QVERIFY(nolu::async::waitFor(tab.controller->submitUnlockPinTask(QStringLiteral("r"), QStringLiteral("1234")))
                    .value(QStringLiteral("unlocked"))
                    .toBool());
        QVERIFY(!f.lock->isLocked(QStringLiteral("r")));
        // The rows went from 2 to 1 when Ravi was locked, to 0 with Asha, and back to 1 now. Asha
        // stays locked, so the one row is Ravi's.
        QCOMPARE(tab.controller->rows()->rowCount(), 1);
        QCOMPARE(tab.controller->rows()->conversations().first().id, QStringLiteral("r"));
    }

    void archiveShowsTheArchivedRow()
    {
        HomeFixture f;
        f.answerList({privateJson("a", "Asha")});
        Tab tab(f);
        f.load();
        nolu::async::waitFor(f.lock->archiveChat(QStringLiteral("a")));
        // The chat was archived through the lock service and not through the tab, so the tab is
        // told to work out its rows again.
        tab.controller->rebuild();
        QVERIFY(tab.controller->showArchivedRow());
        QCOMPARE(tab.controller->archivedCount(), 1);
        // The only chat is archived, so the list has no rows to show although it loaded. With no
        // search text the line reads "No chats yet" instead of quoting a query.
        QVERIFY(tab.controller->showNoRowsLine());
        QCOMPARE(tab.controller->noResultsText(), QStringLiteral("No chats yet"));
        // Fills the rows of the archived sheet, which are kept apart from the main list.
        tab.controller->snapshotArchived();
        QCOMPARE(tab.controller->archivedRows()->rowCount(), 1);
        QSignalSpy close(tab.controller.get(), &ChatsTabController::closeArchivedSheet);
        tab.controller->unarchive(QStringLiteral("a"));
        // unarchive() gives nothing to await, so its effect is polled. The sheet is told to close
        // because its last chat has left it.
        QTRY_COMPARE(close.size(), 1);
        QVERIFY(!tab.controller->showArchivedRow());
        QCOMPARE(tab.controller->rows()->rowCount(), 1);
    }

    void deleteReportsOnlyWhatTheServiceDid()
    {
        HomeFixture f;
        f.answerList({privateJson("a", "Asha")});
        Tab tab(f);
        f.load();
        QSignalSpy notice(tab.controller.get(), &ChatsTabController::notice);
        f.fake.overrideRoute("DELETE", QStringLiteral("/conversations/:id"),
                             Override::json(500, nolu::test::FakeService::failBody("nope")));
        // The service refused, so the task returns false and no notice claims a deletion.
        QVERIFY(!nolu::async::waitFor(tab.controller->deleteTask(QStringLiteral("a"))));
        QCOMPARE(notice.size(), 0);
        f.fake.overrideRoute("DELETE", QStringLiteral("/conversations/:id"),
                             Override::json(200, nolu::test::FakeService::okBody()));
        // Loaded afresh so that the second attempt starts from a list holding the chat, whatever
        // the first one did to it.
        f.load();
        QVERIFY(nolu::async::waitFor(tab.controller->deleteTask(QStringLiteral("a"))));
        QCOMPARE(notice.size(), 1);
        QCOMPARE(notice.first().first().toString(), QStringLiteral("Chat \"Asha\" deleted"));
    }

    void pinchOpensTheLockedChatsOnce()
    {
        HomeFixture f;
        Tab tab(f);
        // A scale of 1.3 is too small and 1.4 is enough, so the limit lies between them.
        tab.controller->pinchFinished(1.3);
        QVERIFY(tab.pushed.isEmpty());
        tab.controller->pinchFinished(1.4);
        QCOMPARE(tab.pushed.size(), 1);
        QCOMPARE(tab.pushed.first().path, QStringLiteral("/locked-chats"));
        // The first push is still waiting for its page to close, so neither a further pinch nor
        // the direct call opens a second page.
        tab.controller->pinchFinished(2.0);
        tab.controller->openLockedChats(); // the keyboard's way
        QCOMPARE(tab.pushed.size(), 1);
        tab.closeLockedChats();
        // Closing lets the waiting push finish, and the controller then clears its open flag.
        // Polled, as that may take a turn of the event loop; only afterwards can the page be
        // opened again.
        QTRY_VERIFY(!tab.controller->lockedChatsOpen());
        tab.controller->openLockedChats();
        QCOMPARE(tab.pushed.size(), 2);
    }

    void savedMessagesRowOpensOnce()
    {
        HomeFixture f;
        f.answerList({privateJson("a", "Asha")});
        Tab tab(f);
        f.load();
        // Two quick taps: the second finds the first still busy.
        auto first = tab.controller->openSaved();
        // Both calls are made before either is awaited. A QCoro task starts running when it is
        // called, so the first has already marked itself busy here.
        auto second = tab.controller->openSaved();
        nolu::async::waitFor(std::move(first));
        nolu::async::waitFor(std::move(second));
        QTRY_COMPARE(tab.pushed.size(), 1);
        QVERIFY(tab.pushed.first().path.startsWith(QStringLiteral("/chat/")));
        QCOMPARE(tab.pushed.first().extras.value("isSavedMessages").toBool(), true);
        // Saved messages are a chat with oneself, so the other user is the signed-in user.
        QCOMPARE(tab.pushed.first().extras.value("otherUserId").toString(), f.me.id);
        QVERIFY(!tab.controller->savedBusy());
        // Signed out: nothing.
        tab.user.reset();
        nolu::async::waitFor(tab.controller->openSaved());
        // Without a user the call finishes and pushes nothing, leaving the count at 1.
        QCOMPARE(tab.pushed.size(), 1);
    }

    void menuLogsOutWithoutAsking()
    {
        HomeFixture f;
        Tab tab(f);
        // One call is enough: no confirmation comes between the menu entry and the logout.
        tab.controller->menuAction(QStringLiteral("logout"));
        QTRY_COMPARE(tab.logouts, 1);
        tab.controller->menuAction(QStringLiteral("new_group"));
        QTRY_COMPARE(tab.pushed.size(), 1);
        QCOMPARE(tab.pushed.first().path, QStringLiteral("/groups/create"));
    }
};

// Creates the application whose event loop the awaited tasks, timers and requests run on.
QTEST_MAIN(TestChatsTab)
#include "tst_chatstab.moc"
