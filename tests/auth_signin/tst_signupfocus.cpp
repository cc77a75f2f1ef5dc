// SMS sign-up with a new number, typed through the login screen's window:
// the focus follows the step on top, so the first letter typed on the
// profile step lands in the name field and no code goes to the service again.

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

private Q_SLOTS:
    void initTestCase() { QmlProblemWatch::install(); }
    void cleanup()
    {
        close();
        verifyNoQmlProblems();
    }

    void profileStepTakesTheFirstLetter()
    {
        SignInScreens::open(QStringLiteral("/login"), {}, QStringLiteral("light"), [] {
            Container::instance().reset<Router>();
            auto status = std::make_unique<ManualAuthStatus>();
            status->set(AuthKind::Unauthenticated);
            Container::instance().override<AuthStatus>(std::move(status));
        });
        view->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(view.get()));
        auto *login = view->rootObject()->findChild<LoginController *>();
        QVERIFY(login);

        // The number, typed where the screen put the focus.
        QTRY_VERIFY(focusIn("phoneInput"));
        typeText(QStringLiteral("9876543210"));
        QTRY_COMPARE(login->phoneDigits().remove(QLatin1Char(' ')), QStringLiteral("9876543210"));
        QTest::keyClick(view.get(), Qt::Key_Return);
        auto *dialog = find<QObject>("confirmDialog");
        QTRY_VERIFY(dialog->property("opened").toBool());
        QMetaObject::invokeMethod(find<QObject>("confirmOk"), "clicked");
        QTRY_VERIFY_WITH_TIMEOUT(login->step() == 2, 5000);

        // The code, typed: its sixth digit verifies it, and the new number gets the profile step.
        QTRY_VERIFY(focusIn("codeInput"));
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
};

QTEST_MAIN(TestSignUpFocus)
#include "tst_signupfocus.moc"
