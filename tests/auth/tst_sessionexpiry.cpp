// What a refused session token leads to, against the fake service: a session
// the service ended signs out here and says why; one it cannot judge keeps
// the sign-in and shows the banner; a refusal the session list contradicts
// changes nothing; and a late refusal of a session that already ended never
// touches the account signed in after it.

#include "api/ApiTestEnv.h"
#include "fake/FakeService.h"

#include "core/api/ApiClient.h"
#include "core/async/Async.h"
#include "core/services/notifications/PushTokenSource.h"
#include "features/auth/data/AuthRepository.h"
#include "features/auth/state/AuthNotifier.h"
#include "features/auth/state/SessionExpiry.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace nolu;
using namespace nolu::test;

namespace {

class NoPushToken : public PushTokenSource {
public:
    QCoro::Task<QString> getToken() override { co_return QString(); }
};

struct Fixture {
    FakeService fake;
    std::unique_ptr<ApiTestEnv> env;
    std::unique_ptr<ApiClient> api;
    std::unique_ptr<AuthRepository> repository;
    NoPushToken push;
    std::unique_ptr<AuthNotifier> auth;
    std::unique_ptr<SessionExpiry> expiry;
    Account asha, ben;

    Fixture()
    {
        if (!fake.start())
            qFatal("fake service did not start");
        env = std::make_unique<ApiTestEnv>(fake.origin());
        asha = fake.addUser({.username = QStringLiteral("asha")});
        ben = fake.addUser({.username = QStringLiteral("ben")});
        ApiClientOptions options;
        options.baseUrl = fake.baseUrl();
        api = std::make_unique<ApiClient>(TokenStorage(), options);
        repository = std::make_unique<AuthRepository>(*api, TokenStorage());
        auth = std::make_unique<AuthNotifier>(*repository, TokenStorage(), *api, push);
        auth->setCacheOwnerCheck([](QString) -> QCoro::Task<bool> { co_return true; });
        auth->setAccountLeave([] {});
        expiry = std::make_unique<SessionExpiry>(*api, *auth);
        expiry->setRecheckPause(kPause);
    }
    static constexpr std::chrono::milliseconds kPause{400};

    void signIn(const Account &who, const QString &name)
    {
        UserModel user;
        user.id = who.id;
        user.displayName = name;
        async::waitFor(auth->setSession(who.token, user));
    }
    // A request of the account's own, as the event poll makes them.
    // The flag turns true once the answer (or the failure) has been handled.
    std::shared_ptr<bool> request(const QString &path = QStringLiteral("/users/me"))
    {
        auto done = std::make_shared<bool>(false);
        async::spawn(
            [](ApiClient *api, QString path, std::shared_ptr<bool> done) -> QCoro::Task<> {
                try {
                    co_await api->get(path);
                } catch (const std::exception &) {
                }
                *done = true;
            }(api.get(), path, done),
            "test.request");
        return done;
    }
    QString signedInId() const { return auth->authenticated() ? auth->userMap().value(QStringLiteral("id")).toString() : QString(); }
};

} // namespace

class TestSessionExpiry : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Logged out from another device: the token is dead and the session list
    // refuses it too, so this desktop signs out, without asking the service to.
    void sessionEndedElsewhereSignsOut()
    {
        Fixture x;
        x.signIn(x.asha, QStringLiteral("Asha"));
        x.fake.revokeToken(x.asha.token);
        x.request();
        QTRY_VERIFY_WITH_TIMEOUT(x.auth->kind() == AuthNotifier::Kind::Unauthenticated, 5000);
        QCOMPARE(x.auth->endNotice(), QStringLiteral("This desktop was logged out from another device"));
        // The list was asked twice, the second time after the pause.
        QCOMPARE(x.fake.requestCount("GET", QStringLiteral("/auth/devices")), 2);
        QCOMPARE(x.fake.requestCount("POST", QStringLiteral("/auth/logout")), 0);
        QVERIFY(TokenStorage::memoryToken().isEmpty());
        QVERIFY(!x.expiry->expired());
        // Signing in again leaves the notice behind.
        x.signIn(x.ben, QStringLiteral("Ben"));
        QVERIFY(x.auth->endNotice().isEmpty());
    }

    // The same refusal, judged by what the session list answers.
    void refusalJudgedByTheSessionList_data()
    {
        QTest::addColumn<int>("listStatus"); // 0: no answer
        QTest::addColumn<bool>("once");      // the next ask is answered as the service would
        QTest::addColumn<bool>("signedOut");
        QTest::addColumn<bool>("banner");
        QTest::addColumn<int>("asks"); // 0: not counted (the client asks a dropped request again)
        QTest::newRow("list refuses twice: ended") << 401 << false << true << false << 2;
        QTest::newRow("list refuses once: the session stands") << 401 << true << false << false << 2;
        QTest::newRow("list refuses, then no answer: may come back") << 401 << true << false << true << 0;
        QTest::newRow("list answers: the session stands") << 200 << false << false << false << 1;
        QTest::newRow("no answer: may come back") << 0 << false << false << true << 0;
        QTest::newRow("server error: may come back") << 503 << false << false << true << 1;
    }
    void refusalJudgedByTheSessionList()
    {
        QFETCH(int, listStatus);
        QFETCH(bool, once);
        QFETCH(bool, signedOut);
        QFETCH(bool, banner);
        QFETCH(int, asks);
        Fixture x;
        x.signIn(x.asha, QStringLiteral("Asha"));
        x.fake.overrideRoute("GET", QStringLiteral("/users/me"),
                             Override::json(401, FakeService::failBody(QStringLiteral("Unauthenticated."), QStringLiteral("UNAUTHENTICATED"))));
        const bool twoAsks = listStatus == 401;
        if (twoAsks && banner)
            x.fake.overrideRoute("GET", QStringLiteral("/auth/devices"), Override::drop());
        if (listStatus == 0) {
            x.fake.overrideRoute("GET", QStringLiteral("/auth/devices"), Override::drop());
        } else if (listStatus != 200) {
            Override refusal = Override::json(listStatus, FakeService::failBody(QStringLiteral("refused")));
            x.fake.overrideRoute("GET", QStringLiteral("/auth/devices"), once ? refusal.once() : refusal);
        }
        x.request();
        QVERIFY(x.fake.waitForRequest("GET", QStringLiteral("/auth/devices")));
        QElapsedTimer sinceFirst;
        sinceFirst.start();
        if (twoAsks) {
            // Nothing is decided on the first refusal; the list is asked again after the pause.
            QTest::qWait(100);
            QVERIFY(x.auth->authenticated());
            QVERIFY(!x.expiry->expired());
            QVERIFY(x.fake.waitForRequest("GET", QStringLiteral("/auth/devices"), 2));
            QVERIFY(sinceFirst.elapsed() >= Fixture::kPause.count() - 50);
        }
        if (signedOut)
            QTRY_VERIFY_WITH_TIMEOUT(x.auth->kind() == AuthNotifier::Kind::Unauthenticated, 5000);
        if (banner)
            QTRY_VERIFY_WITH_TIMEOUT(x.expiry->expired(), 5000);
        if (!signedOut && !banner)
            QTest::qWait(300); // nothing is decided against the session
        if (asks > 0)
            QCOMPARE(x.fake.requestCount("GET", QStringLiteral("/auth/devices")), asks);
        QCOMPARE(x.auth->kind() == AuthNotifier::Kind::Unauthenticated, signedOut);
        QCOMPARE(x.expiry->expired(), banner);
        QCOMPARE(x.auth->endNotice().isEmpty(), !signedOut);
        if (banner) {
            // A later request the service takes clears the banner.
            x.fake.clearOverrides();
            x.request(QStringLiteral("/conversations"));
            QTRY_VERIFY_WITH_TIMEOUT(!x.expiry->expired(), 3000);
            QCOMPARE(x.signedInId(), x.asha.id);
        }
    }

    // Asha's request is answered 401 only after she signed out and Ben signed
    // in: it says nothing about Ben's session.
    void lateRefusalOfAnEndedSessionLeavesTheNextAlone()
    {
        Fixture x;
        x.signIn(x.asha, QStringLiteral("Asha"));
        Override late = Override::json(401, FakeService::failBody(QStringLiteral("Unauthenticated."), QStringLiteral("UNAUTHENTICATED")));
        late.delayMs = 600;
        late.remaining = 1;
        x.fake.overrideRoute("GET", QStringLiteral("/users/me"), late);
        QSignalSpy rejected(x.api.get(), &ApiClient::sessionRejected);
        const auto answered = x.request();
        QVERIFY(x.fake.waitForRequest("GET", QStringLiteral("/users/me")));
        async::waitFor(x.auth->logout());
        x.signIn(x.ben, QStringLiteral("Ben"));
        QTRY_VERIFY_WITH_TIMEOUT(*answered, 10000); // the late answer has come
        QTest::qWait(100);                          // and anything it would start has had its turn
        QCOMPARE(rejected.count(), 0);
        QCOMPARE(x.fake.requestCount("GET", QStringLiteral("/auth/devices")), 0);
        QVERIFY(!x.expiry->expired());
        QCOMPARE(x.signedInId(), x.ben.id);
        QCOMPARE(TokenStorage::memoryToken(), x.ben.token);

        // Ben's own refusal still counts.
        x.fake.revokeToken(x.ben.token);
        x.request();
        QTRY_VERIFY_WITH_TIMEOUT(x.auth->kind() == AuthNotifier::Kind::Unauthenticated, 5000);
        QCOMPARE(rejected.count(), 3); // his request and the list's two
    }
};

QTEST_MAIN(TestSessionExpiry)
#include "tst_sessionexpiry.moc"
