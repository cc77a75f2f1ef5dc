// The real locked chats and lock settings screens in an offscreen window,
// signed in against the fake service, with this machine's chat lock (no
// biometric prompt): the PIN gate, the locked list, the settings page above
// it, and minimising the window closing both.

#include "api/ApiTestEnv.h"
#include "support/AppSession.h"
#include "support/ScreenCase.h"
#include "support/SignedInWindow.h"
#include "support/ScreenItems.h"
#include "fake/FakeService.h"

#include "core/async/Async.h"
#include "core/database/LocalDb.h"
#include "core/router/Router.h"
#include "core/services/ChatLockGate.h"
#include "core/services/ChatLockService.h"
#include "core/theme/NoluTheme.h"
#include "core/theme/ThemeNotifier.h"
#include "features/auth/state/AuthNotifier.h"
#include "features/conversations/state/ConversationsNotifier.h"

#include <QColor>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>

using namespace nolu;
using namespace nolu::test;

// Drives one signed-in window through the lock screens by object name, and reads the outcome from
// item properties, the router and the chat lock service. The cases share the window, the PIN
// "2468" and the locked chat "c-meera" that initTestCase sets up, so a case has to end on the home
// page with the PIN unchanged. Qt Test runs the slots in the order they are declared, which the
// later cases depend on.
class TestLockedChatsScreen : public QObject {
    Q_OBJECT
    SignedInWindow m_app;

    // Looks the item up afresh on each call and gives null when no item has the name. Wait with
    // shownItem before using the result, since pages and dialogs come and go between steps.
    QQuickItem *find(const QString &name) { return findInPageOrOverlay(*m_app.view, name); }
    // False for a missing item as well as a hidden one. Where an item must not exist at all, check
    // find itself, as the "c-ravi" tile does.
    bool shownItem(const QString &name)
    {
        QQuickItem *item = find(name);
        return item && item->isVisible();
    }
    void click(const QString &name) { clickWhenShown(*m_app.view, name); }
    // `lower` is laid out under `upper`, not over it (once the page settled).
    bool below(const QString &lower, const QString &upper)
    {
        // Scene coordinates, because the two items may have different parents. A missing item
        // gives an empty rectangle, which isValid() rejects; without that check two missing items
        // would compare 0 >= 0 and pass.
        const auto box = [this](const QString &name) {
            QQuickItem *item = find(name);
            return item ? item->mapRectToScene(QRectF(0, 0, item->width(), item->height())) : QRectF();
        };
        // QRectF's bottom is top plus height: an upper item at 100 with height 40 ends at 140, so
        // a lower item at 140 passes and one at 139 fails.
        return box(lower).isValid() && box(upper).isValid() && box(lower).top() >= box(upper).bottom();
    }
    // The QVERIFY returns from this helper only: a failed shot fails the case, but the case's next
    // steps still run.
    void shoot(const QString &name) { QVERIFY(shootBothThemes(*m_app.view, name, 400, 500)); }

private Q_SLOTS:
    void initTestCase()
    {
        // Installed before the window exists, so that problems met while the first page loads are
        // caught too.
        QmlProblemWatch::install();
        QVERIFY(m_app.startService());
        LocalDb::resetForTesting();
        const auto me = m_app.fake.addUser({.username = "asha", .displayName = "Asha Verma"});
        const auto ravi = m_app.fake.addUser({.username = "ravi", .displayName = "Ravi Kumar"});
        const auto meera = m_app.fake.addUser({.username = "meera", .displayName = "Meera Iyer"});
        // The chat with Ravi stays unlocked; it is there to show that the locked list leaves such
        // chats out.
        m_app.fake.state().conversations.insert("c-ravi", FakeConversation{.id = "c-ravi",
                                                                           .type = "private",
                                                                           .members = {me.id, ravi.id},
                                                                           .createdBy = me.id});
        m_app.fake.state().conversations.insert("c-meera", FakeConversation{.id = "c-meera",
                                                                            .type = "private",
                                                                            .members = {me.id, meera.id},
                                                                            .createdBy = me.id});
        signInAs(me, {.displayName = "Asha Verma"});
        auto &lock = ChatLockService::instance();
        // The steps are awaited one by one because their order counts: stored state is loaded
        // first, and the PIN is set before the lock, as a lock needs a PIN to open it.
        async::waitFor(lock.init());
        async::waitFor(lock.setPasscode("2468"));
        async::waitFor(lock.lockChat("c-meera"));
        async::waitFor(conversationsProvider().load());
        QString error;
        QVERIFY2(m_app.openHome(error), qPrintable(error));
    }
    void cleanupTestCase()
    {
        // The window goes first, so no page is still up when its database is reset.
        m_app.view.reset();
        LocalDb::resetForTesting();
    }

    void thePinOpensTheListAndMinimisingClosesItWithTheSettings()
    {
        // The push is spawned, not awaited; the case waits for what the page shows instead.
        async::spawn(routerProvider().push("/locked-chats"), "test");
        QTRY_VERIFY(shownItem("pinField"));
        QVERIFY(!shownItem("useBiometricButton"));
        QVERIFY(!shownItem("lockedList"));
        // Setting the property goes round the keyboard, so this says nothing about which keys the
        // field takes. The digits-only rule is tested in tst_lockedpindialog.cpp.
        find("pinField")->setProperty("text", "1111");
        click("unlockPin");
        // One wrong PIN is well short of the five that start a wait, so the right one is taken
        // straight after, and that success clears the count.
        QTRY_COMPARE(find("pinError")->property("text").toString(), QStringLiteral("Incorrect PIN"));
        shoot("locked-chats-pin");
        find("pinField")->setProperty("text", "2468");
        click("unlockPin");
        QTRY_VERIFY(shownItem("lockedTile_c-meera"));
        QVERIFY(!find("lockedTile_c-ravi"));
        // Searched inside the tile, so that the name read is surely this chat's.
        QCOMPARE(findItem(find("lockedTile_c-meera"), "lockedTileName")->property("text").toString(), QStringLiteral("Meera Iyer"));
        shoot("locked-chats-list");

        click("lockSettingsButton");
        QTRY_COMPARE(routerProvider().screen(), QStringLiteral("LockSettingsScreen"));
        // With no biometric prompt on the machine, a row saying so stands in place of the switch.
        QTRY_VERIFY(shownItem("bioUnavailableRow"));
        QVERIFY(!shownItem("bioSwitchRow"));
        QVERIFY(shownItem("removePinRow"));
        QCOMPARE(find("pinRow")->property("title").toString(), QStringLiteral("Change PIN"));
        shoot("lock-settings");
        click("pinRow");
        QTRY_VERIFY(shownItem("currentPinField"));
        shoot("lock-settings-change-pin");
        // Its title in the theme's text colour, the fields inset from the card's edge.
        QQuickItem *pinTitle = find("pinDialogTitle");
        QVERIFY(pinTitle && pinTitle->isVisible());
        QCOMPARE(pinTitle->property("color").value<QColor>(), noluThemeProvider().tText());
        QCOMPARE(pinTitle->property("text").toString(), QStringLiteral("Change PIN"));
        QQuickItem *card = pinTitle->parentItem();
        // Measured in the card's own coordinates, so the result does not depend on where the
        // dialog sits in the window.
        const QPointF field = card->mapFromItem(find("currentPinField"), QPointF(0, 0));
        QVERIFY2(field.x() >= NoluTheme::spaceLg(), "the fields touch the card's edge");
        QVERIFY(card->mapFromItem(pinTitle, QPointF(0, 0)).y() >= 0);
        // The current PIN is right and the two new ones match, which leaves the length, 3 digits
        // against a minimum of 4, as the one ground for refusal.
        find("currentPinField")->setProperty("text", "2468");
        find("newPinField")->setProperty("text", "123");
        find("confirmPinField")->setProperty("text", "123");
        click("submitPinButton");
        QTRY_COMPARE(find("changePinError")->property("text").toString(), QStringLiteral("PIN must be at least 4 digits"));
        QVERIFY(ChatLockService::instance().verifyPasscode("2468"));
        QTest::keyClick(m_app.view.get(), Qt::Key_Escape);
        QTRY_VERIFY(!shownItem("currentPinField"));

        // The removal question, titled in the theme; Cancel keeps the PIN.
        click("removePinRow");
        QQuickItem *removeTitle = nullptr;
        // QTRY_VERIFY evaluates its expression again until it holds, so the assignment inside
        // keeps the item found last for the checks below.
        QTRY_VERIFY((removeTitle = find("removeDialogTitle")) && removeTitle->isVisible());
        QCOMPARE(removeTitle->property("text").toString(), QStringLiteral("Remove PIN?"));
        QCOMPARE(removeTitle->property("color").value<QColor>(), noluThemeProvider().tText());
        shoot("lock-settings-remove-pin");
        // "Remove" is a filled button of the usual size, not a label-sized chip.
        QVERIFY(find("confirmRemovePin")->height() >= 40);
        QTest::keyClick(m_app.view.get(), Qt::Key_Escape);
        QTRY_VERIFY(!shownItem("confirmRemovePin"));
        QVERIFY(ChatLockService::instance().hasPasscode());

        // Home, the locked list and the settings make 3. The drop to 1 shows that both pages
        // closed, not just the top one.
        const int depthWithSettings = routerProvider().depth();
        QCOMPARE(depthWithSettings, 3);
        m_app.view->showMinimized();
        QTRY_COMPARE(routerProvider().screen(), QStringLiteral("HomeScreen"));
        QCOMPARE(routerProvider().depth(), 1);
        // The next cases click and type in this same window, so it has to be showing again.
        m_app.view->showNormal();
    }

    void cancelReturnsToTheChatList()
    {
        async::spawn(routerProvider().push("/locked-chats"), "test");
        // The PIN is asked for again although the case before unlocked the list: an unlock ends
        // with its page.
        QTRY_VERIFY(shownItem("pinField"));
        click("cancelPin");
        QTRY_COMPARE(routerProvider().screen(), QStringLiteral("HomeScreen"));
    }

    // Escape on the unlocked list leaves it, as its back arrow does: the
    // PIN dialog that closed left the keys with no one.
    void escapeLeavesTheList()
    {
        async::spawn(routerProvider().push("/locked-chats"), "test");
        QTRY_VERIFY(shownItem("pinField"));
        find("pinField")->setProperty("text", "2468");
        click("unlockPin");
        QTRY_VERIFY(shownItem("lockedTile_c-meera"));
        QTest::qWait(400); // the dialog has faded
        // Sent any earlier, the key could go to the closing dialog and prove nothing about the
        // page.
        QTest::keyClick(m_app.view.get(), Qt::Key_Escape);
        QTRY_COMPARE(routerProvider().screen(), QStringLiteral("HomeScreen"));
    }

    // Every PIN dialog shows the wait after five wrong PINs: a row's
    // "Unlock Chat", the lock settings' Change PIN, the locked chats screen
    // and the chat screen's. Runs last: the wait outlives the case.
    void everyPinDialogShowsTheWait()
    {
        QTRY_COMPARE(routerProvider().screen(), QStringLiteral("HomeScreen"));
        QObject *chats = find("chatsTab")->property("controller").value<QObject *>();
        QVERIFY(chats);
        // A row's "Unlock Chat" asks for the PIN; a wrong one is said, and Cancel closes it.
        QMetaObject::invokeMethod(chats, "toggleLock", Q_ARG(QString, "c-meera"));
        QTRY_VERIFY(shownItem("unlockPinField"));
        find("unlockPinField")->setProperty("text", "1111");
        click("unlockPinSubmit");
        QTRY_COMPARE(find("unlockPinProblem")->property("text").toString(), QStringLiteral("Incorrect PIN"));
        QVERIFY(shownItem("unlockPinProblem"));
        QVERIFY(!shownItem("unlockPinWait"));
        shoot("unlock-chat-dialog");
        click("unlockPinCancel");
        QTRY_VERIFY(!shownItem("unlockChatDialog"));
        QVERIFY(ChatLockService::instance().isLocked("c-meera"));

        // The settings page open, then five wrong PINs in a row.
        async::spawn(routerProvider().push("/locked-chats"), "test");
        QTRY_VERIFY(shownItem("pinField"));
        // The right PIN clears the wrong try made in the row's dialog, so the count below starts
        // from 0. The settings must be open before the wait starts, because a wait refuses the
        // right PIN too.
        find("pinField")->setProperty("text", "2468");
        click("unlockPin");
        QTRY_VERIFY(shownItem("lockSettingsButton"));
        click("lockSettingsButton");
        QTRY_COMPARE(routerProvider().screen(), QStringLiteral("LockSettingsScreen"));
        ChatLockGate &gate = ChatLockGate::instance();
        // Each check is awaited before the next: one entered while another runs is answered Busy,
        // which is not accepted either and would pass here without being checked. The fifth wrong
        // PIN starts a wait of 30 s, and the dialogs below must all be reached within it.
        for (int i = 0; i < ChatLockGate::kFreePinAttempts; ++i)
            QVERIFY(!async::waitFor(gate.checkPin("1111")).accepted());
        // Only the start is compared, as the seconds count down while the case runs.
        QVERIFY(gate.pinWait().startsWith("Try again in "));
        click("pinRow");
        QTRY_VERIFY(shownItem("currentPinField"));
        QVERIFY(shownItem("changePinWait"));
        QVERIFY(find("changePinWait")->property("text").toString().startsWith("Try again in "));
        shoot("lock-settings-wait");
        QVERIFY(below("changePinWait", "confirmPinField"));
        QTest::keyClick(m_app.view.get(), Qt::Key_Escape);
        QTRY_VERIFY(!shownItem("currentPinField"));
        // Stops at home, or when popPage has nothing more to pop, so it cannot loop for ever.
        while (routerProvider().location() != u"/home" && routerProvider().popPage()) {}
        QTRY_COMPARE(routerProvider().screen(), QStringLiteral("HomeScreen"));

        QMetaObject::invokeMethod(chats, "toggleLock", Q_ARG(QString, "c-meera"));
        // Shown as soon as the dialog opens, with no PIN typed: the wait belongs to the gate, not
        // to the dialog where the wrong PINs were entered.
        QTRY_VERIFY(shownItem("unlockPinWait"));
        QVERIFY(find("unlockPinWait")->property("text").toString().startsWith("Try again in "));
        shoot("unlock-chat-wait");
        QVERIFY(below("unlockPinWait", "unlockPinField"));
        click("unlockPinCancel");
        QTRY_VERIFY(!shownItem("unlockChatDialog"));

        async::spawn(routerProvider().push("/locked-chats"), "test");
        QTRY_VERIFY(shownItem("pinWait"));
        QVERIFY(find("pinWait")->property("text").toString().startsWith("Try again in "));
        shoot("locked-chats-wait");
        QVERIFY(below("pinWait", "pinField"));
        click("cancelPin");
        QTRY_COMPARE(routerProvider().screen(), QStringLiteral("HomeScreen"));

        async::spawn(routerProvider().push("/chat/c-meera", {{"name", "Meera Iyer"}}), "test");
        QTRY_VERIFY(shownItem("chatUnlockPage"));
        // The chat page may already have opened its PIN dialog by itself; the button is needed
        // only when it has not.
        if (!shownItem("passcodeField"))
            click("unlockButton");
        QTRY_VERIFY(shownItem("passcodeWait"));
        QVERIFY(find("passcodeWait")->property("text").toString().startsWith("Try again in "));
        shoot("chat-passcode-wait");
        QVERIFY(below("passcodeWait", "passcodeField"));
        // The field on the theme's surface (the style's white box would hide light digits in dark).
        for (const char *theme : {"dark", "light"}) {
            selectTheme(theme);
            // Waits for the background to follow the theme change before the text colour is
            // compared.
            QTRY_COMPARE(find("passcodeFieldBackground")->property("color").value<QColor>(), noluThemeProvider().tSurface());
            QCOMPARE(find("passcodeField")->property("color").value<QColor>(), noluThemeProvider().tText());
        }
        // The empty field shows its hint while it has the focus.
        QVERIFY(find("passcodeField")->hasActiveFocus());
        QVERIFY(shownItem("passcodeHint"));
        QCOMPARE(find("passcodeHint")->property("text").toString(), QStringLiteral("••••"));
        find("passcodeField")->setProperty("text", "12");
        QVERIFY(!shownItem("passcodeHint"));
        click("passcodeCancel");
        QTRY_VERIFY(!shownItem("passcodeField"));
        while (routerProvider().location() != u"/home" && routerProvider().popPage()) {}
    }

    // Declared after the other cases, so that it covers the screens they opened.
    void noQmlWarnings()
    {
        verifyNoQmlProblems();
    }
};

// These cases need a window, hence the GUI application, where tst_lockgate.cpp does with the
// guiless main.
QTEST_MAIN(TestLockedChatsScreen)
#include "tst_lockedchatsscreen.moc"
