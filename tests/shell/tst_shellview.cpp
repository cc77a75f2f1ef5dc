/*
 * Drives the shell mainly by evaluating JavaScript against its root object and reading back
 * router, theme and toast state. One controller, made in initTestCase(), serves the whole class,
 * and Qt Test runs the slots in the order they are declared, so a test begins where the previous
 * one stopped. The first test waits for the link screen, and the later ones count on it: whoever
 * pushes a page pops it, and the theme is switched back.
 */
#include "engine/ViewController.h"

#include <QColor>
#include <QQmlContext>
#include <QQmlExpression>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

// The real shell in an offscreen view: start screen, navigation to a
// placeholder and back, a theme switch and a toast.
class TestShellView : public QObject {
    Q_OBJECT
    std::unique_ptr<nolu::engine::ViewController> m_controller;

    // Runs in the root object's context, so the names Main.qml can use resolve here too. A failing
    // expression prints a warning and gives an invalid value, which reads as "", 0 or false.
    QVariant eval(const QString &js)
    {
        auto *root = m_controller->view()->rootObject();
        QQmlExpression e(qmlContext(root), root, js);
        const auto v = e.evaluate();
        if (e.hasError())
            qWarning() << e.error().toString();
        return v;
    }
    // Gives '' while there is no current page, so a QTRY_COMPARE can keep asking during a page
    // change.
    QString currentScreen() { return eval("RootNavigator.currentPage ? RootNavigator.currentPage.name || '' : ''").toString(); }

private Q_SLOTS:
    void initTestCase()
    {
        nolu::engine::EngineProject project;
        // Taken from the environment at run time; an unset variable gives an empty path.
        project.aotLibraryPath = qEnvironmentVariable("NOLU_APP_MODULE");
        m_controller = std::make_unique<nolu::engine::ViewController>(800, 600, project);
        QVERIFY(m_controller->view());
        QVERIFY(m_controller->view()->rootObject());
        m_controller->view()->show();
    }

    void startsOnSplashThenSignedOutLink()
    {
        // Without a stored session the start screen settles to the link screen.
        QTRY_COMPARE(eval("Router.location").toString(), QStringLiteral("/auth/desktop-link"));
        QTRY_COMPARE(currentScreen(), QStringLiteral("DesktopQrLinkScreen"));
    }

    void navigatesToPlaceholderAndBack()
    {
        eval("Router.pushPage('/login')");
        QTRY_COMPARE(currentScreen(), QStringLiteral("LoginScreen"));
        // Two pages: the link screen with the login screen on top. The first popPage() removes the
        // upper one and returns true; the second finds only the last page and returns false.
        QCOMPARE(eval("Router.depth").toInt(), 2);
        QVERIFY(eval("Router.popPage()").toBool());
        QTRY_COMPARE(currentScreen(), QStringLiteral("DesktopQrLinkScreen"));
        QVERIFY(!eval("Router.popPage()").toBool());
        // Refused by the redirect: the link screen stays alone.
        eval("Router.pushPage('/chat/1')");
        QTRY_COMPARE(currentScreen(), QStringLiteral("DesktopQrLinkScreen"));
        // The screen name was already right before the push, so the depth of 1 is the real
        // evidence that no page was added.
        QCOMPARE(eval("Router.depth").toInt(), 1);
    }

    // The login screen takes the keys in its first field: the number.
    void loginOpensWithTheNumberFocused()
    {
        eval("Router.pushPage('/login')");
        QTRY_COMPARE(currentScreen(), QStringLiteral("LoginScreen"));
        QQuickWindow *window = m_controller->view();
        // The focus item can be null while the page is settling, so it is tested before its name
        // is read.
        QTRY_VERIFY(window->activeFocusItem() && window->activeFocusItem()->objectName() == u"phoneInput");
        // Sent to the window, not to the field, so the digit lands wherever the focus really is.
        QTest::keyClick(window, '9');
        QCOMPARE(window->activeFocusItem()->property("text").toString(), QStringLiteral("9"));
        QVERIFY(eval("Router.popPage()").toBool());
        QTRY_COMPARE(currentScreen(), QStringLiteral("DesktopQrLinkScreen"));
    }

    void switchesTheme()
    {
        // Relies on the background being the first child item of "noluApp"; putting another item
        // before it breaks this test.
        auto *background = m_controller->view()->rootObject()->findChild<QQuickItem *>("noluApp")->childItems().first();
        QCOMPARE(background->property("color").value<QColor>(), QColor("#FFFFFF"));
        eval("ThemeNotifier.toggle()");
        QVERIFY(eval("NoluTheme.isDark").toBool());
        // The theme flag must change at once, while the painted colour may take up to 5 seconds to
        // follow.
        QTRY_COMPARE_WITH_TIMEOUT(background->property("color").value<QColor>(), QColor("#0B141A"), 5000);
        eval("ThemeNotifier.toggle()");
        QTRY_COMPARE_WITH_TIMEOUT(background->property("color").value<QColor>(), QColor("#FFFFFF"), 5000);
    }

    void toastShowsThreeLinesAndCloses()
    {
        eval("NoluToast.info('first')");
        // Sent right after the first toast and expected to replace it. The doubled backslashes
        // leave \n for JavaScript, making five lines, of which three are shown and the text is
        // marked truncated.
        eval("NoluToast.error('one\\ntwo\\nthree\\nfour\\nfive')");
        auto *text = m_controller->view()->rootObject()->findChild<QQuickItem *>("snackBarText");
        QVERIFY(text);
        QTRY_VERIFY(text->isVisible());
        QVERIFY(text->property("text").toString().startsWith("one"));
        QTRY_COMPARE(text->property("lineCount").toInt(), 3);
        QVERIFY(text->property("truncated").toBool());
        QCOMPARE(eval("SnackBarHost.durationMs").toInt(), 5000);
        eval("SnackBarHost.triggerAction()"); // the close action
        QVERIFY(!eval("SnackBarHost.showing").toBool());
    }
};

QTEST_MAIN(TestShellView)
#include "tst_shellview.moc"
