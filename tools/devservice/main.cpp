// nolu_devservice: the fake NOLU service as a program, with demo accounts.
//
//   nolu_devservice [--config <config.json>] [--tls] [--api-port N] [--rtdb-port N] [--state-file F] [--offer-update] [--fresh]
//
// The state file keeps the accounts, sessions, conversations and messages
// across restarts (written shortly after requests and at exit), with the
// database's secret and the ports, so windows that ran across a restart go
// on; --fresh forgets all of it. --config rewrites only this service's keys
// of the app's config.json and removes them at exit.
//   nolu_devservice approve [<session id or link code> | --session ID] [--as <demo user>] [--code <2fa code>] [--state-file F]
//
// Without a session, `approve` takes the newest link session whose desktop
// still asks for its status (a window that was closed asks no more). While
// the service runs, typing "approve [<session id>] [<demo user>]" on its
// input approves a desktop link too.

#include "DemoAccounts.h"

#include "fake/FakeCalls.h"
#include "fake/FakeRtdb.h"
#include "fake/FakeService.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLockFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSaveFile>
#include <QSocketNotifier>
#include <QSslConfiguration>
#include <QTimer>
#include <QUrlQuery>

#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

using nolu::test::FakeService;

namespace {

void say(const QString &line)
{
    std::fprintf(stdout, "%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

void complain(const QString &line)
{
    std::fprintf(stderr, "nolu_devservice: %s\n", line.toUtf8().constData());
    std::fflush(stderr);
}

QString defaultStateFile()
{
    const QByteArray env = qgetenv("NOLU_DEVSERVICE_STATE");
    if (!env.isEmpty())
        return QString::fromLocal8Bit(env);
    return QDir::tempPath() + QStringLiteral("/nolu-devservice-%1.json").arg(getuid());
}

bool writeJson(const QString &path, const QJsonObject &json)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    // It holds the accounts' sessions: for this user only.
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    f.write(QJsonDocument(json).toJson(QJsonDocument::Compact));
    return f.commit();
}

QJsonObject readJson(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(f.readAll()).object();
}

// The keys of the app's config.json this service writes; the others are the
// developer's (media_test_sources, ...) and stay as they are.
const QStringList kOwnedConfigKeys{QStringLiteral("api_origin"), QStringLiteral("rtdb_base_url"),
                                   QStringLiteral("version_host"), QStringLiteral("allow_loopback_fetches"),
                                   QStringLiteral("web_base_url"), QStringLiteral("ca_certificates_file"),
                                   QStringLiteral("rtdb_auth"), QStringLiteral("ice_local_addresses")};

// Rewrites the owned keys of config.json from `owned` (an owned key absent
// there goes), under a lock, keeping every other key; with `removeWhenEmpty`
// a file left with nothing is removed.
bool updateConfig(const QString &path, const QJsonObject &owned, bool removeWhenEmpty = false)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QLockFile lock(path + QStringLiteral(".lock"));
    if (!lock.tryLock(5000))
        return false;
    QJsonObject config;
    if (QFile f(path); f.exists()) {
        if (!f.open(QIODevice::ReadOnly))
            return false;
        QJsonParseError error{};
        const QJsonDocument doc = QJsonDocument::fromJson(f.readAll(), &error);
        // Not JSON we can read: left alone rather than overwritten.
        if (error.error != QJsonParseError::NoError || !doc.isObject())
            return false;
        config = doc.object();
    }
    for (const QString &key : kOwnedConfigKeys)
        config.remove(key);
    for (auto it = owned.begin(); it != owned.end(); ++it)
        config.insert(it.key(), it.value());
    if (config.isEmpty() && removeWhenEmpty)
        return !QFile::exists(path) || QFile::remove(path);
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    f.write(QJsonDocument(config).toJson());
    return f.commit();
}

// A link code as the QR shows it ("nolu://link?s=<id>") or the bare id.
QString sessionIdOf(const QString &code)
{
    const QUrl url(code);
    if (url.scheme() == QLatin1String("nolu") || url.hasQuery()) {
        const QUrlQuery q(url);
        const QString s = q.queryItemValue(QStringLiteral("s"));
        return s.isEmpty() ? q.queryItemValue(QStringLiteral("session_id")) : s;
    }
    return code.trimmed();
}

// ---- approve, from a second process ----

// A desktop link screen asks every 2 s; one silent for longer has gone.
constexpr qint64 kLivePollMs = 10000;

struct HttpAnswer {
    int status = 0;
    QJsonObject json;
    QString error;
};

HttpAnswer post(QNetworkAccessManager &nam, const QString &url, const QJsonObject &body, const QString &token,
                const QString &caFile)
{
    QNetworkRequest req{QUrl(url)};
    req.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    req.setRawHeader("Accept", "application/json");
    if (!token.isEmpty())
        req.setRawHeader("Authorization", "Bearer " + token.toUtf8());
    if (!caFile.isEmpty()) {
        auto ssl = QSslConfiguration::defaultConfiguration();
        ssl.setCaCertificates(ssl.caCertificates() + QSslCertificate::fromPath(caFile));
        req.setSslConfiguration(ssl);
    }
    req.setTransferTimeout(10000);
    std::unique_ptr<QNetworkReply> reply(nam.post(req, QJsonDocument(body).toJson(QJsonDocument::Compact)));
    QEventLoop loop;
    QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    HttpAnswer a;
    a.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    a.json = QJsonDocument::fromJson(reply->readAll()).object();
    if (a.status == 0)
        a.error = reply->errorString();
    return a;
}

int runApprove(const QStringList &args)
{
    QCommandLineParser p;
    p.addPositionalArgument(QStringLiteral("approve"), QStringLiteral("approve a desktop link"));
    p.addPositionalArgument(QStringLiteral("code"), QStringLiteral("session id or link code; default: the newest"));
    QCommandLineOption as(QStringLiteral("as"), QStringLiteral("demo user who approves"), QStringLiteral("user"),
                          nolu::devservice::defaultApprover());
    QCommandLineOption stateFile(QStringLiteral("state-file"), QStringLiteral("state file of the running service"),
                                 QStringLiteral("path"), defaultStateFile());
    QCommandLineOption code(QStringLiteral("code"), QStringLiteral("second-factor code for an account that asks for one"),
                            QStringLiteral("code"), nolu::devservice::demoSecondFactorCode());
    QCommandLineOption sessionOption(QStringLiteral("session"), QStringLiteral("the link session to approve"),
                                     QStringLiteral("id"));
    p.addOption(sessionOption);
    p.addOption(as);
    p.addOption(stateFile);
    p.addOption(code);
    p.addHelpOption();
    p.process(args);

    const QJsonObject state = readJson(p.value(stateFile));
    const QString origin = state.value(QStringLiteral("api_origin")).toString();
    if (origin.isEmpty()) {
        complain(QStringLiteral("no running dev service (none named in %1)").arg(p.value(stateFile)));
        return 2;
    }
    const QString caFile = state.value(QStringLiteral("ca_certificates_file")).toString();
    const QStringList positional = p.positionalArguments();
    QString session;
    if (p.isSet(sessionOption)) {
        session = sessionIdOf(p.value(sessionOption));
    } else if (positional.size() > 1) {
        session = sessionIdOf(positional[1]);
    } else {
        // The service notes the newest session still asked about each time it saves.
        const qint64 noted = qint64(state.value(QStringLiteral("live_link_session_ms")).toDouble());
        if (QDateTime::currentMSecsSinceEpoch() - noted <= kLivePollMs)
            session = state.value(QStringLiteral("live_link_session")).toString();
    }
    if (session.isEmpty()) {
        complain(QStringLiteral("no desktop link screen is open: open one (or name its session with --session ID)"));
        return 2;
    }
    const auto *account = nolu::devservice::demoAccount(p.value(as));
    if (!account) {
        complain(QStringLiteral("unknown demo user %1").arg(p.value(as)));
        return 2;
    }
    QNetworkAccessManager nam;
    const HttpAnswer login = post(nam, origin + QStringLiteral("/api/v1/auth/login"),
                                  {{QStringLiteral("identifier"), account->username},
                                   {QStringLiteral("password"), account->password}},
                                  {}, caFile);
    QString token = login.json.value(QStringLiteral("data")).toObject().value(QStringLiteral("token")).toString();
    const QJsonObject loginData = login.json.value(QStringLiteral("data")).toObject();
    if (token.isEmpty() && loginData.value(QStringLiteral("requires_2fa")).toBool()) {
        // An account with a second factor: answer it with the demo code the service issues.
        const HttpAnswer verified = post(nam, origin + QStringLiteral("/api/v1/auth/2fa/verify"),
                                         {{QStringLiteral("pending_token"), loginData.value(QStringLiteral("pending_token"))},
                                          {QStringLiteral("code"), p.value(code)}},
                                         {}, caFile);
        token = verified.json.value(QStringLiteral("data")).toObject().value(QStringLiteral("token")).toString();
        if (token.isEmpty()) {
            complain(QStringLiteral("second factor for %1 refused (%2 %3)")
                         .arg(account->username)
                         .arg(verified.status)
                         .arg(verified.error.isEmpty() ? verified.json.value(QStringLiteral("message")).toString() : verified.error));
            return 1;
        }
    }
    if (token.isEmpty()) {
        complain(QStringLiteral("sign-in as %1 failed (%2 %3)")
                     .arg(account->username)
                     .arg(login.status)
                     .arg(login.error.isEmpty() ? login.json.value(QStringLiteral("message")).toString() : login.error));
        return 1;
    }
    const HttpAnswer approved = post(nam, origin + QStringLiteral("/api/v1/auth/link/approve"),
                                     {{QStringLiteral("session_id"), session},
                                      {QStringLiteral("device_name"), QStringLiteral("Windows Desktop")},
                                      {QStringLiteral("platform"), QStringLiteral("windows")}},
                                     token, caFile);
    if (approved.json.value(QStringLiteral("success")) != QJsonValue(true)) {
        complain(QStringLiteral("approval failed (%1 %2)")
                     .arg(approved.status)
                     .arg(approved.error.isEmpty() ? approved.json.value(QStringLiteral("message")).toString() : approved.error));
        return 1;
    }
    say(QStringLiteral("approved link session %1 as %2").arg(session, account->username));
    return 0;
}

// ---- serve ----

int g_signalPipe[2] = {-1, -1};

void onSignal(int)
{
    const char c = 1;
    [[maybe_unused]] auto n = ::write(g_signalPipe[1], &c, 1);
}

int runServe(QCoreApplication &app)
{
    QCommandLineParser p;
    p.setApplicationDescription(QStringLiteral("The fake NOLU service with demo accounts, for `make run`."));
    QCommandLineOption config(QStringLiteral("config"), QStringLiteral("write the app's config.json here"),
                              QStringLiteral("path"));
    QCommandLineOption tls(QStringLiteral("tls"), QStringLiteral("serve HTTPS with a CA made at start"));
    QCommandLineOption apiPort(QStringLiteral("api-port"), QStringLiteral("API port (default: a free one)"),
                               QStringLiteral("port"), QStringLiteral("0"));
    QCommandLineOption rtdbPort(QStringLiteral("rtdb-port"), QStringLiteral("database port (default: a free one)"),
                                QStringLiteral("port"), QStringLiteral("0"));
    QCommandLineOption stateFile(QStringLiteral("state-file"), QStringLiteral("the saved state, and where `approve` finds this service"),
                                 QStringLiteral("path"), defaultStateFile());
    QCommandLineOption offerUpdate(QStringLiteral("offer-update"),
                                   QStringLiteral("publish a newer demo build (the update sheet opens)"));
    QCommandLineOption fresh(QStringLiteral("fresh"),
                             QStringLiteral("start from the demo accounts again, forgetting the saved state"));
    p.addOptions({config, tls, apiPort, rtdbPort, stateFile, offerUpdate, fresh});
    p.addHelpOption();
    p.process(app);

    const QString statePath = p.value(stateFile);
    const QJsonObject saved = p.isSet(fresh) ? QJsonObject() : readJson(statePath);
    FakeService service;
    // Accounts, sessions, conversations and messages of the last run, as a real service keeps them.
    const bool restored = nolu::test::restoreLastingState(saved.value(QStringLiteral("state")).toObject(), service.state());
    if (!restored)
        nolu::devservice::seed(service);
    const QString ownVersion = QStringLiteral(NOLU_DEV_VERSION_NAME);
    nolu::devservice::publishVersion(service, ownVersion, NOLU_DEV_VERSION_BUILD, p.isSet(offerUpdate));
    // The app reads it from config.json; the database refuses requests without it.
    // Kept across restarts, so windows still running keep their database.
    const QString keptSecret = saved.value(QStringLiteral("rtdb_secret")).toString();
    service.rtdb().setAuthToken(keptSecret.isEmpty() ? nolu::test::fake::newSecret() : keptSecret);
    // The last run's ports, unless others are asked for: windows that ran
    // across the restart reach it where they did.
    const auto portOf = [&](const QCommandLineOption &option, const char *savedKey) {
        if (p.isSet(option))
            return quint16(p.value(option).toUInt());
        return quint16(saved.value(QLatin1String(savedKey)).toInt());
    };
    FakeService::Options options{.tls = p.isSet(tls), .apiPort = portOf(apiPort, "api_port"), .rtdbPort = portOf(rtdbPort, "rtdb_port")};
    bool listening = service.start(options);
    if (!listening && !p.isSet(apiPort) && !p.isSet(rtdbPort) && (options.apiPort || options.rtdbPort)) {
        say(QStringLiteral("ports       the last run's are taken; windows still running must be started again"));
        options.apiPort = options.rtdbPort = 0;
        listening = service.start(options);
    }
    if (!listening) {
        complain(QStringLiteral("cannot listen on 127.0.0.1"));
        return 1;
    }
    // What the next start keeps besides the accounts and messages.
    const int apiPortNow = service.apiPort(), rtdbPortNow = service.rtdbPort();
    const auto lasting = [&service, apiPortNow, rtdbPortNow] {
        return QJsonObject{{QStringLiteral("state"), nolu::test::lastingStateToJson(service.state())},
                           {QStringLiteral("rtdb_secret"), service.rtdb().authToken()},
                           {QStringLiteral("api_port"), apiPortNow},
                           {QStringLiteral("rtdb_port"), rtdbPortNow}};
    };

    // The state file: where `approve` finds this service, and what the next start restores.
    QJsonObject state = service.appConfigJson();
    auto saveState = [&] {
        state.insert(QStringLiteral("live_link_session"), service.newestPolledLinkSession(kLivePollMs));
        state.insert(QStringLiteral("live_link_session_ms"), double(QDateTime::currentMSecsSinceEpoch()));
        const QJsonObject kept = lasting();
        for (auto it = kept.begin(); it != kept.end(); ++it)
            state.insert(it.key(), it.value());
        if (!writeJson(statePath, state))
            complain(QStringLiteral("cannot write %1").arg(statePath));
    };
    saveState();
    // What an answer acknowledges is in the file before the answer leaves: a
    // change request, or a window's poll that makes its link session the one
    // `approve` takes. A kill after an answer loses nothing it acknowledged.
    service.setBeforeAnswer([&](const nolu::test::LoggedRequest &r) {
        if (r.target != nolu::test::FakeTarget::Api)
            return;
        const bool changes = r.method != "GET" && r.method != "HEAD";
        if (changes
            || state.value(QStringLiteral("live_link_session")).toString()
                   != service.newestPolledLinkSession(kLivePollMs))
            saveState();
    });
    // The rest (when a session was last seen) shortly after each burst of requests.
    QTimer saveSoon;
    saveSoon.setSingleShot(true);
    saveSoon.setInterval(250);
    QObject::connect(&saveSoon, &QTimer::timeout, saveState);
    QObject::connect(&service, &FakeService::apiRequestReceived, &saveSoon, qOverload<>(&QTimer::start));
    say(restored ? QStringLiteral("state       restored from %1 (--fresh starts over)").arg(statePath)
                 : QStringLiteral("state       demo accounts; kept in %1").arg(statePath));
    if (p.isSet(config)) {
        // Every window of `make run` is on this machine: calls between them go over
        // loopback, with the candidates the call service then keeps.
        QJsonObject appConfig = service.appConfigJson();
        appConfig.insert(QStringLiteral("ice_local_addresses"), QJsonArray{QStringLiteral("127.0.0.1")});
        if (!updateConfig(p.value(config), appConfig)) {
            complain(QStringLiteral("cannot write %1").arg(p.value(config)));
            return 1;
        }
        say(QStringLiteral("config      %1").arg(QFileInfo(p.value(config)).absoluteFilePath()));
    }

    QObject::connect(&service, &FakeService::codeIssued, [](const QString &kind, const QString &to, const QString &code) {
        say(QStringLiteral("code        %1 for %2: %3 (demo code)").arg(kind == QLatin1String("otp") ? "SMS sign-in" : "second factor", to, code));
    });
    QObject::connect(&service, &FakeService::linkSessionOpened, [&](const QString &id) {
        saveState();
        say(QStringLiteral("link        desktop link opened; approve it with `nolu_devservice approve` "
                           "(or type `approve` here), session %1")
                .arg(id));
    });
    QObject::connect(&service, &FakeService::linkSessionApproved, [&](const QString &id, const QString &userId) {
        const auto *u = service.user(userId);
        say(QStringLiteral("link        session %1 approved by %2").arg(id, u ? u->username : userId));
    });

    say(QStringLiteral("api         %1").arg(service.baseUrl()));
    say(QStringLiteral("database    %1").arg(service.rtdbBaseUrl()));
    if (service.isTls())
        say(QStringLiteral("ca          %1").arg(service.caCertificatePath()));
    for (const auto &a : nolu::devservice::demoAccounts()) {
        say(QStringLiteral("account     %1 / %2  phone %3  %4%5")
                .arg(a.username, a.password, a.phone, a.displayName, a.twoFactor ? QStringLiteral("  (second factor)") : QString()));
    }

    // Commands typed on the input: read only from a terminal this process has in
    // the foreground (a background read would stop the process) or a pipe.
    const bool interactive = isatty(STDIN_FILENO) ? tcgetpgrp(STDIN_FILENO) == getpgrp() : true;
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    input.setEnabled(interactive);
    QByteArray pending;
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buf[512];
        const auto n = ::read(STDIN_FILENO, buf, sizeof buf);
        if (n <= 0) {
            input.setEnabled(false); // no input (run in the background)
            return;
        }
        pending.append(buf, n);
        qsizetype nl;
        while ((nl = pending.indexOf('\n')) >= 0) {
            const QStringList words = QString::fromUtf8(pending.left(nl)).split(QLatin1Char(' '), Qt::SkipEmptyParts);
            pending.remove(0, nl + 1);
            if (words.isEmpty())
                continue;
            if (words[0] == QLatin1String("approve")) {
                const QString id = words.size() > 1 ? sessionIdOf(words[1]) : service.newestPolledLinkSession(kLivePollMs);
                const QString who = words.size() > 2 ? words[2] : nolu::devservice::defaultApprover();
                nolu::test::FakeUser *u = service.findUser(who);
                if (!u || service.approveLink(id, u->id).isEmpty())
                    say(QStringLiteral("approve     nothing to approve (unknown, expired or already approved session)"));
                else
                    saveState();
            } else if (words[0] == QLatin1String("call") && words.size() >= 3) {
                // The next call to that user gets the service's answer: busy, missed, ended, declined.
                nolu::test::FakeUser *u = service.findUser(words[1]);
                const int after = words.size() > 3 ? words[3].toInt() : 0;
                if (!u) {
                    say(QStringLiteral("call        unknown user %1").arg(words[1]));
                } else {
                    nolu::test::fake::scriptNextCall(service, u->id, words[2], after);
                    say(QStringLiteral("call        the next call to %1 becomes %2 after %3 ms").arg(u->username, words[2]).arg(after));
                }
            } else if (words[0] == QLatin1String("update")) {
                // "update" publishes a newer demo build, "update off" the app's own again.
                const bool newer = words.size() < 2 || words[1] != QLatin1String("off");
                nolu::devservice::publishVersion(service, ownVersion, NOLU_DEV_VERSION_BUILD, newer);
                say(newer ? QStringLiteral("update      a newer demo build is published")
                          : QStringLiteral("update      the app's own build is published"));
            } else if (words[0] == QLatin1String("quit")) {
                QCoreApplication::quit();
            } else {
                say(QStringLiteral("commands    approve [<session id>] [<demo user>] | call <user> busy|missed|ended|declined [<ms>] | update [off] | quit"));
            }
        }
    });

    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, g_signalPipe) == 0) {
        std::signal(SIGINT, onSignal);
        std::signal(SIGTERM, onSignal);
    }
    std::unique_ptr<QSocketNotifier> signalNotifier;
    if (g_signalPipe[0] >= 0) {
        signalNotifier = std::make_unique<QSocketNotifier>(g_signalPipe[0], QSocketNotifier::Read);
        QObject::connect(signalNotifier.get(), &QSocketNotifier::activated, [] { QCoreApplication::quit(); });
    }

    say(QStringLiteral("ready"));
    const int rc = app.exec();
    service.stop();
    // What lasts stays for the next start; nothing names a running service any more.
    if (!writeJson(statePath, lasting()))
        complain(QStringLiteral("cannot write %1").arg(statePath));
    // The app's config.json keeps only what is not this service's.
    if (p.isSet(config) && !updateConfig(p.value(config), {}, true))
        complain(QStringLiteral("cannot update %1").arg(p.value(config)));
    return rc;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("nolu_devservice"));
    const QStringList args = app.arguments();
    if (args.size() > 1 && args[1] == QLatin1String("approve"))
        return runApprove(args);
    return runServe(app);
}
