/*
 * Checks the coroutine helpers against real timers: waitFor blocks until a task ends, withTimeout
 * bounds a task, and spawn starts one whose outcome nobody awaits. One more test covers the
 * container's create-once and override behaviour.
 */
#include "core/async/Async.h"
#include "core/di/Container.h"

#include <QCoroTimer>
#include <QTest>
#include <QTimer>

using namespace std::chrono_literals;
using nolu::async::TimeoutError;
using nolu::async::withTimeout;

namespace {
QCoro::Task<int> valueAfter(std::chrono::milliseconds ms, int v)
{
    co_await nolu::async::delay(ms);
    co_return v;
}
// Throws after a suspension, so the error has to travel through the task and not straight to the
// caller.
QCoro::Task<int> failAfter(std::chrono::milliseconds ms)
{
    co_await nolu::async::delay(ms);
    throw std::runtime_error("boom");
}
} // namespace

class TestAsync : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void timeoutPassesFastResult()
    {
        QCOMPARE(nolu::async::waitFor(withTimeout(valueAfter(5ms, 7), 500ms)), 7);
    }
    void timeoutFiresOnSlowTask()
    {
        bool late = false;
        auto slow = [&]() -> QCoro::Task<int> {
            co_await nolu::async::delay(150ms);
            late = true;
            co_return 1;
        };
        // The timeout hits at 20 ms while the task needs 150; the lambda and late must stay in
        // scope until it finishes, since the coroutine uses them by reference.
        QVERIFY_THROWS_EXCEPTION(TimeoutError, nolu::async::waitFor(withTimeout(slow(), 20ms)));
        // The slow task still finishes on its own, and nothing crashes.
        QTRY_VERIFY_WITH_TIMEOUT(late, 5000);
    }
    void timeoutPropagatesErrors()
    {
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, nolu::async::waitFor(withTimeout(failAfter(5ms), 500ms)));
    }
    void spawnSwallowsEscapedErrors()
    {
        bool ran = false;
        auto t = [&]() -> QCoro::Task<> {
            co_await nolu::async::delay(5ms);
            ran = true;
            throw std::runtime_error("escaped");
        };
        // Registered first; the test also fails if this warning is not logged.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("\\[test\\] unhandled error.*escaped"));
        nolu::async::spawn(t(), "test");
        QTRY_VERIFY(ran);
        QTest::qWait(10);
    }
    void containerCreatesOnceAndOverrides()
    {
        struct Thing {
            int v;
        };
        int made = 0;
        auto factory = [&] { ++made; return std::make_unique<Thing>(Thing{1}); };
        auto &c = nolu::Container::instance();
        QCOMPARE(c.resolve<Thing>(factory).v, 1);
        QCOMPARE(c.resolve<Thing>(factory).v, 1);
        QCOMPARE(made, 1);
        c.override(std::make_unique<Thing>(Thing{9}));
        QCOMPARE(c.resolve<Thing>(factory).v, 9);
        // The container is shared by the process, so the entry is removed again; find then gives
        // null without creating anything.
        c.reset<Thing>();
        QCOMPARE(c.find<Thing>(), nullptr);
    }
};

QTEST_GUILESS_MAIN(TestAsync)
#include "tst_async.moc"
