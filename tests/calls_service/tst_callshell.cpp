// The real shell (Main.qml with the shared providers) signed in against the
// fake service: a ringing record in the user's inbox opens the incoming-call
// route through the process-wide call service, and QML reaches CallNotifier.

#include "api/ApiTestEnv.h"
#include "fake/FakeRtdb.h"
#include "fake/FakeService.h"

#include "core/async/Async.h"
#include "core/api/ApiClient.h"
#include "core/router/Router.h"
#include "core/services/EventPollingService.h"
#include "core/services/FirebaseRtdbService.h"
#include "core/storage/TokenStorage.h"
#include "features/calls/data/CallService.h"

#include <QJsonDocument>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>

using namespace nolu;
using namespace nolu::test;

// Runs one end-to-end case: it seeds token storage as Ben, loads the QML shell, waits for his
// inbox stream, then publishes an offer as Asha and checks the router, the call service and a
// small QML probe. The poller, database service, router and call service are shared by the whole
// process, so the test configures the first two before the view loads and unhooks them before its
// locals go away.
class TestCallShell : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void inboxRecordOpensTheIncomingCallRoute()
    {
        // Declared first and so destroyed last: the environment and both database clients use its
        // addresses.
        FakeService fake;
        QVERIFY(fake.start());
        ApiTestEnv env(fake.origin());
        const Account ben = fake.addUser({.username = QStringLiteral("ben"), .displayName = QStringLiteral("Ben")});
        const Account asha = fake.addUser({.username = QStringLiteral("asha"), .displayName = QStringLiteral("Asha")});
        EventPollingService::instance().setPeriod(std::chrono::milliseconds(100));
        RtdbOptions options;
        options.baseUrl = fake.rtdbBaseUrl();
        FirebaseRtdbService benDb(options), ashaDb(options);
        // Only Ben's client becomes the shared one; Asha's is used directly. The pointer is to a
        // local, so it has to be cleared before this method returns.
        FirebaseRtdbService::setInstance(&benDb);
        const QJsonObject cached{{QStringLiteral("id"), ben.id}, {QStringLiteral("display_name"), QStringLiteral("Ben")}};
        // Nothing below signs in, so the session must be in storage before Main.qml loads.
        async::waitFor(TokenStorage().saveToken(ben.token));
        async::waitFor(TokenStorage().saveUserUuid(ben.id));
        async::waitFor(TokenStorage().saveUserJson(QString::fromUtf8(QJsonDocument(cached).toJson())));

        auto view = std::make_unique<QQuickView>();
        view->engine()->addImportPath(QStringLiteral("qrc:/"));
        view->setSource(QUrl(QStringLiteral("qrc:/Nolu/App/qml/Main.qml")));
        QVERIFY2(view->rootObject(), qPrintable(view->errors().value(0).toString()));
        view->show();
        QVERIFY(QTest::qWaitFor([&] { return benDb.isListeningIncoming() && benDb.incomingUserId() == ben.id; }, 5000));
        // The client's own listening flag is not enough: the fake must hold the open stream before
        // the offer is published.
        QVERIFY(QTest::qWaitFor([&] { return fake.rtdb().streamCount("/user_calls/" + ben.id) == 1; }, 5000));

        const QString id = QStringLiteral("call-shell-1");
        // Writes just the database record, with no initiateCall at the API, so the route must open
        // from the inbox alone.
        async::waitFor(ashaDb.publishCallOffer(id, ben.id, asha.id, QStringLiteral("Asha"), std::nullopt,
                                               QStringLiteral("v=0 offer"), QStringLiteral("video")));
        Router &router = routerProvider();
        QVERIFY(QTest::qWaitFor([&] { return router.location() == "/incoming-call/" + id; }, 5000));
        const QVariantMap extras = router.pages().last().extras;
        QCOMPARE(extras.value("caller_name").toString(), QStringLiteral("Asha"));
        QCOMPARE(extras.value("caller_id").toString(), asha.id);
        QCOMPARE(extras.value("sdp_offer").toString(), QStringLiteral("v=0 offer"));
        QCOMPARE(CallService::instance().ringingIncomingCallId(), std::optional<QString>(id));

        // The state holder as the call screens reach it.
        QQmlComponent probe(view->engine());
        // Uses the view's engine, since QML singletons belong to an engine.
        probe.setData("import QtQuick\nimport Nolu.App\nQtObject { property string state: CallNotifier.callState; "
                      "property bool cam: CallNotifier.isCamOn }",
                      QUrl());
        std::unique_ptr<QObject> object(probe.create());
        QVERIFY2(object, qPrintable(probe.errorString()));
        // Still idle although the call rings: ringing is tracked apart from the call state, and
        // nobody has accepted.
        QCOMPARE(object->property("state").toString(), QStringLiteral("idle"));
        QCOMPARE(object->property("cam").toBool(), true);

        // The view goes first, while the services its QML uses still exist.
        view.reset();
        EventPollingService::instance().stop();
        benDb.stopListeningIncomingCalls();
        FirebaseRtdbService::setInstance(nullptr);
        // Lets queued events and deferred deletions run while the fake and both clients are alive.
        QTest::qWait(20);
    }
};

QTEST_MAIN(TestCallShell)
#include "tst_callshell.moc"
