#include "api/ApiTestEnv.h"

#include "core/api/ApiClient.h"
#include "core/async/Async.h"
#include "core/platform/AppLifecycle.h"
#include "core/services/OnlineStatusService.h"
#include "core/storage/TokenStorage.h"
#include "fake/FakeService.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

using namespace std::chrono_literals;
using namespace nolu;
using nolu::test::FakeService;
using nolu::test::Override;

// The process life cycle as Qt feeds it, up to the real end of the event loop.
class TestAppLifecycle : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Runs the application's event loop once and quits it: "offline" must have
    // been answered by the time exec() returns.
    void quitLetsOfflineLeaveBeforeTheLoopEnds()
    {
        FakeService fake;
        QVERIFY(fake.start());
        nolu::test::ApiTestEnv env(fake.origin());
        const auto asha = fake.addUser({.username = QStringLiteral("asha")});
        nolu::async::waitFor(TokenStorage().saveToken(asha.token));
        ApiClientOptions options;
        options.baseUrl = fake.baseUrl();
        ApiClient client(TokenStorage(), options);
        QtAppLifecycle lifecycle;
        QSignalSpy states(&lifecycle, &AppLifecycle::stateChanged);
        OnlineStatusService service(client, lifecycle);
        service.setQuitWait(2s);
        service.init();
        QVERIFY(fake.waitForRequest("POST", QStringLiteral("/users/me/activity")));
        QVERIFY(fake.user(asha.id)->isOnline);
        fake.overrideRoute("POST", QStringLiteral("/users/me/offline"), Override::delayed(200));

        QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        QElapsedTimer clock;
        clock.start();
        QCoreApplication::exec();
        QVERIFY2(clock.elapsed() >= 150, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(lifecycle.state(), AppLifecycle::State::Detached);
        QVERIFY(!states.isEmpty());
        QCOMPARE(fake.requestCount("POST", QStringLiteral("/users/me/offline")), 1);
        QVERIFY(!fake.user(asha.id)->isOnline); // answered, not just started
        service.dispose();
    }
};

QTEST_MAIN(TestAppLifecycle)
#include "tst_applifecycle.moc"
