// People search against the fake service: the candidates each text sends
// (read from the request log, "+" arriving as "+"), the first hit ending the
// search, a user answered twice listed once, the debounce, a stale answer
// dropped, and the real screen: typing, the contact-name badge, opening a chat.

#include "people/PeopleFixture.h"

#include "core/services/ContactNameService.h"
#include "features/contacts/ui/SearchController.h"

#include <QJsonArray>

using namespace nolu;
using namespace nolu::test;

// Runs SearchController, and at the end the search screen itself, against the fixture's fake
// service, and compares the listed names and the hint with the logged requests. Calling search()
// directly starts a lookup at once, while setText updates the hint and starts the debounce that
// leads to one. Tests of the answers therefore await search(), and tests of the timing go through
// setText. The fixture is rebuilt for every test and table row, so request counts do not carry
// over.
class TestSearch : public QObject {
    Q_OBJECT
    std::unique_ptr<PeopleFixture> f;

    // Lists the decoded search texts in the order of the log, so a comparison also checks the
    // order in which candidates were tried.
    QStringList askedFor() const
    {
        QStringList out;
        for (const auto &r : f->fake.requests("GET", "/users/search"))
            out << r.queryValue("q");
        return out;
    }
    static QStringList names(SearchController &ctl)
    {
        QStringList out;
        for (const auto &row : ctl.results()->rows())
            out << row.name;
        return out;
    }

private Q_SLOTS:
    void initTestCase() { QmlProblemWatch::install(); }
    void init() { f = std::make_unique<PeopleFixture>(); }
    void cleanup() { f.reset(); }

    void candidatesReachTheService_data()
    {
        // No user with these numbers is added, so every candidate misses and the whole list is
        // asked.
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("asked");
        // The typed text comes last and is sent again even though it equals the first candidate.
        QTest::newRow("ten digits") << "9123456780" << QStringList{"9123456780", "+919123456780", "9123456780"};
        QTest::newRow("+91, blanks, twelve digits") << "+91 91234 56780" << QStringList{"9123456780", "+919123456780", "+91 91234 56780"};
        QTest::newRow("leading 0, eleven digits") << "09123456780" << QStringList{"09123456780"};
        // searchCandidates would return this text, but the controller sends nothing for a number
        // that is not complete.
        QTest::newRow("nine digits: nothing asked") << "912345678" << QStringList{};
    }
    void candidatesReachTheService()
    {
        QFETCH(QString, typed);
        QFETCH(QStringList, asked);
        SearchController ctl;
        ctl.setText(typed); // the field's text, for the hint; the search runs at once below
        async::waitFor(ctl.search(typed));
        QCOMPARE(askedFor(), asked);
        for (const auto &r : f->fake.requests("GET", "/users/search"))
            QCOMPARE(r.queryValue("limit"), QString("20"));
        // Index 1 is the +91 form, present only in rows with several candidates. FullyEncoded
        // keeps the percent signs as they were sent.
        if (asked.size() > 1) {
            // The plus sign is encoded, so the service never reads a blank.
            const QString raw = f->fake.requests("GET", "/users/search").at(1).query.toString(QUrl::FullyEncoded);
            QVERIFY2(raw.contains("q=%2B919123456780"), qPrintable(raw));
        }
        QVERIFY(ctl.results()->rows().isEmpty());
        QCOMPARE(ctl.loading(), false);
        // A finished search says it found nobody; it never stays "Searching".
        QCOMPARE(ctl.hint(), asked.isEmpty() ? QString("1 more digits needed (10-digit number required)")
                                             : SearchController::kNotFound);
    }

    // Every lookup ends: found, not found, or failed with the reason.
    void lookupsEnd_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QStringList>("shown");
        // Empty means the hint is not checked, as in the row that finds somebody.
        QTest::addColumn<QString>("hintPrefix");
        QTest::newRow("found") << "found" << QStringList{"Ravi Kumar"} << QString();
        QTest::newRow("not found") << "none" << QStringList{} << SearchController::kNotFound;
        QTest::newRow("500") << "500" << QStringList{} << SearchController::kFailedPrefix;
        QTest::newRow("dropped") << "drop" << QStringList{} << SearchController::kFailedPrefix;
    }
    void lookupsEnd()
    {
        QFETCH(QString, answer);
        QFETCH(QStringList, shown);
        QFETCH(QString, hintPrefix);
        // The answer "none" has no branch: with no user added, the service finds nobody on its
        // own.
        if (answer == "found")
            f->add("ravi", "Ravi Kumar", "9123456780");
        else if (answer == "500")
            f->fake.overrideRoute("GET", "/users/search", Override::json(500, FakeService::failBody("Server error")));
        else if (answer == "drop")
            f->fake.overrideRoute("GET", "/users/search", Override::drop());
        SearchController ctl;
        ctl.setText("9123456780");
        async::waitFor(ctl.search("9123456780"));
        QCOMPARE(ctl.loading(), false);
        QCOMPARE(names(ctl), shown);
        if (!hintPrefix.isEmpty()) {
            QVERIFY2(ctl.hint().startsWith(hintPrefix), qPrintable(ctl.hint()));
            // The prefix alone is not enough; the reason for the failure has to follow it.
            if (hintPrefix == SearchController::kFailedPrefix)
                QVERIFY(ctl.hint().size() > hintPrefix.size());
        }
        // A new text starts over: no stale outcome.
        ctl.setText("912345678");
        // Nine digits leave 10 - 9 = 1 to type, and this count must replace the not-found or
        // failure text.
        QCOMPARE(ctl.hint(), QString("1 more digits needed (10-digit number required)"));
    }

    void firstHitEndsTheSearch()
    {
        f->add("ravi", "Ravi Kumar", "9123456780");
        SearchController ctl;
        async::waitFor(ctl.search("9123456780"));
        // The bare form already finds Ravi, so the log holds one request instead of the three that
        // a miss would cause.
        QCOMPARE(askedFor(), QStringList{"9123456780"});
        QCOMPARE(names(ctl), QStringList{"Ravi Kumar"});
    }

    void userAnsweredTwiceListedOnce()
    {
        const auto ravi = f->add("ravi", "Ravi Kumar", "9123456780");
        const QJsonObject user = f->fake.user(ravi.id)->toJson();
        // Puts the same user into one answer twice, so the list has to be made unique within a
        // single answer too.
        f->fake.overrideRoute("GET", "/users/search",
                              Override::json(200, FakeService::okBody(QJsonArray{user, user})));
        SearchController ctl;
        async::waitFor(ctl.search("9123456780"));
        QCOMPARE(names(ctl), QStringList{"Ravi Kumar"});
    }

    void debounceWaitsAndSkipsTheSameText()
    {
        f->add("ravi", "Ravi Kumar", "9123456780");
        SearchController ctl;
        QCOMPARE(ctl.debounceMs(), 400);
        // Two texts in a row: the second restarts the wait, and only it may be searched.
        ctl.setText("912345678");
        ctl.setText("9123456780");
        // Read from the fake service's clock, the one its receivedMs is compared with below.
        const qint64 typed = f->fake.nowMs();
        QVERIFY(f->fake.waitForRequest("GET", "/users/search"));
        // Not before the pause after the last key (a coarse timer may fire 5% early).
        const qint64 after = f->fake.requests("GET", "/users/search").first().receivedMs - typed;
        // The bound is the 400 ms debounce less 5 percent, which is 20 ms.
        QVERIFY2(after >= 380, qPrintable(QString::number(after)));
        QTRY_COMPARE(names(ctl), QStringList{"Ravi Kumar"});
        // A digit typed and deleted within the wait searches nothing new.
        ctl.setText("91234567801");
        ctl.setText("9123456780");
        // Longer than the 400 ms debounce, so a search that was going to run would be in the log
        // by now.
        QTest::qWait(600);
        // The one request is the first search; returning to the text already searched adds none.
        QCOMPARE(f->fake.requestCount("GET", "/users/search"), 1);
    }

    void clearCancelsThePendingSearch()
    {
        f->add("ravi", "Ravi Kumar", "9123456780");
        SearchController ctl;
        ctl.setText("9123456780");
        QVERIFY(ctl.debouncePending());
        ctl.clear();
        QVERIFY(!ctl.debouncePending());
        // Outlasts the debounce, so a timer that survived clear() would show up as a request.
        QTest::qWait(600);
        QCOMPARE(f->fake.requestCount("GET", "/users/search"), 0);
        QCOMPARE(ctl.hint(), QString("Search for people to chat with"));
    }

    void olderAnswerIsDropped()
    {
        f->add("ravi", "Ravi Kumar", "9123456780");
        f->add("meera", "Meera Iyer", "9123456781");
        // The first search's answer comes late; the second's at once.
        f->fake.overrideRoute("GET", "/users/search", Override::delayed(500).once());
        SearchController ctl;
        // Started without waiting, so that the second search can begin while this one is still
        // unanswered.
        async::spawn(ctl.search("9123456780"), "test");
        // The delay applies to one request only. Waiting until the first has arrived makes sure
        // that it takes the delay and not the second.
        QVERIFY(f->fake.waitForRequest("GET", "/users/search"));
        async::waitFor(ctl.search("9123456781"));
        QCOMPARE(names(ctl), QStringList{"Meera Iyer"});
        // Longer than the 500 ms delay, so the late answer with Ravi has come in before the list
        // is checked again.
        QTest::qWait(800);
        QCOMPARE(names(ctl), QStringList{"Meera Iyer"});
        // Dropping the old answer must not leave the loading flag set either.
        QCOMPARE(ctl.loading(), false);
    }

    void screenTypesShowsTheBadgeAndOpensTheChat()
    {
        const auto ravi = f->add("ravi", "Ravi Kumar", "9123456780");
        // Saved under the same ten digits as the service's user and before the screen opens, so
        // the result row can find the local name.
        async::waitFor(LocalDb::saveContactName("9123456780", "Ravi Bhai"));
        async::waitFor(ContactNameService::instance().checkAndSavePhoneContact(QString("9123456780"), QString()));
        routerProvider().go("/home");
        async::spawn(routerProvider().push("/search"), "test");
        QString error;
        auto view = showRouterWindow(error);
        QVERIFY2(view, qPrintable(error));
        QQuickItem *page = nullptr;
        QTRY_VERIFY((page = currentPage(*view)) && page->property("name").toString() == "SearchScreen");
        QCOMPARE(findItem(page, "searchHint")->property("text").toString(), QString("Search for people to chat with"));
        auto *field = findItem(page, "numberField");
        // The keys go to the window and not to a given item, so typing has to wait until the field
        // has the focus.
        QTRY_VERIFY(field->hasActiveFocus());
        typeText(view.get(), "912345678");
        QTRY_COMPARE(findItem(page, "searchHint")->property("text").toString(),
                     QString("1 more digits needed (10-digit number required)"));
        // Completes the ten digits. The row appears only after the debounce and the answer, hence
        // the retry on the next line.
        typeText(view.get(), "0");
        QTRY_VERIFY(findItem(page, "result_" + ravi.id));
        auto *row = findItem(page, "result_" + ravi.id);
        QCOMPARE(findItem(row, "resultName")->property("text").toString(), QString("Ravi Bhai"));
        QVERIFY(findItem(row, "contactsBadge")->isVisible());
        // The local name is the title, so the service's own name moves to the second line behind a
        // tilde.
        QCOMPARE(findItem(row, "resultSubtitle")->property("text").toString(), QString("~Ravi Kumar • 9123456780"));
        QVERIFY(shootBothThemes(*view, "search"));

        click(row);
        QTRY_VERIFY(routerProvider().location().startsWith("/chat/"));
        QCOMPARE(routerProvider().depth(), 2); // the search page is gone: back returns to home
        // The chat is opened under the local name too, not under "Ravi Kumar".
        QCOMPARE(routerProvider().pages().last().extras.value("name").toString(), QString("Ravi Bhai"));
        QVERIFY(f->fake.requestCount("POST", "/conversations") == 1);
        // This view is local to the test, so it is closed here, before cleanup destroys the
        // fixture. The QML check follows at once because this class's cleanup does not make it.
        view.reset();
        verifyNoQmlProblems();
    }
};

QTEST_MAIN(TestSearch)
#include "tst_search.moc"
