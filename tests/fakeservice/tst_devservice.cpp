/*
 * Runs the dev service as a real child process and talks to it over HTTP, as a client would. Each
 * test has its own temporary directory with a state file, which carries data from one run to the
 * next, and a config file, where the service publishes its addresses. The order is the same
 * throughout: start the service, wait for its ready line, read the config, send requests, then
 * stop it and check what a later start or the files still hold. Helpers make each request
 * synchronous and hand back the parsed JSON.
 */
#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

#include "support/TestTime.h"

namespace {
// A missing, unreadable or malformed file gives an empty object, so callers can poll a file that
// is not there yet and see a failure as missing keys.
QJsonObject readJson(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(f.readAll()).object() : QJsonObject{};
}

// Sends one request and blocks until it ends. The HTTP status is not looked at: a failed,
// timed-out or non-JSON answer gives an object without the expected keys, and the caller's check
// on those keys then fails.
QJsonObject envelope(QNetworkAccessManager &nam, const QByteArray &method, const QString &url,
                     const QString &token = {}, const QJsonObject &body = {})
{
    QNetworkRequest req{QUrl(url)};
    req.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    if (!token.isEmpty())
        req.setRawHeader("Authorization", "Bearer " + token.toUtf8());
    // An empty body object means that no body is sent at all, not "{}". The caller owns the reply,
    // so it is deleted here once it has been read.
    std::unique_ptr<QNetworkReply> reply(
        body.isEmpty() ? nam.sendCustomRequest(req, method)
                       : nam.sendCustomRequest(req, method, QJsonDocument(body).toJson(QJsonDocument::Compact)));
    QEventLoop loop;
    QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // Ends the wait if the service never answers. The loop is the timer's context object, so a
    // timer still pending when this function returns is dropped with it.
    QTimer::singleShot(nolu::test::scaledMs(15000), &loop, &QEventLoop::quit);
    loop.exec();
    return QJsonDocument::fromJson(reply->readAll()).object();
}

// For requests that need no token. Leaves out the outer object, so an error answer without a
// "data" object looks like an empty one.
QJsonObject data(QNetworkAccessManager &nam, const QByteArray &method, const QString &url)
{
    return envelope(nam, method, url).value(QStringLiteral("data")).toObject();
}

QString devServiceProgram()
{
    // Set by CTest; run by hand, the program sits beside this test.
    return qEnvironmentVariable("NOLU_DEVSERVICE", QCoreApplication::applicationDirPath() + QStringLiteral("/nolu_devservice"));
}

// Starts the dev service on `state`; its API origin, empty when it did not get ready.
QString startService(QProcess &service, const QString &state, const QString &config)
{
    service.start(devServiceProgram(), {QStringLiteral("--config"), config, QStringLiteral("--state-file"), state});
    QByteArray out;
    // The output is collected across reads because the marker may arrive in pieces. It must be a
    // line of its own with other output before it.
    if (!QTest::qWaitFor(
            [&] {
                out += service.readAllStandardOutput();
                return out.contains("\nready\n");
            },
            nolu::test::scaledMs(15000)))
        return {};
    // The file is read only after the ready line, since an earlier run may have left an old config
    // at the same path.
    return readJson(config).value(QStringLiteral("api_origin")).toString();
}
} // namespace

// In each test the directory is declared before the processes, so on an early return the QProcess
// destructors kill the services before their files are removed.
class TestDevService : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void servesWritesConfigAndApprovesLinks()
    {
        const QString program = devServiceProgram();
        QVERIFY(QFile::exists(program));
        QTemporaryDir dir;
        // The "data" directory does not exist yet; the service has to create it before it can
        // write the config.
        const QString config = dir.filePath(QStringLiteral("data/config.json"));
        const QString state = dir.filePath(QStringLiteral("state.json"));

        // Started here rather than through startService because the test also looks at what the
        // service prints.
        QProcess service;
        service.start(program, {QStringLiteral("--config"), config, QStringLiteral("--state-file"), state});
        QByteArray out;
        QVERIFY(QTest::qWaitFor(
            [&] {
                out += service.readAllStandardOutput();
                return out.contains("\nready\n");
            },
            nolu::test::scaledMs(15000)));
        QVERIFY(out.contains("ravi"));

        const QJsonObject cfg = readJson(config);
        const QString origin = cfg.value(QStringLiteral("api_origin")).toString();
        QVERIFY(origin.startsWith(QStringLiteral("http://127.0.0.1:")));
        QVERIFY(cfg.value(QStringLiteral("rtdb_base_url")).toString().startsWith(QStringLiteral("http://127.0.0.1:")));

        QNetworkAccessManager nam;
        const QJsonObject link = data(nam, "POST", origin + "/api/v1/auth/link/init");
        const QString status = origin + "/api/v1/auth/link/status?session_id=" + link.value(QStringLiteral("session_id")).toString()
                               + "&secret=" + link.value(QStringLiteral("secret")).toString();

        // A window asks for its session's status; a newer session's window
        // closed before it asked. Named by nothing but the state file, the
        // session approved is the one still asked about, as the default demo user.
        QCOMPARE(data(nam, "GET", status).value(QStringLiteral("status")).toString(), QStringLiteral("pending"));
        // The status of this second session is not requested until it has been approved by id
        // further down. It is newer than the first one but has no window asking about it.
        const QJsonObject closed = data(nam, "POST", origin + "/api/v1/auth/link/init");
        const QString closedStatus = origin + "/api/v1/auth/link/status?session_id="
                                     + closed.value(QStringLiteral("session_id")).toString()
                                     + "&secret=" + closed.value(QStringLiteral("secret")).toString();
        // No wait: the poll's answer left after the state file named its session.
        QProcess approve;
        // The command gets no address, only the state file, so that file must lead it to the
        // running service.
        approve.start(program, {QStringLiteral("approve"), QStringLiteral("--state-file"), state});
        QVERIFY(approve.waitForFinished(nolu::test::scaledMs(20000)));
        QCOMPARE(approve.exitCode(), 0);
        // This poll reports the approval to the window, which ends the first session's wait and
        // leaves no candidate for the next default approval.
        const QJsonObject approved = data(nam, "GET", status);
        QCOMPARE(approved.value(QStringLiteral("status")).toString(), QStringLiteral("approved"));
        QCOMPARE(approved.value(QStringLiteral("user")).toObject().value(QStringLiteral("username")).toString(),
                 QStringLiteral("ravi"));

        // No window asks any more: nothing is approved by default, and
        // --session names one (still pending, so the default left it).
        approve.start(program, {QStringLiteral("approve"), QStringLiteral("--state-file"), state});
        QVERIFY(approve.waitForFinished(nolu::test::scaledMs(20000)));
        // Exactly 2 is expected when there is nothing to approve, so a script can tell this case
        // from success.
        QCOMPARE(approve.exitCode(), 2);
        approve.start(program, {QStringLiteral("approve"), QStringLiteral("--session"),
                                closed.value(QStringLiteral("session_id")).toString(), QStringLiteral("--state-file"), state});
        QVERIFY(approve.waitForFinished(nolu::test::scaledMs(20000)));
        QVERIFY2(approve.exitCode() == 0, approve.readAllStandardError().constData());
        QCOMPARE(data(nam, "GET", closedStatus).value(QStringLiteral("status")).toString(), QStringLiteral("approved"));

        // A second approval of the same session fails and says so.
        approve.start(program, {QStringLiteral("approve"), link.value(QStringLiteral("qr_data")).toString(),
                                QStringLiteral("--state-file"), state});
        QVERIFY(approve.waitForFinished(nolu::test::scaledMs(20000)));
        // Here any code but 0 will do. The session was named by its QR text this time, which the
        // command takes as a plain argument.
        QVERIFY(approve.exitCode() != 0);

        // Every demo account can approve, the one with a second factor too.
        for (const QString &user : {QStringLiteral("asha"), QStringLiteral("meera")}) {
            // Each account gets a new session, because one that is already approved cannot be
            // approved again.
            const QJsonObject next = data(nam, "POST", origin + "/api/v1/auth/link/init");
            approve.start(program, {QStringLiteral("approve"), next.value(QStringLiteral("session_id")).toString(),
                                    QStringLiteral("--as"), user, QStringLiteral("--state-file"), state});
            QVERIFY(approve.waitForFinished(nolu::test::scaledMs(20000)));
            QVERIFY2(approve.exitCode() == 0, approve.readAllStandardError().constData());
            const QJsonObject answer = data(nam, "GET", origin + "/api/v1/auth/link/status?session_id=" + next.value(QStringLiteral("session_id")).toString() + "&secret=" + next.value(QStringLiteral("secret")).toString());
            QCOMPARE(answer.value(QStringLiteral("user")).toObject().value(QStringLiteral("username")).toString(), user);
        }
        // A version document of the app's own build, on both paths the update check asks.
        const QJsonObject version = data(nam, "GET", origin + "/api/v1/app/version");
        QVERIFY(!version.value(QStringLiteral("version")).toString().isEmpty());
        // toInt gives 0 for a missing or non-numeric value, so this also proves that the field is
        // there.
        QVERIFY(version.value(QStringLiteral("build")).toInt() > 0);
        // The key must be absent altogether; an empty value would not pass.
        QVERIFY(!version.contains(QStringLiteral("windows_setup_url")));

        // The web address in the config has the scheme the service speaks.
        QCOMPARE(cfg.value(QStringLiteral("web_base_url")).toString(), origin);

        service.terminate();
        QVERIFY(service.waitForFinished(nolu::test::scaledMs(15000)));
        // On Unix a process ended by an unhandled terminate signal counts as crashed, so a normal
        // exit shows that the service caught the request and shut down by itself.
        QCOMPARE(service.exitStatus(), QProcess::NormalExit);
        // The state stays for the next start, naming no running service.
        QVERIFY(readJson(state).value(QStringLiteral("state")).isObject());
        QVERIFY(!readJson(state).contains(QStringLiteral("api_origin")));
    }

    // Stopped and started again on its state file, the service still knows its
    // accounts by their ids, their sessions and the messages sent before; also
    // after a kill that follows an answer at once.
    void restartKeepsAccountsSessionsAndMessages()
    {
        QTemporaryDir dir;
        const QString state = dir.filePath(QStringLiteral("state.json"));
        const QString config = dir.filePath(QStringLiteral("config.json"));
        QNetworkAccessManager nam;
        // Takes the origin as an argument because each start of the service may give a different
        // one.
        auto login = [&](const QString &origin) {
            return envelope(nam, "POST", origin + "/api/v1/auth/login", {},
                            {{"identifier", "asha"}, {"password", "demo-asha-1"}})
                .value(QStringLiteral("data"))
                .toObject();
        };
        // Returns the whole answer as text, so the checks can search for a message without
        // depending on the layout of the page.
        auto page = [&](const QString &origin, const QString &token) {
            return QJsonDocument(envelope(nam, "GET", origin + "/api/v1/messages?conversation_uuid=demo-asha-ravi", token))
                .toJson();
        };

        QProcess first;
        const QString origin1 = startService(first, state, config);
        QVERIFY(!origin1.isEmpty());
        const QJsonObject signedIn = login(origin1);
        const QString token = signedIn.value(QStringLiteral("token")).toString();
        const QString ashaId = signedIn.value(QStringLiteral("user")).toObject().value(QStringLiteral("id")).toString();
        // Without this check two failed logins would both give an empty id, and the comparison
        // after the restart would pass.
        QVERIFY(!token.isEmpty() && !ashaId.isEmpty());
        const QJsonObject sent = envelope(nam, "POST", origin1 + "/api/v1/messages", token,
                                          {{"conversation_uuid", "demo-asha-ravi"}, {"content", "Sent before the restart"}});
        QCOMPARE(sent.value(QStringLiteral("success")).toBool(), true);
        // A call in progress: its record outlives the restart, so neither end report meets a 404.
        const QString raviId = envelope(nam, "POST", origin1 + "/api/v1/auth/login", {},
                                        {{"identifier", "ravi"}, {"password", "demo-ravi-1"}})
                                   .value(QStringLiteral("data"))
                                   .toObject()
                                   .value(QStringLiteral("user"))
                                   .toObject()
                                   .value(QStringLiteral("id"))
                                   .toString();
        // The test chooses the call id itself, so it can ask for the same record by name after the
        // restart.
        const QJsonObject placed = envelope(nam, "POST", origin1 + "/api/v1/calls/initiate", token,
                                            {{"call_id", "call-across-restart"},
                                             {"callee_id", raviId},
                                             {"type", "audio"},
                                             {"sdp_offer", "v=0 offer"}});
        QCOMPARE(placed.value(QStringLiteral("success")).toBool(), true);
        // This first stop is orderly and gives the service time to save; the second one below does
        // not.
        first.terminate();
        QVERIFY(first.waitForFinished(nolu::test::scaledMs(15000)));

        QProcess second;
        const QString origin2 = startService(second, state, config);
        QVERIFY(!origin2.isEmpty());
        // A new login must lead to the same account. If the demo accounts were created afresh with
        // new ids, the stored messages and calls would no longer belong to them.
        QCOMPARE(login(origin2).value(QStringLiteral("user")).toObject().value(QStringLiteral("id")).toString(), ashaId);
        // The session from before the restart is still accepted.
        const QJsonObject me = envelope(nam, "GET", origin2 + "/api/v1/users/me", token);
        QCOMPARE(me.value(QStringLiteral("success")).toBool(), true);
        QVERIFY(page(origin2, token).contains("Sent before the restart"));
        QVERIFY(page(origin2, token).contains("Are we still on for lunch?")); // the demo history too
        const QJsonObject call = envelope(nam, "GET", origin2 + "/api/v1/calls/call-across-restart", token);
        QCOMPARE(call.value(QStringLiteral("data")).toObject().value(QStringLiteral("state")).toString(),
                 QStringLiteral("ringing"));

        // A message answered, then a kill at once: what was acknowledged was kept.
        const QJsonObject posted = envelope(nam, "POST", origin2 + "/api/v1/messages", token,
                                            {{"conversation_uuid", "demo-asha-ravi"}, {"content", "Sent before the kill"}});
        QCOMPARE(posted.value(QStringLiteral("success")).toBool(), true);
        // A kill leaves no chance to write anything on the way out, so the message can survive
        // only if it was stored by the time its answer was sent.
        second.kill();
        QVERIFY(second.waitForFinished(nolu::test::scaledMs(15000)));

        QProcess third;
        // The killed service could not tidy up its config file, so this start has to cope with one
        // left from a running service.
        const QString origin3 = startService(third, state, config);
        QVERIFY(!origin3.isEmpty());
        // The old token is used once more, so the session has now outlived both an orderly stop
        // and a kill.
        const QByteArray after = page(origin3, token);
        QVERIFY(after.contains("Sent before the restart"));
        QVERIFY(after.contains("Sent before the kill"));
        third.terminate();
        QVERIFY(third.waitForFinished(nolu::test::scaledMs(15000)));
    }

    // Two windows run across a restart: the callee's inbox stream (opened
    // again on the address and secret it had, as the app's listener does)
    // gets the caller's record written after the restart. config.json keeps
    // the developer's keys and, at exit, only them; --fresh draws a new secret.
    void restartKeepsTheDatabaseForRunningWindows()
    {
        QTemporaryDir dir;
        const QString state = dir.filePath(QStringLiteral("state.json"));
        const QString config = dir.filePath(QStringLiteral("config.json"));
        // A setting that belongs to the developer and not to the service. It has to come through
        // every start and stop below unchanged.
        const QJsonArray sources{QStringLiteral("videotestsrc pattern=ball")};
        {
            // The inner block closes the file, so its content is on disk before the service reads
            // it. The api_origin written here is a stale value: the service must replace it while
            // running and remove it at exit.
            QFile f(config);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(QJsonDocument(QJsonObject{{QStringLiteral("media_test_sources"), sources},
                                              {QStringLiteral("api_origin"), QStringLiteral("http://127.0.0.1:1")}})
                        .toJson());
        }
        QNetworkAccessManager nam;
        auto signIn = [&](const QString &origin, const QString &user, const QString &password) {
            return envelope(nam, "POST", origin + "/api/v1/auth/login", {}, {{"identifier", user}, {"password", password}})
                .value(QStringLiteral("data"))
                .toObject();
        };

        QProcess first;
        const QString origin = startService(first, state, config);
        QVERIFY(!origin.isEmpty());
        const QJsonObject before = readJson(config);
        QCOMPARE(before.value(QStringLiteral("media_test_sources")).toArray(), sources);
        const QString rtdb = before.value(QStringLiteral("rtdb_base_url")).toString();
        const QString secret = before.value(QStringLiteral("rtdb_auth")).toString();
        // Both values are compared or reused after the restart, where empty ones would make the
        // checks meaningless.
        QVERIFY(!rtdb.isEmpty() && !secret.isEmpty());
        const QJsonObject asha = signIn(origin, QStringLiteral("asha"), QStringLiteral("demo-asha-1"));
        const QJsonObject ravi = signIn(origin, QStringLiteral("ravi"), QStringLiteral("demo-ravi-1"));
        const QString ashaId = asha.value(QStringLiteral("user")).toObject().value(QStringLiteral("id")).toString();
        const QString raviId = ravi.value(QStringLiteral("user")).toObject().value(QStringLiteral("id")).toString();
        QVERIFY(!ashaId.isEmpty() && !raviId.isEmpty());
        // Built from the first run's address and secret and used unchanged with the second, as a
        // window that stayed open would do.
        const QString inbox = rtdb + "/user_calls/" + raviId + ".json?auth=" + secret;

        first.terminate();
        QVERIFY(first.waitForFinished(nolu::test::scaledMs(15000)));
        QProcess second;
        // The origin includes the port, so the service must come back on the same one for open
        // windows to reach it again.
        QCOMPARE(startService(second, state, config), origin);
        QCOMPARE(readJson(config).value(QStringLiteral("rtdb_auth")).toString(), secret);
        QCOMPARE(readJson(config).value(QStringLiteral("media_test_sources")).toArray(), sources);

        // Ravi's window listens again where it did; Asha's window calls him.
        QNetworkRequest listen{QUrl(inbox)};
        // This header asks for an event stream: the answer stays open and sends changes as they
        // happen, instead of returning the value once.
        listen.setRawHeader("Accept", "text/event-stream");
        std::unique_ptr<QNetworkReply> stream(nam.get(listen));
        QByteArray events;
        QObject::connect(stream.get(), &QNetworkReply::readyRead, [&] { events += stream->readAll(); });
        // Nothing has been written to this inbox yet, so this first event comes from the act of
        // listening. Waiting for it ensures that the stream is live before the record is written.
        QVERIFY(QTest::qWaitFor([&] { return events.contains("event: put"); }, nolu::test::scaledMs(15000)));
        // The stream has not finished, but its status is known as soon as the headers have
        // arrived.
        QCOMPARE(stream->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
        // The token is from before the restart. Placing the call does not stand in for the record:
        // the test writes that itself below, as the caller's window does.
        const QJsonObject call = envelope(nam, "POST", origin + "/api/v1/calls/initiate",
                                          asha.value(QStringLiteral("token")).toString(),
                                          {{"callee_id", raviId}, {"type", "audio"}});
        QCOMPARE(call.value(QStringLiteral("success")).toBool(), true);
        // The write goes to the same address as the stream, so the service has to pass it on to a
        // listener that is already connected.
        QNetworkRequest put{QUrl(inbox)};
        put.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        const QJsonObject record{{"callId", "call-after-restart"}, {"callerId", ashaId}, {"status", "ringing"}};
        std::unique_ptr<QNetworkReply> written(nam.put(put, QJsonDocument(record).toJson(QJsonDocument::Compact)));
        QVERIFY(QTest::qWaitFor([&] { return written->isFinished(); }, nolu::test::scaledMs(15000)));
        QCOMPARE(written->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
        // A status of 200 shows only that the record was accepted; its id in the stream shows that
        // it was delivered.
        QVERIFY(QTest::qWaitFor([&] { return events.contains("call-after-restart"); }, nolu::test::scaledMs(15000)));
        // The stream does not end by itself. Deleting the reply drops the connection before the
        // service is asked to stop.
        stream.reset();

        second.terminate();
        QVERIFY(second.waitForFinished(nolu::test::scaledMs(15000)));
        // Only the developer's key is left.
        QCOMPARE(readJson(config), (QJsonObject{{QStringLiteral("media_test_sources"), sources}}));

        // A fresh start forgets the secret: the old one is refused.
        QProcess fresh;
        fresh.start(devServiceProgram(), {QStringLiteral("--config"), config, QStringLiteral("--state-file"), state,
                                          QStringLiteral("--fresh")});
        // The orderly exit just removed this key, so its return shows that the new process has
        // written its config. A half-written file parses as an empty object and is simply read
        // again.
        QVERIFY(QTest::qWaitFor([&] { return readJson(config).contains(QStringLiteral("rtdb_auth")); }, nolu::test::scaledMs(15000)));
        const QJsonObject freshConfig = readJson(config);
        QVERIFY(freshConfig.value(QStringLiteral("rtdb_auth")).toString() != secret);
        QCOMPARE(freshConfig.value(QStringLiteral("media_test_sources")).toArray(), sources);
        // The address comes from the new config, so a refusal concerns the old secret and not an
        // outdated port.
        std::unique_ptr<QNetworkReply> refused(
            nam.get(QNetworkRequest(QUrl(freshConfig.value(QStringLiteral("rtdb_base_url")).toString() + "/user_calls.json?auth=" + secret))));
        QVERIFY(QTest::qWaitFor([&] { return refused->isFinished(); }, nolu::test::scaledMs(15000)));
        // The exact status matters: an unreachable service would give 0, which must not pass for a
        // refusal.
        QCOMPARE(refused->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 401);
        fresh.terminate();
        QVERIFY(fresh.waitForFinished(nolu::test::scaledMs(15000)));
    }
};

QTEST_GUILESS_MAIN(TestDevService)
#include "tst_devservice.moc"
