// The PIN prompts of locked chats in the app's window, signed in against the
// fake service with this machine's chat lock (no biometric prompt): the
// Locked Chats dialog closes on Escape and takes digits only, and a locked
// chat's own screen keeps its name hidden on the lock page and in its PIN
// prompt, whose wrong answer names the PIN as the Locked Chats dialog does.

#include "support/ScreenCase.h"
#include "support/ScreenItems.h"
#include "support/ShellInput.h"
#include "support/SignedInWindow.h"
#include "fake/FakeService.h"

#include "core/async/Async.h"
#include "core/database/LocalDb.h"
#include "core/router/Router.h"
#include "core/services/ChatLockService.h"
#include "features/conversations/state/ConversationsNotifier.h"

#include <QQuickItem>
#include <QQuickView>
#include <QTest>

using namespace nolu;
using namespace nolu::test;

namespace {
// Every text shown under `item` (its own included).
QStringList shownTexts(QQuickItem *item)
{
    QStringList out;
    if (!item || !item->isVisible())
        return out;
    const QVariant text = item->property("text");
    if (text.isValid() && !text.toString().isEmpty())
        out << text.toString();
    for (QQuickItem *child : item->childItems())
        out << shownTexts(child);
    return out;
}
} // namespace

class TestLockedPinDialog : public QObject {
    Q_OBJECT
    SignedInWindow m_app;

    QQuickItem *find(const QString &name) { return findInPageOrOverlay(*m_app.view, name); }
    bool shownItem(const QString &name)
    {
        QQuickItem *item = find(name);
        return item && item->isVisible();
    }
    bool focusIn(const QString &name)
    {
        QQuickItem *field = find(name);
        QQuickItem *focus = m_app.view->activeFocusItem();
        return field && focus && (focus == field || field->isAncestorOf(focus));
    }
    void type(const QString &text)
    {
        for (const QChar c : text)
            QTest::keyClick(m_app.view.get(), c.toLatin1());
    }

private Q_SLOTS:
    void initTestCase()
    {
        QmlProblemWatch::install();
        QVERIFY(m_app.startService());
        LocalDb::resetForTesting();
        const auto me = m_app.fake.addUser({.username = "asha", .displayName = "Asha Verma"});
        const auto meera = m_app.fake.addUser({.username = "meera", .displayName = "Meera Iyer"});
        m_app.fake.state().conversations.insert("c-meera", FakeConversation{.id = "c-meera",
                                                                            .type = "private",
                                                                            .members = {me.id, meera.id},
                                                                            .createdBy = me.id});
        signInAs(me, {.displayName = "Asha Verma"});
        auto &lock = ChatLockService::instance();
        async::waitFor(lock.init());
        async::waitFor(lock.setPasscode("2468"));
        async::waitFor(lock.lockChat("c-meera"));
        async::waitFor(conversationsProvider().load());
        QString error;
        QVERIFY2(m_app.openHome(error), qPrintable(error));
        m_app.view->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(m_app.view.get()));
    }
    void cleanupTestCase()
    {
        m_app.view.reset();
        LocalDb::resetForTesting();
        verifyNoQmlProblems();
    }

    void pinFieldTakesDigitsOnlyAndEscapeCancels()
    {
        async::spawn(routerProvider().push("/locked-chats"), "test");
        QTRY_VERIFY(shownItem("pinField"));
        QTRY_VERIFY(focusIn("pinField"));
        type(QStringLiteral("a1b2-c3 d4x"));
        QTRY_COMPARE(find("pinField")->property("text").toString(), QStringLiteral("1234"));
        QTest::keyClick(m_app.view.get(), Qt::Key_Return);
        QTRY_COMPARE(find("pinError")->property("text").toString(), QStringLiteral("Incorrect PIN"));
        // Escape is Cancel: the dialog goes, and the list with it.
        QTest::keyClick(m_app.view.get(), Qt::Key_Escape);
        QTRY_COMPARE(routerProvider().screen(), QStringLiteral("HomeScreen"));
        QTRY_VERIFY(!shownItem("pinField"));
    }

    void lockedChatKeepsItsNameHidden()
    {
        async::spawn(routerProvider().push("/chat/c-meera", {{"name", "Meera Iyer"}}), "test");
        QTRY_VERIFY(shownItem("chatUnlockPage"));
        QObject *popup = nullptr;
        QTRY_VERIFY((popup = shownPopup(m_app.view.get(), QStringLiteral("chatPasscodeDialog"))) != nullptr);
        QTRY_VERIFY(popup->property("opened").toBool());
        auto *dialog = popup->property("contentItem").value<QQuickItem *>();
        QVERIFY(dialog);
        for (QQuickItem *shown : {find("chatUnlockPage"), dialog})
            for (const QString &text : shownTexts(shown))
                QVERIFY2(!text.contains(QLatin1String("Meera")), qPrintable(text));
        QTRY_VERIFY(focusIn("passcodeField"));
        type(QStringLiteral("1111"));
        QTest::keyClick(m_app.view.get(), Qt::Key_Return);
        QTRY_VERIFY(shownTexts(dialog).contains(QStringLiteral("Incorrect PIN")));
        // Escape is its Cancel: the chat stays locked, and Unlock asks again.
        QTest::keyClick(m_app.view.get(), Qt::Key_Escape);
        QTRY_VERIFY(!shownPopup(m_app.view.get(), QStringLiteral("chatPasscodeDialog")));
        QVERIFY(shownItem("chatUnlockPage"));
        QTest::qWait(300); // the unlock page stays, nothing asks again on its own
        QVERIFY(!shownPopup(m_app.view.get(), QStringLiteral("chatPasscodeDialog")));
        QVERIFY(clickOn(m_app.view.get(), QStringLiteral("unlockButton")));
        QTRY_VERIFY(shownPopup(m_app.view.get(), QStringLiteral("chatPasscodeDialog")));
        QTRY_VERIFY(focusIn("passcodeField"));
        type(QStringLiteral("2468"));
        QTest::keyClick(m_app.view.get(), Qt::Key_Return);
        QTRY_VERIFY(!shownItem("chatUnlockPage"));
    }
};

QTEST_MAIN(TestLockedPinDialog)
#include "tst_lockedpindialog.moc"
