// The contacts screen against the fake service and a fake address book: the
// numbers sent for matching, matched and unmatched entries, the copy into the
// address book (only missing numbers, once), the absent address book of this
// desktop (permission state, saved contacts only, nothing copied), and the
// real screen: tabs, filter, hint, rows, chat, call and invite.

#include "people/PeopleFixture.h"

#include "core/services/placeholders/CallStarter.h"
#include "features/contacts/ui/ContactsController.h"
#include "features/contacts/ui/PeopleActions.h"

#include <QJsonArray>

using namespace nolu;
using namespace nolu::test;

namespace {
// Stands in for the real starter so a click can be checked without placing a call. The fixed id it
// returns is what the screen puts into the route, giving "/call/call-1".
class RecordingCallStarter : public CallStarter {
public:
    QString startCallUi(const QString &userId, const QString &name, const std::optional<QString> &, bool video,
                        const std::optional<QString> &conversationId) override
    {
        // One string per call: user id, name, kind, conversation, with "-" when no conversation id
        // was passed. The four-argument arg() fills all places in one pass, so a name containing
        // "%3" would stay as written.
        calls << QStringLiteral("%1|%2|%3|%4").arg(userId, name, video ? "video" : "voice", conversationId.value_or("-"));
        return QStringLiteral("call-1");
    }
    QStringList calls;
};
} // namespace

// Each test builds its own fixture, since the constructor argument decides whether a fake address
// book is installed.
class TestContacts : public QObject {
    Q_OBJECT
    std::unique_ptr<PeopleFixture> f;
    Account ravi, meera, kiran;

    // Needs f to be set. Meera is deliberately not saved, so she can only turn up through number
    // matching, and she alone is set online. Zoe is saved without a phone, to exercise the copy's
    // skip.
    void seed()
    {
        ravi = f->add("ravi", "Ravi Kumar", "9123456780");
        meera = f->add("meera", "Meera Iyer", "9123456781");
        kiran = f->add("kiran", "Kiran Rao", "9123456782");
        const auto noPhone = f->add("zoe", "Zoe");
        f->saveContact(ravi);
        f->saveContact(kiran);
        f->saveContact(noPhone);
        f->fake.user(meera.id)->isOnline = true;
    }
    // Only for a fixture with a book; otherwise f->book is null. Tests refer to the entries by
    // position, so the order matters: 0 is Meera, 1 has no account, 2 is Ravi under another name.
    // Kiran is left out so that one number is missing.
    void fillBook()
    {
        f->book->contacts = {
            {"Meera", {"+91 91234 56781"}},
            {"Plumber", {"9000000000", "12345"}},
            {"Ravi Home", {"09123456780"}},
            {"Short", {"+4412"}},
        };
    }

private Q_SLOTS:
    // Runs once, before any view is created, so the checks at the end of the screen tests cover
    // everything loaded.
    void initTestCase() { QmlProblemWatch::install(); }
    // Runs after every test, also when a failed check returned early, so an installed starter does
    // not carry over into the next test.
    void cleanup()
    {
        setCallStarter(nullptr);
        f.reset();
    }

    void matchesTheBookAndCopiesOnlyMissingNumbers()
    {
        f = std::make_unique<PeopleFixture>();
        seed();
        fillBook();
        ContactsController ctl;
        // Loading is already true on construction, before any request.
        QVERIFY(ctl.loading());
        async::waitFor(ctl.loadAll());
        QVERIFY(!ctl.loading());
        QVERIFY(!ctl.permissionDenied());

        const auto match = f->fake.lastRequest("POST", "/users/match-phones");
        QVERIFY(match);
        // Numbers go out in book order and normalized: "+91 91234 56781" loses its spaces,
        // "9000000000" gains +91, "09123456780" swaps its leading 0 for +91. "+4412" passes
        // because it has a country prefix, while the bare "12345" is dropped.
        QCOMPARE(match->object().value("phones").toArray(),
                 (QJsonArray{"+919123456781", "+919000000000", "+919123456780", "+4412"}));
        // Saved (ravi, kiran, zoe) plus matched (meera).
        QCOMPARE(ctl.registeredCount(), 4);
        // Lookup takes the entry as the book spells it, so it has to normalize the same way as the
        // request did.
        QCOMPARE(ctl.matchedUser(f->book->contacts.at(0))->id, meera.id);
        QCOMPARE(ctl.matchedUser(f->book->contacts.at(2))->id, ravi.id);
        QVERIFY(!ctl.matchedUser(f->book->contacts.at(1)));

        // Kiran's number is the only one missing from the book; the user without one is skipped.
        QTRY_COMPARE(f->book->inserted.size(), 1);
        // The number is written as the service holds it, without +91. Ravi and Meera are not
        // copied although the book spells their numbers differently.
        QCOMPARE(f->book->inserted.first(), (AddressBookContact{"Kiran Rao", {"9123456782"}}));
        async::waitFor(ctl.syncToAddressBook());
        QCOMPARE(f->book->inserted.size(), 1);

        const auto &rows = ctl.phoneContacts()->rows();
        QCOMPARE(rows.size(), 4);
        // Online takes precedence over "On NOLU", and the number keeps the book's own spelling.
        QCOMPARE(rows.at(0).statusLine, QString("Online · +91 91234 56781"));
        // Without a match the line is just the entry's first number; "12345" is not shown.
        QCOMPARE(rows.at(1).statusLine, QString("9000000000"));
        QVERIFY(!rows.at(1).matched);
        QCOMPARE(rows.at(2).statusLine, QString("On NOLU · 09123456780"));
        QCOMPARE(rows.at(2).statusKind, 2);
    }

    void absentAddressBookShowsThePermissionState()
    {
        f = std::make_unique<PeopleFixture>(false); // this desktop's address book
        seed();
        ContactsController ctl;
        async::waitFor(ctl.loadAll());
        QVERIFY(ctl.permissionDenied());
        QCOMPARE(ctl.phoneState(), ContactsController::PhoneState::PermissionRequired);
        // Ravi, Kiran and Zoe; Meera is absent because nothing was matched.
        QCOMPARE(ctl.registeredCount(), 3);
        QCOMPARE(f->fake.requestCount("POST", "/users/match-phones"), 0);
        // A failed "/contacts" keeps what was shown and says nothing.
        f->fake.overrideRoute("GET", "/contacts", Override::json(500, FakeService::failBody("boom")));
        async::waitFor(ctl.loadAll());
        QCOMPARE(ctl.registeredCount(), 3);
    }

    void screenShowsTabsFilterAndActions()
    {
        f = std::make_unique<PeopleFixture>();
        seed();
        fillBook();
        QString error;
        auto view = showScreen("ContactsScreen", error);
        QVERIFY2(view, qPrintable(error));
        auto *screen = findItem(view->rootObject(), "screen");
        auto *ctl = qvariant_cast<ContactsController *>(screen->property("controller"));
        QVERIFY(ctl);
        // Meera's row needs the matching reply, so once it exists the count of 4 can be compared
        // without retrying.
        QTRY_VERIFY(findItem(screen, "registered_" + meera.id));
        QCOMPARE(findItem(screen, "contactsTab0")->property("text").toString(), QString("NOLU (4)"));
        auto *meeraRow = findItem(screen, "registered_" + meera.id);
        QCOMPARE(findItem(meeraRow, "rowStatus")->property("text").toString(), QString("Online"));
        QCOMPARE(findItem(findItem(screen, "registered_" + ravi.id), "rowStatus")->property("text").toString(),
                 QString("9123456780"));
        QVERIFY(shootBothThemes(*view, "contacts-nolu"));

        // Four digits: the hint, no rows, and the count stays.
        findItem(screen, "contactsSearch")->setProperty("text", "9123");
        QTRY_VERIFY(findItem(screen, "privacyHint")->isVisible());
        QCOMPARE(findItem(screen, "privacyHint")->property("text").toString(),
                 QString("For user privacy, enter complete 10-digit number to find user (4/10 digits entered)"));
        QTRY_VERIFY(!findItem(screen, "registered_" + meera.id));
        QCOMPARE(findItem(screen, "registeredEmpty")->property("text").toString(), QString("No results for \"9123\""));
        QVERIFY(!findItem(screen, "syncButton")->isVisible());
        QCOMPARE(findItem(screen, "contactsTab0")->property("text").toString(), QString("NOLU (4)"));
        QVERIFY(shootBothThemes(*view, "contacts-hint"));
        // The calls below need Ravi's row back.
        findItem(screen, "contactsSearch")->setProperty("text", "");

        // Phone tab: the match states; an unmatched entry offers the invitation.
        findItem(screen, "contactsTabs")->setProperty("currentIndex", 1);
        // The row name ends in the entry's position in fillBook().
        QTRY_VERIFY(findItem(screen, "phone_book:1"));
        QVERIFY(findItem(findItem(screen, "phone_book:1"), "entryInvite"));
        QVERIFY(findItem(findItem(screen, "phone_book:0"), "entryChat"));
        QVERIFY(shootBothThemes(*view, "contacts-phone"));

        // An invitation the share layer cannot deliver says so.
        click(findItem(findItem(screen, "phone_book:1"), "entryInvite"));
        QTRY_COMPARE(snackBarHostProvider().message(), ContactsController::kInviteFailed);

        // Calls: the placeholder starts none and says so; an installed starter's call opens.
        findItem(screen, "contactsTabs")->setProperty("currentIndex", 0);
        QTRY_VERIFY(findItem(screen, "registered_" + ravi.id));
        click(findItem(findItem(screen, "registered_" + ravi.id), "videoCall"));
        // Must come before a starter is installed, while the placeholder is still in effect.
        QTRY_COMPARE(snackBarHostProvider().message(), people::kCallsUnavailable);
        RecordingCallStarter starter;
        setCallStarter(&starter);
        // Leaves a known location, so the later route can only come from the click.
        routerProvider().go("/home");
        click(findItem(findItem(screen, "registered_" + ravi.id), "voiceCall"));
        QCOMPARE(starter.calls, QStringList{ravi.id + "|Ravi Kumar|voice|-"});
        QTRY_COMPARE(routerProvider().location(), QString("/call/call-1"));

        // A row opens the private chat with the user.
        routerProvider().go("/home");
        click(findItem(screen, "registered_" + ravi.id));
        QTRY_VERIFY(routerProvider().location().startsWith("/chat/"));
        QCOMPARE(f->fake.lastRequest("POST", "/conversations")->object().value("user_uuid").toString(), ravi.id);
        // Read only after the location has changed, when the last page is the chat.
        const QVariantMap extras = routerProvider().pages().last().extras;
        QCOMPARE(extras.value("name").toString(), QString("Ravi Kumar"));
        QCOMPARE(extras.value("otherUserId").toString(), ravi.id);
        // Closing the view first lets the check include problems raised during teardown, and it
        // goes before the local starter does.
        view.reset();
        verifyNoQmlProblems();
    }

    void screenWithoutAddressBook()
    {
        f = std::make_unique<PeopleFixture>(false);
        seed();
        QString error;
        auto view = showScreen("ContactsScreen", error);
        QVERIFY2(view, qPrintable(error));
        auto *screen = findItem(view->rootObject(), "screen");
        QTRY_VERIFY(findItem(screen, "registered_" + ravi.id));
        findItem(screen, "contactsTabs")->setProperty("currentIndex", 1);
        QTRY_VERIFY(findItem(screen, "permissionPrompt")->isVisible());
        QVERIFY(!findItem(screen, "phoneEmpty")->isVisible());
        click(findItem(screen, "grantPermission"));
        // A fixed wait, because the prompt is visible already and a retrying check would pass at
        // once without giving the click time to act.
        QTest::qWait(100);
        QVERIFY(findItem(screen, "permissionPrompt")->isVisible());
        QVERIFY(shootBothThemes(*view, "contacts-permission"));
        view.reset();
        verifyNoQmlProblems();
    }
};

QTEST_MAIN(TestContacts)
#include "tst_contacts.moc"
