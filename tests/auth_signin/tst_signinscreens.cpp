// The sign-in screens as QML in a window: they load without QML errors, the
// splash asks for the session check once, the link screen draws its code, and
// the login screen's controls drive its controller through all three steps.
// With NOLU_SCREENSHOT_DIR set, each screen is also saved there, light and dark.

#include "auth_signin/SignInScreens.h"
#include "support/ScreenItems.h"

#include "core/di/Container.h"
#include "features/auth/ui/LoginController.h"

#include <QQuickItem>

using namespace nolu;
using namespace nolu::test;

namespace {
// The router's sign-in state set by hand, counting the checks asked for.
class CountingAuthStatus : public ManualAuthStatus {
public:
    void checkAuth() override { ++checks; }
    int checks = 0;
};

} // namespace

// Each test opens one route in a real window through the base class, then works the screen by
// object name or through its controller. The data functions repeat a test for each theme or each
// way of leaving.
class TestSignInScreens : public QObject, SignInScreens {
    Q_OBJECT

    CountingAuthStatus *status = nullptr;

    void open(const QString &location, const QString &theme)
    {
        // The pointer does not own its object, so it is cleared before the setup below replaces
        // the status it may still point to.
        status = nullptr;
        SignInScreens::open(location, {}, theme, [&] {
            auto counting = std::make_unique<CountingAuthStatus>();
            // Ownership goes to the container two lines further on; this plain pointer lets the
            // test set the state and read the count afterwards.
            status = counting.get();
            // A router is built on a status object, so it is reset before that object is replaced;
            // otherwise it could go on following the old one.
            Container::instance().reset<Router>();
            Container::instance().override<AuthStatus>(std::move(counting));
            // Signed out, or still unsettled for the splash.
            status->set(location == u"/" ? AuthKind::Initial : AuthKind::Unauthenticated);
        });
    }

    // Searches all descendants of the root and gives null when none has this name and type. The
    // QObject default lets tests reach QML items through properties and signals without knowing
    // their C++ type.
    template <typename T = QObject> T *find(const char *name)
    {
        return view->rootObject()->findChild<T *>(QLatin1String(name));
    }

    void shoot(const QString &name, const QString &theme) { SignInScreens::shoot(name, theme, 350); }

    // The page on top is shown and holds the keys (or the router does, for it).
    bool keysReachThePage() const
    {
        QQuickItem *page = currentPage(*view);
        if (!shownOnScreen(page))
            return false;
        QQuickItem *focus = view->activeFocusItem();
        // Focus on the router view counts too, but only after the page itself has been found on
        // screen.
        if (focus && focus->objectName() == u"routerView")
            return true;
        // Focus usually sits on an inner control such as a text field, so its parents are followed
        // upwards until the page is met. With no focus item the loop is skipped and the answer is
        // false.
        for (; focus; focus = focus->parentItem())
            if (focus == page)
                return true;
        return false;
    }

private Q_SLOTS:
    void initTestCase() { QmlProblemWatch::install(); }
    // Cleared before every row, so a problem from one row is not blamed on the next.
    void init() { QmlProblemWatch::problems().clear(); }
    void cleanup()
    {
        // Closing comes first so that QML problems raised while the screen is torn down are caught
        // as well.
        close();
        verifyNoQmlProblems();
    }

    void themes_data() { addThemeRows(); }

    void splashAsksForTheCheckOnce_data() { themes_data(); }
    void splashAsksForTheCheckOnce()
    {
        QFETCH(QString, theme);
        open(QStringLiteral("/"), theme);
        QCOMPARE(f->router().screen(), QStringLiteral("SplashScreen"));
        shoot(QStringLiteral("splash"), theme);
        // A theme change restyles the splash; it asks no second time.
        themeProvider().toggle();
        // Gives a delayed second request time to arrive; comparing at once could pass too early.
        QTest::qWait(300);
        // Exactly one proves both that the splash asked and that it did not ask again.
        QCOMPARE(status->checks, 1);
    }

    void welcome_data() { themes_data(); }
    void welcome()
    {
        QFETCH(QString, theme);
        open(QStringLiteral("/welcome"), theme);
        QObject *last = find("bubble2");
        QVERIFY(last);
        // Waits for the bubble to be fully opaque, so the screenshot does not catch it half faded
        // in.
        QTRY_COMPARE_WITH_TIMEOUT(last->property("opacity").toReal(), 1.0, 5000);
        shoot(QStringLiteral("welcome"), theme);
    }

    void welcomeClosedEarlyStartsNoBubble()
    {
        open(QStringLiteral("/welcome"), QStringLiteral("light"));
        // Leaving the page may destroy the bubble. QPointer then turns null instead of dangling.
        QPointer<QObject> bubble = find("bubble2");
        QVERIFY(bubble);
        // The page must be left before this bubble starts, or the check at the end would prove
        // nothing.
        QVERIFY(!bubble->property("started").toBool());
        f->router().go(QStringLiteral("/login"));
        // Keeps the event loop running so that a start still pending from the closed page would
        // show itself.
        QTest::qWait(1300);
        QVERIFY(!bubble || !bubble->property("started").toBool());
    }

    void desktopLink_data() { themes_data(); }
    void desktopLink()
    {
        QFETCH(QString, theme);
        open(QStringLiteral("/auth/desktop-link"), theme);
        auto *image = find("qrImage");
        QVERIFY(image);
        QVERIFY(QTest::qWaitFor([&] { return image->property("status").toInt() == 1; }, 5000)); // Image.Ready
        QCOMPARE(image->property("width").toReal(), 228.0);
        shoot(QStringLiteral("desktop-link"), theme);

        // The error card, then the phone login link.
        f->fake.overrideRoute("POST", QStringLiteral("/auth/link/init"),
                              Override::json(500, FakeService::failBody(QStringLiteral("x"))).once());
        // The failing reply is registered before this visit so that its request meets it, and
        // once() limits the failure to a single answer.
        f->router().go(QStringLiteral("/auth/desktop-link"));
        // The item is looked up afresh on each poll, because it may not exist yet or may belong to
        // a page that has been replaced.
        QVERIFY(QTest::qWaitFor([&] { auto *t = find("linkError"); return t && t->property("shown").toBool(); }, 5000));
        shoot(QStringLiteral("desktop-link-error"), theme);
        // Invoking the signal by name acts as a press without needing the button's position on
        // screen.
        QMetaObject::invokeMethod(find("phoneLoginButton"), "clicked");
        QCOMPARE(f->router().location(), QStringLiteral("/login"));
    }

    void loginSteps_data() { themes_data(); }
    void loginSteps()
    {
        QFETCH(QString, theme);
        open(QStringLiteral("/login"), theme);
        auto *login = view->rootObject()->findChild<LoginController *>();
        QVERIFY(login);
        shoot(QStringLiteral("login-phone"), theme);
        auto *phone = find("phoneInput");
        phone->setProperty("text", QStringLiteral("98765 43210"));
        // Setting the text from code does not emit textEdited, which Qt Quick keeps for edits by
        // the user, so the signal is raised by hand to pass the number to the controller.
        QMetaObject::invokeMethod(phone, "textEdited");
        QCOMPARE(login->phoneDigits(), QStringLiteral("98765 43210"));
        QMetaObject::invokeMethod(find("entryButton"), "clicked");
        auto *dialog = find("confirmDialog");
        // A popup counts as opened once its enter transition has ended, so the screenshot shows
        // the finished dialog.
        QVERIFY(QTest::qWaitFor([&] { return dialog->property("opened").toBool(); }, 5000));
        shoot(QStringLiteral("login-confirm"), theme);
        QMetaObject::invokeMethod(find("confirmOk"), "clicked");
        // The step changes only after the service has answered, hence the wait.
        QVERIFY(QTest::qWaitFor([&] { return login->step() == 2; }, 5000));
        auto *number = find("shownNumberText");
        QVERIFY(number);
        // The space typed in "98765 43210" is gone and the dial code is put in front, giving "+91
        // 9876543210" and the full stop that ends the sentence.
        QCOMPARE(number->property("text").toString(), QStringLiteral("+91 9876543210."));
        // Plain text keeps the number from being read as markup.
        QCOMPARE(number->property("textFormat").toInt(), 0); // Text.PlainText
        shoot(QStringLiteral("login-code"), theme);

        // The sixth digit verifies without a press; a new number gets step 3.
        find("codeInput")->setProperty("text", f->fake.otpCode());
        QVERIFY(QTest::qWaitFor([&] { return login->step() == 3; }, 5000));
        QCOMPARE(find("nameField")->property("text").toString(), QString());
        QCOMPARE(find("aboutField")->property("text").toString(), QStringLiteral("Hey there! I am using NOLU."));
        status->set(AuthKind::Authenticated, QStringLiteral("me"));
        // The screen holds its own route. Without that hold the new status would send the user to
        // "/home" before the profile step could be filled in.
        QCOMPARE(f->router().location(), QStringLiteral("/login"));
        shoot(QStringLiteral("login-profile"), theme);

        login->setPasswordMode(true);
        login->wrongNumber();
        view.reset(); // the screen closes: the hold goes
        // The status is still Authenticated, so the router redirects as soon as the hold ends,
        // without a further status change.
        QCOMPARE(f->router().location(), QStringLiteral("/home"));
    }

    // Back, by the arrow or Escape, on sign-in screens opened in place of the
    // stack (as the link screen opens "/login") or pushed over another.
    void backAndEscapeLeave_data()
    {
        QTest::addColumn<QString>("location");
        QTest::addColumn<bool>("pushed");
        QTest::addColumn<bool>("escape");
        QTest::addColumn<QString>("after");
        // Two passes of four rows give eight cases, named for example "login pushed, escape". A
        // screen opened alone falls back to the link screen, while a pushed one uncovers
        // "/welcome".
        for (const bool escape : {false, true}) {
            const char *how = escape ? "escape" : "arrow";
            QTest::addRow("login alone, %s", how) << "/login" << false << escape << "/auth/desktop-link";
            QTest::addRow("login pushed, %s", how) << "/login" << true << escape << "/welcome";
            QTest::addRow("register alone, %s", how) << "/register" << false << escape << "/auth/desktop-link";
            QTest::addRow("register pushed, %s", how) << "/register" << true << escape << "/welcome";
        }
    }
    void backAndEscapeLeave()
    {
        QFETCH(QString, location);
        QFETCH(bool, pushed);
        QFETCH(bool, escape);
        QFETCH(QString, after);
        // A pushed case needs a page underneath, so it starts on "/welcome" and adds the tested
        // route, which makes the depth 2.
        open(pushed ? QStringLiteral("/welcome") : location, QStringLiteral("light"));
        if (pushed) {
            f->router().pushPage(location);
            QTRY_COMPARE(f->router().depth(), 2);
        }
        QTRY_COMPARE(f->router().location(), location);
        if (escape) {
            // Keys go to the item with focus, which may settle only after the page change; an
            // Escape sent too early would miss the page.
            QTRY_VERIFY_WITH_TIMEOUT(keysReachThePage(), 5000);
            QTest::keyClick(view.get(), Qt::Key_Escape);
        } else {
            QQuickItem *back = nullptr;
            // The assignment sits inside the polled condition, so the button is searched again on
            // each try while the current page may still be changing. It must also be visible and
            // enabled, or the click would do nothing.
            QTRY_VERIFY_WITH_TIMEOUT((back = findItem(currentPage(*view), QStringLiteral("backButton"))) && shownOnScreen(back)
                                         && back->isEnabled(),
                                     5000);
            click(back);
        }
        QTRY_COMPARE(f->router().location(), after);
    }

    // The inner steps go back a step first.
    void escapeStepsBackInsideTheLoginScreen()
    {
        open(QStringLiteral("/login"), QStringLiteral("light"));
        auto *login = view->rootObject()->findChild<LoginController *>();
        QVERIFY(login);
        login->setPhone(QStringLiteral("91"), QStringLiteral("9876543210"));
        // This only brings up the confirmation; step 2 is reached after the dialog's button is
        // pressed.
        login->sendCode();
        // The number is confirmed in its dialog, which closes with the answer.
        QTRY_VERIFY(find("confirmOk") && find("confirmOk")->property("visible").toBool());
        QMetaObject::invokeMethod(find("confirmOk"), "clicked");
        QVERIFY(QTest::qWaitFor([&] { return login->step() == 2; }, 5000));
        // A dialog still open could take the Escape meant for the page.
        QTRY_VERIFY(!find("confirmDialog")->property("visible").toBool());
        // Puts focus inside the page, as it would be while typing the code.
        QMetaObject::invokeMethod(find("codeInput"), "forceActiveFocus");
        QTest::keyClick(view.get(), Qt::Key_Escape);
        // The first Escape goes from step 2 to step 1 on the same route; the second finds no inner
        // step left and leaves the screen.
        QCOMPARE(login->step(), 1);
        QCOMPARE(f->router().location(), QStringLiteral("/login"));
        QTest::keyClick(view.get(), Qt::Key_Escape);
        QTRY_COMPARE(f->router().location(), QStringLiteral("/auth/desktop-link"));
    }

    void loginPasswordMode_data() { themes_data(); }
    void loginPasswordMode()
    {
        QFETCH(QString, theme);
        open(QStringLiteral("/login"), theme);
        QMetaObject::invokeMethod(find("passwordSegment"), "tapped");
        auto *login = view->rootObject()->findChild<LoginController *>();
        QVERIFY(login->passwordMode());
        QMetaObject::invokeMethod(find("entryButton"), "clicked");
        // Both fields are empty, and the message is there as soon as the press returns, with no
        // wait for the service.
        QCOMPARE(login->errorText(), QStringLiteral("Please enter your username, email, or phone"));
        shoot(QStringLiteral("login-password"), theme);
    }
};

QTEST_MAIN(TestSignInScreens)
#include "tst_signinscreens.moc"
