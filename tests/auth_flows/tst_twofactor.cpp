// The second-factor screens against the fake service: what is sent when,
// the countdown, the boxes, the attempt counter and where the screen goes.

#include "api/ApiTestEnv.h"

#include "core/async/Async.h"
#include "core/storage/TokenStorage.h"
#include "fake/FakeService.h"
#include "features/auth/state/AuthNotifier.h"
#include "features/auth/ui/TwoFactorController.h"
#include "features/auth/ui/TwoFactorMethodController.h"

#include <QSignalSpy>
#include <QTest>

using namespace nolu;
using nolu::test::FakeService;
using nolu::test::Override;

namespace {
// Filled by capture(), emptied by init() and searched by cleanup().
QStringList g_log;
QtMessageHandler g_previous = nullptr;
// Keeps a copy of each message and forwards it to the earlier handler, if there is one.
void capture(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    g_log << message;
    if (g_previous)
        g_previous(type, context, message);
}

// The token of a sign-in that still waits for its second factor. The fixture registers it with the
// service, and its unusual text makes it easy to find in a log.
const QString kPending = QStringLiteral("pend_SECRET_77");

// The state of the code boxes before any input and after a resend: one empty string per box.
QStringList emptyBoxes()
{
    return QStringList(TwoFactorController::kBoxCount, QString());
}
} // namespace

// Tests TwoFactorController and TwoFactorMethodController directly, with a fake service answering
// the requests. A test builds a Fixture, opens the screen either for a sign-in with a pending
// token or for turning the second factor on, and then types, pastes or resends. State is read from
// the controller, while spies record where it wants to go.
class TestTwoFactor : public QObject {
    Q_OBJECT

    struct Fixture {
        // The screen is declared last and so destroyed first, while the environment and the
        // service it talks to still exist.
        FakeService fake;
        std::unique_ptr<test::ApiTestEnv> env;
        QString userId;
        // The token given to the user on creation, kept to prove that the setup path does not
        // replace it.
        QString sessionToken;
        TwoFactorController screen;

        // By default the user is halfway through a sign-in and holds only the pending token. With
        // signedIn the session token and user id are put straight into memory, as the setup path
        // needs a signed-in user.
        explicit Fixture(bool signedIn = false)
        {
            if (!fake.start())
                qFatal("fake service did not start");
            env = std::make_unique<test::ApiTestEnv>(fake.origin());
            const auto a = fake.addUser({.username = QStringLiteral("meera"),
                                         .displayName = QStringLiteral("Meera"),
                                         .email = QStringLiteral("meera@example.com"),
                                         .phone = QStringLiteral("9876500002"),
                                         .twoFactor = true});
            userId = a.id;
            sessionToken = a.token;
            if (signedIn) {
                TokenMemory::instance().setToken(a.token);
                TokenMemory::instance().setUserUuid(a.id);
            }
            // Ties the pending token to the user; without this entry the service would not know
            // the token the screen sends.
            fake.state().pendingSecondFactor.insert(kPending, {a.id, QStringLiteral("email")});
            authProvider().setCacheOwnerCheck([](QString) -> QCoro::Task<bool> { co_return true; });
            screen.setTickIntervalMs(100000); // the countdown only moves when a test wants it
            // Short enough to wait for, yet long enough for attemptsRunOutThenLogin() to see that
            // the move to the login is not immediate.
            screen.setLoginDelayMs(60);
        }
        // Opens the screen as a sign-in does, without naming a method, so the channel is e-mail.
        void openSignIn() { screen.open(kPending, QStringLiteral("meera@example.com"), QStringLiteral("9876500002"), false); }
    };

private Q_SLOTS:
    void initTestCase() { g_previous = qInstallMessageHandler(capture); }
    void init() { g_log.clear(); }
    void cleanup()
    {
        QTest::qWait(5);
        for (const QString &line : std::as_const(g_log)) {
            // Covers the pending token and codes, among them the wrong one that the failing
            // attempts use.
            for (const QString &secret : {kPending, QStringLiteral("654321"), QStringLiteral("111111")})
                QVERIFY2(!line.contains(secret), qPrintable(line));
        }
    }

    // Turning the second factor on from the settings: only "is_setup".
    void setupEntrySendsSmsCodeAtOnceAndClosesOnSuccess()
    {
        Fixture f(true);
        // Set before open(), because the first code is sent on opening and its countdown should
        // run out quickly.
        f.screen.setTickIntervalMs(2);
        QSignalSpy closed(&f.screen, &TwoFactorController::closeRequested);
        QSignalSpy snacks(&f.screen, &TwoFactorController::snackRequested);
        f.screen.open({}, {}, {}, true);

        QVERIFY(f.fake.waitForRequest("POST", QStringLiteral("/auth/2fa/setup")));
        // An exact match: there is no pending token to send on this path.
        QCOMPARE(f.fake.lastRequest("POST", QStringLiteral("/auth/2fa/setup"))->object(),
                 QJsonObject({{QStringLiteral("channel"), QStringLiteral("sms")}}));
        QCOMPARE(f.fake.requestCount("POST", QStringLiteral("/auth/2fa/send")), 0);
        QCOMPARE(f.screen.channel(), QStringLiteral("sms"));
        QVERIFY(!f.screen.showChannelSelector());
        QCOMPARE(f.screen.title(), QStringLiteral("Enable 2FA"));
        QCOMPARE(f.screen.instruction(), QStringLiteral("Enter the 6-digit verification code sent to your account"));
        // The notice appears once the answer is in, so the spy is read only after sending has
        // ended.
        QTRY_VERIFY(!f.screen.sending());
        QCOMPARE(snacks.first().at(0).toString(), QStringLiteral("Verification code sent via SMS."));
        // The label offers a resend only when the countdown has reached 0.
        QTRY_COMPARE_WITH_TIMEOUT(f.screen.cooldown(), 0, 3000);
        QCOMPARE(f.screen.resendLabel(), QStringLiteral("Resend code via SMS"));

        // The setup answer carries no token: success, nothing stored.
        f.screen.paste(f.fake.twoFactorCode());
        // Success closes the screen here, whereas a sign-in goes to "/home".
        QTRY_COMPARE(closed.size(), 1);
        QCOMPARE(snacks.last().at(0).toString(), QStringLiteral("Two-Step Verification enabled successfully."));
        QCOMPARE(snacks.last().at(1).toInt(), 4000);
        QCOMPARE(TokenStorage::memoryToken(), f.sessionToken);
        QVERIFY(f.fake.user(f.userId)->twoFactor);
    }

    void signInOpeningRequestsNothingAndSegmentsSend()
    {
        Fixture f;
        f.openSignIn();
        QCOMPARE(f.screen.channel(), QStringLiteral("email"));
        // The countdown starts on opening although nothing was requested, since the sign-in has
        // already sent a code by e-mail.
        QCOMPARE(f.screen.cooldown(), 60);
        QVERIFY(f.screen.showChannelSelector());
        QCOMPARE(f.screen.instruction(),
                 QStringLiteral("Enter the 6-digit verification code sent to your email:\nmeera@example.com"));
        // Time for an unwanted request to arrive before the count is taken.
        QTest::qWait(30);
        QCOMPARE(f.fake.requestCount("POST", QStringLiteral("/auth/2fa/send")), 0);

        // Goes out with the countdown still at 60, so choosing another channel does not have to
        // wait for it.
        async::waitFor(f.screen.sendOtpTask(QStringLiteral("sms")));
        const QJsonObject body = f.fake.lastRequest("POST", QStringLiteral("/auth/2fa/send"))->object();
        QCOMPARE(body, QJsonObject({{QStringLiteral("channel"), QStringLiteral("sms")}, {QStringLiteral("pending_token"), kPending}}));
        QCOMPARE(f.screen.instruction(), QStringLiteral("Enter the 6-digit verification code sent via SMS to:\n9876500002"));
    }

    // The method screen's choice is the code screen's channel; a choice other
    // than the channel the sign-in already used asks for its own code.
    void chosenMethodIsTheChannel_data()
    {
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("channel");
        QTest::addColumn<int>("sends");
        // clang-format off: one case a line
        QTest::newRow("none chosen") << ""
                                     << "email" << 0;
        QTest::newRow("email") << "email"
                               << "email" << 0;
        QTest::newRow("sms") << "sms"
                             << "sms" << 1;
        // clang-format on
    }
    void chosenMethodIsTheChannel()
    {
        QFETCH(QString, method);
        QFETCH(QString, channel);
        QFETCH(int, sends);
        Fixture f;
        // The last argument is the chosen method; an empty one counts as no choice and leaves the
        // channel on e-mail.
        f.screen.open(kPending, QStringLiteral("meera@example.com"), QStringLiteral("9876500002"), false, method);
        QCOMPARE(f.screen.channel(), channel);
        QTRY_VERIFY(!f.screen.sending());
        QTest::qWait(30);
        const auto sent = f.fake.requests("POST", QStringLiteral("/auth/2fa/send"));
        QCOMPARE(sent.size(), sends);
        // With no sends expected the list is empty, and first() must not be called on it.
        if (sends)
            QCOMPARE(sent.first().object().value(QStringLiteral("channel")).toString(), channel);
        // The resend goes the same way.
        f.screen.resend();
        QTRY_COMPARE(f.fake.requests("POST", QStringLiteral("/auth/2fa/send")).size(), sends + 1);
        QCOMPARE(f.fake.lastRequest("POST", QStringLiteral("/auth/2fa/send"))->object().value(QStringLiteral("channel")).toString(),
                 channel);
    }

    // Only a positive number is taken from the answer. Zero, the text "45" and a missing value all
    // give the default of 60 seconds.
    void cooldownComesFromTheAnswer_data()
    {
        QTest::addColumn<QJsonValue>("cooldown");
        QTest::addColumn<int>("expected");
        QTest::newRow("integer 45") << QJsonValue(45) << 45;
        QTest::newRow("zero") << QJsonValue(0) << 60;
        QTest::newRow("text \"45\"") << QJsonValue(QStringLiteral("45")) << 60;
        QTest::newRow("absent") << QJsonValue(QJsonValue::Undefined) << 60;
    }
    void cooldownComesFromTheAnswer()
    {
        QFETCH(QJsonValue, cooldown);
        QFETCH(int, expected);
        Fixture f;
        f.openSignIn();
        QJsonObject data;
        // The "absent" row leaves the key out altogether, and the answer then carries an empty
        // object.
        if (!cooldown.isUndefined())
            data.insert(QStringLiteral("cooldown"), cooldown);
        f.fake.overrideRoute("POST", QStringLiteral("/auth/2fa/send"), Override::json(200, FakeService::okBody(data)));
        f.screen.setTickIntervalMs(100000);
        async::waitFor(f.screen.sendOtpTask(QStringLiteral("email")));
        QCOMPARE(f.screen.cooldown(), expected);
        QVERIFY(f.screen.errorText().isEmpty());
    }

    // A refusal for asking too early is recognised either by its code, whatever the text says, or
    // by its text when no code is given. Status 429 is not required: the second row uses 400.
    // Everything else gets the general message.
    void refusedSendIsRecognised_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("error");
        const QString wait = QStringLiteral("Please wait for the timer before requesting another code.");
        // clang-format off: one case a line
        QTest::newRow("code only") << 429 << "Slow down."
                                   << "COOLDOWN_ACTIVE" << wait;
        QTest::newRow("text only") << 400 << "Please wait 20 s."
                                   << "" << wait;
        QTest::newRow("other") << 500 << "Boom."
                               << ""
                               << "Failed to dispatch verification code. Please try again.";
        // clang-format on
    }
    void refusedSendIsRecognised()
    {
        QFETCH(int, status);
        QFETCH(QString, message);
        QFETCH(QString, code);
        QFETCH(QString, error);
        Fixture f;
        // One tick a millisecond brings the opening countdown of 60 down to 0 quickly.
        f.screen.setTickIntervalMs(1);
        f.openSignIn();
        QTRY_COMPARE_WITH_TIMEOUT(f.screen.cooldown(), 0, 3000);
        // Slowed again before the send, so that a new value of 30 is still 30 when it is compared.
        f.screen.setTickIntervalMs(100000);
        f.fake.overrideRoute("POST", QStringLiteral("/auth/2fa/send"),
                             Override::json(status, FakeService::failBody(message, code)));
        async::waitFor(f.screen.sendOtpTask(QStringLiteral("email")));
        QCOMPARE(f.screen.errorText(), error);
        // A refusal after the countdown ran out waits 30 s; other failures leave it.
        const bool refused = error.startsWith(QLatin1String("Please wait"));
        QCOMPARE(f.screen.cooldown(), refused ? 30 : 0);
        QVERIFY(!f.screen.sending());
    }

    // Pasted text is reduced to its digits and spread from the first box. Text without digits
    // changes nothing, a partial code moves the focus to the next empty box, and a full one is
    // submitted without a button.
    void pasteFillsBoxesAndVerifies()
    {
        Fixture f;
        f.openSignIn();
        QSignalSpy went(&f.screen, &TwoFactorController::goRequested);
        QSignalSpy focus(&f.screen, &TwoFactorController::focusRequested);

        f.screen.paste(QStringLiteral("abc"));
        QCOMPARE(f.screen.boxes(), emptyBoxes());
        QCOMPARE(focus.size(), 0);

        f.screen.paste(QStringLiteral("1234"));
        QCOMPARE(f.screen.boxes(), QStringList({"1", "2", "3", "4", "", ""}));
        // Box numbers start at 0, so after four digits the focus goes to the fifth box.
        QCOMPARE(focus.last().at(0).toInt(), 4);
        QTest::qWait(30);
        QCOMPARE(f.fake.requestCount("POST", QStringLiteral("/auth/2fa/verify")), 0);

        // Must be set before the paste, which submits the code at once.
        f.fake.setTwoFactorCode(QStringLiteral("123456"));
        f.screen.paste(QStringLiteral("12-34 56"));
        QCOMPARE(f.screen.boxes(), QStringList({"1", "2", "3", "4", "5", "6"}));
        // With all six boxes filled, -1 stands for no box to focus.
        QCOMPARE(focus.last().at(0).toInt(), -1);
        QTRY_COMPARE(went.size(), 1);
        QCOMPARE(went.first().at(0).toString(), QStringLiteral("/home"));
        const QJsonObject body = f.fake.lastRequest("POST", QStringLiteral("/auth/2fa/verify"))->object();
        QCOMPARE(body, QJsonObject({{QStringLiteral("code"), QStringLiteral("123456")}, {QStringLiteral("pending_token"), kPending}}));
        QVERIFY(!TokenStorage::memoryToken().isEmpty());
        // The session and the user id are stored by the answer; before it, only the pending token
        // was known.
        QCOMPARE(TokenStorage::memoryUserUuid(), f.userId);
        QVERIFY(authProvider().authenticated());
    }

    void typingSpreadsDigitsAndMovesFocus()
    {
        Fixture f;
        f.openSignIn();
        QSignalSpy focus(&f.screen, &TwoFactorController::focusRequested);
        f.screen.boxEdited(0, QStringLiteral("1"));
        QCOMPARE(focus.last().at(0).toInt(), 1);
        f.screen.boxEdited(1, QStringLiteral("2"));
        f.screen.boxEdited(2, QStringLiteral("3"));
        // A second digit typed into the filled fourth box.
        f.screen.boxEdited(3, QStringLiteral("4"));
        // The box reports its whole text, here the old "4" and the new "5". The first digit stays
        // in the box, the second moves on to the next, and the focus lands behind it.
        f.screen.boxEdited(3, QStringLiteral("45"));
        QCOMPARE(f.screen.boxes(), QStringList({"1", "2", "3", "4", "5", ""}));
        QCOMPARE(focus.last().at(0).toInt(), 5);
        // Emptying a box moves the focus one back, from 3 to 2.
        f.screen.boxEdited(3, QString());
        QCOMPARE(focus.last().at(0).toInt(), 2);
        const int before = focus.size();
        f.screen.boxEdited(0, QString());
        QCOMPARE(focus.size(), before); // the first box keeps the focus
        // Spreading stops at the last box.
        f.screen.boxEdited(4, QStringLiteral("987"));
        QCOMPARE(f.screen.boxes(), QStringList({"", "2", "3", "", "9", "8"}));
        // The last box is filled, but the first and fourth are empty, so the code is incomplete
        // and is not submitted.
        QCOMPARE(f.fake.requestCount("POST", QStringLiteral("/auth/2fa/verify")), 0);
    }

    // Five attempts are allowed per code. Two failures leave 3, the resend restores 5 and clears
    // the boxes, then three failures leave 2 and two more leave none. That makes seven checks in
    // all.
    void attemptsRunOutThenLogin()
    {
        Fixture f;
        f.openSignIn();
        QSignalSpy went(&f.screen, &TwoFactorController::goRequested);
        auto fail = [&] {
            f.screen.paste(QStringLiteral("111111"));
            // paste() sets verifying before it returns, so this really waits for the answer.
            QTRY_VERIFY(!f.screen.verifying());
        };
        fail();
        fail();
        QCOMPARE(f.screen.attemptsLeft(), 3);
        f.screen.resend();
        QCOMPARE(f.screen.attemptsLeft(), 5);
        QCOMPARE(f.screen.boxes(), emptyBoxes());
        QTRY_VERIFY(!f.screen.sending());

        fail();
        fail();
        fail();
        QCOMPARE(f.screen.errorText(), QStringLiteral("Invalid verification code. (2 attempts left)"));
        fail();
        fail();
        QCOMPARE(f.screen.attemptsLeft(), 0);
        QCOMPARE(f.screen.errorText(), QStringLiteral("Too many failed attempts. Please login again."));
        QCOMPARE(went.size(), 0); // not at once
        // The message stays readable for the login delay, then the screen moves on.
        QTRY_COMPARE(went.size(), 1);
        QCOMPARE(went.first().at(0).toString(), QStringLiteral("/login"));
        QCOMPARE(f.fake.requestCount("POST", QStringLiteral("/auth/2fa/verify")), 7);
    }

    // A dropped connection says nothing about the code, so the counter stays at 5 and the message
    // speaks of the network.
    void networkFailureCostsNoAttempt()
    {
        Fixture f;
        f.openSignIn();
        f.fake.overrideRoute("POST", QStringLiteral("/auth/2fa/verify"), Override::drop());
        f.screen.paste(QStringLiteral("111111"));
        QTRY_VERIFY(!f.screen.verifying());
        QCOMPARE(f.screen.errorText(), QStringLiteral("No internet connection. Please check your network and try again."));
        QCOMPARE(f.screen.attemptsLeft(), 5);
    }

    // While a check runs, neither verify() nor another edit of the full boxes may start a second
    // one, which would cost the user two attempts for one code.
    void secondVerifyWhileOneRunsIsIgnored()
    {
        Fixture f;
        f.openSignIn();
        f.fake.overrideRoute("POST", QStringLiteral("/auth/2fa/verify"), Override::delayed(150).once());
        f.screen.paste(QStringLiteral("111111"));
        QVERIFY(f.screen.verifying());
        f.screen.verify();
        f.screen.boxEdited(5, QStringLiteral("1"));
        QTRY_VERIFY(!f.screen.verifying());
        // Extra time, so that a second request would show up in the count.
        QTest::qWait(50);
        QCOMPARE(f.fake.requestCount("POST", QStringLiteral("/auth/2fa/verify")), 1);
        QCOMPARE(f.screen.attemptsLeft(), 4);
    }

    void shortCodeAndClosedScreen()
    {
        Fixture f;
        f.openSignIn();
        f.screen.boxEdited(0, QStringLiteral("1"));
        // One digit is refused on the spot with a message.
        f.screen.verify();
        QCOMPARE(f.screen.errorText(), QStringLiteral("Enter the complete 6-digit code"));

        // An answer after the screen closed changes nothing and crashes nothing.
        auto *closing = new TwoFactorController;
        closing->open(kPending, {}, {}, false);
        f.fake.overrideRoute("POST", QStringLiteral("/auth/2fa/verify"), Override::delayed(80).once());
        // The correct code, so the answer would sign the user in if the closed screen still acted
        // on it.
        closing->paste(f.fake.twoFactorCode());
        delete closing;
        // Well beyond the 80 ms delay, so the answer has had time to come back.
        QTest::qWait(200);
        QVERIFY(!authProvider().authenticated());
    }

    // Each method names its destination when it is known and falls back to a general text when it
    // is empty. The arguments for the code screen carry the pending token and the chosen method
    // on.
    void methodScreenTexts()
    {
        test::ApiTestEnv env;
        TwoFactorMethodController none;
        none.open({}, {}, {}, false);
        QCOMPARE(none.emailSubtitle(), QStringLiteral("Send 6-digit OTP code to your registered email"));
        QCOMPARE(none.smsSubtitle(), QStringLiteral("Send 6-digit OTP code to your registered mobile"));
        const QVariantMap args = none.codeScreenArguments();
        // With no token the value must be null, which is how the setup case differs from a
        // sign-in.
        QVERIFY(args.value(QStringLiteral("pendingToken")).isNull());
        QCOMPARE(args.value(QStringLiteral("isSetup")).toBool(), false);

        TwoFactorMethodController known;
        known.open(kPending, QString(), QStringLiteral("+91 98765 00002"), false);
        QCOMPARE(known.emailSubtitle(), QStringLiteral("Send 6-digit OTP code to your registered email"));
        QCOMPARE(known.smsSubtitle(), QStringLiteral("Send 6-digit OTP code to +91 98765 00002"));
        known.select(QStringLiteral("sms"));
        QSignalSpy snacks(&known, &TwoFactorMethodController::snackRequested);
        known.authenticatorTapped();
        // This method can't be chosen: select() ignores it and keeps "sms". The one notice counted
        // below comes from authenticatorTapped() alone.
        known.select(QStringLiteral("authenticator"));
        QCOMPARE(known.selected(), QStringLiteral("sms"));
        QCOMPARE(snacks.size(), 1);
        QCOMPARE(snacks.first().at(0).toString(), TwoFactorMethodController::kAuthenticatorNotice);
        QCOMPARE(snacks.first().at(1).toInt(), 2000);
        QCOMPARE(known.codeScreenArguments().value(QStringLiteral("pendingToken")).toString(), kPending);
        QCOMPARE(known.codeScreenArguments().value(QStringLiteral("method")).toString(), QStringLiteral("sms"));
    }
};

// These controllers run without a window too.
QTEST_GUILESS_MAIN(TestTwoFactor)
#include "tst_twofactor.moc"
