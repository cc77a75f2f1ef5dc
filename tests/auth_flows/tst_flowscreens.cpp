// The two-factor and registration screens as QML in a window: they load
// without QML errors and their controls reach their controllers. With
// NOLU_SCREENSHOT_DIR set, each screen is also saved there, light and dark.

#include "auth_signin/SignInScreens.h"
#include "support/ScreenItems.h"

#include "core/di/Container.h"
#include "features/auth/ui/RegisterController.h"
#include "features/auth/ui/TwoFactorController.h"
#include "features/auth/ui/TwoFactorMethodController.h"

#include <QQuickItem>

using namespace nolu;
using namespace nolu::test;

// Each test opens a route in a real window, works the page's controls by object name and checks
// the controller behind them. The fixture f and the view come from SignInScreens, and open() has
// to run first because item() and controller() search the tree under the view's root. The cases
// that fetch a theme run once per theme row; registerCodeStep() runs in light only.
class TestFlowScreens : public QObject, SignInScreens {
    Q_OBJECT

    void open(const QString &location, const QVariantMap &extras, const QString &theme)
    {
        // The cache owner check answers true for every argument, so it never decides the outcome
        // of a sign-in here.
        SignInScreens::open(location, extras, theme, [this] {
            f->auth().setCacheOwnerCheck([](QString) -> QCoro::Task<bool> { co_return true; });
        });
        QTRY_VERIFY_WITH_TIMEOUT(shownOnScreen(currentPage(*view)), 5000);
    }

    template <typename T> T *controller()
    {
        // Takes the last match in tree order, which matters when more than one page with such a
        // controller is in the tree. Null when there is none.
        const auto all = view->rootObject()->findChildren<T *>();
        return all.isEmpty() ? nullptr : all.last();
    }
    QQuickItem *item(const char *name)
    {
        const auto all = view->rootObject()->findChildren<QQuickItem *>(QLatin1String(name));
        // Searches from the end so that the last visible match wins. If every match is hidden, the
        // last one is still returned; null means that no item has this name.
        for (auto it = all.crbegin(); it != all.crend(); ++it)
            if ((*it)->isVisible())
                return *it;
        return all.isEmpty() ? nullptr : all.last();
    }
    void click(const char *name)
    {
        QQuickItem *target = item(name);
        QVERIFY2(target, name);
        // Emits the control's signal by name instead of sending a mouse event, so position and
        // overlap play no part. The handlers run before this call returns.
        QMetaObject::invokeMethod(target, "clicked");
    }

    void shoot(const QString &name, const QString &theme) { SignInScreens::shoot(name, theme, 400); }

private Q_SLOTS:
    void initTestCase() { QmlProblemWatch::install(); }
    void init() { QmlProblemWatch::problems().clear(); }
    void cleanup()
    {
        // The window is closed before the check, so problems reported while the page is torn down
        // count against this test too.
        close();
        verifyNoQmlProblems();
    }

    void themes_data() { addThemeRows(); }

    void methodThenCodeScreen_data() { themes_data(); }
    void methodThenCodeScreen()
    {
        QFETCH(QString, theme);
        open(QStringLiteral("/auth/2fa-methods"),
             {{QStringLiteral("pending_token"), QStringLiteral("pend_x")},
              {QStringLiteral("email"), QStringLiteral("meera@example.com")},
              {QStringLiteral("phone"), QStringLiteral("+91 98765 00002")}},
             theme);
        QCOMPARE(f->router().screen(), QStringLiteral("TwoFactorMethodScreen"));
        // The choice must be made before "continueButton" is clicked, because it decides the
        // channel the code screen opens with.
        QMetaObject::invokeMethod(item("smsCard"), "tapped");
        auto *method = controller<TwoFactorMethodController>();
        QVERIFY(method);
        QCOMPARE(method->selected(), QStringLiteral("sms"));
        shoot(QStringLiteral("twofactor-methods"), theme);
        click("continueButton");
        QTRY_COMPARE(f->router().screen(), QStringLiteral("TwoFactorScreen"));
        TwoFactorController *code = nullptr;
        // The router can name the screen before its page has a controller, so the lookup is
        // repeated. The assignment inside the condition keeps the pointer from the try that
        // succeeded.
        QTRY_VERIFY_WITH_TIMEOUT((code = controller<TwoFactorController>()) != nullptr, 5000);
        QVERIFY(code->hasPendingToken());
        QVERIFY(code->showChannelSelector());
        // SMS was chosen: the code screen is on SMS and asked for an SMS code.
        QCOMPARE(code->channel(), QStringLiteral("sms"));
        // The request arrives through the event loop, hence the wait. A count of exactly 1 also
        // rules out a second send on opening.
        QTRY_COMPARE(f->fake.requestCount("POST", QStringLiteral("/auth/2fa/send")), 1);
        QCOMPARE(f->fake.lastRequest("POST", QStringLiteral("/auth/2fa/send"))->object().value(QStringLiteral("channel")).toString(),
                 QStringLiteral("sms"));
        // Two digits leave the code incomplete, so no check starts and the screen stays put for
        // the picture.
        code->paste(QStringLiteral("12"));
        shoot(QStringLiteral("twofactor-code"), theme);
        QCOMPARE(code->boxes().mid(0, 3), QStringList({"1", "2", ""}));
    }

    void registration_data() { themes_data(); }
    void registration()
    {
        QFETCH(QString, theme);
        // This path and "/register" in registerCodeStep() both lead to RegisterScreen.
        open(QStringLiteral("/join"), {}, theme);
        QCOMPARE(f->router().screen(), QStringLiteral("RegisterScreen"));
        auto *ctl = controller<RegisterController>();
        QVERIFY(ctl);
        shoot(QStringLiteral("register-phone"), theme);
        QMetaObject::invokeMethod(item("directModeSegment"), "tapped");
        QCOMPARE(ctl->mode(), RegisterController::Mode::Direct);
        ctl->setProperty("username", QStringLiteral("ravi-k"));
        // E-mail and password are still empty here, yet the message is about the hyphen: the
        // username is checked first.
        click("directNextButton");
        QCOMPARE(ctl->errorText(), QStringLiteral("Username can only contain letters, numbers, and underscores"));
        shoot(QStringLiteral("register-direct"), theme);
        ctl->setProperty("username", QStringLiteral("ravi_k"));
        ctl->setProperty("email", QStringLiteral("ravi@example.com"));
        ctl->setPassword(QStringLiteral("secret1"));
        click("directNextButton");
        // Checked without waiting, since the direct details are judged on the spot and the step
        // changes within the click.
        QVERIFY(ctl->onProfileStep());
        shoot(QStringLiteral("register-profile"), theme);
        ctl->setProperty("name", QStringLiteral("Ravi Kumar"));
        ctl->setBio(QStringLiteral("Designer and engineer"));
        click("completeButton");
        // Signed in by the registration, the page stays until the profile is saved.
        QTRY_COMPARE(f->router().screen(), QStringLiteral("HomeScreen"));
        QCOMPARE(f->fake.requestCount("PATCH", QStringLiteral("/users/me")), 1);
    }

    void registerCodeStep()
    {
        open(QStringLiteral("/register"), {}, QStringLiteral("light"));
        auto *ctl = controller<RegisterController>();
        ctl->setPhone(QStringLiteral("91"), QStringLiteral("9876543210"));
        // Only asks for confirmation; the code is requested once "confirmOk" is clicked.
        ctl->sendOtpPressed();
        shoot(QStringLiteral("register-confirm"), QStringLiteral("light"));
        click("confirmOk");
        QTRY_VERIFY(ctl->onCodeStep());
        shoot(QStringLiteral("register-code"), QStringLiteral("light"));
        // The sixth digit starts the check by itself, so no button is clicked.
        ctl->setCode(QStringLiteral("123456"));
        QTRY_VERIFY(ctl->onProfileStep());
        QTRY_VERIFY_WITH_TIMEOUT(f->auth().authenticated(), 5000);
        // Leaves time for a redirect set off by the sign-in, which the next check would then
        // catch.
        QTest::qWait(200);
        QCOMPARE(f->router().screen(), QStringLiteral("RegisterScreen")); // held while signed in
    }
};

// The screens need a GUI application, unlike the controller tests, which run without one.
QTEST_MAIN(TestFlowScreens)
#include "tst_flowscreens.moc"
