// A ringing call of a locked chat names nothing: the incoming screens show
// "Incoming call" / "Group call" and no photo until the gate opened it.

#include "api/ApiTestEnv.h"

#include "core/async/Async.h"
#include "core/services/ChatLockGate.h"
#include "core/services/ChatLockService.h"
#include "core/storage/SettingsStore.h"
#include "features/conversations/ui/CallerMask.h"

#include <QTest>

using namespace nolu;

class TestCallMask : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void lockedGroupIsNotNamedUntilUnlocked()
    {
        nolu::test::ApiTestEnv env;
        SettingsStore::resetForTests();
        QVERIFY(SettingsStore::setAccount(QStringLiteral("u1")));
        ChatLockService &lock = ChatLockService::instance();
        async::waitFor(lock.init());
        async::waitFor(lock.setPasscode(QStringLiteral("2468")));
        async::waitFor(lock.lockChat(QStringLiteral("g1")));

        QVERIFY(!caller_mask::identityShown(QStringLiteral("g1"), {}));
        QVERIFY(caller_mask::identityShown(QStringLiteral("g2"), {}));
        QVERIFY(caller_mask::identityShown({}, QStringLiteral("someone")));

        // Unlocked here (the call was started from the open chat): named.
        ChatLockGate &gate = ChatLockGate::instance();
        QVERIFY(async::waitFor(gate.submitPin(QStringLiteral("g1"), QStringLiteral("2468"))).accepted());
        QVERIFY(caller_mask::identityShown(QStringLiteral("g1"), {}));
        gate.releaseAll();
        QVERIFY(!caller_mask::identityShown(QStringLiteral("g1"), {}));

        lock.reset();
        SettingsStore::setAccount(QString());
        SettingsStore::resetForTests();
    }
};

QTEST_GUILESS_MAIN(TestCallMask)
#include "tst_callmask.moc"
