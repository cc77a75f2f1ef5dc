// A call of a locked chat names nothing: the call screens and the call
// notifications show "Incoming call" / "Group call" / "Call in progress" and
// no photo while the lock hides the chat, while the lock lists are unknown,
// and while some chat is locked and the caller's chat is not known yet.

#include "calls_service/CallTestKit.h"

#include "core/async/Async.h"
#include "core/services/CallerMask.h"
#include "core/services/ChatLockGate.h"
#include "core/services/ChatLockService.h"
#include "core/services/notifications/NotificationService.h"
#include "core/services/placeholders/SettingsAccess.h"
#include "core/storage/SettingsStore.h"
#include "features/calls/state/CallNotifier.h"
#include "core/router/AuthStatus.h"
#include "core/router/Router.h"
#include "features/calls/ui/CallScreenController.h"
#include "features/calls/ui/GroupCallController.h"
#include "features/calls/ui/OngoingCallController.h"

#include <QJsonArray>
#include <QSignalSpy>

#include <QTest>

using namespace nolu;
using namespace calltest;
using nolu::test::FakeService;

namespace {

const QString kPin = QStringLiteral("2468");
const QString kAvatar = QStringLiteral("https://cdn.example/asha.png");

// Keeps what was shown.
class ShownNotifications : public LocalNotifications {
    Q_OBJECT
public:
    // Apart from show, the methods finish at once and do nothing, so a service awaiting them
    // carries straight on and `shown` holds nothing but displayed notifications.
    QCoro::Task<> initialize(ResponseHandler) override { co_return; }
    QCoro::Task<> createChannel(QString, QString) override { co_return; }
    QCoro::Task<std::optional<NotificationResponse>> launchDetails() override { co_return std::nullopt; }
    QCoro::Task<> show(LocalNotification n) override
    {
        shown.append(n);
        co_return;
    }
    QCoro::Task<> cancel(int) override { co_return; }
    QList<LocalNotification> shown;
};

// Starts a case from an empty store. The account is set before the lock service's init, so that
// the lock lists are read for this user; until they are read, the mask hides names.
void signIn(const QString &userId)
{
    SettingsStore::resetForTests();
    QVERIFY(SettingsStore::setAccount(userId));
    async::waitFor(ChatLockService::instance().init());
}

// Undoes what a case leaves in process-wide objects: the unlocks in the gate, the loaded lock
// lists, the caller lookup and the account. Each case here ends with it, so the next one does not
// inherit a lock or an unlock.
void signOut()
{
    ChatLockGate::instance().releaseAll();
    ChatLockService::instance().reset();
    caller_mask::setChatOfCaller({});
    SettingsStore::setAccount(QString());
    SettingsStore::resetForTests();
}

} // namespace

// Follows one rule, caller_mask::callerShown, from a direct call to the places that display a
// call. The first case asks the rule itself, the second reads the group call's cards, and the
// third sets up a call between two clients on a fake service and compares the call screen, both
// notifications and the extras handed to opened screens.
class TestCallMask : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void lockedGroupIsNotNamedUntilUnlocked()
    {
        nolu::test::ApiTestEnv env;
        signIn(QStringLiteral("u1"));
        ChatLockService &lock = ChatLockService::instance();
        async::waitFor(lock.setPasscode(kPin));
        async::waitFor(lock.lockChat(QStringLiteral("g1")));

        QVERIFY(!caller_mask::callerShown(QStringLiteral("g1"), {}));
        // A known chat that is not locked is named even though another one is locked. The lock on
        // "g1" matters only to "g1" or to a call whose chat is unknown.
        QVERIFY(caller_mask::callerShown(QStringLiteral("g2"), {}));
        // Neither the chat nor the caller's chat is known while one is locked.
        QVERIFY(!caller_mask::callerShown({}, QStringLiteral("someone")));
        QVERIFY(!caller_mask::callerShown({}, {}));

        // Unlocked here (the call was started from the open chat): named.
        ChatLockGate &gate = ChatLockGate::instance();
        QVERIFY(async::waitFor(gate.submitPin(QStringLiteral("g1"), kPin)).accepted());
        QVERIFY(caller_mask::callerShown(QStringLiteral("g1"), {}));
        // Submitting the PIN opened the chat in the gate and left its lock in place. Releasing the
        // gate is therefore enough to hide the name again, without locking anew.
        gate.releaseAll();
        QVERIFY(!caller_mask::callerShown(QStringLiteral("g1"), {}));
        signOut();
    }

    // The group-call screen's member cards: a group call that rings in a
    // locked group shows no member's name or photo, nor while the lock lists
    // are unknown; an unlock redraws them named.
    void groupCallCards_data()
    {
        QTest::addColumn<QString>("locked"); // the group Ben locked, or none
        QTest::addColumn<bool>("listsUnknown");
        QTest::addColumn<bool>("shown");
        QTest::newRow("group not locked") << QString() << false << true;
        // Some chat is locked here, yet the members are shown, because the screen knows its
        // conversation is "g1" and need not assume the worst.
        QTest::newRow("another chat locked") << QStringLiteral("c-cara") << false << true;
        QTest::newRow("ringing in a locked group") << QStringLiteral("g1") << false << false;
        // No chat was locked at all in this row. Lists that are not read are treated like a lock,
        // since the answer could still turn out to be one.
        QTest::newRow("lock lists unknown") << QString() << true << false;
    }
    void groupCallCards()
    {
        QFETCH(QString, locked);
        QFETCH(bool, listsUnknown);
        QFETCH(bool, shown);
        FakeService fake;
        QVERIFY(fake.start());
        nolu::test::ApiTestEnv env(fake.origin());
        const auto b = fake.addUser({.username = QStringLiteral("ben"), .displayName = QStringLiteral("Ben")});
        Client ben(fake, b, QStringLiteral("Ben"), fastOptions(), nullptr);
        signIn(b.id);
        ChatLockService &lock = ChatLockService::instance();
        if (!locked.isEmpty()) {
            async::waitFor(lock.setPasscode(kPin));
            async::waitFor(lock.lockChat(locked));
        }
        // Comes after the sign-in and the locking, as both fill the lists; resetting earlier would
        // be undone by them.
        if (listsUnknown)
            lock.reset();

        GroupCallController screen(*ben.calls, *ben.api);
        screen.setProperty("conversationId", QStringLiteral("g1"));
        screen.setProperty("groupName", QStringLiteral("Hiking club"));
        // Hands the screen a poll's answer directly, so no group call has to run on the service.
        // Cara has neither display name nor photo, which makes her card fall back to her username
        // and an empty avatar: "cara|".
        screen.applyPoll(1, QJsonObject{{QStringLiteral("state"), QStringLiteral("active")},
                                        {QStringLiteral("participants"),
                                         QJsonArray{QJsonObject{{"uuid", "u-asha"}, {"display_name", "Asha"}, {"profile_photo", kAvatar}},
                                                    QJsonObject{{"uuid", "u-cara"}, {"username", "cara"}}}}});
        // Joins each card's name and photo into one string and reads the cards afresh at each
        // call, so the same helper serves before and after the unlock.
        const auto names = [&] {
            QStringList out;
            for (const QVariant &card : screen.cards())
                out << card.toMap().value("name").toString() + u'|' + card.toMap().value("avatar").toString();
            return out;
        };
        if (shown) {
            QCOMPARE(names(), (QStringList{"Asha|" + kAvatar, "cara|"}));
            QCOMPARE(screen.shownName(), QStringLiteral("Hiking club"));
        } else {
            // The members are still counted: two cards remain, and only their names and photos are
            // replaced.
            QCOMPARE(names(), (QStringList{"Participant|", "Participant|"}));
            QCOMPARE(screen.shownName(), caller_mask::kGroupCall);
        }
        if (locked == u"g1") {
            // Watches from before the unlock. Without the changed signal, a view bound to the
            // cards would go on showing "Participant" although names() already gives the real
            // ones.
            QSignalSpy redrawn(&screen, &GroupCallController::changed);
            QVERIFY(async::waitFor(ChatLockGate::instance().submitPin(QStringLiteral("g1"), kPin)).accepted());
            QVERIFY(!redrawn.isEmpty());
            QCOMPARE(names(), (QStringList{"Asha|" + kAvatar, "cara|"}));
        }
        signOut();
    }

    // Asha calls Ben, who accepts; every place that shows the call on Ben's
    // desktop names Asha only when the lock allows it.
    void callSurfaces_data()
    {
        QTest::addColumn<QString>("locked");    // the chat Ben locked, or none
        QTest::addColumn<bool>("chatLoaded");   // Ben's chat list holds his chat with Asha
        QTest::addColumn<bool>("listsUnknown"); // the lock lists are not read
        QTest::addColumn<bool>("shown");
        QTest::newRow("nothing locked") << QString() << true << false << true;
        QTest::newRow("another chat locked") << QStringLiteral("c-cara") << true << false << true;
        QTest::newRow("caller's chat locked") << QStringLiteral("c-asha") << true << false << false;
        // The same lock as in the row above, but the lookup cannot say which chat is Asha's. With
        // some chat locked, an unknown one is masked.
        QTest::newRow("caller's chat not yet loaded") << QStringLiteral("c-asha") << false << false << false;
        QTest::newRow("lock lists unknown") << QString() << true << true << false;
    }
    void callSurfaces()
    {
        QFETCH(QString, locked);
        QFETCH(bool, chatLoaded);
        QFETCH(bool, listsUnknown);
        QFETCH(bool, shown);

        FakeService fake;
        QVERIFY(fake.start());
        nolu::test::ApiTestEnv env(fake.origin());
        const auto a = fake.addUser({.username = QStringLiteral("asha"), .displayName = QStringLiteral("Asha")});
        const auto b = fake.addUser({.username = QStringLiteral("ben"), .displayName = QStringLiteral("Ben")});
        Client asha(fake, a, QStringLiteral("Asha"), fastOptions(), nullptr);
        Client ben(fake, b, QStringLiteral("Ben"), fastOptions(), nullptr);
        CallNotifier benCalls(*ben.calls);

        signIn(b.id);
        ChatLockService &lock = ChatLockService::instance();
        if (!locked.isEmpty()) {
            async::waitFor(lock.setPasscode(kPin));
            async::waitFor(lock.lockChat(locked));
        }
        const QString ashaId = a.id;
        // Plays the part of Ben's chat list: Asha's id leads to "c-asha" when the list is loaded,
        // and std::nullopt means the chat is not known. The values are captured by copy because
        // the function is kept until signOut replaces it.
        caller_mask::setChatOfCaller([ashaId, chatLoaded](const QString &callerId) -> std::optional<QString> {
            if (chatLoaded && callerId == ashaId)
                return QStringLiteral("c-asha");
            return std::nullopt;
        });

        // The call, accepted on Ben's side.
        asha.calls->startCallUi(b.id, QStringLiteral("Ben"), std::nullopt, false);
        // The call id is read from an optional on the next line, so the registration has to be
        // complete first.
        QVERIFY(QTest::qWaitFor([&] { return asha.calls->apiCallRegistered(); }, 5000));
        const QString callId = *asha.calls->callId();
        async::waitFor(benCalls.acceptCall(callId, kAvatar, a.id, QStringLiteral("Asha"), QString(), false));
        QCOMPARE(ben.calls->remoteUserId().value_or(QString()), a.id);
        // Done only after Accept, so that the call itself is set up alike in every row and just
        // its display meets the unknown lists.
        if (listsUnknown)
            lock.reset();

        // The call screen after Accept.
        CallScreenController screen(benCalls, *ben.calls);
        const QStringList names{screen.displayName(), screen.cardName(), screen.cardInitialName()};
        // The notification service over Ben's call.
        auto local = std::make_shared<ShownNotifications>();
        NotificationDeps d;
        d.local = local;
        // Reads Ben's call each time it is asked, not once. It captures by reference, which holds
        // because the clients are declared before the notification service and so outlive it.
        d.currentCall = [&]() -> std::optional<CurrentCallInfo> {
            CurrentCallInfo info;
            info.callId = ben.calls->callId().value_or(QString());
            info.conversationId = ben.calls->conversationId().value_or(QString());
            info.otherUserId = ben.calls->remoteUserId().value_or(QString());
            return info;
        };
        d.callerShown = [](const QString &conversationId, const QString &callerId) {
            return caller_mask::callerShown(conversationId, callerId);
        };
        d.userId = [&] { return b.id; };
        QList<QVariantMap> routed; // the extras of every screen the notifications open
        // Keeps the extras instead of opening anything and reports success. A name hidden in the
        // title could still slip through in what the next screen is given.
        d.navigate = [&routed](const QString &, const QVariantMap &extra) {
            routed.append(extra);
            return true;
        };
        NotificationService notifications(d);
        async::waitFor(notifications.showOngoingCallNotification(callId, QStringLiteral("Asha"), false, 1));
        QCOMPARE(local->shown.size(), 1);
        const QString ongoingTitle = local->shown[0].title;
        // The bar that leads back to the call hands the screen its extras.
        ManualAuthStatus auth;
        Router router(auth);
        OngoingCallController bar(benCalls, router);
        const QVariantMap extras = bar.returnExtras();
        // Empty extras would let the search for "Asha" further down pass without having looked at
        // anything.
        QVERIFY(!extras.isEmpty());
        // A second call, "call-next", announced while the first goes on. The handler is not
        // awaited, hence the wait for a second notification below.
        notifications.handleForegroundMessage(PushMessage{{{"type", "incoming_call"},
                                                           {"caller_id", a.id},
                                                           {"call_id", QStringLiteral("call-next")},
                                                           {"caller_name", "Asha"},
                                                           {"caller_avatar", kAvatar}},
                                                          std::nullopt,
                                                          std::nullopt});
        QVERIFY(QTest::qWaitFor([&] { return local->shown.size() == 2; }, 2000));
        const QString incomingTitle = local->shown[1].title;

        if (shown) {
            QCOMPARE(names, (QStringList{"Asha", "Asha", "Asha"}));
            QCOMPARE(screen.avatar(), kAvatar);
            QCOMPARE(ongoingTitle, QStringLiteral("Asha"));
            QCOMPARE(incomingTitle, QStringLiteral("Asha"));
        } else {
            for (const QString &name : names)
                QVERIFY2(!name.contains(QLatin1String("Asha")), qPrintable(name));
            QCOMPARE(screen.displayName(), caller_mask::kCallInProgress);
            QVERIFY(screen.avatar().isEmpty());
            QCOMPARE(ongoingTitle, caller_mask::kCallInProgress);
            QVERIFY(!local->shown[0].payload.contains(QLatin1String("Asha")));
            QCOMPARE(incomingTitle, caller_mask::kIncomingCall);
            QVERIFY(!routed.isEmpty());
            // Puts the bar's extras behind those of the notifications, so one loop covers both.
            // The photo is compared as a whole address, since it does not contain the capitalised
            // name the other test looks for.
            for (const QVariantMap &route : routed + QList<QVariantMap>{extras})
                for (const QVariant &value : route)
                    QVERIFY2(!value.toString().contains(QLatin1String("Asha")) && value.toString() != kAvatar,
                             qPrintable(value.toString()));
        }

        async::waitFor(ben.calls->hangUp());
        // Ben's hang-up may already have ended the call on Asha's side, so hers is skipped when
        // she is idle.
        if (asha.calls->state() != CallState::idle)
            async::waitFor(asha.calls->hangUp());
        QTest::qWait(100);
        signOut();
    }
};

// Runs without a GUI application: the controllers are read as plain objects and no window or QML
// scene is created.
QTEST_GUILESS_MAIN(TestCallMask)
#include "tst_callmask.moc"
