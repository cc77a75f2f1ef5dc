// SMS sign-up with a new number, typed through the login screen's window:
// the focus follows the step on top, so the first letter typed on the
// profile step lands in the name field and no code goes to the service
// again; Enter confirms the number; Back from the code puts the focus in the
// number again.

#include "auth_signin/SignInScreens.h"

#include "core/di/Container.h"
#include "features/auth/ui/LoginController.h"

#include <QQuickItem>

using namespace nolu;
using namespace nolu::test;

class TestSignUpFocus : public QObject, SignInScreens {
    Q_OBJECT

    template <typename T = QQuickItem> T *find(const char *name)
    {
        return view->rootObject()->findChild<T *>(QLatin1String(name));
    }
    void typeText(const QString &text)
    {
        for (const QChar c : text)
            QTest::keyClick(view.get(), c.toLatin1());
    }
    bool focusIn(const char *name)
    {
        QQuickItem *field = find(name);
        QQuickItem *focus = view->activeFocusItem();
        return field && focus && (focus == field || field->isAncestorOf(focus));
    }

    // The login screen, through the number to the code step, all typed.
    LoginController *toCodeStep()
    {
        SignInScreens::open(QStringLiteral("/login"), {}, QStringLiteral("light"), [] {
            Container::instance().reset<Router>();
            auto status = std::make_unique<ManualAuthStatus>();
            status->set(AuthKind::Unauthenticated);
            Container::instance().override<AuthStatus>(std::move(status));
        });
        view->requestActivate();
        if (!QTest::qWaitForWindowActive(view.get()))
            return nullptr;
        auto *login = view->rootObject()->findChild<LoginController *>();
        // The number, typed where the screen put the focus.
        if (!login || !QTest::qWaitFor([&] { return focusIn("phoneInput"); }, 5000))
            return nullptr;
        typeText(QStringLiteral("9876543210"));
        if (!QTest::qWaitFor([&] { return login->phoneDigits().remove(QLatin1Char(' ')) == u"9876543210"; }, 5000))
            return nullptr;
        QTest::keyClick(view.get(), Qt::Key_Return);
        auto *dialog = find<QObject>("confirmDialog");
        if (!QTest::qWaitFor([&] { return dialog->property("opened").toBool(); }, 5000))
            return nullptr;
        // Enter confirms the number, as OK does.
        QTest::keyClick(view.get(), Qt::Key_Return);
        if (!QTest::qWaitFor([&] { return login->step() == 2 && focusIn("codeInput"); }, 5000))
            return nullptr;
        return login;
    }

private Q_SLOTS:
    void initTestCase() { QmlProblemWatch::install(); }
    void cleanup()
    {
        close();
        verifyNoQmlProblems();
    }

    void profileStepTakesTheFirstLetter()
    {
        LoginController *login = toCodeStep();
        QVERIFY(login);

        // The code, typed: its sixth digit verifies it, and the new number gets the profile step.
        f->fake.clearLog();
        typeText(f->fake.otpCode());
        QTRY_VERIFY_WITH_TIMEOUT(login->step() == 3, 5000);
        QCOMPARE(f->fake.requests("POST", QStringLiteral("/auth/otp/verify")).size(), 1);

        // The profile step owns the keys: the first letter is the name's.
        QTRY_VERIFY(focusIn("nameField"));
        typeText(QStringLiteral("Asha"));
        QTRY_COMPARE(find("nameField")->property("text").toString(), QStringLiteral("Asha"));
        QCOMPARE(login->property("name").toString(), QStringLiteral("Asha"));
        QCOMPARE(find<QQuickItem>("codeInput")->property("text").toString(), f->fake.otpCode());
        QTest::qWait(300); // nothing more may reach the service
        QCOMPARE(f->fake.requests("POST", QStringLiteral("/auth/otp/verify")).size(), 1);
        QCOMPARE(login->errorText(), QString());
        // Tab stays inside the profile step: the hidden code takes no focus.
        QTest::keyClick(view.get(), Qt::Key_Tab);
        QTRY_VERIFY(!focusIn("nameField"));
        QVERIFY(!focusIn("codeInput"));
        QVERIFY(!focusIn("phoneInput"));
    }

    void backFromTheCodeFocusesTheNumber()
    {
        LoginController *login = toCodeStep();
        QVERIFY(login);
        QTest::keyClick(view.get(), Qt::Key_Escape);
        QTRY_COMPARE(login->step(), 1);
        QTRY_VERIFY(focusIn("phoneInput"));
        // A digit typed now goes to the number, not to the hidden code.
        QTest::keyClick(view.get(), '5');
        QTRY_VERIFY(login->phoneDigits().remove(QLatin1Char(' ')).endsWith(QLatin1String("5")));
        QCOMPARE(find("codeInput")->property("text").toString(), QString());
    }
};

QTEST_MAIN(TestSignUpFocus)
#include "tst_signupfocus.moc"
