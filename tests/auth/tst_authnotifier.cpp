/*
 * Drives the sign-in state machine through its start-up, check, login, profile, push and logout
 * paths against scripted replies. Each test prepares stored tokens or routes first and asks for
 * the notifier afterwards, because the notifier takes its first state from memory when it is
 * built. Results are then checked in three places: the notifier's state, the token storage and the
 * requests the server recorded. A message handler collects the log throughout, and the clean-up
 * after each test searches it for the secret values used here.
 */
#include "auth/AuthFixture.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QSignalSpy>
#include <QTest>

using namespace nolu;
using namespace nolu::test;
using namespace std::chrono_literals;

namespace {
// Everything logged while a test runs, to prove no secret reaches a log line.
QStringList g_log;
QtMessageHandler g_previous = nullptr;
// Passes each message on to the handler that was there before, so test output and expected
// warnings still reach Qt Test.
void capture(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    g_log << message;
    if (g_previous)
        g_previous(type, context, message);
}

const QString kPassword = QStringLiteral("pw-SECRET-91");
const QString kToken = QStringLiteral("tok-SECRET-42");
const QString kPushToken = QStringLiteral("push-SECRET-7");

AuthNotifier::Kind kindOf(AuthNotifier &n)
{
    return n.kind();
}
} // namespace

class TestAuthNotifier : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { g_previous = qInstallMessageHandler(capture); }
    void init()
    {
        g_log.clear();
        f = std::make_unique<AuthFixture>();
    }
    // The fixture goes first and the event loop runs briefly, so lines logged during teardown are
    // searched too.
    void cleanup()
    {
        f.reset();
        QTest::qWait(5);
        for (const QString &line : std::as_const(g_log)) {
            // The search is for substrings, so longer values built on these are covered as well:
            // "tok-SECRET-42b" contains the token and "push-SECRET-7-new" the push token.
            for (const QString &secret : {kPassword, kToken, kPushToken, QStringLiteral("MASTER-SECRET")})
                QVERIFY2(!line.contains(secret), qPrintable(line));
        }
    }

    void startUpStateComesFromMemory_data()
    {
        QTest::addColumn<QString>("profileJson");
        QTest::addColumn<QString>("token");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("displayName");
        // clang-format off: one case a line
        QTest::newRow("cached profile") << R"({"id":"u1","display_name":"Ada"})" << kToken << int(AuthNotifier::Kind::Authenticated) << "Ada";
        QTest::newRow("profile without token") << R"({"id":"u1","display_name":"Ada"})"
                                               << "" << int(AuthNotifier::Kind::Authenticated) << "Ada";
        QTest::newRow("token only") << "" << kToken << int(AuthNotifier::Kind::Authenticated) << "NOLU User";
        QTest::newRow("broken profile, token") << "{not json" << kToken << int(AuthNotifier::Kind::Authenticated) << "NOLU User";
        QTest::newRow("neither") << ""
                                 << "" << int(AuthNotifier::Kind::Initial) << "";
        // clang-format on
    }
    // Either a readable profile or a token is enough to start signed in. Without a usable profile
    // the user gets a placeholder name, and only when both are missing does the state stay
    // Initial.
    void startUpStateComesFromMemory()
    {
        QFETCH(QString, profileJson);
        QFETCH(QString, token);
        QFETCH(int, kind);
        QFETCH(QString, displayName);
        // Memory is filled before the notifier exists; filled later, it would not affect the state
        // the constructor chose.
        TokenMemory::instance().setUserJson(profileJson);
        TokenMemory::instance().setToken(token);
        // Equal to the id in the profile, so one id check serves both the cached user and the
        // placeholder, which has no other source for its id.
        TokenMemory::instance().setUserUuid(QStringLiteral("u1"));
        AuthNotifier &n = f->notifier();
        QCOMPARE(int(n.kind()), kind);
        const auto user = userOf(n.state());
        // Without a user the expected name is the empty string, so one comparison serves the
        // signed-out row too.
        QCOMPARE(user ? user->displayName : QString(), displayName);
        if (user)
            QCOMPARE(user->id, QStringLiteral("u1"));
        QCOMPARE(n.property("authenticated").toBool(), bool(user));
        QTest::qWait(20);
        QVERIFY(f->server.requests().isEmpty()); // no push token here, so nothing is sent
    }

    void checkAuthWithoutTokenAsksNobody()
    {
        AuthNotifier &n = f->notifier();
        QSignalSpy changes(&n, &AuthNotifier::stateChanged);
        run(n.checkAuth());
        QCOMPARE(kindOf(n), AuthNotifier::Kind::Unauthenticated);
        // Checked as a count because the loading step is over by the time the check returns and
        // could not be seen in the final state.
        QCOMPARE(changes.count(), 2); // loading, then signed out
        QVERIFY(f->server.requests().isEmpty());
    }

    void checkAuthKeepsTheUserWhenTheProfileFails_data()
    {
        QTest::addColumn<bool>("cachedProfile");
        QTest::addColumn<int>("status"); // 0: the service is silent past the limit
        QTest::addColumn<QString>("expectedName");
        QTest::newRow("401 with cache") << true << 401 << "Cached Ada";
        QTest::newRow("401 without cache") << false << 401 << "NOLU User";
        QTest::newRow("500 with cache") << true << 500 << "Cached Ada";
        QTest::newRow("slow without cache") << false << 0 << "NOLU User";
        QTest::newRow("slow with cache") << true << 0 << "Cached Ada";
    }
    // A stored token keeps the user signed in whatever the profile request gives. The name falls
    // back to the cached profile, or to the placeholder if there is none; no row expects the
    // server's name.
    void checkAuthKeepsTheUserWhenTheProfileFails()
    {
        QFETCH(bool, cachedProfile);
        QFETCH(int, status);
        QFETCH(QString, expectedName);
        TokenStorage storage;
        run(storage.saveToken(kToken));
        run(storage.saveUserUuid("u1"));
        const QString cachedJson = QStringLiteral(R"({"id":"u1","display_name":"Cached Ada"})");
        if (cachedProfile)
            run(storage.saveUserJson(cachedJson));
        // From here the token, the id and the profile can come only from the files, so checkAuth
        // has to load them itself.
        TokenStorage::resetForTests(); // a fresh start: memory empty, files kept
        // The 800 ms delay is beyond both limits the fixture sets, 500 and 300 ms, so the check
        // gives up before this answer comes. The answer is a valid profile with its own name, so
        // taking it late would show.
        if (status == 0)
            f->route("GET /users/me", {200, ok(userJson("u1", "Late Ada")), "application/json", {}, 800});
        else
            f->route("GET /users/me", {status, R"({"success":false,"message":"nope"})"});

        AuthNotifier &n = f->notifier();
        run(n.checkAuth());
        QCOMPARE(kindOf(n), AuthNotifier::Kind::Authenticated);
        QCOMPARE(userOf(n.state())->displayName, expectedName);
        QCOMPARE(userOf(n.state())->id, QStringLiteral("u1"));
        if (status == 0) {
            // The late answer arrives and changes nothing, on screen or on disk.
            QTest::qWait(900);
            QCOMPARE(f->requestsTo("/users/me").size(), 1);
            QCOMPARE(userOf(n.state())->displayName, expectedName);
            // Compared as text: the cached JSON must be the very string saved above, and still
            // empty where nothing was cached.
            QCOMPARE(run(storage.getCachedUserJson()), cachedProfile ? cachedJson : QString());
        }
        // A rejected token never signs anyone out.
        QCOMPARE(run(storage.getToken()), kToken);
    }

    void checkAuthRefreshesTheProfile()
    {
        run(TokenStorage().saveToken(kToken));
        f->route("GET /users/me", {200, ok(userJson("u9", "Fresh"))});
        AuthNotifier &n = f->notifier();
        // The token is still in memory here, unlike in tests that reset the storage, so the
        // constructor alone can sign in with a placeholder before any request.
        QCOMPARE(kindOf(n), AuthNotifier::Kind::Authenticated); // placeholder at once
        run(n.checkAuth());
        QCOMPARE(userOf(n.state())->displayName, QStringLiteral("Fresh"));
        QVERIFY(TokenStorage::memoryUserJson().contains("Fresh"));
        // The shared holder, built now, starts from the profile just cached.
        QCOMPARE(currentUserProvider()->displayName, QStringLiteral("Fresh"));
        QCOMPARE(authProvider().property("user").toMap().value("display_name").toString(), QStringLiteral("Fresh"));
    }

    // The fixture's client is tied to the running server, so this test builds its own client,
    // repository and notifier. With no answer to be had, the stored token and id must be enough to
    // stay signed in.
    void checkAuthOffline()
    {
        run(TokenStorage().saveToken(kToken));
        run(TokenStorage().saveUserUuid("u5"));
        TokenStorage::resetForTests();
        // A client whose service is gone: the port refuses.
        QTcpServer probe;
        // Port 0 lets the system pick a free port. Closing the probe again leaves an address where
        // nothing listens, so the connection is refused at once and no time limit has to run out.
        probe.listen(QHostAddress::LocalHost, 0);
        ApiClientOptions options;
        options.baseUrl = QStringLiteral("http://127.0.0.1:%1/api/v1").arg(probe.serverPort());
        probe.close();
        ApiClient offline(TokenStorage(), options);
        AuthRepository repository(offline, TokenStorage());
        AuthNotifier n(repository, TokenStorage(), offline, f->push);
        run(n.checkAuth());
        QCOMPARE(kindOf(n), AuthNotifier::Kind::Authenticated);
        QCOMPARE(userOf(n.state())->id, QStringLiteral("u5"));
        QCOMPARE(userOf(n.state())->displayName, QStringLiteral("NOLU User"));
    }

    void checkAuthFinishingAfterLogoutChangesNothing()
    {
        run(TokenStorage().saveToken(kToken));
        f->route("GET /users/me", {200, ok(userJson("u1", "Late")), "application/json", {}, 150});
        f->route("POST /auth/logout", {200, ok(QJsonValue::Null)});
        AuthNotifier &n = f->notifier();
        // Both limits are far above the 150 ms reply, so the check ends through the late answer
        // and not through a timeout, which would hide the case under test.
        n.setTimeLimits(500ms, 2000ms);
        bool checked = false;
        // The coroutine reads its captures through the closure object, so the lambda is a named
        // local that lives until the flag is set. Written directly into the spawn call, it would
        // be destroyed while the coroutine still waits.
        auto check = [&]() -> QCoro::Task<> {
            co_await n.checkAuth();
            checked = true;
        };
        async::spawn(check(), "test");
        // Waits until the server has seen the request, so the logout really falls between the
        // question and its answer.
        QTRY_COMPARE(f->requestsTo("/users/me").size(), 1);
        run(n.logout());
        QTRY_VERIFY(checked);
        QCOMPARE(kindOf(n), AuthNotifier::Kind::Unauthenticated);
        // The late profile must not be cached again after the logout has cleared it, or the next
        // start would sign the user back in.
        QCOMPARE(run(TokenStorage().getCachedUserJson()), QString());
        QCOMPARE(run(TokenStorage().getToken()), QString());
    }

    // A check still waiting when its notifier goes does nothing more when the answer comes.
    void checkAuthOutlivingItsNotifierDoesNothing()
    {
        run(TokenStorage().saveToken(kToken));
        f->route("GET /users/me", {200, ok(userJson("u1", "Late")), "application/json", {}, 150});
        AuthNotifier &n = f->notifier();
        n.setTimeLimits(500ms, 2000ms);
        async::spawn(n.checkAuth(), "test");
        QTRY_COMPARE(f->requestsTo("/users/me").size(), 1);
        // Only the notifier goes. The client and server stay, so the answer still arrives and the
        // waiting coroutine resumes with its owner destroyed.
        f->dropNotifier();
        // Well past the 150 ms reply, so the resumed check has run by the time the storage is
        // read.
        QTest::qWait(400);
        QCOMPARE(run(TokenStorage().getCachedUserJson()), QString());
    }

    void loginOutcomes_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("error");
        QTest::newRow("second factor") << 200 << ok(QJsonObject{{"requires_2fa", true}, {"pending_token", "p"}})
                                       << int(AuthNotifier::Kind::Requires2FA) << "";
        QTest::newRow("wrong credentials") << 401 << QByteArray(R"({"success":false,"message":"bad","error_code":"INVALID_CREDENTIALS"})")
                                           << int(AuthNotifier::Kind::Error) << "Incorrect username or password.";
        QTest::newRow("wrong shape") << 200 << ok(QJsonObject{{"user", userJson("u")}})
                                     << int(AuthNotifier::Kind::Error) << "the answer has no text \"token\"";
        QTest::newRow("offline") << -1 << QByteArray() << int(AuthNotifier::Kind::Error) << "No internet connection.";
    }
    // None of these outcomes may start a session: the stored token stays, and a result comes back
    // only when a second factor is asked for.
    void loginOutcomes()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, answer);
        QFETCH(int, kind);
        QFETCH(QString, error);
        // Saved before the notifier is built, so each row begins signed in and a failed login has
        // an older token it could wrongly overwrite.
        run(TokenStorage().saveToken(QStringLiteral("earlier")));
        std::unique_ptr<ApiClient> offline;
        std::unique_ptr<AuthRepository> repo;
        std::unique_ptr<AuthNotifier> own;
        AuthNotifier *n = &f->notifier();
        // A negative status stands for no service at all. It needs a client with another address,
        // and the notifier built on it replaces the fixture's for the rest of the test.
        if (status < 0) {
            ApiClientOptions options;
            options.baseUrl = QStringLiteral("http://127.0.0.1:1/api/v1");
            offline = std::make_unique<ApiClient>(TokenStorage(), options);
            repo = std::make_unique<AuthRepository>(*offline, TokenStorage());
            own = std::make_unique<AuthNotifier>(*repo, TokenStorage(), *offline, f->push);
            n = own.get();
        } else {
            f->route("POST /auth/login", {status, answer});
        }
        const auto result = run(n->login(QStringLiteral("ada"), kPassword));
        QCOMPARE(int(n->kind()), kind);
        QCOMPARE(n->errorMessage(), error);
        // The second factor is an answer the caller has to act on, so it gives a value, while
        // errors give an empty result and speak through errorMessage.
        QCOMPARE(result.has_value(), kind == int(AuthNotifier::Kind::Requires2FA));
        QCOMPARE(TokenStorage::memoryToken(), QStringLiteral("earlier")); // token as it was
        QVERIFY(f->cacheOwners.isEmpty());
    }

    // Runs one session after another without a logout between them, so each sign-in has to deal
    // with what the previous user left. The tokens differ, so the one stored at the end shows
    // which sign-in wrote it.
    void signInsStartASessionForTheirUser()
    {
        f->route("POST /auth/login", {200, ok(QJsonObject{{"token", kToken}, {"user", userJson("u1")}})});
        f->route("POST /auth/otp/verify", {200, ok(QJsonObject{{"token", "tok-SECRET-42b"}, {"user", userJson("u2", "Bea")}, {"is_new_user", true}})});
        f->route("GET /auth/keys", {200, ok(QJsonObject{{"master_key", "MASTER-SECRET"}})});
        f->route("POST /auth/register", {200, ok(QJsonObject{{"token", "tok-SECRET-42c"}, {"user", userJson("u3", "Cy")}})});
        AuthNotifier &n = f->notifier();
        QSignalSpy resets(&n, &AuthNotifier::perUserStateReset);

        QVERIFY(run(n.login("ada", kPassword)));
        QCOMPARE(userOf(n.state())->id, QStringLiteral("u1"));
        // The quotes are part of the search, so only the complete value matches and not an id that
        // merely starts with u1.
        QVERIFY(TokenStorage::memoryUserJson().contains("\"u1\""));
        run(n.login("ada", kPassword)); // the same user again: nothing to reset
        const auto otp = run(n.verifyOtp(" 1234 ", "5550100"));
        QVERIFY(otp && otp->isNewUser);
        QCOMPARE(userOf(n.state())->displayName, QStringLiteral("Bea"));
        run(n.registerAccount("Cy", "c@x", kPassword, std::nullopt, "cy"));
        QCOMPARE(userOf(n.state())->id, QStringLiteral("u3"));
        UserModel dee;
        dee.id = QStringLiteral("u4");
        run(n.setSession(QStringLiteral("tok-SECRET-42d"), dee));
        QCOMPARE(userOf(n.state())->id, QStringLiteral("u4"));
        // The last session came from setSession with no request at all, and its token and id must
        // be stored just like those from a server's answer.
        QCOMPARE(run(TokenStorage().getToken()), QStringLiteral("tok-SECRET-42d"));
        QCOMPARE(run(TokenStorage().getUserUuid()), QStringLiteral("u4"));

        // The cache check runs at every sign-in, even for the same user again. That makes five
        // calls for four users.
        QCOMPARE(f->cacheOwners, (QStringList{"u1", "u1", "u2", "u3", "u4"}));
        // From nobody to u1, then to u2, u3 and u4 makes four resets. The second sign-in of u1
        // adds none.
        QCOMPARE(resets.count(), 4);

        f->route("POST /auth/otp/request", {200, ok(QJsonObject{{"sent", true}})});
        const auto sent = run(n.requestOtp("555"));
        QCOMPARE(sent->value("sent").toBool(), true);
        // Asking for a code leaves the signed-in state, even though u4 had a session just before.
        QCOMPARE(kindOf(n), AuthNotifier::Kind::Unauthenticated);
    }

    void profileChanges()
    {
        AuthNotifier &n = f->notifier();
        f->route("PATCH /users/me", {200, ok(userJson("u1", "Renamed"))});
        f->route("GET /users/me", {200, ok(userJson("u1", "Refreshed"))});
        // There is no user to change yet, so the call returns without a request and without moving
        // the state.
        run(n.updateProfile(QString(), QStringLiteral("Renamed")));
        QVERIFY(f->server.requests().isEmpty()); // signed out: nothing sent
        QCOMPARE(kindOf(n), AuthNotifier::Kind::Initial);

        UserModel ada;
        ada.id = QStringLiteral("u1");
        run(n.setSession(kToken, ada));
        run(n.updateProfile(QString(), QStringLiteral("Renamed")));
        // The session's user had no name, so this one can only have come from the server's answer
        // to the update.
        QCOMPARE(userOf(n.state())->displayName, QStringLiteral("Renamed"));
        run(n.refreshProfile());
        QCOMPARE(userOf(n.state())->displayName, QStringLiteral("Refreshed"));
        QVERIFY(TokenStorage::memoryUserJson().contains("Refreshed"));

        // A failing update leaves everything as it was.
        f->route("PATCH /users/me", {422, R"({"success":false,"message":"no"})"});
        run(n.updateProfile(QString(), QStringLiteral("Again")));
        // The failed update neither changes the name nor moves the notifier into an error state
        // that would lose the user.
        QCOMPARE(userOf(n.state())->displayName, QStringLiteral("Refreshed"));
    }

    // Follows one device through two users. The server always says it holds no key, so a sign-in
    // has to upload one, and the uploaded body shows which key was used.
    void logoutKeepsTheMasterKeyForItsOwnerOnly()
    {
        f->route("POST /auth/otp/verify", {200, ok(QJsonObject{{"token", kToken}, {"user", userJson("u1")}})});
        f->route("GET /auth/keys", {200, ok(QJsonObject{})});
        f->route("POST /auth/keys/sync", {200, ok(QJsonValue::Null)});
        f->route("POST /auth/logout", {200, ok(QJsonValue::Null)});
        AuthNotifier &n = f->notifier();
        run(n.verifyOtp("1", "5550100"));
        const QString firstKey = run(TokenStorage().getMasterKey());
        // The server's answer held no key, so this one was made on the device. An empty value
        // would make the later comparisons pass for nothing.
        QVERIFY(!firstKey.isEmpty());

        run(n.logout());
        QCOMPARE(kindOf(n), AuthNotifier::Kind::Unauthenticated);
        QCOMPARE(userOf(n.state()), std::nullopt);
        // Logout ends the session but keeps the key, so the same user can go on using it at the
        // next sign-in.
        QCOMPARE(run(TokenStorage().getMasterKey()), firstKey);

        // The same user again: the same key goes up.
        run(n.verifyOtp("1", "5550100"));
        auto uploads = f->requestsTo("/auth/keys/sync");
        QCOMPARE(body(uploads.last()).value("master_key").toString(), firstKey);

        // Another user on this computer never receives it.
        run(n.logout());
        f->route("POST /auth/otp/verify", {200, ok(QJsonObject{{"token", kToken}, {"user", userJson("u2")}})});
        run(n.verifyOtp("1", "5550101"));
        uploads = f->requestsTo("/auth/keys/sync");
        // If the second user's sign-in uploaded nothing, the last upload would still be the first
        // user's and equal to the old key, so this fails in that case too.
        QVERIFY(body(uploads.last()).value("master_key").toString() != firstKey);
    }

    void pushTokenRegistration()
    {
        f->route("POST /notifications/device-token", {200, ok(QJsonValue::Null)});
        UserModel ada;
        ada.id = QStringLiteral("u1");

        // No push service: the warning, and no request.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^\\[FCM\\] WARNING: FCM token is null"));
        // The expected warning must really appear: Qt Test fails a test in which an ignored
        // message never comes.
        run(f->notifier().setSession(kToken, ada));
        QTest::qWait(30);
        QVERIFY(f->requestsTo("/notifications/device-token").isEmpty());

        // A token: posted with the platform, then every refresh.
        f->push.token = kPushToken;
        // The same user and token as before, so registration follows each new session and not only
        // a change of user.
        run(f->notifier().setSession(kToken, ada));
        // Registration goes on after setSession has returned, so the request is waited for.
        QTRY_COMPARE(f->requestsTo("/notifications/device-token").size(), 1);
        // The whole object is compared, so a missing or an extra field would fail as well.
        QCOMPARE(body(f->requestsTo("/notifications/device-token")[0]), (QJsonObject{{"token", kPushToken}, {"platform", "android"}}));
        // Emitted straight from the fake, with no new sign-in, so the second request can come only
        // from the notifier's connection to this signal.
        Q_EMIT f->push.tokenRefreshed(QStringLiteral("push-SECRET-7-new"));
        QTRY_COMPARE(f->requestsTo("/notifications/device-token").size(), 2);
        QVERIFY(g_log.join('\n').contains("[FCM] Refreshed token registered"));

        // After dispose the refreshes are no longer followed.
        f->notifier().dispose();
        Q_EMIT f->push.tokenRefreshed(QStringLiteral("push-SECRET-7-newer"));
        QTest::qWait(50);
        // Still the first token and one refresh. The wait before it gives a request that should
        // not exist the time to arrive.
        QCOMPARE(f->requestsTo("/notifications/device-token").size(), 2);
    }

    // Works on the shared notifier that QML sees and not on the fixture's own one, so memory is
    // filled before the component first touches it.
    void stateIsVisibleToQml()
    {
        TokenMemory::instance().setUserJson(QStringLiteral(R"({"id":"u1","display_name":"Ada"})"));
        QQmlEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/"));
        QQmlComponent component(&engine);
        component.setData("import QtQml\nimport Nolu.App\nQtObject {\n"
                          "  property bool signedIn: AuthNotifier.authenticated\n"
                          "  property string name: AuthNotifier.user.display_name\n"
                          "  property bool isAuthKind: AuthNotifier.kind === AuthNotifier.Authenticated\n}",
                          QUrl(QStringLiteral("qrc:/test.qml")));
        // A component with errors creates nothing and returns null, so the check that follows
        // prints the QML error text.
        std::unique_ptr<QObject> object(component.create());
        QVERIFY2(object, qPrintable(component.errorString()));
        QCOMPARE(object->property("signedIn").toBool(), true);
        QCOMPARE(object->property("name").toString(), QStringLiteral("Ada"));
        QCOMPARE(object->property("isAuthKind").toBool(), true);
        f->route("POST /auth/logout", {200, ok(QJsonValue::Null)});
        run(authProvider().logout());
        // The component is not built again. The binding has to update by itself, which works only
        // if logging out sends the property's change signal.
        QCOMPARE(object->property("signedIn").toBool(), false);
    }

private:
    // A pointer, so each test function and each data row gets a new fixture in init and loses it
    // in cleanup.
    std::unique_ptr<AuthFixture> f;
};

// A core application is enough, since the QML used here is a plain QtObject without any window.
QTEST_GUILESS_MAIN(TestAuthNotifier)
#include "tst_authnotifier.moc"
