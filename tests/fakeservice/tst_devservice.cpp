#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

namespace {
QJsonObject readJson(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(f.readAll()).object() : QJsonObject{};
}

QJsonObject data(QNetworkAccessManager &nam, const QByteArray &method, const QString &url)
{
    QNetworkRequest req{QUrl(url)};
    std::unique_ptr<QNetworkReply> reply(nam.sendCustomRequest(req, method));
    QEventLoop loop;
    QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(3000, &loop, &QEventLoop::quit);
    loop.exec();
    return QJsonDocument::fromJson(reply->readAll()).object().value(QStringLiteral("data")).toObject();
}
} // namespace

class TestDevService : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void servesWritesConfigAndApprovesLinks()
    {
        // Set by CTest; run by hand, the program sits beside this test.
        const QString program = qEnvironmentVariable("NOLU_DEVSERVICE",
                                                     QCoreApplication::applicationDirPath() + QStringLiteral("/nolu_devservice"));
        QVERIFY(QFile::exists(program));
        QTemporaryDir dir;
        const QString config = dir.filePath(QStringLiteral("data/config.json"));
        const QString state = dir.filePath(QStringLiteral("state.json"));

        QProcess service;
        service.start(program, {QStringLiteral("--config"), config, QStringLiteral("--state-file"), state});
        QByteArray out;
        QVERIFY(QTest::qWaitFor([&] {
            out += service.readAllStandardOutput();
            return out.contains("\nready\n");
        }, 5000));
        QVERIFY(out.contains("ravi"));

        const QJsonObject cfg = readJson(config);
        const QString origin = cfg.value(QStringLiteral("api_origin")).toString();
        QVERIFY(origin.startsWith(QStringLiteral("http://127.0.0.1:")));
        QVERIFY(cfg.value(QStringLiteral("rtdb_base_url")).toString().startsWith(QStringLiteral("http://127.0.0.1:")));

        QNetworkAccessManager nam;
        const QJsonObject link = data(nam, "POST", origin + "/api/v1/auth/link/init");
        const QString status = origin + "/api/v1/auth/link/status?session_id=" + link.value(QStringLiteral("session_id")).toString()
                               + "&secret=" + link.value(QStringLiteral("secret")).toString();

        // The newest session, named by nothing but the state file, as a second demo user.
        QProcess approve;
        approve.start(program, {QStringLiteral("approve"), QStringLiteral("--state-file"), state});
        QVERIFY(approve.waitForFinished(10000));
        QCOMPARE(approve.exitCode(), 0);
        const QJsonObject approved = data(nam, "GET", status);
        QCOMPARE(approved.value(QStringLiteral("status")).toString(), QStringLiteral("approved"));
        QCOMPARE(approved.value(QStringLiteral("user")).toObject().value(QStringLiteral("username")).toString(),
                 QStringLiteral("ravi"));

        // A second approval of the same session fails and says so.
        approve.start(program, {QStringLiteral("approve"), link.value(QStringLiteral("qr_data")).toString(),
                                QStringLiteral("--state-file"), state});
        QVERIFY(approve.waitForFinished(10000));
        QVERIFY(approve.exitCode() != 0);

        // Every demo account can approve, the one with a second factor too.
        for (const QString &user : {QStringLiteral("asha"), QStringLiteral("meera")}) {
            const QJsonObject next = data(nam, "POST", origin + "/api/v1/auth/link/init");
            approve.start(program, {QStringLiteral("approve"), next.value(QStringLiteral("session_id")).toString(),
                                    QStringLiteral("--as"), user, QStringLiteral("--state-file"), state});
            QVERIFY(approve.waitForFinished(10000));
            QVERIFY2(approve.exitCode() == 0, approve.readAllStandardError().constData());
            const QJsonObject answer = data(nam, "GET", origin + "/api/v1/auth/link/status?session_id="
                                                            + next.value(QStringLiteral("session_id")).toString()
                                                            + "&secret=" + next.value(QStringLiteral("secret")).toString());
            QCOMPARE(answer.value(QStringLiteral("user")).toObject().value(QStringLiteral("username")).toString(), user);
        }
        // A version document of the app's own build, on both paths the update check asks.
        const QJsonObject version = data(nam, "GET", origin + "/api/v1/app/version");
        QVERIFY(!version.value(QStringLiteral("version")).toString().isEmpty());
        QVERIFY(version.value(QStringLiteral("build")).toInt() > 0);
        QVERIFY(!version.contains(QStringLiteral("windows_setup_url")));

        // The web address in the config has the scheme the service speaks.
        QCOMPARE(cfg.value(QStringLiteral("web_base_url")).toString(), origin);

        service.terminate();
        QVERIFY(service.waitForFinished(5000));
        QCOMPARE(service.exitStatus(), QProcess::NormalExit);
        QVERIFY(!QFile::exists(state));
    }
};

QTEST_GUILESS_MAIN(TestDevService)
#include "tst_devservice.moc"
