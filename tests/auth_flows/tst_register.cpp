// Registration against the fake service: the details checks, the phone code
// steps, the profile step with its avatar choice, what reaches the service,
// and the route hold around the moment the user becomes signed in.

#include "api/ApiTestEnv.h"

#include "core/async/Async.h"
#include "core/storage/TokenStorage.h"
#include "fake/FakeService.h"
#include "features/auth/ui/RegisterController.h"
#include "features/auth/state/AuthNotifier.h"
#include "features/auth/ui/SignInRules.h"

#include <QSignalSpy>
#include <QTest>

using namespace nolu;
using nolu::test::FakeService;
using nolu::test::Override;
using Mode = RegisterController::Mode;

namespace {
// Messages logged since init(), kept so that cleanup() can search them for secrets.
QStringList g_log;
QtMessageHandler g_previous = nullptr;
// Records each message and passes it on to the handler that was installed before, so the output
// still appears. With no previous handler it only records.
void capture(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    g_log << message;
    if (g_previous)
        g_previous(type, context, message);
}
// Unusual enough that finding it in a log line can only mean the password was logged.
const QString kPassword = QStringLiteral("pw-SECRET-1");
} // namespace

// Drives RegisterController without any QML and compares its state with the requests the fake
// service received. The Task variants of its methods are awaited with async::waitFor(), so results
// can be read on the next line; actions started through plain calls are polled with QTRY macros.
// After every test the collected log is searched for the password and the phone code.
class TestRegister : public QObject {
    Q_OBJECT

    struct Fixture {
        // Members are destroyed in reverse order: the screen goes first, then the lists its
        // callback writes to, then the environment and finally the service it points at. Keep this
        // order when adding members.
        FakeService fake;
        // Held by pointer because the service's address is known only after start(), which runs in
        // the constructor body, when the screen already exists.
        std::unique_ptr<test::ApiTestEnv> env;
        // Every value handed to the route hold, in order: true when the hold is taken, false when
        // it is released.
        QList<bool> holds;
        // Whether the user was signed in at each change of the hold.
        QList<bool> signedInAtHold;
        RegisterController screen; // last: its closing releases the hold above

        // The service must be running before its origin is read, and the environment must exist
        // before authProvider() is configured.
        Fixture()
        {
            // Ends the whole run, since a failed check would only return from the constructor and
            // leave a fixture without an environment.
            if (!fake.start())
                qFatal("fake service did not start");
            env = std::make_unique<test::ApiTestEnv>(fake.origin());
            authProvider().setCacheOwnerCheck([](QString) -> QCoro::Task<bool> { co_return true; });
            // A tick of 100 seconds keeps the resend countdown still, so exact values such as 45
            // can be compared. Tests about the countdown set a short interval themselves.
            screen.setTickIntervalMs(100000);
            screen.setRouteHold([this](bool on) {
                holds << on;
                // Read inside the callback, because the order of hold and sign-in can't be told
                // afterwards.
                signedInAtHold << authProvider().authenticated();
            });
        }
        void fillDirect(const QString &username, const QString &mobile)
        {
            screen.setMode(Mode::Direct);
            screen.setProperty("username", username);
            screen.setProperty("email", QStringLiteral("  ravi@example.com "));
            screen.setPassword(kPassword);
            screen.setProperty("mobile", mobile);
            screen.continueDirect();
            QVERIFY(screen.onProfileStep());
            screen.setProperty("name", QStringLiteral(" Ravi Kumar "));
            screen.setBio(QStringLiteral("Designer and engineer"));
        }
    };

private Q_SLOTS:
    void initTestCase() { g_previous = qInstallMessageHandler(capture); }
    void init() { g_log.clear(); }
    void cleanup()
    {
        // Lets events that are still queued run, so their log lines are part of the search.
        QTest::qWait(5);
        for (const QString &line : std::as_const(g_log)) {
            // Both the password and the accepted phone code must stay out of the log. A hit fails
            // the test and prints the line.
            for (const QString &secret : {kPassword, QStringLiteral("123456")})
                QVERIFY2(!line.contains(secret), qPrintable(line));
        }
    }

    // An empty error column means the details are accepted. Lengths of the username are taken
    // after trimming: "  ab  " has six characters but counts as two, so it is refused.
    void accountDetailsAreChecked_data()
    {
        QTest::addColumn<QString>("username");
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("error");
        // clang-format off: one case a line
        QTest::newRow("two letters in blanks") << "  ab  "
                                               << "a@b.co"
                                               << "secret"
                                               << "Username must be at least 3 characters";
        // Long enough at six characters, so only the character rule can refuse it.
        QTest::newRow("hyphen") << "ravi-k"
                                << "a@b.co"
                                << "secret"
                                << "Username can only contain letters, numbers, and underscores";
        QTest::newRow("no dot after @") << "ravi_k"
                                        << "ravi@example"
                                        << "secret"
                                        << "Please enter a valid email address";
        // Three blanks are nothing once trimmed, and get the same message as a malformed address.
        QTest::newRow("blank e-mail") << "ravi_k"
                                      << "   "
                                      << "secret"
                                      << "Please enter a valid email address";
        // Five characters, one short of the minimum of six.
        QTest::newRow("five blanks") << "ravi_k"
                                     << "a@b.co"
                                     << "     "
                                     << "Password must be at least 6 characters";
        // The password is not trimmed, so six blanks pass where five did not. The row also shows
        // that capitals and digits are allowed in a username and that blanks around the e-mail do
        // no harm.
        QTest::newRow("six blanks") << "Ravi_K9"
                                    << " a@b.co "
                                    << "      "
                                    << "";
        // clang-format on
    }
    void accountDetailsAreChecked()
    {
        QFETCH(QString, username);
        QFETCH(QString, email);
        QFETCH(QString, password);
        QFETCH(QString, error);
        // No fake service is started, because these checks finish before anything would be sent.
        test::ApiTestEnv env;
        RegisterController screen;
        screen.setMode(Mode::Direct);
        screen.setProperty("username", username);
        screen.setProperty("email", email);
        screen.setPassword(password);
        screen.continueDirect();
        QCOMPARE(screen.errorText(), error);
        QCOMPARE(screen.onProfileStep(), error.isEmpty());
        // In direct mode the profile is step 2; the phone mode has the code step in between and
        // reaches it as step 3.
        QCOMPARE(screen.step(), error.isEmpty() ? 2 : 1);
        QCOMPARE(screen.title(), error.isEmpty() ? QStringLiteral("Complete Profile") : QStringLiteral("Create Account"));
    }

    // Switching modes drops the message but not the input, so a user who looks at the other mode
    // and returns finds the fields as they were.
    void modeSwitchKeepsFieldsAndClearsError()
    {
        test::ApiTestEnv env;
        RegisterController screen;
        screen.setMode(Mode::Direct);
        screen.setProperty("username", QStringLiteral("ab"));
        // Two letters are below the minimum of three, which gives the switch an error to clear.
        screen.continueDirect();
        QVERIFY(!screen.errorText().isEmpty());
        screen.setMode(Mode::PhoneOtp);
        QVERIFY(screen.errorText().isEmpty());
        screen.setMode(Mode::Direct);
        QCOMPARE(screen.username(), QStringLiteral("ab"));
        QCOMPARE(screen.step(), 1);
    }

    // Pairs what is typed with what must be sent: the username in lower case and the mobile
    // reduced to its digits, so "+91 98765-43210" becomes "919876543210" with the country prefix
    // kept.
    void registerArguments_data()
    {
        QTest::addColumn<QString>("username");
        QTest::addColumn<QString>("mobile");
        QTest::addColumn<QString>("sentUsername");
        QTest::addColumn<QString>("sentPhone"); // empty: no phone keys at all
        // clang-format off: one case a line
        QTest::newRow("prefix, blanks, hyphens") << "Ravi_K"
                                                 << "+91 98765-43210"
                                                 << "ravi_k"
                                                 << "919876543210";
        QTest::newRow("empty mobile") << "RAVI"
                                      << ""
                                      << "ravi"
                                      << "";
        // Not empty as typed, but nothing is left once the non-digits are removed, so it is
        // treated like a missing number.
        QTest::newRow("no digits") << "ravi"
                                   << " - "
                                   << "ravi"
                                   << "";
        // clang-format on
    }
    // Follows one direct registration through to "/home", checking both request bodies and the
    // route hold.
    void registerArguments()
    {
        QFETCH(QString, username);
        QFETCH(QString, mobile);
        QFETCH(QString, sentUsername);
        QFETCH(QString, sentPhone);
        Fixture f;
        f.fillDirect(username, mobile);
        QSignalSpy went(&f.screen, &RegisterController::goRequested);
        // Runs the event loop until registration and profile update have both been answered; the
        // spy has to exist before this.
        async::waitFor(f.screen.completeTask());
        QCOMPARE(went.size(), 1);
        QCOMPARE(went.first().at(0).toString(), QStringLiteral("/home"));

        const QJsonObject body = f.fake.lastRequest("POST", QStringLiteral("/auth/register"))->object();
        QCOMPARE(body.value(QStringLiteral("username")).toString(), sentUsername);
        QCOMPARE(body.value(QStringLiteral("email")).toString(), QStringLiteral("ravi@example.com"));
        QCOMPARE(body.value(QStringLiteral("password")).toString(), kPassword);
        QCOMPARE(body.value(QStringLiteral("display_name")).toString(), QStringLiteral("Ravi Kumar"));
        // The number goes out under two keys with the same value. Without a number both keys must
        // be absent, and an empty string would fail here.
        QCOMPARE(body.contains(QStringLiteral("phone")), !sentPhone.isEmpty());
        QCOMPARE(body.contains(QStringLiteral("phone_number")), !sentPhone.isEmpty());
        if (!sentPhone.isEmpty()) {
            QCOMPARE(body.value(QStringLiteral("phone")).toString(), sentPhone);
            QCOMPARE(body.value(QStringLiteral("phone_number")).toString(), sentPhone);
        }
        const QJsonObject patch = f.fake.lastRequest("PATCH", QStringLiteral("/users/me"))->object();
        // Compares the whole object, so an additional key in the profile update fails the test as
        // well.
        QCOMPARE(patch, QJsonObject({{QStringLiteral("about"), QStringLiteral("Designer and engineer")},
                                     {QStringLiteral("display_name"), QStringLiteral("Ravi Kumar")}}));
        // The preset is never sent.
        QCOMPARE(f.fake.requestCount("POST", QStringLiteral("/users/me/avatar")), 0);
        // Held from before the sign-in until the profile is done.
        QCOMPARE(f.holds, QList<bool>({true, false}));
        // The first entry is false because the hold is taken before the sign-in. Taken later, the
        // router could leave the page as soon as the user counts as signed in.
        QCOMPARE(f.signedInAtHold, QList<bool>({false, true}));
    }

    // Both fields are measured after trimming: "  Al  " counts as two characters, below the
    // minimum of three.
    void profileFieldsAreChecked_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("bio");
        QTest::addColumn<QString>("error");
        // clang-format off: one case a line
        QTest::newRow("two letters in blanks") << "  Al  "
                                               << "Hello there"
                                               << "Please enter your real full name (at least 3 characters)";
        // Six characters as typed but four without the blanks, one short of the minimum of five.
        // The name is valid, so the bio is what gets refused.
        QTest::newRow("four-letter bio") << "Alia"
                                         << " Hiya "
                                         << "Please write a brief bio about yourself (at least 5 characters)";
        // clang-format on
    }
    void profileFieldsAreChecked()
    {
        QFETCH(QString, name);
        QFETCH(QString, bio);
        QFETCH(QString, error);
        Fixture f;
        f.fillDirect(QStringLiteral("alia"), QString());
        // Replaces the valid values that fillDirect() entered.
        f.screen.setProperty("name", name);
        f.screen.setBio(bio);
        async::waitFor(f.screen.completeTask());
        QCOMPARE(f.screen.errorText(), error);
        // The profile is checked before the account is created, so a refused name or bio leaves no
        // account behind.
        QCOMPARE(f.fake.requestCount("POST", QStringLiteral("/auth/register")), 0);
    }

    // A longer bio is cut to the limit instead of being refused: 141 characters go in, 140 stay.
    void bioTakesAtMost140()
    {
        test::ApiTestEnv env;
        RegisterController screen;
        screen.setBio(QString(141, QLatin1Char('b')));
        QCOMPARE(screen.bio().size(), 140);
    }

    // Either a photo or a preset is active. Setting a photo turns the preset to -1, and choosing a
    // preset drops the photo.
    void photoAndPresetAreExclusive()
    {
        Fixture f;
        f.fillDirect(QStringLiteral("ravi"), QString());
        QCOMPARE(f.screen.preset(), 0);
        QVERIFY(!f.screen.hasPhoto());

        const QByteArray jpeg("\xFF\xD8\xFF\xE0 not really a picture", 26);
        f.screen.setPhoto(jpeg, QStringLiteral("me.png"));
        QVERIFY(f.screen.hasPhoto());
        QCOMPARE(f.screen.preset(), -1);
        f.screen.choosePreset(4);
        QVERIFY(!f.screen.hasPhoto());
        QCOMPARE(f.screen.preset(), 4);
        f.screen.setPhoto(jpeg, QStringLiteral("me.png"));
        f.screen.removePhoto();
        QVERIFY(!f.screen.hasPhoto());
        // Removing the photo falls back to the first preset, not to number 4, which was chosen
        // before the photo.
        QCOMPARE(f.screen.preset(), 0);

        // A picked file without a name goes up as "avatar.jpg".
        f.screen.setPhoto(jpeg, QString());
        async::waitFor(f.screen.completeTask());
        const auto upload = f.fake.lastRequest("POST", QStringLiteral("/users/me/avatar"));
        QVERIFY(upload);
        const auto *part = upload->part("avatar");
        QVERIFY(part);
        QCOMPARE(part->fileName, QStringLiteral("avatar.jpg"));
        // The bytes must arrive exactly as they were set.
        QCOMPARE(part->data, jpeg);
    }

    // The avatar is optional: when its upload is answered with 500, registration still goes on to
    // its target and shows no error.
    void failedUploadStillCompletes()
    {
        Fixture f;
        f.fillDirect(QStringLiteral("ravi"), QString());
        f.screen.setPhoto(QByteArray("jpeg"), QStringLiteral("me.jpg"));
        f.fake.overrideRoute("POST", QStringLiteral("/users/me/avatar"), Override::json(500, FakeService::failBody("nope")));
        QSignalSpy went(&f.screen, &RegisterController::goRequested);
        async::waitFor(f.screen.completeTask());
        QCOMPARE(went.size(), 1);
        QVERIFY(f.screen.errorText().isEmpty());
    }

    // The account is created before the profile is saved, so the second step can fail alone. A
    // retry must then repeat only the profile update, because registering again would clash with
    // the account just made.
    void retriedProfileStepRegistersOnce()
    {
        Fixture f;
        f.fillDirect(QStringLiteral("ravi"), QString());
        // Applies to the first update only; the retry gets the service's normal answer.
        f.fake.overrideRoute("PATCH", QStringLiteral("/users/me"),
                             Override::json(500, FakeService::failBody(QStringLiteral("Profile store down"))).once());
        QSignalSpy went(&f.screen, &RegisterController::goRequested);
        async::waitFor(f.screen.completeTask());
        QCOMPARE(f.screen.errorText(), QStringLiteral("ApiException(500): Profile store down"));
        QVERIFY(authProvider().authenticated());
        // Signed in, but not sent on, since the profile is still unsaved.
        QCOMPARE(went.size(), 0);
        QCOMPARE(f.holds, QList<bool>({true})); // still on the profile step while signed in

        async::waitFor(f.screen.completeTask());
        // After two runs there is one registration and two profile updates: the first refused, the
        // second accepted.
        QCOMPARE(f.fake.requestCount("POST", QStringLiteral("/auth/register")), 1);
        QCOMPARE(f.fake.requestCount("PATCH", QStringLiteral("/users/me")), 2);
        QCOMPARE(went.size(), 1);
        QVERIFY(f.screen.errorText().isEmpty());
    }

    // A refused registration ends before the profile update and gives the hold back, so {true,
    // false} is recorded although nobody signed in.
    void refusedRegistrationShowsTheMessage()
    {
        Fixture f;
        f.fake.addUser({.username = QStringLiteral("ravi")});
        // Sent in lower case, "Ravi" becomes "ravi" and collides with the user added above.
        f.fillDirect(QStringLiteral("Ravi"), QString());
        async::waitFor(f.screen.completeTask());
        QCOMPARE(f.screen.errorText(), QStringLiteral("That username is already taken."));
        QVERIFY(!f.screen.loading());
        QCOMPARE(f.fake.requestCount("PATCH", QStringLiteral("/users/me")), 0);
        QCOMPARE(f.holds, QList<bool>({true, false}));
        // A retry after a refusal registers again.
        f.screen.setProperty("username", QStringLiteral("ravi2"));
        async::waitFor(f.screen.completeTask());
        // Here nothing was created the first time, so the retry has to register again, unlike a
        // retry after a failed profile update.
        QCOMPARE(f.fake.requestCount("POST", QStringLiteral("/auth/register")), 2);
        QVERIFY(authProvider().authenticated());
    }

    // Sending takes two calls: sendOtpPressed() checks the number and emits confirmRequested, and
    // only the confirmation that follows contacts the service. A refused number sets the error and
    // asks for no confirmation.
    void phoneEntryChecksAndConfirms()
    {
        Fixture f;
        QSignalSpy confirm(&f.screen, &RegisterController::confirmRequested);
        // Nine digits once the blank is removed, one too few.
        f.screen.setPhone(QStringLiteral("+91"), QStringLiteral("98765 4321"));
        f.screen.sendOtpPressed();
        QCOMPARE(f.screen.errorText(), QStringLiteral("Please enter a valid 10-digit mobile number"));
        QCOMPARE(confirm.size(), 0);

        // Another country: the service would read the digits as an Indian number.
        f.screen.setPhone(QStringLiteral("+49"), QStringLiteral("9876500001"));
        f.screen.sendOtpPressed();
        QCOMPARE(f.screen.errorText(), signin::kForeignNumberRefused);
        QCOMPARE(confirm.size(), 0);

        // The error goes with the next change; twelve digits keep the last ten.
        f.screen.setPhone(QStringLiteral("91"), QStringLiteral("44 98765 43210"));
        QVERIFY(f.screen.errorText().isEmpty());
        f.screen.sendOtpPressed();
        QCOMPARE(confirm.size(), 1);
        // The country code was given without a plus sign; the text to confirm adds it.
        QCOMPARE(confirm.first().at(0).toString(), QStringLiteral("+91 9876543210"));
        // "Edit" is simply no confirmSend(): nothing was sent.
        QTest::qWait(20);
        QCOMPARE(f.fake.requestCount("POST", QStringLiteral("/auth/otp/request")), 0);
        // The number to show on the code step is set by sending, not by typing.
        QVERIFY(f.screen.shownNumber().isEmpty());

        async::waitFor(f.screen.confirmSendTask());
        // Only the ten digits go out, without the country code. That is why a foreign number is
        // refused above.
        QCOMPARE(f.fake.lastRequest("POST", QStringLiteral("/auth/otp/request"))->object().value(QStringLiteral("phone")).toString(),
                 QStringLiteral("9876543210"));
        QVERIFY(f.screen.onCodeStep());
        QCOMPARE(f.screen.title(), QStringLiteral("Verify Code"));
        QCOMPARE(f.screen.shownNumber(), QStringLiteral("+91 9876543210"));
        // Exactly 45 because the fixture's slow tick has not yet fired.
        QCOMPARE(f.screen.resendSeconds(), 45);
    }

    // Covers the whole life of the countdown: it runs down to 0, starts again on a resend, stops
    // on back() and begins at 45 with a new send.
    void countdownRunsAndBackStopsIt()
    {
        Fixture f;
        // With a tick of 2 ms the 45 steps take roughly a tenth of a second.
        f.screen.setTickIntervalMs(2);
        f.screen.setPhone(QStringLiteral("91"), QStringLiteral("9876543210"));
        f.screen.sendOtpPressed();
        async::waitFor(f.screen.confirmSendTask());
        QTRY_COMPARE_WITH_TIMEOUT(f.screen.resendSeconds(), 0, 3000);
        async::waitFor(f.screen.resendTask());
        QCOMPARE(f.fake.requestCount("POST", QStringLiteral("/auth/otp/request")), 2);
        // Waits until the second countdown has moved, so that back() has a running timer to stop.
        QTRY_VERIFY(f.screen.resendSeconds() < 45);
        f.screen.back();
        QCOMPARE(f.screen.step(), 1);
        const int stopped = f.screen.resendSeconds();
        // Time for about fifteen ticks; a timer still running would change the value.
        QTest::qWait(30);
        QCOMPARE(f.screen.resendSeconds(), stopped);
        // Slowed down before the next send, otherwise 45 could already have dropped when it is
        // compared. The number needs no second entry, as back() keeps it.
        f.screen.setTickIntervalMs(100000);
        f.screen.sendOtpPressed();
        async::waitFor(f.screen.confirmSendTask());
        QCOMPARE(f.screen.resendSeconds(), 45);
    }

    // A number unknown to the service becomes an account when its code is verified. The user is
    // therefore signed in during the profile step, and completing it only updates the profile.
    void newNumberGoesToProfileAndCompletes()
    {
        Fixture f;
        f.screen.setPhone(QStringLiteral("91"), QStringLiteral("9876543210"));
        f.screen.sendOtpPressed();
        async::waitFor(f.screen.confirmSendTask());
        // Non-digits are removed and the rest is cut to six: "12a34" gives "1234", and "1234567"
        // gives "123456".
        f.screen.setCode(QStringLiteral("12a34"));
        QCOMPARE(f.screen.code(), QStringLiteral("1234"));
        QVERIFY(!f.screen.canVerify());
        f.screen.setCode(QStringLiteral("1234567"));
        QCOMPARE(f.screen.code(), QStringLiteral("123456"));
        QVERIFY(f.screen.loading());                  // the sixth digit started the check
        f.screen.verifyOtp(QStringLiteral("123456")); // ignored while it runs
        QTRY_VERIFY(!f.screen.loading());
        // One request, although the check was triggered by the sixth digit and called again by
        // hand.
        QCOMPARE(f.fake.requestCount("POST", QStringLiteral("/auth/otp/verify")), 1);
        QVERIFY(f.screen.onProfileStep());
        QCOMPARE(f.screen.step(), 3);
        QVERIFY(authProvider().authenticated());
        QCOMPARE(f.screen.name(), QString()); // "NOLU User" is a placeholder
        QCOMPARE(f.screen.bio(), QString());
        QCOMPARE(f.holds, QList<bool>({true}));
        // The hold was taken before the verified code signed the user in.
        QCOMPARE(f.signedInAtHold, QList<bool>({false}));

        f.screen.setProperty("name", QStringLiteral("Asha Rao"));
        f.screen.setBio(QStringLiteral("Hello world"));
        QSignalSpy went(&f.screen, &RegisterController::goRequested);
        async::waitFor(f.screen.completeTask());
        QCOMPARE(went.size(), 1);
        // No registration request is made on this path.
        QCOMPARE(f.fake.requestCount("POST", QStringLiteral("/auth/register")), 0);
        QCOMPARE(f.fake.findUser(QStringLiteral("9876543210"))->displayName, QStringLiteral("Asha Rao"));
        // The signed-in profile and its cached copy carry the answer, not the placeholder.
        const auto *signedIn = std::get_if<AuthAuthenticated>(&authProvider().state());
        QVERIFY(signedIn);
        QCOMPARE(signedIn->user.displayName, QStringLiteral("Asha Rao"));
        QCOMPARE(signedIn->user.about, std::optional<QString>(QStringLiteral("Hello world")));
        // The stored copy is checked separately from the state in memory, since the two are kept
        // apart and either could go stale.
        QVERIFY(async::waitFor(TokenStorage().getCachedUserJson()).contains(QStringLiteral("Asha Rao")));
        QCOMPARE(f.holds, QList<bool>({true, false}));
        f.screen.back();
    }

    // After the code, the name on the account decides the way: a proper one leads straight home,
    // while the placeholder "NOLU User" or a generated name such as "nolu_4321ab" leads to the
    // profile step.
    void verifiedNumberRouting_data()
    {
        QTest::addColumn<QString>("displayName");
        QTest::addColumn<QString>("about");
        QTest::addColumn<bool>("home");
        QTest::addColumn<QString>("bio");
        // clang-format off: one case a line
        QTest::newRow("proper name") << "Meera Iyer"
                                     << "Hi" << true << "";
        // The stock about text counts as no bio, so the field starts empty.
        QTest::newRow("placeholder") << "NOLU User"
                                     << "Hey there! I am using NOLU." << false << "";
        // The generated name is not offered for editing, but the about text was written by a
        // person and is carried over.
        QTest::newRow("generated") << "nolu_4321ab"
                                   << "Painter" << false << "Painter";
        // clang-format on
    }
    void verifiedNumberRouting()
    {
        QFETCH(QString, displayName);
        QFETCH(QString, about);
        QFETCH(bool, home);
        QFETCH(QString, bio);
        Fixture f;
        // Known to the service beforehand, so verifying signs in to this account instead of making
        // a new one.
        f.fake.addUser({.username = QStringLiteral("meera"), .displayName = displayName, .phone = QStringLiteral("9876500002"), .about = about});
        f.screen.setPhone(QStringLiteral("91"), QStringLiteral("98765 00002"));
        f.screen.sendOtpPressed();
        async::waitFor(f.screen.confirmSendTask());
        QSignalSpy went(&f.screen, &RegisterController::goRequested);
        async::waitFor(f.screen.verifyTask(QStringLiteral("123456")));
        QCOMPARE(went.size(), home ? 1 : 0);
        QCOMPARE(f.screen.onProfileStep(), !home);
        if (!home) {
            QCOMPARE(f.screen.name(), QString());
            QCOMPARE(f.screen.bio(), bio);
        }
        // Released when going home, still held while the profile step is open.
        QCOMPARE(f.holds.last(), !home);
    }

    // The hold is taken before the answer is known, so a wrong code must release it again. The
    // screen stays on the code step for another try.
    void wrongCodeShowsTheError()
    {
        Fixture f;
        f.screen.setPhone(QStringLiteral("91"), QStringLiteral("9876543210"));
        f.screen.sendOtpPressed();
        async::waitFor(f.screen.confirmSendTask());
        async::waitFor(f.screen.verifyTask(QStringLiteral("000000")));
        QCOMPARE(f.screen.errorText(), QStringLiteral("Invalid or expired code."));
        QVERIFY(f.screen.onCodeStep());
        QCOMPARE(f.holds, QList<bool>({true, false}));
    }

    void closedScreenReleasesItsHold()
    {
        Fixture f;
        QList<bool> holds;
        // Created on the heap so the test can delete it in mid-request. It reports to the local
        // list, not to the fixture's.
        auto *screen = new RegisterController;
        screen->setRouteHold([&holds](bool on) { holds << on; });
        screen->setPhone(QStringLiteral("91"), QStringLiteral("9876543210"));
        screen->sendOtpPressed();
        async::waitFor(screen->confirmSendTask());
        // The delay keeps the answer outstanding while the screen is deleted.
        f.fake.overrideRoute("POST", QStringLiteral("/auth/otp/verify"), Override::delayed(80).once());
        screen->setCode(QStringLiteral("123456"));
        delete screen;
        // The code took the hold as soon as it was complete, and the destructor gave it back. A
        // hold left behind would keep the router on a screen that is gone.
        QCOMPARE(holds, QList<bool>({true, false}));
        QTest::qWait(200); // the late answer touches no freed screen
    }
};

// Controllers need an event loop but no window, so a core application is enough.
QTEST_GUILESS_MAIN(TestRegister)
#include "tst_register.moc"
