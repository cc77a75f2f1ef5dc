/*
 * Checks the route table, the path builders and the router without opening a window. The
 * data-driven cases call the table directly: which path a sign-in state is sent to, which screen a
 * location matches, and which arguments that screen receives from the path, the query and the
 * extras. The navigation cases build a Router on a ManualAuthStatus, change the state by hand, and
 * read back the location, the depth and the value with which a pushed page's task completes. In
 * those cases the status is declared before the router built on it, so that it is destroyed after
 * it.
 */
#include "core/async/Async.h"
#include "core/router/RouteTable.h"
#include "core/router/Router.h"
#include "core/router/Routes.h"

#include <QSignalSpy>
#include <QTest>

using namespace nolu;

// Registers AuthKind with the meta-type system, which addColumn, the row operators and QFETCH use
// to store a cell and check its type. The macro specialises a Qt template, so it stands at global
// scope with the full name.
Q_DECLARE_METATYPE(nolu::AuthKind)

namespace {
// A named map rather than a bare {} in the rows, because operator<< takes the column type from its
// argument and {} has none.
const QVariantMap kNoExtras;
// An invalid QVariant for the groupId column. QVariantMap::value() also returns one for a missing
// key, so a row that expects null() accepts a groupId that is absent as well as one that is set to
// null.
QVariant null()
{
    return QVariant();
}
} // namespace

class TestRouter : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void redirect_data()
    {
        QTest::addColumn<AuthKind>("kind");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("expected"); // empty: stays
        // The settled states: the rows built on them expect a move or a deliberate stay. The
        // Initial, Loading and Requires2FA rows expect no move.
        const auto in = AuthKind::Authenticated, out = AuthKind::Unauthenticated, err = AuthKind::Error;
        // clang-format off: one case a line
        QTest::newRow("initial at /") << AuthKind::Initial << "/"
                                      << "";
        QTest::newRow("loading at /home") << AuthKind::Loading << "/home"
                                          << "";
        QTest::newRow("2fa-open at /auth/2fa-methods") << AuthKind::Requires2FA << "/auth/2fa-methods"
                                                       << "";
        QTest::newRow("2fa-open at /auth/2fa") << AuthKind::Requires2FA << "/auth/2fa"
                                               << "";
        // The root is not a page to rest on once the state is known: signed out it leads to the
        // link page, signed in to /home.
        QTest::newRow("out at / goes to link, not welcome") << out << "/"
                                                            << "/auth/desktop-link";
        QTest::newRow("out at /home") << out << "/home"
                                      << "/auth/desktop-link";
        QTest::newRow("out at chat") << out << "/chat/42"
                                     << "/auth/desktop-link";
        // The code page belongs to Requires2FA, so a signed-out user is sent away from it, unlike
        // the public paths below.
        QTest::newRow("out at /auth/2fa") << out << "/auth/2fa"
                                          << "/auth/desktop-link";
        QTest::newRow("out at unknown") << out << "/does-not-exist"
                                        << "/auth/desktop-link";
        // The public paths, one row each. addRow() formats the path into the row's tag so that a
        // failure names it, and the const char * cells are stored as QString, as the columns
        // require.
        for (const char *p : {"/login", "/register", "/join", "/invite", "/welcome", "/auth/desktop-link"})
            QTest::addRow("out stays at %s", p) << out << p << "";
        // Error is treated like Unauthenticated: a failed sign-in state must not leave a private
        // page open.
        QTest::newRow("error counts as out") << err << "/settings"
                                             << "/auth/desktop-link";
        QTest::newRow("error at /") << err << "/"
                                    << "/auth/desktop-link";
        QTest::newRow("in at /") << in << "/"
                                 << "/home";
        // Pages meant for signing in are closed to a signed-in user, who lands on /home.
        QTest::newRow("in at /login") << in << "/login"
                                      << "/home";
        QTest::newRow("in at /auth/desktop-link") << in << "/auth/desktop-link"
                                                  << "/home";
        QTest::newRow("in at /join") << in << "/join"
                                     << "/home";
        // The exception among the sign-in pages: /auth/2fa stays open to a signed-in user, though
        // the same path is refused when signed out.
        QTest::newRow("in stays at /auth/2fa") << in << "/auth/2fa"
                                               << "";
        QTest::newRow("in stays at /settings") << in << "/settings"
                                               << "";
        // clang-format on
    }
    void redirect()
    {
        QFETCH(AuthKind, kind);
        QFETCH(QString, path);
        QFETCH(QString, expected);
        // The redirect result is optional. With value_or(), "no redirect" becomes an empty string
        // and so equals the empty cell of a row that stays.
        QCOMPARE(RouteTable::redirect(kind, path).value_or(QString()), expected);
    }

    // Each row gives a location, the screen it must match and, where argName is filled, one path
    // parameter to check.
    void routeOrder_data()
    {
        QTest::addColumn<QString>("location");
        QTest::addColumn<QString>("screen");
        QTest::addColumn<QString>("argName");
        QTest::addColumn<QVariant>("argValue");
        // clang-format off: one case a line
        QTest::newRow("create before :groupId") << "/groups/create"
                                                << "CreateGroupScreen"
                                                << "" << QVariant();
        // The same pattern position as "create" above: 42 is no literal route, so it falls to the
        // parameter and arrives as the text "42".
        QTest::newRow("group info") << "/groups/42"
                                    << "GroupInfoScreen"
                                    << "groupId" << QVariant("42");
        QTest::newRow("profile") << "/profile"
                                 << "ProfileScreen"
                                 << "" << QVariant();
        QTest::newRow("user detail") << "/profile/u-7"
                                     << "UserDetailScreen"
                                     << "userId" << QVariant("u-7");
        // Two paths may share a screen: /join has no screen of its own and opens the register
        // screen.
        QTest::newRow("join builds register") << "/join"
                                              << "RegisterScreen"
                                              << "" << QVariant();
        QTest::newRow("settings page") << "/settings/change-email"
                                       << "ChangeEmailScreen"
                                       << "" << QVariant();
        QTest::newRow("last route") << "/settings/linked-devices"
                                    << "LinkedDevicesScreen"
                                    << "" << QVariant();
        // An empty last segment does not count as an id, so /call/ matches no route instead of
        // opening a call with an empty callId.
        QTest::newRow("call needs id") << "/call/"
                                       << "NotFoundScreen"
                                       << "" << QVariant();
        QTest::newRow("call") << "/call/c1"
                              << "CallScreen"
                              << "" << QVariant();
        // A route must match the whole path. /home is known, but /home/x is not accepted as its
        // beginning.
        QTest::newRow("extra segment") << "/home/x"
                                       << "NotFoundScreen"
                                       << "" << QVariant();
        // The part after "?" is split off before matching, so ?tab=1 neither changes the screen
        // nor leads to the not-found page.
        QTest::newRow("query ignored for matching") << "/home?tab=1"
                                                    << "HomeScreen"
                                                    << "" << QVariant();
        // clang-format on
    }
    void routeOrder()
    {
        QFETCH(QString, location);
        QFETCH(QString, screen);
        QFETCH(QString, argName);
        QFETCH(QVariant, argValue);
        const auto m = RouteTable::match(location);
        QCOMPARE(m.screen, screen);
        // Rows with an empty argName check the screen only, as "call" does, although that route
        // has an id in its path.
        if (!argName.isEmpty())
            QCOMPARE(m.arguments.value(argName), argValue);
    }

    void everyRouteHasAScreenFile()
    {
        // Pins the number of routes, so adding or removing one means changing this number too. The
        // cast gives both sides of QCOMPARE the same type.
        QCOMPARE(RouteTable::routes().size(), size_t(30));
        // Screen files are named relative to the app's source folder, which the build passes in as
        // a string literal. A renamed QML file fails here with its path instead of when a user
        // opens the page.
        for (const auto &r : RouteTable::routes())
            QVERIFY2(QFile::exists(QStringLiteral(NOLU_APP_SOURCE_DIR "/") + r.file), qPrintable(r.file));
        // The not-found match comes from its own function rather than from the loop above, so its
        // file is checked separately.
        QVERIFY(QFile::exists(QStringLiteral(NOLU_APP_SOURCE_DIR "/") + RouteTable::notFound("/x").file));
    }

    void chatArguments_data()
    {
        QTest::addColumn<QString>("location");
        QTest::addColumn<QVariantMap>("extras");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("isGroup");
        QTest::addColumn<bool>("saved");
        QTest::addColumn<QVariant>("groupId");
        // A group chat without an explicit groupId uses the conversation id: /chat/42 gives
        // groupId "42".
        QTest::newRow("query group and name") << "/chat/42?isGroup=true&name=Team" << kNoExtras << "Team" << true << false
                                              << QVariant("42");
        // Both sources name the chat. The extras win for the name, while isGroup still comes from
        // the query because the extras don't mention it.
        QTest::newRow("extra name wins over query")
            << "/chat/42?isGroup=true&name=Team" << QVariantMap{{"name", "Ann"}} << "Ann" << true << false << QVariant("42");
        // In the query, "true" and "1" mean yes and "yes" does not. Without any name the title
        // falls back to "Chat".
        QTest::newRow("query isGroup 1") << "/chat/7?isGroup=1" << kNoExtras << "Chat" << true << false << QVariant("7");
        QTest::newRow("query isGroup yes is not") << "/chat/7?isGroup=yes" << kNoExtras << "Chat" << false << false << null();
        // The isGroup extra counts only as a real boolean. The text "true" is accepted from a
        // query but not from here.
        QTest::newRow("text true is not a group")
            << "/chat/7" << QVariantMap{{"isGroup", "true"}} << "Chat" << false << false << null();
        QTest::newRow("boolean isGroup") << "/chat/7" << QVariantMap{{"isGroup", true}} << "Chat" << true << false
                                         << QVariant("7");
        // The is_group spelling is read by another rule than isGroup: it takes a boolean or the
        // text "1", but not the number 1, as the rows below show.
        QTest::newRow("is_group text 1") << "/chat/7" << QVariantMap{{"is_group", "1"}} << "Chat" << true << false
                                         << QVariant("7");
        QTest::newRow("is_group number 1 is not")
            << "/chat/7" << QVariantMap{{"is_group", 1}} << "Chat" << false << false << null();
        QTest::newRow("is_group bool") << "/chat/7" << QVariantMap{{"is_group", true}} << "Chat" << true << false
                                       << QVariant("7");
        // An explicit groupId replaces the conversation id, and the number 99 reaches the screen
        // as the text "99".
        QTest::newRow("extra groupId wins")
            << "/chat/7" << QVariantMap{{"isGroup", true}, {"groupId", 99}} << "Chat" << true << false << QVariant("99");
        // Three ways mark the saved chat: the type, a boolean extra or the query. Each also
        // changes the default name to "Saved Messages" and leaves the chat without a group.
        QTest::newRow("saved by type") << "/chat/s" << QVariantMap{{"type", "saved_messages"}} << "Saved Messages" << false
                                       << true << null();
        QTest::newRow("saved by flag") << "/chat/s" << QVariantMap{{"isSavedMessages", true}} << "Saved Messages" << false
                                       << true << null();
        QTest::newRow("saved by query") << "/chat/s?isSavedMessages=true" << kNoExtras << "Saved Messages" << false << true
                                        << null();
        QTest::newRow("saved flag as text is not")
            << "/chat/s" << QVariantMap{{"isSavedMessages", "true"}} << "Chat" << false << false << null();
        QTest::newRow("number name as text") << "/chat/1" << QVariantMap{{"name", 12}} << "12" << false << false << null();
        // A key that is present but null counts as not given, so the name comes from the query.
        QTest::newRow("null name falls through")
            << "/chat/1?name=Q" << QVariantMap{{"name", QVariant()}} << "Q" << false << false << null();
    }
    void chatArguments()
    {
        QFETCH(QString, location);
        QFETCH(QVariantMap, extras);
        const auto m = RouteTable::match(location, extras);
        QCOMPARE(m.screen, QStringLiteral("ChatScreen"));
        // QTEST compares with the row's column of that name, so the second argument is a column
        // and not an argument key: isSavedMessages is compared with "saved".
        QTEST(m.arguments.value("name").toString(), "name");
        QTEST(m.arguments.value("isGroup").toBool(), "isGroup");
        QTEST(m.arguments.value("isSavedMessages").toBool(), "saved");
        QTEST(m.arguments.value("groupId"), "groupId");
        // The router's chat page is always told that it is not embedded, whatever the query or the
        // extras hold in these rows.
        QCOMPARE(m.arguments.value("embedded"), QVariant(false));
    }

    void chatAvatarAndOtherUser()
    {
        // The query supplies the avatar when the extras have none, and a numeric otherUserId is
        // turned into text: 5 becomes "5".
        auto m = RouteTable::match("/chat/1?avatar=q.png", {{"otherUserId", 5}});
        QCOMPARE(m.arguments.value("avatar"), QVariant("q.png"));
        QCOMPARE(m.arguments.value("otherUserId"), QVariant("5"));
        m = RouteTable::match("/chat/1?avatar=q.png", {{"avatar", "e.png"}});
        QCOMPARE(m.arguments.value("avatar"), QVariant("e.png"));
        m = RouteTable::match("/chat/1");
        QVERIFY(m.arguments.value("avatar").isNull());
        QVERIFY(m.arguments.value("otherUserId").isNull());
    }

    void callExtras()
    {
        auto m = RouteTable::match(Routes::incomingCallPath("c1"));
        QCOMPARE(m.screen, QStringLiteral("IncomingCallScreen"));
        // The whole map is compared, so a key that is missing, renamed or added fails the test
        // too. Without extras each field gets a default: "audio", "Unknown" or an empty string.
        QCOMPARE(m.arguments, (QVariantMap{{"callId", "c1"},
                                           {"callType", "audio"},
                                           {"callerId", ""},
                                           {"callerName", "Unknown"},
                                           {"callerAvatar", ""},
                                           {"sdpOffer", ""}}));
        // The extras use underscored keys and the screen's arguments use camel case. The numeric
        // caller_id 8 must arrive as "8".
        m = RouteTable::match("/incoming-call/c1", {{"call_type", "video"},
                                                    {"caller_id", 8},
                                                    {"caller_name", "Bo"},
                                                    {"caller_avatar", "a"},
                                                    {"sdp_offer", "v=0"}});
        QCOMPARE(m.arguments, (QVariantMap{{"callId", "c1"},
                                           {"callType", "video"},
                                           {"callerId", "8"},
                                           {"callerName", "Bo"},
                                           {"callerAvatar", "a"},
                                           {"sdpOffer", "v=0"}}));

        m = RouteTable::match(Routes::groupCallPath("g1"));
        // Unlike callerAvatar above, a missing groupAvatar is passed as a null value and not as an
        // empty string.
        QCOMPARE(m.arguments, (QVariantMap{{"callId", "g1"}, {"groupName", "Group Call"}, {"groupAvatar", QVariant()}, {"isVideo", false}}));
        m = RouteTable::match("/group-call/g1", {{"groupName", "Team"}, {"groupAvatar", "x"}, {"isVideo", true}});
        QCOMPARE(m.arguments, (QVariantMap{{"callId", "g1"}, {"groupName", "Team"}, {"groupAvatar", "x"}, {"isVideo", true}}));
        // When both spellings are given the underscored one wins, and "video" beats "isVideo" even
        // though its value is false: a false value is still a given value.
        m = RouteTable::match("/group-call/g1", {{"group_name", "A"},
                                                 {"groupName", "B"},
                                                 {"group_avatar", "1"},
                                                 {"groupAvatar", "2"},
                                                 {"video", false},
                                                 {"isVideo", true}});
        QCOMPARE(m.arguments, (QVariantMap{{"callId", "g1"}, {"groupName", "A"}, {"groupAvatar", "1"}, {"isVideo", false}}));
    }

    void twoFactorExtras()
    {
        // Both second-factor pages must receive the same arguments, so that either can carry the
        // pending sign-in.
        for (const char *path : {"/auth/2fa-methods", "/auth/2fa"}) {
            auto m = RouteTable::match(path);
            QCOMPARE(m.arguments, (QVariantMap{{"pendingToken", QVariant()}, {"email", QVariant()}, {"phone", QVariant()}, {"isSetup", false}}));
            // is_setup counts only as a boolean. The text "true" leaves isSetup false, while the
            // boolean further down sets it.
            m = RouteTable::match(path, {{"pending_token", "p"}, {"email", "e@x"}, {"is_setup", "true"}});
            QCOMPARE(m.arguments.value("pendingToken"), QVariant("p"));
            QCOMPARE(m.arguments.value("isSetup"), QVariant(false));
            m = RouteTable::match(path, {{"is_setup", true}});
            QCOMPARE(m.arguments.value("isSetup"), QVariant(true));
        }
    }

    void craftedIdsStayOneSegment_data()
    {
        QTest::addColumn<QString>("id");
        QTest::newRow("slash") << "a/b";
        // Without escaping, the id would end at "?" and the rest would be read as a query, giving
        // a group chat named "Evil". The isGroup and name checks below rule that out.
        QTest::newRow("query") << "x?isGroup=true&name=Evil";
        QTest::newRow("fragment") << "x#y";
        QTest::newRow("dots") << "..";
        // The id already looks escaped. Were its percent sign left alone, decoding would turn
        // "50%25" into "50%" and open another chat.
        QTest::newRow("percent") << "50%25";
        QTest::newRow("unicode and space") << "ü b";
    }
    void craftedIdsStayOneSegment()
    {
        QFETCH(QString, id);
        // A round trip: the builder escapes the id, match() takes the path apart, and the argument
        // must equal the original id character for character.
        auto m = RouteTable::match(Routes::chatPath(id));
        QCOMPARE(m.screen, QStringLiteral("ChatScreen"));
        QCOMPARE(m.arguments.value("conversationId").toString(), id);
        QCOMPARE(m.arguments.value("isGroup").toBool(), false);
        QCOMPARE(m.arguments.value("name").toString(), QStringLiteral("Chat"));
        m = RouteTable::match(Routes::profilePath(id));
        QCOMPARE(m.screen, QStringLiteral("UserDetailScreen"));
        QCOMPARE(m.arguments.value("userId").toString(), id);
        // One slash before "chat" and one before the id. For "a/b" a third would mean that the id
        // had split into two segments.
        QCOMPARE(Routes::chatPath(id).count(u'/'), 2);
    }
    void plainIdsAreUnchanged()
    {
        // Escaping must leave letters, digits and hyphens as they are, so ordinary ids give
        // readable paths.
        QCOMPARE(Routes::chatPath("3f2c9a10-1b2c-4d5e-8f90-a1b2c3d4e5f6"),
                 QStringLiteral("/chat/3f2c9a10-1b2c-4d5e-8f90-a1b2c3d4e5f6"));
        QCOMPARE(Routes::groupInfoPath("42"), QStringLiteral("/groups/42"));
        QCOMPARE(Routes::callPath("c"), QStringLiteral("/call/c"));
    }

    // Navigation against a state set by hand.
    void startsOnSplashUntilSettled()
    {
        ManualAuthStatus auth;
        Router router(auth);
        QCOMPARE(router.screen(), QStringLiteral("SplashScreen"));
        auth.set(AuthKind::Loading);
        QCOMPARE(router.screen(), QStringLiteral("SplashScreen"));
        auth.set(AuthKind::Unauthenticated);
        QCOMPARE(router.location(), QStringLiteral("/auth/desktop-link"));
        // The redirect takes the splash's place instead of stacking on it, so there is no splash
        // to go back to.
        QCOMPARE(router.depth(), 1);
    }

    void refreshOnlyOnSettledStates()
    {
        ManualAuthStatus auth;
        // The state is settled before the router exists, so the router starts on /home without a
        // change signal.
        auth.set(AuthKind::Authenticated, "me");
        Router router(auth);
        QCOMPARE(router.location(), QStringLiteral("/home"));
        router.go("/settings");
        // Neither state is settled, so an open page survives a passing reload. Moving on them
        // would throw the user out of /settings.
        auth.set(AuthKind::Loading);
        auth.set(AuthKind::Requires2FA);
        QCOMPARE(router.location(), QStringLiteral("/settings"));
        auth.set(AuthKind::Error);
        QCOMPARE(router.location(), QStringLiteral("/auth/desktop-link"));
        auth.set(AuthKind::Authenticated, "me");
        QCOMPARE(router.location(), QStringLiteral("/home"));
    }

    void pushCompletesWithPopValue()
    {
        ManualAuthStatus auth;
        auth.set(AuthKind::Authenticated, "me");
        Router router(auth);
        // The spy has to be connected before push(), which emits pagePushed before it returns: the
        // count is checked without running an event loop.
        QSignalSpy pushed(&router, &Router::pagePushed);
        auto task = router.push(Routes::chatPath("9"), {{"name", "Ann"}});
        QCOMPARE(pushed.count(), 1);
        QCOMPARE(router.depth(), 2);
        QCOMPARE(pushed.first().first().toMap().value("arguments").toMap().value("name"), QVariant("Ann"));
        QCOMPARE(pushed.first().first().toMap().value("source"),
                 QVariant("qrc:/Nolu/App/features/chat/screens/ChatScreen.qml"));
        router.pop(QVariant(5));
        // The task finishes with the value given to pop(), which is how a page returns a result to
        // whoever opened it.
        QCOMPARE(nolu::async::waitFor(std::move(task)), QVariant(5));
        QCOMPARE(router.location(), QStringLiteral("/home"));
        try {
            router.pop();
            QFAIL("pop at the root must fail");
        } catch (const RouterError &e) {
            QCOMPARE(QString::fromUtf8(e.what()), QStringLiteral("There is nothing to pop"));
        }
        // popPage() reports failure at the root by returning false, where pop() throws.
        QVERIFY(!router.popPage());
    }

    void goClosesPagesBeneath()
    {
        ManualAuthStatus auth;
        auth.set(AuthKind::Authenticated, "me");
        Router router(auth);
        auto task = router.push("/settings");
        router.replace("/settings/about");
        QCOMPARE(router.depth(), 2);
        QCOMPARE(router.screen(), QStringLiteral("AboutScreen"));
        // Replacing a page completes the push that opened it with a null value. Otherwise its
        // caller would wait for a page that no longer exists.
        QVERIFY(nolu::async::waitFor(std::move(task)).isNull());
        auto second = router.push("/profile");
        // Three pages are stacked here: home, about and profile. go() drops them all for one new
        // page, and the task of the dropped profile page still completes with null.
        router.go("/search");
        QCOMPARE(router.depth(), 1);
        QVERIFY(nolu::async::waitFor(std::move(second)).isNull());
    }

    void signedOutPushIsRedirected()
    {
        ManualAuthStatus auth;
        auth.set(AuthKind::Unauthenticated);
        Router router(auth);
        // A public page can be pushed while signed out, so the first target in the loop starts
        // from depth 2 and shows that a redirect also clears the pages beneath.
        router.push("/login");
        QCOMPARE(router.depth(), 2);
        for (const char *target : {"/home", "/chat/1", "/auth/2fa"}) {
            auto task = router.push(target);
            QCOMPARE(router.location(), QStringLiteral("/auth/desktop-link"));
            QCOMPARE(router.depth(), 1);
            // A refused push completes with null instead of staying pending, so awaiting callers
            // carry on.
            QVERIFY(nolu::async::waitFor(std::move(task)).isNull());
        }
    }

    void notFoundPageSignedIn()
    {
        ManualAuthStatus auth;
        auth.set(AuthKind::Authenticated, "me");
        Router router(auth);
        // An unknown path is not redirected for a signed-in user, and the message keeps the full
        // location including its query.
        router.go("/does-not-exist?x=1");
        QCOMPARE(router.screen(), QStringLiteral("NotFoundScreen"));
        QCOMPARE(router.pages().last().match.arguments.value("message"),
                 QVariant("Page not found: /does-not-exist?x=1"));
    }
};

// Needs only a core application, since no window or screen is created: the router reports screens
// by name and source URL.
QTEST_GUILESS_MAIN(TestRouter)
#include "tst_router.moc"
