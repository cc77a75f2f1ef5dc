// The desktop QR link against the fake service.

#include "auth_signin/SignInFixture.h"

#include "features/auth/ui/DesktopLinkController.h"

using namespace nolu;
using namespace nolu::test;
using namespace std::chrono_literals;

class TestDesktopLink : public QObject {
    Q_OBJECT

    std::unique_ptr<SignInFixture> f;
    std::unique_ptr<DesktopLinkController> link;

    int statusRequests() const { return f->fake.requestCount("GET", QStringLiteral("/auth/link/status")); }
    bool waitShowingCode()
    {
        return QTest::qWaitFor([&] { return !link->loading() && !link->qrPayload().isEmpty(); }, 5000);
    }

private Q_SLOTS:
    void initTestCase() { qInstallMessageHandler(captureLogLine); }
    void init()
    {
        capturedLog().clear();
        f = std::make_unique<SignInFixture>();
        link = std::make_unique<DesktopLinkController>();
        link->setPollInterval(40ms);
    }
    void cleanup()
    {
        link.reset();
        QTest::qWait(20);
        QStringList secrets;
        for (const auto &s : std::as_const(f->fake.state().links))
            secrets << s.secret << s.token;
        f.reset();
        const QString leaked = lineWithSecret(secrets);
        QVERIFY2(leaked.isEmpty(), qPrintable(leaked));
    }

    void approvalByAnotherSignedInUserSignsInOnceAndLandsHome()
    {
        const Account ravi = f->fake.addUser({.username = QStringLiteral("ravi"), .displayName = QStringLiteral("Ravi Kumar")});
        f->router().go(QStringLiteral("/auth/desktop-link"));
        QSignalSpy linked(link.get(), &DesktopLinkController::linked);
        QSignalSpy resets(&f->router(), &Router::stackReset);
        link->start();
        QVERIFY(link->loading());
        QVERIFY(waitShowingCode());
        QVERIFY(link->qrSource().startsWith(QStringLiteral("image://qr/")));
        QVERIFY(f->fake.waitForRequest("GET", QStringLiteral("/auth/link/status"), 2));

        // The payload is the service's; the approver reads the session from it.
        const QString sessionId = link->qrPayload().section(QStringLiteral("s="), 1);
        QCOMPARE(sessionId, link->sessionId());
        const QJsonObject approveBody{{QStringLiteral("session_id"), sessionId},
                                      {QStringLiteral("device_name"), QStringLiteral("Windows Desktop")},
                                      {QStringLiteral("platform"), QStringLiteral("windows")}};
        QCOMPARE(f->postAs(ravi.token, QStringLiteral("/auth/link/approve"), approveBody).value(QStringLiteral("success")),
                 QJsonValue(true));

        QVERIFY(QTest::qWaitFor([&] { return f->router().location() == QStringLiteral("/home"); }, 5000));
        QCOMPARE(userOf(f->auth().state())->id, ravi.id);
        QCOMPARE(TokenStorage::memoryToken(), f->fake.linkSession(sessionId)->token);
        QVERIFY(!link->polling());
        const int asked = statusRequests();
        QTest::qWait(200);
        QCOMPARE(statusRequests(), asked);
        QCOMPARE(linked.size(), 1);
        // One navigation to "/home", whether by the redirect or the screen.
        int homes = 0;
        for (const auto &args : resets)
            homes += args.first().toMap().value(QStringLiteral("location")) == QStringLiteral("/home");
        QCOMPARE(homes, 1);
        QCOMPARE(f->router().depth(), 1);
    }

    void oneStatusRequestAtATime()
    {
        // Late by far more than the ticks watched, so a slow machine still sees them pass first.
        f->fake.overrideRoute("GET", QStringLiteral("/auth/link/status"), Override::delayed(1500));
        link->start();
        QVERIFY(waitShowingCode());
        QVERIFY(f->fake.waitForRequest("GET", QStringLiteral("/auth/link/status"), 1));
        // Seven ticks pass while the first answer is late: no second request.
        QTest::qWait(280);
        QCOMPARE(statusRequests(), 1);
        QVERIFY(f->fake.waitForRequest("GET", QStringLiteral("/auth/link/status"), 2));
    }

    void expiredShowsANewCode()
    {
        link->start();
        QVERIFY(waitShowingCode());
        const QString first = link->sessionId();
        const QString firstPayload = link->qrPayload();
        f->fake.linkSession(first)->status = QStringLiteral("expired");
        QVERIFY(QTest::qWaitFor([&] { return link->sessionId() != first && !link->loading(); }, 5000));
        QVERIFY(link->qrPayload() != firstPayload);
        QVERIFY(link->polling());
        QCOMPARE(f->fake.requestCount("POST", QStringLiteral("/auth/link/init")), 2);
        // The new session is polled with its own secret.
        const int before = statusRequests();
        QVERIFY(f->fake.waitForRequest("GET", QStringLiteral("/auth/link/status"), before + 1));
        QCOMPARE(f->fake.lastRequest("GET", QStringLiteral("/auth/link/status"))->queryValue(QStringLiteral("session_id")),
                 link->sessionId());
    }

    void openFailuresShowTheRetryCard_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QJsonValue>("body");
        QTest::addColumn<QString>("shown");
        QTest::newRow("server error") << 500 << QJsonValue(FakeService::failBody(QStringLiteral("boom")))
                                      << DesktopLinkController::kConnectText;
        QTest::newRow("data not an object")
            << 200 << QJsonValue(FakeService::okBody(QStringLiteral("text"))) << DesktopLinkController::kConnectText;
        QTest::newRow("no data") << 200 << QJsonValue(FakeService::okBody(QJsonValue::Null))
                                 << DesktopLinkController::kNoDataText;
    }
    void openFailuresShowTheRetryCard()
    {
        QFETCH(int, status);
        QFETCH(QJsonValue, body);
        QFETCH(QString, shown);
        f->fake.overrideRoute("POST", QStringLiteral("/auth/link/init"), Override::json(status, body).once());
        link->start();
        QVERIFY(QTest::qWaitFor([&] { return !link->loading(); }, 5000));
        QCOMPARE(link->errorText(), shown);
        QVERIFY(!link->polling());
        // The tap on the card retries, and this time a code shows.
        link->start();
        QVERIFY(link->loading());
        QVERIFY(link->errorText().isEmpty());
        QVERIFY(waitShowingCode());
        QVERIFY(link->errorText().isEmpty());
        QVERIFY(link->polling());
    }

    void closingStopsThePollAndALateApprovalDoesNothingOnScreen()
    {
        const Account asha = f->fake.addUser({.username = QStringLiteral("asha")});
        f->router().go(QStringLiteral("/auth/desktop-link"));
        link->start();
        QVERIFY(waitShowingCode());
        f->fake.overrideRoute("GET", QStringLiteral("/auth/link/status"), Override::delayed(200));
        QVERIFY(f->fake.waitForRequest("GET", QStringLiteral("/auth/link/status"), 1));
        f->fake.approveLink(link->sessionId(), asha.id);
        QSignalSpy linked(link.get(), &DesktopLinkController::linked);
        QSignalSpy resets(&f->router(), &Router::stackReset);
        link->stop();
        const int asked = statusRequests();
        QTest::qWait(400);
        QCOMPARE(statusRequests(), asked);
        QCOMPARE(linked.size(), 0);
        QCOMPARE(resets.size(), 0);
        QVERIFY(!f->auth().authenticated());
        QCOMPARE(f->router().location(), QStringLiteral("/auth/desktop-link"));
    }

    void approvalWithoutSessionKeepsTheCodeAndStops()
    {
        link->start();
        QVERIFY(waitShowingCode());
        QJsonObject data{{QStringLiteral("status"), QStringLiteral("approved")}, {QStringLiteral("token"), QStringLiteral("t")}};
        f->fake.overrideRoute("GET", QStringLiteral("/auth/link/status"), Override::json(200, FakeService::okBody(data)));
        QVERIFY(QTest::qWaitFor([&] { return !link->polling(); }, 5000));
        const int asked = statusRequests();
        QTest::qWait(150);
        QCOMPARE(statusRequests(), asked);
        QVERIFY(!link->qrPayload().isEmpty());
        QVERIFY(link->errorText().isEmpty());
        QVERIFY(!f->auth().authenticated());
    }

    void pollFailuresAndOtherStatusesKeepPolling_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QJsonValue>("body");
        QTest::newRow("server error") << 500 << QJsonValue(FakeService::failBody(QStringLiteral("boom")));
        QTest::newRow("no data") << 200 << QJsonValue(FakeService::okBody(QJsonValue::Null));
        QTest::newRow("unknown status")
            << 200 << QJsonValue(FakeService::okBody(QJsonObject{{QStringLiteral("status"), QStringLiteral("scanned")}}));
        QTest::newRow("user not an object")
            << 200
            << QJsonValue(FakeService::okBody(QJsonObject{{QStringLiteral("status"), QStringLiteral("pending")},
                                                          {QStringLiteral("user"), 3}}));
    }
    void pollFailuresAndOtherStatusesKeepPolling()
    {
        QFETCH(int, status);
        QFETCH(QJsonValue, body);
        link->start();
        QVERIFY(waitShowingCode());
        f->fake.overrideRoute("GET", QStringLiteral("/auth/link/status"), Override::json(status, body));
        const int before = statusRequests();
        QVERIFY(f->fake.waitForRequest("GET", QStringLiteral("/auth/link/status"), before + 3));
        QVERIFY(link->polling());
        QVERIFY(link->errorText().isEmpty());
    }

    void sessionWithoutSecretStopsAtTheFirstTick()
    {
        QJsonObject data{{QStringLiteral("session_id"), QStringLiteral("s1")}, {QStringLiteral("qr_data"), QStringLiteral("q")}};
        f->fake.overrideRoute("POST", QStringLiteral("/auth/link/init"), Override::json(200, FakeService::okBody(data)));
        link->start();
        QVERIFY(waitShowingCode());
        QVERIFY(QTest::qWaitFor([&] { return !link->polling(); }, 5000));
        QCOMPARE(statusRequests(), 0);
    }
};

QTEST_MAIN(TestDesktopLink)
#include "tst_desktoplink.moc"
