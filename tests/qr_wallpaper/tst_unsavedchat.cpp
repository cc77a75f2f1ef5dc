// The unsaved-number dialog's lookup against the fake service.

#include "qr_wallpaper/QrFixture.h"

#include "features/chat/ui/unsaved/DirectUnsavedChatController.h"
#include "features/chat/ui/unsaved/UserSearch.h"

#include <QJsonDocument>
#include <QSignalSpy>
#include <QTest>

using namespace nolu;
using namespace nolu::test;

// Runs the dialog's controller without any QML: a number goes in through setPhone(), submit()
// looks it up, and the outcome is read from the controller's state, the fake's request log and the
// pushes and invites that the fixture records. Each test gets a new fixture and controller, so
// counts start at zero and route overrides do not leak. Tests either add users to the fake and let
// it search, or override a route to force a certain answer.
class TestUnsavedChat : public QObject {
    Q_OBJECT
    std::unique_ptr<ConnectFixture> f;
    // Declared after the fixture, so it is destroyed before the fixture whose dependencies it was
    // given.
    std::unique_ptr<DirectUnsavedChatController> dialog;

    // Replaces the search route with a successful answer holding this data, so the users added to
    // the fake no longer affect what the lookup returns.
    void answerSearch(const QJsonValue &data)
    {
        f->fake.overrideRoute("GET", "/users/search", Override::json(200, FakeService::okBody(data)));
    }

private Q_SLOTS:
    void init()
    {
        f = std::make_unique<ConnectFixture>();
        dialog = std::make_unique<DirectUnsavedChatController>(f->deps());
        dialog->reset();
    }
    void cleanup()
    {
        // The controller goes first because it works with dependencies handed out by the fixture.
        dialog.reset();
        f.reset();
    }

    void inputKeepsTenDigits_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("kept");
        // clang-format off: one case a line
        QTest::newRow("pasted with a space") << "98765 43210"
                                             << "9876543210";
        // The country code is not recognised: only the signs and the letter are dropped, so 9, 1,
        // 9, 8, 7, 6 remain.
        QTest::newRow("letters and signs") << "+91-98a76"
                                           << "919876";
        // Twelve digits are cut at the end, keeping the first ten.
        QTest::newRow("more than ten") << "987654321012"
                                       << "9876543210";
        // clang-format on
    }
    void inputKeepsTenDigits()
    {
        QFETCH(QString, typed);
        QFETCH(QString, kept);
        dialog->setPhone(typed);
        QCOMPARE(dialog->phone(), kept);
    }

    void nineDigitsSendNothing()
    {
        dialog->setPhone(QStringLiteral("987654321"));
        async::waitFor(dialog->submit());
        QCOMPARE(dialog->errorText(), QStringLiteral("Please enter a complete 10-digit mobile number"));
        QVERIFY(!dialog->loading());
        QVERIFY(!dialog->offersInvite());
        // The length check comes before any network call, and a number that is too short does not
        // lead to an invitation either.
        QCOMPARE(f->fake.requestCount("GET", "/users/search"), 0);
    }

    void opensTheChatWithTheFirstUserFound()
    {
        const Account ravi = f->fake.addUser({.username = "ravi", .displayName = "Ravi Kumar", .phone = "9876543210"});
        f->fake.addUser({.username = "ravi2", .displayName = "Ravi Two"});
        QSignalSpy opened(dialog.get(), &DirectUnsavedChatController::chatOpened);
        dialog->setPhone(QStringLiteral("98765 43210"));
        async::waitFor(dialog->submit());
        // Success shows in two ways, each exactly once: the signal, and the route recorded by the
        // fixture.
        QCOMPARE(opened.count(), 1);
        QCOMPARE(f->fake.lastRequest("GET", "/users/search")->queryValue("q"), QStringLiteral("9876543210"));
        QCOMPARE(f->pushes.size(), 1);
        const auto &[path, extras] = f->pushes.first();
        QVERIFY(path.startsWith(QStringLiteral("/chat/")));
        QCOMPARE(extras.value("otherUserId").toString(), ravi.id);
        QCOMPARE(extras.value("name").toString(), QStringLiteral("Ravi Kumar"));
        // The key has to be there even though this user was added without an avatar.
        QVERIFY(extras.contains("avatar"));
        QVERIFY(!dialog->loading());
    }

    void ownNumberOpensSavedMessages()
    {
        // Gives the signed-in account itself a number, so the lookup returns the user's own
        // account.
        f->fake.user(f->me.id)->phone = QStringLiteral("9876500001");
        QSignalSpy opened(dialog.get(), &DirectUnsavedChatController::chatOpened);
        dialog->setPhone(QStringLiteral("9876500001"));
        async::waitFor(dialog->submit());
        QCOMPARE(opened.count(), 1);
        QCOMPARE(f->pushes.size(), 1);
        const auto &[path, extras] = f->pushes.first();
        // mid(6) drops the six characters of "/chat/", so "/chat/abc" leaves "abc", the
        // conversation id used to look up its type in the fake.
        QCOMPARE(f->fake.state().conversations.value(path.mid(6)).type, QStringLiteral("saved_messages"));
        QVERIFY(extras.value("isSavedMessages").toBool());
        QCOMPARE(extras.value("name").toString(), QStringLiteral("Saved Messages"));
    }

    // Each row is the "data" part of a successful search answer. A user is accepted from a plain
    // list or from a list under "users"; anything else, including a user without an id, counts as
    // not found and not as an error.
    void answerShapes_data()
    {
        QTest::addColumn<QJsonValue>("data");
        QTest::addColumn<bool>("found");
        // Qt Test calls the _data function before init(), so no fixture or real user id exists
        // here; "u-1" holds the place until the test runs.
        const QJsonObject user{{"uuid", "u-1"}, {"username", "meera"}};
        QTest::newRow("list") << QJsonValue(QJsonArray{user}) << true;
        QTest::newRow("users under data") << QJsonValue(QJsonObject{{"users", QJsonArray{user}}}) << true;
        QTest::newRow("empty users") << QJsonValue(QJsonObject{{"users", QJsonArray{}}}) << false;
        QTest::newRow("neither list nor users") << QJsonValue(QJsonObject{{"user", user}}) << false;
        QTest::newRow("null data") << QJsonValue(QJsonValue::Null) << false;
        QTest::newRow("user without id") << QJsonValue(QJsonArray{QJsonObject{{"username", "ghost"}}}) << false;
    }
    void answerShapes()
    {
        QFETCH(QJsonValue, data);
        QFETCH(bool, found);
        const Account meera = f->fake.addUser({.username = "meera"});
        // The canned answer names "u-1"; the conversation needs a real user.
        const QByteArray wire =
            QJsonDocument(QJsonObject{{"d", data}}).toJson(QJsonDocument::Compact).replace("u-1", meera.id.toUtf8());
        // The data travels inside an object because a JSON document cannot have null as its root.
        // As text, the placeholder id can be replaced wherever it occurs, and then the value is
        // unwrapped again.
        answerSearch(QJsonDocument::fromJson(wire).object().value("d"));
        dialog->setPhone(QStringLiteral("9876543210"));
        async::waitFor(dialog->submit());
        if (found) {
            QCOMPARE(f->pushes.size(), 1);
            QCOMPARE(f->pushes.first().second.value("otherUserId").toString(), meera.id);
            // Neither the answer nor the account gives a display name, so the username becomes the
            // chat's name.
            QCOMPARE(f->pushes.first().second.value("name").toString(), QStringLiteral("meera"));
        } else {
            QVERIFY(f->pushes.isEmpty());
            // With no usable user, the flow must stop before it tries to create a conversation.
            QCOMPARE(f->fake.requestCount("POST", "/conversations"), 0);
            QCOMPARE(dialog->errorText(), QStringLiteral("User not found on NOLU Messenger with this number."));
            QVERIFY(dialog->offersInvite());
        }
    }

    void notFoundOffersTheInvitationWithTheCountryCode()
    {
        // Here the lookup fails with a 404 instead of returning an empty list. The error text
        // differs and includes the status, but the invitation is still offered.
        f->fake.overrideRoute("GET", "/users/search",
                              Override::json(404, FakeService::failBody("User not found", "USER_NOT_FOUND")));
        dialog->setPhone(QStringLiteral("9876543210"));
        async::waitFor(dialog->submit());
        QVERIFY(dialog->errorText().startsWith(QStringLiteral("Could not initiate chat: ")));
        QVERIFY(dialog->errorText().contains(QStringLiteral("404")));
        QVERIFY(dialog->offersInvite());
        QVERIFY(!dialog->loading());
        // The controller keeps the country code apart from the number, so the caller joins them:
        // "+91" and "9876543210".
        async::waitFor(dialog->inviteViaSms(dialog->countryCode() + dialog->phone()));
        QCOMPARE(f->invites, QStringList{QStringLiteral("+919876543210")});
        // The dialog stays as it was.
        QVERIFY(dialog->offersInvite());
        QCOMPARE(dialog->phone(), QStringLiteral("9876543210"));
    }

    void noConversationSaysSo()
    {
        const Account ravi = f->fake.addUser({.username = "ravi", .phone = "9876543210"});
        // Only creating the conversation fails; the search still finds the user. That is why the
        // message asks for another try and does not say that nobody was found.
        f->fake.overrideRoute("POST", "/conversations", Override::json(500, FakeService::failBody("boom")));
        dialog->setPhone(QStringLiteral("9876543210"));
        async::waitFor(dialog->submit());
        QCOMPARE(dialog->errorText(), QStringLiteral("Could not open conversation. Please try again."));
        QVERIFY(f->pushes.isEmpty());
        Q_UNUSED(ravi);
    }

    void closingDuringTheLookupChangesNothing()
    {
        f->fake.addUser({.username = "ravi", .phone = "9876543210"});
        // Holds the answer back, so that dismissed() can arrive while the lookup is still running.
        f->fake.overrideRoute("GET", "/users/search", Override::delayed(200));
        dialog->setPhone(QStringLiteral("9876543210"));
        auto running = dialog->submit();
        // Holds right after the call, because submit() runs up to its first wait before it
        // returns.
        QVERIFY(dialog->loading());
        dialog->dismissed();
        // Lets the late answer arrive before checking that it is ignored: no error and no chat. It
        // also means cleanup() does not destroy the controller while the lookup is running.
        async::waitFor(std::move(running));
        QCOMPARE(dialog->errorText(), QString());
        QVERIFY(f->pushes.isEmpty());
    }
};

QTEST_MAIN(TestUnsavedChat)
#include "tst_unsavedchat.moc"
