// Every place a locked chat could show or be reached, in every lock state:
// the chat list, its search, the archived sheet, the share sheet, the
// notification text, the chat screen (where links, notifications and the QR
// scanner land), the locked chats screen and the group-call check. The
// chat "c2" is locked and archived; "g2" is a locked group.

#include "home/HomeFixture.h"

#include "core/api/ApiEndpoints.h"
#include "core/platform/FakeAppLifecycle.h"
#include "core/router/AuthStatus.h"
#include "core/router/Router.h"
#include "core/services/ChatLockGate.h"
#include "core/services/notifications/NotificationService.h"
#include "features/calls/ui/ChatCallController.h"
#include "features/chat/ui/ChatScreenController.h"
#include "features/conversations/ui/ChatsTabController.h"
#include "features/conversations/ui/LockedChatsController.h"
#include "features/conversations/ui/LockSettingsController.h"
#include "features/share/ui/ShareRecipientController.h"

#include <QJsonArray>
#include <QSignalSpy>
#include <QTest>

using namespace nolu;
using namespace nolu::test;

namespace {

// A system prompt that a device may or may not offer; it refuses.
class DevicePrompt : public LocalAuthenticator {
public:
    QCoro::Task<bool> canCheckBiometrics() override { co_return available; }
    QCoro::Task<bool> isDeviceSupported() override { co_return available; }
    QCoro::Task<QStringList> availableBiometrics() override
    {
        co_return available ? QStringList{QStringLiteral("fingerprint")} : QStringList();
    }
    QCoro::Task<bool> authenticate(LocalAuthPrompt prompt) override
    {
        reasons << prompt.reason;
        co_return answer;
    }
    bool available = false;
    bool answer = false;
    QStringList reasons;
};

QStringList idsOf(const ConversationListModel &model)
{
    QStringList out;
    for (const ConversationModel &c : model.conversations())
        out << c.id;
    return out;
}

QStringList rowIds(QAbstractItemModel *model)
{
    QStringList out;
    const int idRole = model->roleNames().key("conversationId", -1);
    for (int i = 0; i < model->rowCount(); ++i)
        out << model->data(model->index(i, 0), idRole).toString();
    return out;
}

} // namespace

class TestLockGate : public QObject {
    Q_OBJECT

    std::unique_ptr<HomeFixture> f;
    std::shared_ptr<DevicePrompt> prompt;
    std::unique_ptr<ChatLockService> lock;
    std::unique_ptr<ChatLockGate> gate;
    std::unique_ptr<ManualAuthStatus> auth;
    std::unique_ptr<Router> router;
    FakeAppLifecycle lifecycle;

    ChatsTabDeps tabDeps()
    {
        ChatsTabDeps d;
        d.lock = [this]() -> ChatLockService & { return *lock; };
        d.gate = [this]() -> ChatLockGate & { return *gate; };
        d.conversations = [this]() -> ConversationsNotifier & { return *f->notifier; };
        d.currentUser = [] { return std::optional<UserModel>(); };
        d.push = [](QString, QVariantMap) -> QCoro::Task<QVariant> { co_return QVariant(); };
        d.logout = []() -> QCoro::Task<> { co_return; };
        return d;
    }
    LockedChatsDeps lockedDeps()
    {
        LockedChatsDeps d;
        d.lock = [this]() -> ChatLockService & { return *lock; };
        d.gate = [this]() -> ChatLockGate & { return *gate; };
        d.conversations = [this]() -> ConversationsNotifier & { return *f->notifier; };
        d.lifecycle = [this]() -> AppLifecycle & { return lifecycle; };
        d.router = [this]() -> Router & { return *router; };
        return d;
    }

private Q_SLOTS:
    void init()
    {
        f = std::make_unique<HomeFixture>();
        prompt = std::make_shared<DevicePrompt>();
        auth = std::make_unique<ManualAuthStatus>();
        auth->set(AuthKind::Authenticated, f->me.id);
        router = std::make_unique<Router>(*auth);
        router->go(QStringLiteral("/home"));
        f->answerList(QJsonArray{privateJson("c1", "Meera", "see you"), privateJson("c2", "Secret", "hidden text"),
                                 groupJson("g2", "Hidden Group"), privateJson("c3", "Old", "archived text")});
        f->load();
    }
    void cleanup()
    {
        router.reset();
        auth.reset();
        gate.reset();
        lock.reset();
        f.reset();
    }

    void lockedChatEverywhere_data()
    {
        QTest::addColumn<bool>("pin");
        QTest::addColumn<bool>("biometric");
        QTest::addColumn<bool>("deviceprompt");
        // What the chat screen and the locked chats screen ask for.
        QTest::addColumn<QString>("chatAsks");
        QTest::addColumn<QString>("listAsks");

        // A lock an earlier version stored without any passcode.
        // clang-format off: one case a line
        QTest::newRow("no PIN") << false << false << false << "refused"
                                << "set PIN";
        QTest::newRow("PIN") << true << false << false << "PIN"
                             << "PIN";
        QTest::newRow("biometric, prompt, PIN") << true << true << true << "prompt, PIN"
                                                << "prompt, PIN";
        QTest::newRow("biometric, no prompt, PIN") << true << true << false << "PIN"
                                                   << "PIN";
        QTest::newRow("biometric, no prompt, no PIN") << false << true << false << "refused"
                                                      << "set PIN";
        QTest::newRow("biometric, prompt, no PIN") << false << true << true << "prompt, refused"
                                                   << "prompt, left";
        // clang-format on
    }
    void lockedChatEverywhere()
    {
        QFETCH(bool, pin);
        QFETCH(bool, biometric);
        QFETCH(bool, deviceprompt);
        QFETCH(QString, chatAsks);
        QFETCH(QString, listAsks);

        // Stored as an earlier version may have left it (lock lists without
        // a passcode included), then loaded.
        f->lockSettings->values.insert(ChatLockService::kLockedKey, QJsonArray{"c2", "g2"});
        f->lockSettings->values.insert(ChatLockService::kArchivedKey, QJsonArray{"c2", "c3"});
        if (pin)
            f->lockSettings->values.insert(ChatLockService::kPasscodeKey,
                                           ChatLockService::makePasscodeRecord(QStringLiteral("2468"), 1000));
        f->lockSettings->values.insert(ChatLockService::kBiometricKey, biometric);
        prompt->available = deviceprompt;
        lock = std::make_unique<ChatLockService>(f->lockSettings, prompt, 1000);
        async::waitFor(lock->init());
        gate = std::make_unique<ChatLockGate>(*lock);

        // The chat list, its search and the archived sheet.
        ChatsTabController tab(tabDeps());
        QCOMPARE(idsOf(*tab.rows()), (QStringList{"c1"}));
        tab.snapshotArchived();
        QCOMPARE(idsOf(*tab.archivedRows()), QStringList{"c3"});
        QCOMPARE(tab.archivedCount(), 1);
        for (const QString &query : {QStringLiteral("secret"), QStringLiteral("hidden")}) {
            tab.setSearchText(query);
            QCOMPARE(idsOf(*tab.rows()), QStringList());
        }

        // The share sheet: not offered, and nothing is sent into it.
        ShareRecipientController share;
        ShareSheetDeps shareDeps;
        shareDeps.conversations = f->repository.get();
        shareDeps.isLocked = [this](const QString &id) { return !gate->mayShow(id); };
        share.setDeps(shareDeps);
        share.load();
        QTRY_VERIFY(!share.loading());
        const QStringList shareRows = rowIds(qobject_cast<QAbstractItemModel *>(share.conversations()));
        QVERIFY(shareRows.contains("c1"));
        QVERIFY(!shareRows.contains("c2"));
        QVERIFY(!shareRows.contains("g2"));

        // The notification: neither the name nor the text.
        PushMessage push;
        push.data = {{"conversation_id", "c2"}, {"senderName", "Secret"}, {"body", "hidden text"}};
        const auto n = messageNotification(push, QStringLiteral("Secret"), QStringLiteral("New message"),
                                           !gate->mayShow("c2"), NotificationSwitches{});
        QVERIFY(n);
        QCOMPARE(n->title, NotificationService::kLockedTitle);
        QCOMPARE(n->body, NotificationService::kLockedBody);
        QVERIFY(!n->payload.contains("Secret"));

        // The group-call check asks nothing about a locked group.
        const QString activePath = ApiEndpoints::groupCallActive(QStringLiteral("g2"));
        {
            ChatCallController calls;
            calls.setGate(gate.get());
            calls.setProperty("conversationId", QStringLiteral("g2"));
            calls.setProperty("isGroup", true);
            calls.start();
            calls.checkActiveGroupCall();
            QTest::qWait(50);
            QCOMPARE(f->fake.requests("GET", activePath).size(), 0);
            calls.stop();
        }

        // The chat screen, where every way in ends: shut, and asking as the state says.
        {
            ChatScreenServices services;
            services.lock = lock.get();
            services.gate = gate.get();
            ChatScreenController chat(services);
            chat.setProperty("conversationId", QStringLiteral("c2"));
            chat.setProperty("name", QStringLiteral("Secret"));
            QSignalSpy pinAsked(&chat, &ChatScreenController::passcodeRequested);
            QSignalSpy refused(&chat, &ChatScreenController::unlockRefused);
            chat.start();
            QVERIFY(chat.locked());
            QVERIFY(!chat.session());
            prompt->reasons.clear();
            chat.requestUnlock();
            QTRY_VERIFY(!pinAsked.isEmpty() || !refused.isEmpty() || !chat.authenticating());
            QStringList asked;
            if (!prompt->reasons.isEmpty())
                asked << "prompt";
            if (!pinAsked.isEmpty())
                asked << "PIN";
            else
                asked << "refused";
            QCOMPARE(asked.join(", "), chatAsks);
            // A PIN that is not the stored one, or none at all, never opens it.
            for (const QString &typed : {QString(), QStringLiteral("0000"), QStringLiteral("1234")})
                QVERIFY(!async::waitFor(chat.submitPasscodeTask(typed)));
            chat.passcodeDialogClosed(true);
            QVERIFY(chat.locked());
            QVERIFY(!gate->mayReach("c2"));
            if (pin) {
                QVERIFY(async::waitFor(chat.submitPasscodeTask(QStringLiteral("2468"))));
                QVERIFY(gate->mayReach("c2"));
            }
        }
        // Closing the chat ends its unlock.
        QVERIFY(!gate->mayReach("c2"));

        // The locked chats screen: no row before its own unlock.
        async::spawn(router->push(QStringLiteral("/locked-chats")), "test");
        LockedChatsController locked(lockedDeps());
        QSignalSpy notices(&locked, &LockedChatsController::notice);
        prompt->reasons.clear();
        async::waitFor(locked.authenticate());
        QCOMPARE(idsOf(*locked.rows()), QStringList());
        QStringList listAsked;
        if (!prompt->reasons.isEmpty())
            listAsked << "prompt";
        if (locked.pinDialogOpen())
            listAsked << (locked.settingPin() ? "set PIN" : "PIN");
        else if (locked.hasLeft())
            listAsked << "left";
        QCOMPARE(listAsked.join(", "), listAsks);
        QVERIFY(!locked.unlocked());
        for (const QString &typed : {QString(), QStringLiteral("0000")})
            async::waitFor(locked.submitPinTask(typed));
        QVERIFY(!locked.unlocked());
        QCOMPARE(idsOf(*locked.rows()), QStringList());
        if (locked.settingPin()) {
            // The way out of a lock nothing can open: a new PIN, then the rows.
            async::waitFor(locked.submitNewPinTask(QStringLiteral("1357"), QStringLiteral("1358")));
            QCOMPARE(locked.pinError(), QStringLiteral("PINs do not match"));
            async::waitFor(locked.submitNewPinTask(QStringLiteral("1357"), QStringLiteral("1357")));
            QVERIFY(locked.unlocked());
            QCOMPARE(idsOf(*locked.rows()), (QStringList{"c2", "g2"}));
            QVERIFY(lock->verifyPasscode(QStringLiteral("1357")));
        } else if (locked.pinDialogOpen()) {
            async::waitFor(locked.submitPinTask(QStringLiteral("2468")));
            QVERIFY(locked.unlocked());
            QCOMPARE(idsOf(*locked.rows()), (QStringList{"c2", "g2"}));
        }
        // Still nothing outside the gate, unlocked list or not.
        QCOMPARE(idsOf(*tab.rows()), QStringList());
        tab.setSearchText(QString());
        QCOMPARE(idsOf(*tab.rows()), (QStringList{"c1"}));
    }

    // Without a passcode nothing is locked: a dismissed "Set Passcode" leaves
    // the chat as it was; the biometric switch needs a PIN too.
    void noLockWithoutAPasscode()
    {
        lock = std::make_unique<ChatLockService>(f->lockSettings, prompt, 1000);
        async::waitFor(lock->init());
        gate = std::make_unique<ChatLockGate>(*lock);
        ChatsTabController tab(tabDeps());
        QSignalSpy asked(&tab, &ChatsTabController::passcodeNeeded);
        async::waitFor(tab.toggleLockTask(QStringLiteral("c1")));
        QCOMPARE(asked.size(), 1);
        async::waitFor(tab.lockTask(QStringLiteral("c1"))); // the dialog closed without a save
        QVERIFY(!lock->isLocked("c1"));
        QVERIFY(!f->lockSettings->values.contains(ChatLockService::kLockedKey));
        QCOMPARE(idsOf(*tab.rows()), (QStringList{"c1", "c2", "g2", "c3"}));

        async::waitFor(lock->setPasscode(QStringLiteral("2468")));
        async::waitFor(tab.lockTask(QStringLiteral("c1")));
        QVERIFY(lock->isLocked("c1"));
        QCOMPARE(idsOf(*tab.rows()), (QStringList{"c2", "g2", "c3"}));
    }

    void pinWaitGrowsAfterFiveWrong_data()
    {
        QTest::addColumn<int>("failed");
        QTest::addColumn<int>("seconds");
        QTest::newRow("4") << 4 << 0;
        QTest::newRow("5") << 5 << 30;
        QTest::newRow("6") << 6 << 60;
        QTest::newRow("8") << 8 << 240;
        QTest::newRow("9") << 9 << 480;
        QTest::newRow("10: the cap") << 10 << 900;
        QTest::newRow("40") << 40 << 900;
    }
    void pinWaitGrowsAfterFiveWrong()
    {
        QFETCH(int, failed);
        QFETCH(int, seconds);
        QCOMPARE(ChatLockGate::pinWaitAfter(failed).count(), qint64(seconds));
    }

    // Wrong PINs in a row are counted for the account and kept across a
    // restart: after five, the next try waits (the right PIN included) and a
    // success clears the count. The check runs off the interface's thread,
    // and a second entry while it runs is not taken.
    void wrongPinsMakeTheNextTryWait()
    {
        using Outcome = ChatLockGate::PinAnswer::Outcome;
        async::ManualClock clock;
        // Slow enough a derivation that a check is seen running.
        constexpr int kIterations = 100000;
        lock = std::make_unique<ChatLockService>(f->lockSettings, prompt, kIterations);
        async::waitFor(lock->init());
        async::waitFor(lock->setPasscode(QStringLiteral("2468")));
        async::waitFor(lock->lockChat(QStringLiteral("c2")));
        gate = std::make_unique<ChatLockGate>(*lock, &clock);
        const auto submit = [this](ChatLockGate &g, const QString &pin) {
            return async::waitFor(g.submitPin(QStringLiteral("c2"), pin));
        };

        for (int i = 1; i <= 4; ++i) {
            const auto answer = submit(*gate, QStringLiteral("0000"));
            QCOMPARE(answer.outcome, Outcome::Wrong);
            QCOMPARE(answer.waitSeconds, 0);
            QCOMPARE(gate->pinWait(), QString());
        }
        QCOMPARE(submit(*gate, QStringLiteral("1111")).waitSeconds, 30);
        QCOMPARE(gate->pinWait(), QStringLiteral("Try again in 30 s"));
        clock.advance(29000);
        const auto early = submit(*gate, QStringLiteral("2468"));
        QCOMPARE(early.outcome, Outcome::Waiting);
        QCOMPARE(early.waitSeconds, 1);
        QVERIFY(!gate->mayReach(QStringLiteral("c2")));

        // A restart: the stored count and wait hold.
        auto restarted = std::make_unique<ChatLockService>(f->lockSettings, prompt, kIterations);
        async::waitFor(restarted->init());
        ChatLockGate after(*restarted, &clock);
        QCOMPARE(submit(after, QStringLiteral("2468")).outcome, Outcome::Waiting);
        QCOMPARE(after.pinWait(), QStringLiteral("Try again in 1 s"));

        // The wait over, one more wrong one doubles it.
        clock.advance(1000);
        QCOMPARE(submit(*gate, QStringLiteral("1357")).waitSeconds, 60);
        clock.advance(60000);
        // Enter again while a check runs: not taken.
        QCoro::Task<ChatLockGate::PinAnswer> running = gate->submitPin(QStringLiteral("c2"), QStringLiteral("2468"));
        QVERIFY(gate->checkingPin());
        QCOMPARE(submit(*gate, QStringLiteral("2468")).outcome, Outcome::Busy);
        QCOMPARE(async::waitFor(std::move(running)).outcome, Outcome::Accepted);
        QVERIFY(!gate->checkingPin());
        QVERIFY(gate->mayReach(QStringLiteral("c2")));
        QCOMPARE(lock->failedPins(), 0);
        QVERIFY(!f->lockSettings->values.contains(QString::fromLatin1(ChatLockService::kFailedPinsKey)));

        // Cleared: four wrong ones cost nothing again, and the change of PIN
        // in the lock settings is counted the same way.
        gate->releaseAll();
        for (int i = 1; i <= 4; ++i)
            QCOMPARE(submit(*gate, QStringLiteral("0000")).waitSeconds, 0);
        LockSettingsDeps settingsDeps;
        settingsDeps.lock = [this]() -> ChatLockService & { return *lock; };
        settingsDeps.gate = [this]() -> ChatLockGate & { return *gate; };
        LockSettingsController settings(settingsDeps);
        settings.openPinDialog();
        QVERIFY(!async::waitFor(settings.submitPinTask(QStringLiteral("9999"), QStringLiteral("1357"), QStringLiteral("1357"))));
        QCOMPARE(settings.pinError(), QStringLiteral("Current PIN is incorrect"));
        QCOMPARE(settings.pinWait(), QStringLiteral("Try again in 30 s"));
        QVERIFY(!async::waitFor(settings.submitPinTask(QStringLiteral("2468"), QStringLiteral("1357"), QStringLiteral("1357"))));
        QVERIFY(lock->verifyPasscode(QStringLiteral("2468")));
    }

    // The wait after five wrong PINs also runs by the monotonic clock:
    // setting the system clock forward does not end it, for the window that
    // counted them nor for one that read the stored wait.
    void pinWaitHoldsAgainstAClockSetForward()
    {
        using Outcome = ChatLockGate::PinAnswer::Outcome;
        async::ManualClock clock;
        lock = std::make_unique<ChatLockService>(f->lockSettings, prompt, 1000);
        async::waitFor(lock->init());
        async::waitFor(lock->setPasscode(QStringLiteral("2468")));
        async::waitFor(lock->lockChat(QStringLiteral("c2")));
        gate = std::make_unique<ChatLockGate>(*lock, &clock);
        for (int i = 1; i <= 5; ++i)
            async::waitFor(gate->submitPin(QStringLiteral("c2"), QStringLiteral("0000")));
        auto other = std::make_unique<ChatLockService>(f->lockSettings, prompt, 1000);
        async::waitFor(other->init());
        ChatLockGate otherWindow(*other, &clock);
        QCOMPARE(otherWindow.pinWaitSeconds(), 30);

        clock.advance(10000);
        clock.set(clock.now().addSecs(3600));
        for (ChatLockGate *g : {gate.get(), &otherWindow}) {
            QCOMPARE(g->pinWait(), QStringLiteral("Try again in 20 s"));
            const auto early = async::waitFor(g->submitPin(QStringLiteral("c2"), QStringLiteral("2468")));
            QCOMPARE(early.outcome, Outcome::Waiting);
        }
        QVERIFY(!gate->mayReach(QStringLiteral("c2")));

        clock.advance(20000);
        QCOMPARE(gate->pinWaitSeconds(), 0);
        QCOMPARE(async::waitFor(gate->submitPin(QStringLiteral("c2"), QStringLiteral("2468"))).outcome,
                 Outcome::Accepted);
        QCOMPARE(gate->pinWaitSeconds(), 0);
    }

    // The lock's side doors: removing a lock asks for the PIN first; a PIN
    // is never replaced without the current one; removing the PIN turns the
    // biometric switch off; a chat locked while it shows leaves for the
    // unlock page.
    void sideDoorsAskFirst()
    {
        prompt->available = true;
        lock = std::make_unique<ChatLockService>(f->lockSettings, prompt, 1000);
        async::waitFor(lock->init());
        async::waitFor(lock->setPasscode(QStringLiteral("2468")));
        async::waitFor(lock->lockChat(QStringLiteral("c2")));
        gate = std::make_unique<ChatLockGate>(*lock);
        ChatsTabController tab(tabDeps());
        QSignalSpy pinAsked(&tab, &ChatsTabController::unlockPinNeeded);
        async::waitFor(tab.toggleLockTask(QStringLiteral("c2")));
        QCOMPARE(pinAsked.size(), 1);
        QVERIFY(lock->isLocked(QStringLiteral("c2")));
        QCOMPARE(async::waitFor(tab.submitUnlockPinTask(QStringLiteral("c2"), QStringLiteral("1111"))).value("error").toString(),
                 QStringLiteral("Incorrect PIN"));
        QVERIFY(lock->isLocked(QStringLiteral("c2")));
        QVERIFY(async::waitFor(tab.submitUnlockPinTask(QStringLiteral("c2"), QStringLiteral("2468"))).value("unlocked").toBool());
        QVERIFY(!lock->isLocked(QStringLiteral("c2")));
        // The unlock served the removal only.
        async::waitFor(lock->lockChat(QStringLiteral("c2")));
        QVERIFY(!gate->mayReach(QStringLiteral("c2")));

        // Archive (from a sheet opened before the lock) keeps the lock.
        QSignalSpy failed(&tab, &ChatsTabController::failed);
        async::waitFor(tab.toggleArchiveTask(QStringLiteral("c2")));
        QVERIFY(lock->isLocked(QStringLiteral("c2")));
        QVERIFY(!lock->isArchived(QStringLiteral("c2")));
        QCOMPARE(failed.size(), 1);
        QCOMPARE(f->lockSettings->values.value(ChatLockService::kLockedKey).toArray(), QJsonArray{QStringLiteral("c2")});

        QVERIFY(!async::waitFor(tab.savePasscodeTask(QStringLiteral("1357"))));
        QVERIFY(lock->verifyPasscode(QStringLiteral("2468")));

        // The chat beside the list, locked from its row while it shows.
        ChatScreenServices services;
        services.lock = lock.get();
        services.gate = gate.get();
        ChatScreenController chat(services);
        chat.setProperty("conversationId", QStringLiteral("c1"));
        chat.start();
        QVERIFY(!chat.locked());
        QSignalSpy gateChanged(&chat, &ChatScreenController::gateChanged);
        async::waitFor(tab.lockTask(QStringLiteral("c1")));
        QVERIFY(lock->isLocked(QStringLiteral("c1")));
        QVERIFY(chat.locked());
        QVERIFY(chat.isLockedChat());
        QVERIFY(!chat.session());
        QVERIFY(!gateChanged.isEmpty());
        QSignalSpy pinDialog(&chat, &ChatScreenController::passcodeRequested);
        chat.requestUnlock();
        QTRY_COMPARE(pinDialog.size(), 1);
        QVERIFY(async::waitFor(chat.submitPasscodeTask(QStringLiteral("2468"))));
        chat.passcodeDialogClosed(true);
        QVERIFY(!chat.locked());

        async::waitFor(lock->setBiometricEnabled(true));
        async::waitFor(lock->clearPasscode());
        QVERIFY(!lock->biometricEnabled());
        QCOMPARE(f->lockSettings->values.value(QString::fromLatin1(ChatLockService::kBiometricKey)), QJsonValue(false));
    }

    // Only the chat on screen asks or says anything: a hidden chat (a page
    // left under another after the layout changed) shows no toast, no PIN
    // dialog and no prompt naming it, and asks once it shows.
    void hiddenChatAsksNothingUntilItShows_data()
    {
        QTest::addColumn<bool>("pin");
        QTest::addColumn<bool>("biometric");
        QTest::newRow("no PIN: the set-a-PIN toast") << false << false;
        QTest::newRow("PIN: the PIN dialog") << true << false;
        QTest::newRow("prompt, then the PIN dialog") << true << true;
    }
    void hiddenChatAsksNothingUntilItShows()
    {
        QFETCH(bool, pin);
        QFETCH(bool, biometric);
        f->lockSettings->values.insert(ChatLockService::kLockedKey, QJsonArray{"c2"});
        if (pin)
            f->lockSettings->values.insert(ChatLockService::kPasscodeKey,
                                           ChatLockService::makePasscodeRecord(QStringLiteral("2468"), 1000));
        f->lockSettings->values.insert(ChatLockService::kBiometricKey, biometric);
        prompt->available = true;
        lock = std::make_unique<ChatLockService>(f->lockSettings, prompt, 1000);
        async::waitFor(lock->init());
        gate = std::make_unique<ChatLockGate>(*lock);

        ChatScreenServices services;
        services.lock = lock.get();
        services.gate = gate.get();
        ChatScreenController chat(services);
        chat.setProperty("conversationId", QStringLiteral("c2"));
        chat.setProperty("name", QStringLiteral("Secret"));
        QSignalSpy pinAsked(&chat, &ChatScreenController::passcodeRequested);
        QSignalSpy refused(&chat, &ChatScreenController::unlockRefused);
        chat.setShown(false);
        chat.start();
        chat.requestUnlock();
        QTest::qWait(50);
        QCOMPARE(pinAsked.size() + refused.size(), 0);
        QVERIFY(prompt->reasons.isEmpty());

        chat.setShown(true);
        QTRY_COMPARE(pinAsked.size() + refused.size(), 1);
        if (pin)
            QCOMPARE(pinAsked.size(), 1);
        else
            QCOMPARE(refused.value(0).value(0).toString(), QStringLiteral("Set a PIN in Lock Settings to open this chat."));
        QCOMPARE(prompt->reasons, biometric ? QStringList{QStringLiteral("Unlock \"Secret\" to view messages")}
                                            : QStringList());
        QVERIFY(chat.locked());
    }
};

QTEST_GUILESS_MAIN(TestLockGate)
#include "tst_lockgate.moc"
