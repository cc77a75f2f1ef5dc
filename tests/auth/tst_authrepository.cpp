/*
 * Runs the auth repository against scripted HTTP answers. A test sets a route on the fixture,
 * drives one repository call to its end through `run`, then checks the parsed result, the request
 * bodies the fixture recorded, or what is left in TokenStorage. Separately built TokenStorage
 * objects share their contents, so a test can seed or read the same sign-in the repository works
 * on. A route must be set before the call that uses it, and setting it again replaces its answer.
 */
#include "auth/AuthFixture.h"

#include <QJsonArray>
#include <QTest>

using namespace nolu;
using namespace nolu::test;

class TestAuthRepository : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test calls this before every test function and again for each data row, so routes and
    // recorded requests don't carry over from one row to the next.
    void init() { f = std::make_unique<AuthFixture>(); }
    // Destroys the fixture before the next init() builds another. Assigning over a live pointer
    // would construct the new one first, and two would briefly exist together.
    void cleanup() { f.reset(); }

    void userFlagsAreLoose_data()
    {
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<bool>("expected");
        QTest::newRow("TRUE") << QJsonValue(QStringLiteral("TRUE")) << true;
        QTest::newRow("1") << QJsonValue(1) << true;
        QTest::newRow("true") << QJsonValue(true) << true;
        QTest::newRow("yes") << QJsonValue(QStringLiteral("yes")) << false;
        // The JSON type matters: the number 1 counts as true, the text "1" does not.
        QTest::newRow("text 1") << QJsonValue(QStringLiteral("1")) << false;
        QTest::newRow("0") << QJsonValue(0) << false;
    }
    void userFlagsAreLoose()
    {
        QFETCH(QJsonValue, value);
        QFETCH(bool, expected);
        // The id arrives as a number and must come out as the text "42". Both flags get the same
        // value, so a row covers both fields.
        const auto u = UserModel::fromJson(QJsonObject{{"uuid", 42}, {"is_online", value}, {"is_verified", value}});
        QCOMPARE(u.id, QStringLiteral("42"));
        QCOMPARE(u.isOnline, expected);
        QCOMPARE(u.isVerified, expected);
    }

    void loginStoresTheSignInUnlessASecondFactorFollows()
    {
        // An older token is seeded so that the check below can tell "left alone" from "cleared" or
        // "overwritten".
        run(TokenStorage().saveToken(QStringLiteral("old-token")));
        f->route("POST /auth/login", {200, ok(QJsonObject{{"requires_2fa", true}, {"pending_token", "p1"}, {"email", "a@x"}})});
        LoginResult r = run(f->repository->login(QStringLiteral("ada"), QStringLiteral("pw")));
        QVERIFY(r.requires2fa);
        QVERIFY(!r.user);
        QCOMPARE(r.pendingToken, std::optional<QString>(QStringLiteral("p1")));
        QCOMPARE(r.phone, std::nullopt);
        QCOMPARE(TokenStorage::memoryToken(), QStringLiteral("old-token"));
        // The stored token goes along on sign-in requests too.
        QCOMPARE(f->server.requests().last().header("authorization"), QByteArray("Bearer old-token"));
        QCOMPARE(body(f->server.requests().last()), (QJsonObject{{"identifier", "ada"}, {"password", "pw"}}));

        // Same route, now answering with a full sign-in: this time the token and the user's id
        // must both replace what was stored.
        f->route("POST /auth/login", {200, ok(QJsonObject{{"token", "t2"}, {"user", userJson("u2")}})});
        r = run(f->repository->login(QStringLiteral("ada"), QStringLiteral("pw")));
        QCOMPARE(r.user->id, QStringLiteral("u2"));
        QCOMPARE(run(TokenStorage().getToken()), QStringLiteral("t2"));
        QCOMPARE(run(TokenStorage().getUserUuid()), QStringLiteral("u2"));
    }

    // Each row is a 200 answer whose envelope is fine but whose data breaks one requirement: data
    // present, token present, user an object, token a text. The number 5 is not converted to a
    // token, unlike the numeric uuid accepted for a user.
    void wrongShapeIsAFormatError_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::newRow("no data") << ok(QJsonValue::Null);
        QTest::newRow("no token") << ok(QJsonObject{{"user", userJson("u")}});
        QTest::newRow("user not an object") << ok(QJsonObject{{"token", "t"}, {"user", "u"}});
        QTest::newRow("token not text") << ok(QJsonObject{{"token", 5}, {"user", userJson("u")}});
    }
    void wrongShapeIsAFormatError()
    {
        QFETCH(QByteArray, answer);
        f->route("POST /auth/login", {200, answer});
        QVERIFY_THROWS_EXCEPTION(FormatError, run(f->repository->login(QStringLiteral("a"), QStringLiteral("b"))));
        // Nothing may be stored before the whole answer has been checked. The row "user not an
        // object" carries a usable token "t", so saving the token before parsing the user would
        // show up here.
        QCOMPARE(TokenStorage::memoryToken(), QString());
    }

    void otpBodies()
    {
        f->route("POST /auth/otp/request", {200, ok(QJsonValue::Null)});
        // Null data is not an error for this call; it comes back as an empty object.
        QCOMPARE(run(f->repository->requestOtp(QStringLiteral("+91 98765-43210"))), QJsonObject());
        run(f->repository->requestOtp(QStringLiteral("12345")));
        auto sent = f->requestsTo("/auth/otp/request");
        // Separators and the country code are gone: "+91 98765-43210" has the digits 919876543210,
        // of which the last ten, 9876543210, are sent under both field names. The shorter "12345"
        // goes out unchanged.
        QCOMPARE(body(sent[0]), (QJsonObject{{"phone", "9876543210"}, {"phone_number", "9876543210"}}));
        QCOMPARE(body(sent[1]), (QJsonObject{{"phone", "12345"}, {"phone_number", "12345"}}));

        f->route("POST /auth/otp/verify", {200, ok(QJsonObject{{"token", "t"}, {"user", userJson("u")}, {"is_new_user", "true"}})});
        f->route("GET /auth/keys", {200, ok(QJsonObject{{"master_key", "server-key"}})});
        // The code loses its surrounding whitespace, and the eleven digits 15550109999 are cut to
        // 5550109999 in the body checked below.
        const LoginResult r = run(f->repository->verifyOtp(QStringLiteral("  123456 \n"), QStringLiteral("+1 (555) 010-9999")));
        QVERIFY(!r.isNewUser); // only the boolean true counts
        QCOMPARE(body(f->requestsTo("/auth/otp/verify")[0]),
                 (QJsonObject{{"phone", "5550109999"}, {"code", "123456"}, {"platform", "android"}}));
    }

    void registerAndProfileBodies()
    {
        f->route("POST /auth/register", {200, ok(QJsonObject{{"token", "t"}, {"user", userJson("u")}})});
        // No phone and a phone holding an empty string must give the same body, with both phone
        // fields left out rather than sent empty.
        for (const auto &phone : {std::optional<QString>(), std::optional<QString>(QString())})
            run(f->repository->registerAccount("Ada", "a@x", "pw", phone, "ada"));
        // Registration sends the phone exactly as typed, spaces included, whereas updateProfile
        // below trims " 98765 " to "98765".
        const RegisterResult r = run(f->repository->registerAccount("Ada", "a@x", "pw", QStringLiteral(" 555 "), "ada"));
        QCOMPARE(r.token, QStringLiteral("t"));
        const auto sent = f->requestsTo("/auth/register");
        const QJsonObject base{{"email", "a@x"}, {"username", "ada"}, {"password", "pw"}, {"display_name", "Ada"}};
        QCOMPARE(body(sent[0]), base);
        QCOMPARE(body(sent[1]), base);
        QJsonObject withPhone = base;
        withPhone.insert("phone", " 555 ");
        withPhone.insert("phone_number", " 555 ");
        QCOMPARE(body(sent[2]), withPhone);

        f->route("PATCH /users/me", {200, ok(userJson("u", "New"))});
        QCOMPARE(run(f->repository->updateProfile(QString(""), QStringLiteral("New"))).displayName, QStringLiteral("New"));
        run(f->repository->updateProfile(std::nullopt, QStringLiteral("New"), QStringLiteral(" 98765 ")));
        const auto patches = f->requestsTo("/users/me");
        // An empty about text is sent as "", while a missing one is sent as an explicit null in
        // the next check. The phone field, by contrast, is left out when not given.
        QCOMPARE(body(patches[0]), (QJsonObject{{"display_name", "New"}, {"about", ""}}));
        QCOMPARE(body(patches[1]), (QJsonObject{{"display_name", "New"}, {"about", QJsonValue::Null}, {"phone_number", "98765"}}));
    }

    void emailChangeAndLogout()
    {
        // This answer has no message, so the repository's own text is returned; the second answer
        // brings one, which takes precedence.
        f->route("POST /users/me/change-email/request", {200, R"({"success":true})"});
        QCOMPARE(run(f->repository->requestEmailChange("n@x")), QStringLiteral("OTP sent to your current email."));
        f->route("POST /users/me/change-email/request", {200, R"({"success":true,"message":"Code sent."})"});
        QCOMPARE(run(f->repository->requestEmailChange("n@x")), QStringLiteral("Code sent."));
        QCOMPARE(body(f->requestsTo("/users/me/change-email/request")[0]), (QJsonObject{{"new_email", "n@x"}}));

        // Logout never fails, even when the service refuses; the master key stays.
        TokenStorage storage;
        run(storage.saveToken("t"));
        run(storage.saveUserUuid("u"));
        run(storage.saveMasterKey("K", "u"));
        f->route("POST /auth/logout", {500, "oops", "text/plain"});
        run(f->repository->logout());
        // QString() compares equal to any empty string, so this accepts a null or an empty result.
        QCOMPARE(run(storage.getToken()), QString());
        QCOMPARE(run(storage.getUserUuid()), QString());
        QCOMPARE(run(storage.getMasterKey()), QStringLiteral("K"));
    }

    void masterKeySync_data()
    {
        QTest::addColumn<QString>("serverKey");  // empty: the service has none
        QTest::addColumn<QString>("localOwner"); // empty: no local key
        QTest::addColumn<QString>("expect");     // "server", "local", "new"
        // clang-format off: one case a line
        QTest::newRow("server key is stored") << "S-KEY"
                                              << "u1"
                                              << "server";
        QTest::newRow("own local key uploaded") << ""
                                                << "u1"
                                                << "local";
        // The local key belongs to u0 while u1 is signed in. Uploading it would tie one account's
        // key to another, so a new key is expected instead.
        QTest::newRow("another owner's key never uploaded") << ""
                                                            << "u0"
                                                            << "new";
        QTest::newRow("no local key") << ""
                                      << ""
                                      << "new";
        // clang-format on
    }
    void masterKeySync()
    {
        QFETCH(QString, serverKey);
        QFETCH(QString, localOwner);
        QFETCH(QString, expect);
        TokenStorage storage;
        // The owner is part of the key text, for example "LOCAL-KEY-of-u0". With no owner nothing
        // is saved, and the bare prefix only serves the inequality check at the end.
        const QString localKey = QStringLiteral("LOCAL-KEY-of-") + localOwner;
        if (!localOwner.isEmpty())
            run(storage.saveMasterKey(localKey, localOwner));
        run(storage.saveUserUuid("u1"));
        // A service without a key answers with master_key set to null, not with the field missing.
        f->route("GET /auth/keys", {200, ok(serverKey.isEmpty() ? QJsonValue(QJsonObject{{"master_key", QJsonValue::Null}})
                                                                : QJsonValue(QJsonObject{{"master_key", serverKey}}))});
        f->route("POST /auth/keys/sync", {200, ok(QJsonValue::Null)});
        run(f->repository->syncOrRestoreUserKeys());

        const QString stored = run(storage.getMasterKey());
        // Holds in every row: whichever key ends up stored is recorded as u1's, even where u0's
        // key was there before.
        QCOMPARE(run(storage.getMasterKeyOwner()), QStringLiteral("u1"));
        const auto uploads = f->requestsTo("/auth/keys/sync");
        // The service's key wins even over a local key u1 owns, and nothing is sent back.
        if (expect == "server") {
            QCOMPARE(stored, serverKey);
            QVERIFY(uploads.isEmpty());
            return;
        }
        QCOMPARE(uploads.size(), 1);
        // The uploaded key must be the one kept locally, or the service would later restore a
        // different key.
        QCOMPARE(body(uploads[0]).value("master_key").toString(), stored);
        if (expect == "local") {
            QCOMPARE(stored, localKey);
        } else {
            QVERIFY(stored != localKey);
            // A new key is 32 bytes in Base64: ten full groups of three and one of two make 11
            // groups of 4 characters, 44 with padding.
            QCOMPARE(stored.size(), 44);
            // With this option a bad character yields an empty result and fails the size check; by
            // default it would be skipped.
            QCOMPARE(QByteArray::fromBase64(stored.toLatin1(), QByteArray::AbortOnBase64DecodingErrors).size(), 32);
        }
    }

    // A failed fetch must not be taken for "the service has no key", which would trigger an
    // upload. The call also has to finish without throwing, since an exception would fail the test
    // here.
    void masterKeySyncSwallowsFailures()
    {
        TokenStorage storage;
        run(storage.saveMasterKey("K", "u1"));
        run(storage.saveUserUuid("u1"));
        f->route("GET /auth/keys", {503, "down", "text/plain"});
        run(f->repository->syncOrRestoreUserKeys());
        QCOMPARE(run(storage.getMasterKey()), QStringLiteral("K"));
        QVERIFY(f->requestsTo("/auth/keys/sync").isEmpty());
    }

private:
    std::unique_ptr<AuthFixture> f;
};

// Starts the tests with a QCoreApplication, so no display is needed. The .moc include below is
// required because a Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestAuthRepository)
#include "tst_authrepository.moc"
