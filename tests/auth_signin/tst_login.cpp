// The login wizard against the fake service: the entry step in both modes,
// the code step and the profile step with the router hold.

#include "auth_signin/SignInFixture.h"

#include "core/media/FakeImagePicker.h"
#include "features/auth/ui/LoginController.h"
#include "features/auth/ui/SignInRules.h"

using namespace nolu;
using namespace nolu::test;
using nolu::signin::kForeignNumberRefused;
using namespace std::chrono_literals;

namespace {
const QString kPassword = QStringLiteral("  pw SECRET 7 ");
}

class TestLogin : public QObject {
    Q_OBJECT

    std::unique_ptr<SignInFixture> f;
    std::unique_ptr<FakeImagePicker> picker;
    std::unique_ptr<LoginController> login;

    void makeController()
    {
        login = std::make_unique<LoginController>();
        login->setDependencies(nullptr, nullptr, nullptr, nullptr, picker.get());
    }
    int otpRequests() const { return f->fake.requestCount("POST", QStringLiteral("/auth/otp/request")); }
    // Step 1 to step 2 for `number` (India).
    bool reachCodeStep(const QString &number)
    {
        login->setPhone(QStringLiteral("91"), number);
        login->sendCode();
        login->confirmNumber(true);
        return QTest::qWaitFor([&] { return login->step() == 2 && !login->busy(); }, 5000);
    }

private Q_SLOTS:
    void initTestCase() { qInstallMessageHandler(captureLogLine); }
    void init()
    {
        capturedLog().clear();
        f = std::make_unique<SignInFixture>();
        f->fake.setOtpCode(QStringLiteral("482913"));
        f->router().go(QStringLiteral("/login"));
        picker = std::make_unique<FakeImagePicker>();
        makeController();
    }
    void cleanup()
    {
        login.reset();
        QTest::qWait(20);
        f.reset();
        const QString leaked = lineWithSecret({kPassword.trimmed(), QStringLiteral("482913")});
        QVERIFY2(leaked.isEmpty(), qPrintable(leaked));
    }

    void phoneDigits_data()
    {
        QTest::addColumn<QString>("dial");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("shown"); // empty: refused with `sent` as the error
        QTest::addColumn<QString>("sent");
        const QString tooShort = QStringLiteral("Please enter a valid 10-digit mobile number");
        // clang-format off: one case a line
        QTest::newRow("blank inside") << "91"
                                      << "98765 43210"
                                      << "+91 9876543210"
                                      << "9876543210";
        QTest::newRow("leading 0 and 91") << "91"
                                          << "0919876543210"
                                          << "+91 9876543210"
                                          << "9876543210";
        QTest::newRow("dashes and brackets") << "+91"
                                             << "(987) 654-3210"
                                             << "+91 9876543210"
                                             << "9876543210";
        QTest::newRow("nine digits") << "91"
                                     << "987654321"
                                     << "" << tooShort;
        // The service would take the ten digits as an Indian number: someone else's account.
        QTest::newRow("foreign dial code") << "44"
                                           << "07911 123456"
                                           << "" << kForeignNumberRefused;
        QTest::newRow("+49") << "+49"
                             << "9876500001"
                             << "" << kForeignNumberRefused;
        QTest::newRow("short foreign number") << "65"
                                              << "8123 4567"
                                              << "" << tooShort;
        // clang-format on
    }
    void phoneDigits()
    {
        QFETCH(QString, dial);
        QFETCH(QString, typed);
        QFETCH(QString, shown);
        QFETCH(QString, sent);
        QSignalSpy confirm(login.get(), &LoginController::confirmationRequested);
        login->setPhone(dial, typed);
        login->sendCode();
        if (shown.isEmpty()) {
            QCOMPARE(confirm.size(), 0);
            QCOMPARE(login->errorText(), sent);
            login->confirmNumber(true);
            QTest::qWait(20);
            QCOMPARE(otpRequests(), 0);
            return;
        }
        QCOMPARE(confirm.size(), 1);
        QCOMPARE(confirm.first().first().toString(), shown);
        login->confirmNumber(true);
        QVERIFY(QTest::qWaitFor([&] { return login->step() == 2; }, 5000));
        const auto request = f->fake.lastRequest("POST", QStringLiteral("/auth/otp/request"));
        QCOMPARE(request->object().value(QStringLiteral("phone")).toString(), sent);
        QCOMPARE(login->shownNumber(), shown);
        QCOMPARE(login->resend()->seconds(), ResendTimer::kDefaultPeriod);
        QVERIFY(login->resend()->running());
    }

    void editSendsNothing()
    {
        login->setPhone(QStringLiteral("91"), QStringLiteral("9876543210"));
        login->sendCode();
        login->confirmNumber(false);
        // A later stray confirmation has nothing to send either.
        login->confirmNumber(true);
        QTest::qWait(100);
        QCOMPARE(otpRequests(), 0);
        QCOMPARE(login->step(), 1);
        QCOMPARE(login->phoneDigits(), QStringLiteral("9876543210"));
    }

    void codeRequestFailureShowsTheServiceText()
    {
        f->fake.overrideRoute("POST", QStringLiteral("/auth/otp/request"),
                              Override::json(429, FakeService::failBody(QStringLiteral("slow"), QStringLiteral("RATE_LIMIT_EXCEEDED"))));
        login->setPhone(QStringLiteral("91"), QStringLiteral("9876543210"));
        login->sendCode();
        login->confirmNumber(true);
        QVERIFY(QTest::qWaitFor([&] { return !login->errorText().isEmpty(); }, 5000));
        QCOMPARE(login->errorText(), QStringLiteral("Too many attempts. Please wait a moment."));
        QCOMPARE(login->step(), 1);
        QVERIFY(!login->busy());
        // Switching mode clears the error.
        login->setPasswordMode(true);
        QVERIFY(login->errorText().isEmpty());
    }

    void passwordIsSentUntrimmedIdentifierTrimmed()
    {
        f->fake.addUser({.username = QStringLiteral("asha"), .password = kPassword, .displayName = QStringLiteral("Asha")});
        login->setPasswordMode(true);
        login->passwordLogin(QStringLiteral("   "), kPassword);
        QCOMPARE(login->errorText(), QStringLiteral("Please enter your username, email, or phone"));
        login->passwordLogin(QStringLiteral("asha"), QString());
        QCOMPARE(login->errorText(), QStringLiteral("Please enter your password"));
        QCOMPARE(f->fake.requestCount("POST", QStringLiteral("/auth/login")), 0);

        login->passwordLogin(QStringLiteral("  asha \t"), kPassword);
        QVERIFY(QTest::qWaitFor([&] { return f->router().location() == QStringLiteral("/home"); }, 5000));
        const QJsonObject body = f->fake.lastRequest("POST", QStringLiteral("/auth/login"))->object();
        QCOMPARE(body.value(QStringLiteral("identifier")).toString(), QStringLiteral("asha"));
        QCOMPARE(body.value(QStringLiteral("password")).toString(), kPassword);
    }

    void wrongPasswordShowsTheServiceText()
    {
        f->fake.addUser({.username = QStringLiteral("asha"), .password = QStringLiteral("right")});
        login->passwordLogin(QStringLiteral("asha"), QStringLiteral("wrong"));
        QVERIFY(QTest::qWaitFor([&] { return !login->busy() && !login->errorText().isEmpty(); }, 5000));
        QCOMPARE(login->errorText(), QStringLiteral("Incorrect username or password."));
        QCOMPARE(f->router().location(), QStringLiteral("/login"));
    }

    void secondFactorPushesTheMethodScreenWithItsExtras()
    {
        f->fake.addUser({.username = QStringLiteral("meera"),
                         .password = QStringLiteral("pw"),
                         .email = QStringLiteral("meera@example.test"),
                         .phone = QStringLiteral("9876500003"),
                         .twoFactor = true});
        login->passwordLogin(QStringLiteral("meera"), QStringLiteral("pw"));
        QVERIFY(QTest::qWaitFor([&] { return f->router().location() == QStringLiteral("/auth/2fa-methods"); }, 5000));
        QCOMPARE(f->router().depth(), 2);
        QCOMPARE(f->router().pages().first().match.location, QStringLiteral("/login"));
        const QVariantMap args = f->router().pages().last().match.arguments;
        const QString pending = f->fake.state().pendingSecondFactor.keys().value(0);
        QVERIFY(!pending.isEmpty());
        QCOMPARE(args.value(QStringLiteral("pendingToken")).toString(), pending);
        QCOMPARE(args.value(QStringLiteral("email")).toString(), QStringLiteral("meera@example.test"));
        QCOMPARE(args.value(QStringLiteral("phone")).toString(), QStringLiteral("9876500003"));
        QCOMPARE(args.value(QStringLiteral("isSetup")).toBool(), false);
        QVERIFY(!login->busy());
        QVERIFY(login->errorText().isEmpty());
    }

    void codeRoutesToProfileOrHome_data()
    {
        QTest::addColumn<QString>("displayName"); // empty: no account yet
        QTest::addColumn<bool>("overrideNew");    // the service marks a named account new
        QTest::addColumn<bool>("profileStep");
        QTest::addColumn<QString>("nameField");
        QTest::addColumn<QString>("aboutField");
        const QString def = signin::kDefaultAbout;
        // clang-format off: one case a line
        QTest::newRow("new number") << "" << false << true << "" << def;
        QTest::newRow("placeholder NOLU User") << "NOLU User" << false << true << "" << def;
        QTest::newRow("generated nolu_ name") << "nolu_4321ab" << false << true << "" << def;
        QTest::newRow("named returning user") << "Asha Verma" << false << false << ""
                                              << "";
        QTest::newRow("new but named, empty about") << "Kiran" << true << true << "Kiran"
                                                    << "";
        // clang-format on
    }
    void codeRoutesToProfileOrHome()
    {
        QFETCH(QString, displayName);
        QFETCH(bool, overrideNew);
        QFETCH(bool, profileStep);
        QFETCH(QString, nameField);
        QFETCH(QString, aboutField);
        if (!displayName.isEmpty())
            f->fake.addUser({.username = QStringLiteral("u1"), .displayName = displayName, .phone = QStringLiteral("9876543210")});
        if (overrideNew) {
            QJsonObject user{{QStringLiteral("id"), QStringLiteral("k1")},
                             {QStringLiteral("display_name"), displayName},
                             {QStringLiteral("about"), QString()}};
            QJsonObject data{{QStringLiteral("token"), QStringLiteral("tk")}, {QStringLiteral("user"), user}, {QStringLiteral("is_new_user"), true}};
            f->fake.overrideRoute("POST", QStringLiteral("/auth/otp/verify"), Override::json(200, FakeService::okBody(data)));
        }
        QVERIFY(reachCodeStep(QStringLiteral("9876543210")));
        login->verifyCode(QStringLiteral("48291")); // five digits: nothing
        QTest::qWait(30);
        QCOMPARE(f->fake.requestCount("POST", QStringLiteral("/auth/otp/verify")), 0);
        login->verifyCode(QStringLiteral("482913"));
        QVERIFY(QTest::qWaitFor([&] { return f->auth().authenticated() && !login->busy(); }, 5000));
        if (!profileStep) {
            QTRY_COMPARE_WITH_TIMEOUT(f->router().location(), QStringLiteral("/home"), 5000);
            QVERIFY(!login->holding());
            return;
        }
        // Signed in, yet the profile step stays on "/login".
        QTest::qWait(20);
        QCOMPARE(login->step(), 3);
        QCOMPARE(f->router().location(), QStringLiteral("/login"));
        QCOMPARE(login->name(), nameField);
        QCOMPARE(login->about(), aboutField);
        QVERIFY(!login->resend()->running());
    }

    // The code field keeps digits only, at most six, and the sixth digit
    // verifies once: typed, or pasted with blanks and letters.
    void codeFieldKeepsSixDigitsAndVerifiesAtTheSixth()
    {
        QVERIFY(reachCodeStep(QStringLiteral("9876543210")));
        login->setCode(QStringLiteral("48 2a9"));
        QCOMPARE(login->code(), QStringLiteral("4829"));
        QTest::qWait(30);
        QCOMPARE(f->fake.requestCount("POST", QStringLiteral("/auth/otp/verify")), 0);
        login->setCode(QStringLiteral("Code: 48 29 13 777"));
        QCOMPARE(login->code(), QStringLiteral("482913"));
        QVERIFY(QTest::qWaitFor([&] { return login->step() == 3; }, 5000));
        QCOMPARE(f->fake.requestCount("POST", QStringLiteral("/auth/otp/verify")), 1);
    }

    void wrongCodeStaysOnTheCodeStep()
    {
        QVERIFY(reachCodeStep(QStringLiteral("9876543210")));
        login->verifyCode(QStringLiteral("000000"));
        QVERIFY(QTest::qWaitFor([&] { return !login->busy() && !login->errorText().isEmpty(); }, 5000));
        QCOMPARE(login->step(), 2);
        QVERIFY(!login->holding());
        // "Wrong number?" keeps the error and goes back.
        login->wrongNumber();
        QCOMPARE(login->step(), 1);
        QVERIFY(!login->errorText().isEmpty());
    }

    void aCheckRunningIgnoresTheFieldCompletingAgain()
    {
        QVERIFY(reachCodeStep(QStringLiteral("9876543210")));
        f->fake.overrideRoute("POST", QStringLiteral("/auth/otp/verify"), Override::delayed(200));
        login->verifyCode(QStringLiteral("482913"));
        login->verifyCode(QStringLiteral("482913"));
        QVERIFY(f->fake.waitForRequest("POST", QStringLiteral("/auth/otp/verify"))); // the first is in flight
        login->verifyCode(QStringLiteral("482913"));
        QVERIFY(QTest::qWaitFor([&] { return login->step() == 3; }, 5000));
        QTest::qWait(250);
        QCOMPARE(f->fake.requestCount("POST", QStringLiteral("/auth/otp/verify")), 1);
    }

    void profileWithFailedPhotoUploadStillReachesHome()
    {
        QVERIFY(reachCodeStep(QStringLiteral("9876543210")));
        login->verifyCode(QStringLiteral("482913"));
        QVERIFY(QTest::qWaitFor([&] { return login->step() == 3; }, 5000));

        QImage image(1200, 900, QImage::Format_RGB32);
        image.fill(Qt::darkGreen);
        picker->answer = ImagePicker::storeScaled(image, PickOptions{});
        QVERIFY(picker->answer);
        nolu::async::waitFor(login->pickPhotoTask(ImageSource::Gallery));
        QVERIFY(login->hasPhoto());
        QCOMPARE(picker->lastOptions.maxSize, QSize(800, 800));
        QCOMPARE(picker->lastOptions.quality, 85);

        login->setProperty("name", QStringLiteral("   "));
        login->completeProfile();
        QCOMPARE(login->errorText(), QStringLiteral("Please enter your name"));

        f->fake.overrideRoute("POST", QStringLiteral("/users/me/avatar"),
                              Override::json(500, FakeService::failBody(QStringLiteral("disk full"))));
        login->setProperty("name", QStringLiteral("  Priya Shah "));
        login->setProperty("about", QStringLiteral("   "));
        login->completeProfile();
        QVERIFY(QTest::qWaitFor([&] { return f->router().location() == QStringLiteral("/home"); }, 5000));
        const QJsonObject patch = f->fake.lastRequest("PATCH", QStringLiteral("/users/me"))->object();
        QCOMPARE(patch.value(QStringLiteral("display_name")).toString(), QStringLiteral("Priya Shah"));
        QCOMPARE(patch.value(QStringLiteral("about")).toString(), signin::kDefaultAbout);
        const auto upload = f->fake.lastRequest("POST", QStringLiteral("/users/me/avatar"));
        QVERIFY(upload);
        QVERIFY(upload->part("avatar"));
        // The cached profile carries the new name, not the placeholder.
        QCOMPARE(userOf(f->auth().state())->displayName, QStringLiteral("Priya Shah"));
        QVERIFY(!login->holding());
        QFile::remove(picker->answer->path);
    }

    void profileUpdateFailureShowsItsTextForm()
    {
        QVERIFY(reachCodeStep(QStringLiteral("9876543210")));
        login->verifyCode(QStringLiteral("482913"));
        QVERIFY(QTest::qWaitFor([&] { return login->step() == 3; }, 5000));
        f->fake.overrideRoute("PATCH", QStringLiteral("/users/me"),
                              Override::json(422, FakeService::failBody(QStringLiteral("Name too long"))).once());
        login->setProperty("name", QStringLiteral("Priya"));
        login->completeProfile();
        QVERIFY(QTest::qWaitFor([&] { return !login->busy() && !login->errorText().isEmpty(); }, 5000));
        QCOMPARE(login->errorText(), QStringLiteral("ApiException(422): Name too long"));
        QCOMPARE(f->router().location(), QStringLiteral("/login"));
        login->back(); // does nothing on step 3
        QCOMPARE(login->step(), 3);
        // Closing the screen releases the hold and the redirect runs.
        login->close();
        QCOMPARE(f->router().location(), QStringLiteral("/home"));
    }

    void resendRestartsTheCountdown()
    {
        QVERIFY(reachCodeStep(QStringLiteral("98765 43210")));
        login->resend()->start(0);
        QCOMPARE(login->resend()->seconds(), 0);
        nolu::async::waitFor(login->resendCodeTask());
        QCOMPARE(otpRequests(), 2);
        QCOMPARE(f->fake.lastRequest("POST", QStringLiteral("/auth/otp/request"))->object().value(QStringLiteral("phone")).toString(),
                 QStringLiteral("9876543210"));
        QCOMPARE(login->resend()->seconds(), ResendTimer::kDefaultPeriod);
        QVERIFY(!login->busy());
    }
};

QTEST_MAIN(TestLogin)
#include "tst_login.moc"
