// The locked chats gate and list, leaving the screen (with every page above
// it) when the application is hidden or the window minimised, and the lock
// settings' switch and PIN rules, over a chat lock in memory whose system
// prompt is scripted (or absent, as on this machine).

#include "home/HomeFixture.h"

#include "core/platform/FakeAppLifecycle.h"
#include "core/router/Router.h"
#include "core/router/Routes.h"
#include "features/conversations/ui/ChatListRules.h"
#include "features/conversations/ui/LockSettingsController.h"
#include "features/conversations/ui/LockedChatsController.h"

#include <QSignalSpy>
#include "core/services/ChatLockGate.h"

#include <QTest>
#include <QWindow>

using namespace nolu;
using namespace nolu::test;

// Drives the two controllers behind the locked chats as their screens would, with a real router so
// that leaving a page can be seen in its stack. Every case gets a new fixture, auth state and
// router from init. The controllers reach these through functions in their deps, and the scripted
// prompt records each reason it was asked with, which lets a case prove that no prompt appeared.
class TestLockedChats : public QObject {
    Q_OBJECT

    std::unique_ptr<HomeFixture> f;
    std::unique_ptr<ManualAuthStatus> auth;
    std::unique_ptr<Router> router;
    FakeAppLifecycle lifecycle;

    // Each function looks its object up when called, so a case may replace f->lock before it
    // builds a controller. The gate is left unset; the cases that need one gate across
    // controllers, or want to release it themselves, fill it in.
    LockedChatsDeps deps()
    {
        LockedChatsDeps d;
        d.lock = [this]() -> ChatLockService & { return *f->lock; };
        d.conversations = [this]() -> ConversationsNotifier & { return *f->notifier; };
        d.lifecycle = [this]() -> AppLifecycle & { return lifecycle; };
        d.router = [this]() -> Router & { return *router; };
        return d;
    }
    LockSettingsDeps settingsDeps()
    {
        LockSettingsDeps d;
        d.lock = [this]() -> ChatLockService & { return *f->lock; };
        return d;
    }
    // Home, then the locked chats above it.
    void openLockedChats()
    {
        router->go(QStringLiteral("/home"));
        // The push is started and not awaited, because the case goes on while the page is open.
        // The check below shows that the page is in place right away.
        async::spawn(router->push(QStringLiteral("/locked-chats")), "test");
        QCOMPARE(router->screen(), QStringLiteral("LockedChatsScreen"));
    }
    void useBiometricPrompt(bool answer)
    {
        // The switch is on (it needs a PIN) and the device offers the prompt.
        async::waitFor(f->lock->setPasscode(QStringLiteral("2468")));
        async::waitFor(f->lock->setBiometricEnabled(true));
        // The prompt's answer can be changed later in a case, between one attempt and the next.
        f->prompt->answer = answer;
    }
    // The names from the bottom page to the top one. Comparing the whole stack shows that pages
    // were really removed, where router->screen() would reveal the top alone.
    QStringList screens() const
    {
        QStringList out;
        for (const RouterPage &p : router->pages())
            out << p.match.screen;
        return out;
    }

private Q_SLOTS:
    void init()
    {
        f = std::make_unique<HomeFixture>();
        auth = std::make_unique<ManualAuthStatus>();
        auth->set(AuthKind::Authenticated, f->me.id);
        // The router is built on the auth object and refers to it, so it is created after it and,
        // in cleanup, destroyed before it.
        router = std::make_unique<Router>(*auth);
    }
    void cleanup()
    {
        router.reset();
        auth.reset();
        f.reset();
    }

    // --- The gate ---

    void noPinAndSwitchOffOpensAtOnce()
    {
        openLockedChats();
        LockedChatsController c(deps());
        async::waitFor(c.authenticate());
        QVERIFY(c.unlocked());
        QVERIFY(!c.pinDialogOpen());
        // No reason was recorded, so the list opened without the system prompt having been asked
        // at all.
        QVERIFY(f->prompt->reasons.isEmpty());
    }

    void aPassedPromptOpensWithoutTheDialog()
    {
        useBiometricPrompt(true);
        // A PIN exists in this case, so the missing dialog is owed to the passed prompt and not to
        // there being nothing to ask for.
        async::waitFor(f->lock->setPasscode(QStringLiteral("2468")));
        openLockedChats();
        LockedChatsController c(deps());
        async::waitFor(c.authenticate());
        QVERIFY(c.unlocked());
        QCOMPARE(f->prompt->reasons, QStringList{QStringLiteral("Unlock NOLU to access locked chats")});
    }

    void wrongPinIsRefusedUntilTheRightOne()
    {
        async::waitFor(f->lock->setPasscode(QStringLiteral("2468")));
        openLockedChats();
        LockedChatsController c(deps());
        async::waitFor(c.authenticate());
        // authenticate ends with the dialog open; it does not wait for a PIN. The entry arrives
        // separately through submitPinTask.
        QVERIFY(c.pinDialogOpen());
        QVERIFY(!c.biometricSwitch());
        QVERIFY(!c.unlocked());
        // A different PIN, an empty one, and the right one with a digit added: "24680" begins with
        // "2468", so a comparison of the beginning alone would let it in.
        for (const QString &wrong : {QStringLiteral("1357"), QString(), QStringLiteral("24680")}) {
            async::waitFor(c.submitPinTask(wrong));
            QCOMPARE(c.pinError(), QStringLiteral("Incorrect PIN"));
            QVERIFY(c.pinDialogOpen());
        }
        // Typing clears the message without closing the dialog or counting as an attempt.
        c.pinEdited();
        QCOMPARE(c.pinError(), QString());
        async::waitFor(c.submitPinTask(QStringLiteral("2468")));
        QVERIFY(c.unlocked());
        QVERIFY(!c.pinDialogOpen());
        QCOMPARE(router->screen(), QStringLiteral("LockedChatsScreen"));
    }

    // A cancelled screen's page goes after the next screen was unlocked:
    // that one's list stays open.
    void aLeftScreensPageGoingLaterKeepsTheNextOneOpen()
    {
        async::waitFor(f->lock->setPasscode(QStringLiteral("2468")));
        ChatLockGate gate(*f->lock); // the process's one gate
        LockedChatsDeps d = deps();
        d.gate = [&gate]() -> ChatLockGate & { return gate; };
        openLockedChats();
        auto cancelled = std::make_unique<LockedChatsController>(d);
        async::waitFor(cancelled->authenticate());
        // Takes the page off the router while the controller object lives on, as a page does that
        // is still on its way out.
        cancelled->cancelPin();
        openLockedChats();
        LockedChatsController next(d);
        async::waitFor(next.authenticate());
        async::waitFor(next.submitPinTask(QStringLiteral("2468")));
        QVERIFY(next.unlocked());
        // The old controller is destroyed after the new one was unlocked through the same gate. If
        // its destructor released the gate unconditionally, the new screen would lock under its
        // user.
        cancelled.reset();
        QVERIFY(next.unlocked());
    }

    void cancelLeavesTheScreenOnce()
    {
        async::waitFor(f->lock->setPasscode(QStringLiteral("2468")));
        openLockedChats();
        LockedChatsController c(deps());
        async::waitFor(c.authenticate());
        c.cancelPin();
        QCOMPARE(screens(), QStringList{QStringLiteral("HomeScreen")});
        // A second cancel, as from a double press, must find its screen already gone. Popping
        // blindly would act on the page that is now on top, Home.
        c.cancelPin();
        QCOMPARE(screens(), QStringList{QStringLiteral("HomeScreen")});
    }

    void switchOnWithoutAPromptAndNoPinAsksForANewPinFirst()
    {
        // This machine's authenticator: nothing available; the switch on
        // without a PIN, as an earlier version could leave it.
        f->lockSettings->values.insert(ChatLockService::kBiometricKey, true);
        // The replacement service reads the same settings store, so the switch has to be stored
        // before init runs below. Its authenticator offers no prompt.
        f->lock = std::make_unique<ChatLockService>(f->lockSettings, std::make_shared<UnavailableLocalAuthenticator>(), 1000);
        async::waitFor(f->lock->init());
        openLockedChats();
        LockedChatsController c(deps());
        async::waitFor(c.authenticate());
        QVERIFY(c.pinDialogOpen());
        QVERIFY(c.settingPin());
        // With no PIN stored, the ordinary entry must refuse everything. An empty entry is the
        // telling one, as it could otherwise equal the missing PIN.
        async::waitFor(c.submitPinTask(QString()));
        async::waitFor(c.submitPinTask(QStringLiteral("1234")));
        QVERIFY(!c.unlocked());
        async::waitFor(c.submitNewPinTask(QStringLiteral("123"), QStringLiteral("123")));
        QCOMPARE(c.pinError(), QStringLiteral("PIN must be at least 4 digits"));
        // One step does both: the new PIN is stored, which the last check confirms, and the list
        // opens without asking for it again.
        async::waitFor(c.submitNewPinTask(QStringLiteral("1234"), QStringLiteral("1234")));
        QVERIFY(c.unlocked());
        QVERIFY(f->lock->verifyPasscode(QStringLiteral("1234")));
    }

    void fingerprintRetryKeepsTheScreenAndShowsTheDialogAgainOnFailure()
    {
        useBiometricPrompt(false);
        async::waitFor(f->lock->setPasscode(QStringLiteral("2468")));
        openLockedChats();
        LockedChatsController c(deps());
        async::waitFor(c.authenticate());
        QVERIFY(c.pinDialogOpen());
        // A refused retry: the dialog again, the screen still there.
        c.useBiometric();
        QTRY_VERIFY(c.pinDialogOpen());
        QCOMPARE(router->screen(), QStringLiteral("LockedChatsScreen"));
        // One prompt from authenticate and one from the retry, so the retry really asked the
        // device again.
        QCOMPARE(f->prompt->reasons.size(), 2);
        // A passed retry opens the list.
        f->prompt->answer = true;
        c.useBiometric();
        QTRY_VERIFY(c.unlocked());
        QVERIFY(!c.pinDialogOpen());
        QCOMPARE(router->screen(), QStringLiteral("LockedChatsScreen"));
    }

    // --- Leaving when hidden ---

    void hidingClosesEveryPageAboveAndTheScreen_data()
    {
        QTest::addColumn<QString>("above");
        QTest::newRow("nothing above") << "";
        QTest::newRow("lock settings above") << "settings";
        // The test searches this text for "settings" and for "chat", so this row pushes both
        // pages.
        QTest::newRow("settings and a chat above") << "settings+chat";
    }
    void hidingClosesEveryPageAboveAndTheScreen()
    {
        QFETCH(QString, above);
        openLockedChats();
        LockedChatsController c(deps());
        async::waitFor(c.authenticate());
        QVERIFY(c.unlocked());
        if (above.contains(u"settings"))
            c.openSettings();
        if (above.contains(u"chat"))
            async::spawn(router->push(Routes::chatPath(QStringLiteral("c1"))), "test");
        const int depth = router->depth();
        // Home and the locked chats make 2, and each page above adds 1: "settings+chat" gives 2 +
        // 1 + 1 = 4. Checked first, so the later drop to one page is known to have removed them
        // all.
        QCOMPARE(depth, 2 + int(above.contains(u"settings")) + int(above.contains(u"chat")));
        // Losing the focus is not hiding.
        lifecycle.drive(AppLifecycleState::Inactive);
        QCOMPARE(router->depth(), depth);
        lifecycle.drive(AppLifecycleState::Hidden);
        QCOMPARE(screens(), QStringList{QStringLiteral("HomeScreen")});
    }

    void minimisingWhileLockedDoesNothingAndWhenUnlockedLeaves()
    {
        async::waitFor(f->lock->setPasscode(QStringLiteral("2468")));
        openLockedChats();
        QWindow window;
        window.show();
        LockedChatsController c(deps());
        c.setWindow(&window);
        async::waitFor(c.authenticate());
        window.showMinimized();
        // Gives the window's state change time to arrive. Nothing is expected to happen, so there
        // is no condition to poll for.
        QTest::qWait(50);
        QCOMPARE(router->screen(), QStringLiteral("LockedChatsScreen"));
        QVERIFY(c.pinDialogOpen());
        // The window has to leave the minimised state first, or the second showMinimized would
        // change nothing and send no event.
        window.showNormal();
        async::waitFor(c.submitPinTask(QStringLiteral("2468")));
        // Puts a page on top once unlocked, so that minimising must clear the settings as well as
        // the list.
        c.openSettings();
        window.showMinimized();
        QTRY_COMPARE(screens(), QStringList{QStringLiteral("HomeScreen")});
    }

    void asTheFirstPageItGivesWayToHome()
    {
        // go makes the locked chats the only page, with no Home beneath it to return to; the path
        // given to popThroughScreen then takes their place.
        router->go(QStringLiteral("/locked-chats"));
        async::spawn(router->pushScreen(QStringLiteral("LockSettingsScreen"), QStringLiteral("x.qml")), "test");
        QVERIFY(popThroughScreen(*router, LockedChatsController::kScreen, QStringLiteral("/home")));
        QCOMPARE(screens(), QStringList{QStringLiteral("HomeScreen")});
        // The screen is no longer in the stack, so the second call reports false. The result tells
        // whether there was anything to leave.
        QVERIFY(!popThroughScreen(*router, LockedChatsController::kScreen, QStringLiteral("/home")));
    }

    // --- The list ---

    void listsLockedConversationsAndOpensThemWithTheirExtras()
    {
        async::waitFor(f->lock->setPasscode(QStringLiteral("2468")));
        async::waitFor(f->lock->lockChat(QStringLiteral("g1")));
        async::waitFor(f->lock->lockChat(QStringLiteral("c3")));
        openLockedChats();
        LockedChatsController c(deps());
        async::waitFor(c.authenticate());
        async::waitFor(c.submitPinTask(QStringLiteral("2468")));
        QVERIFY(c.unlocked());
        // Nothing loaded yet: no rows. (The list is answered only from here on, so a
        // refresh the lock's changes start meanwhile cannot fill it early.)
        QCOMPARE(c.rows()->rowCount(), 0);
        // Three conversations are answered and two are locked, so the list must leave "c1" out.
        f->answerList({privateJson("c1", "Ravi", "see you"), groupJson("g1", "Design"), privateJson("c3", "Meera")});
        f->load();
        QCOMPARE(c.rows()->rowCount(), 2);
        QCOMPARE(c.rows()->get(0).value("conversationId").toString(), QStringLiteral("g1"));
        c.openChat(QStringLiteral("c3"));
        QCOMPARE(router->location(), Routes::chatPath(QStringLiteral("c3")));
        const QVariantMap extras = router->pages().last().extras;
        QCOMPARE(extras.value("otherUserId").toString(), QStringLiteral("u-c3"));
        // A private chat carries the other user's id and no group id; the group below has it the
        // other way round. The chat screen thus gets exactly one of the two.
        QVERIFY(extras.value("groupId").isNull());
        QCOMPARE(extras.value("isGroup").toBool(), false);
        router->pop();
        c.openChat(QStringLiteral("g1"));
        const QVariantMap group = router->pages().last().extras;
        QCOMPARE(group.value("groupId").toString(), QStringLiteral("g1"));
        QVERIFY(group.value("otherUserId").isNull());
        QCOMPARE(group.value("name").toString(), QStringLiteral("Design"));
        router->pop();

        // Empties the request log, so that the GET found at the end must come from removing the
        // lock and not from the load above.
        f->fake.clearLog();
        async::waitFor(c.removeLockTask(QStringLiteral("c3")));
        QVERIFY(!f->lock->isLocked(QStringLiteral("c3")));
        QCOMPARE(c.rows()->rowCount(), 1);
        QVERIFY(f->fake.waitForRequest("GET", "/conversations"));
    }

    // An account change releases every unlock in the gate: the screen's own
    // earlier unlock no longer shows, opens or removes anything.
    void theGateNotTheScreenKeepsTheListOpen()
    {
        async::waitFor(f->lock->setPasscode(QStringLiteral("2468")));
        async::waitFor(f->lock->lockChat(QStringLiteral("g1")));
        openLockedChats();
        ChatLockGate gate(*f->lock);
        LockedChatsDeps d = deps();
        d.gate = [&gate]() -> ChatLockGate & { return gate; };
        LockedChatsController c(d);
        async::waitFor(c.authenticate());
        async::waitFor(c.submitPinTask(QStringLiteral("2468")));
        QVERIFY(c.unlocked());
        f->answerList({groupJson("g1", "Design")});
        f->load();
        QCOMPARE(c.rows()->rowCount(), 1);

        // Releases the unlock behind the controller's back. The controller has to ask the gate
        // each time, since a remembered "unlocked" would keep the rows and both actions working.
        gate.releaseAll();
        QVERIFY(!c.unlocked());
        QCOMPARE(c.rows()->rowCount(), 0);
        const QString before = router->location();
        c.openChat(QStringLiteral("g1"));
        // A refused openChat leaves the router where it was, and the refused removal below leaves
        // the chat locked.
        QCOMPARE(router->location(), before);
        async::waitFor(c.removeLockTask(QStringLiteral("g1")));
        QVERIFY(f->lock->isLocked(QStringLiteral("g1")));
    }

    // --- Lock settings ---

    void pinChecksInOrder_data()
    {
        QTest::addColumn<bool>("had");
        QTest::addColumn<QString>("current");
        QTest::addColumn<QString>("newPin");
        QTest::addColumn<QString>("confirm");
        QTest::addColumn<QString>("problem");
        // clang-format off: one case a line
        QTest::newRow("wrong current wins over a short pin") << true << "0000"
                                                             << "12"
                                                             << "34"
                                                             << "Current PIN is incorrect";
        QTest::newRow("three characters") << false << ""
                                          << "123"
                                          << "123"
                                          << "PIN must be at least 4 digits";
        // One character over the upper limit of 8; the row before is one under the lower limit of
        // 4.
        QTest::newRow("nine characters") << false << ""
                                         << "123456789"
                                         << "123456789"
                                         << "PIN must be at most 8 digits";
        QTest::newRow("different") << false << ""
                                   << "1234"
                                   << "1243"
                                   << "PINs do not match";
        // "1234 " has five characters and passes the length check, so the trailing blank first
        // matters in the comparison with "1234".
        QTest::newRow("not trimmed") << false << ""
                                     << "1234 "
                                     << "1234"
                                     << "PINs do not match";
        QTest::newRow("four") << false << ""
                              << "1234"
                              << "1234"
                              << "";
        // The length counts characters, not digits alone: "ab12cd34" has eight and is accepted.
        QTest::newRow("eight, letters too") << true << "2468"
                                            << "ab12cd34"
                                            << "ab12cd34"
                                            << "";
        // clang-format on
    }
    void pinChecksInOrder()
    {
        QFETCH(bool, had);
        QFETCH(QString, current);
        QFETCH(QString, newPin);
        QFETCH(QString, confirm);
        QFETCH(QString, problem);
        bool asked = false;
        // Also records that it was called. Without an existing PIN the current one must not be
        // asked about, which the final comparison of asked with had confirms for every row.
        const auto currentOk = [&] { asked = true; return current == u"2468"; };
        QCOMPARE(LockSettingsController::pinProblem(had, currentOk, newPin, confirm), problem);
        QCOMPARE(asked, had);
    }

    void theTileDialogTakesTheSameLengths_data()
    {
        QTest::addColumn<QString>("passcode");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("3") << "123" << false;
        QTest::newRow("4") << "1234" << true;
        QTest::newRow("8") << "12345678" << true;
        QTest::newRow("9") << "123456789" << false;
    }
    // The chat list's tile dialog and the lock settings each check the length by their own
    // function. The rows sit on both sides of the limits 4 and 8, so a change to one function
    // alone shows up here.
    void theTileDialogTakesTheSameLengths()
    {
        QFETCH(QString, passcode);
        QFETCH(bool, allowed);
        QCOMPARE(ChatListRules::passcodeProblem(passcode).isEmpty(), allowed);
        // Without an earlier PIN, and with the same text as PIN and confirmation, the length is
        // the only thing left that can be refused.
        QCOMPARE(LockSettingsController::pinProblem(
                     false, [] { return true; }, passcode, passcode)
                     .isEmpty(),
                 allowed);
    }

    void settingChangingAndRemovingThePin()
    {
        LockSettingsController c(settingsDeps());
        QSignalSpy notices(&c, &LockSettingsController::notice);
        // Opening the dialog notes whether a PIN exists, which decides whether the current one is
        // asked for: dialogHad is false here and true at the second opening.
        c.openPinDialog();
        QVERIFY(!c.dialogHad());
        QVERIFY(!async::waitFor(c.submitPinTask({}, QStringLiteral("123"), QStringLiteral("123"))));
        QCOMPARE(c.pinError(), QStringLiteral("PIN must be at least 4 digits"));
        QVERIFY(async::waitFor(c.submitPinTask({}, QStringLiteral("2468"), QStringLiteral("2468"))));
        QCOMPARE(notices.last().at(0).toString(), QStringLiteral("PIN set successfully"));
        QVERIFY(c.hasPasscode());
        QVERIFY(f->lock->verifyPasscode(QStringLiteral("2468")));

        c.openPinDialog();
        QVERIFY(c.dialogHad());
        QCOMPARE(c.pinError(), QString());
        // The new PIN has a valid length and matches its confirmation, so the refusal can only
        // come from the wrong current one.
        QVERIFY(!async::waitFor(c.submitPinTask(QStringLiteral("1111"), QStringLiteral("13579"), QStringLiteral("13579"))));
        QCOMPARE(c.pinError(), QStringLiteral("Current PIN is incorrect"));
        QVERIFY(async::waitFor(c.submitPinTask(QStringLiteral("2468"), QStringLiteral("13579"), QStringLiteral("13579"))));
        QCOMPARE(notices.last().at(0).toString(), QStringLiteral("PIN changed successfully"));
        QVERIFY(f->lock->verifyPasscode(QStringLiteral("13579")));

        async::waitFor(c.removePinTask());
        QVERIFY(!c.hasPasscode());
        QCOMPARE(notices.last().at(0).toString(), QStringLiteral("PIN removed"));
    }

    void switchOnNeedsAPassedPromptAndOffNeedsNone()
    {
        LockSettingsController c(settingsDeps());
        async::waitFor(c.checkAvailability());
        QVERIFY(c.bioAvailable());
        QVERIFY(!c.checkingBio());
        QSignalSpy notices(&c, &LockSettingsController::notice);
        // Without a PIN the switch stays off and nothing is asked.
        f->prompt->answer = true;
        // The prompt would pass, yet it is never reached: the missing PIN is checked first, and
        // the user is told to set one.
        async::waitFor(c.setBiometricTask(true));
        QVERIFY(!f->lock->biometricEnabled());
        QVERIFY(f->prompt->reasons.isEmpty());
        QCOMPARE(notices.last().at(0).toString(), QStringLiteral("Set a PIN first to use biometric unlock."));
        async::waitFor(f->lock->setPasscode(QStringLiteral("2468")));
        f->prompt->answer = false;
        async::waitFor(c.setBiometricTask(true));
        QVERIFY(!c.bioEnabled());
        // Asked of the service as well as the controller: a refused prompt must leave neither the
        // shown switch nor the stored one on.
        QVERIFY(!f->lock->biometricEnabled());
        QCOMPARE(notices.last().at(0).toString(), QStringLiteral("Biometric authentication failed. Try again."));
        f->prompt->answer = true;
        async::waitFor(c.setBiometricTask(true));
        QVERIFY(c.bioEnabled());
        QVERIFY(f->lock->biometricEnabled());
        // Remembers how many prompts there were, so the comparison at the end shows that switching
        // off added none.
        const auto prompts = f->prompt->reasons.size();
        async::waitFor(c.setBiometricTask(false));
        QVERIFY(!f->lock->biometricEnabled());
        QCOMPARE(f->prompt->reasons.size(), prompts);
    }

    void withoutADevicePromptTheSwitchIsNotOffered()
    {
        f->lock = std::make_unique<ChatLockService>(f->lockSettings, std::make_shared<UnavailableLocalAuthenticator>(), 1000);
        async::waitFor(f->lock->init());
        LockSettingsController c(settingsDeps());
        // True from construction until the check has answered, so the screen can tell "not known
        // yet" from "not available".
        QVERIFY(c.checkingBio());
        async::waitFor(c.checkAvailability());
        QVERIFY(!c.checkingBio());
        QVERIFY(!c.bioAvailable());
        // Turning it on anyway cannot pass.
        async::waitFor(c.setBiometricTask(true));
        QVERIFY(!f->lock->biometricEnabled());
    }
};

// Needs a GUI application, as one case shows and minimises a real QWindow.
QTEST_MAIN(TestLockedChats)
#include "tst_lockedchats.moc"
