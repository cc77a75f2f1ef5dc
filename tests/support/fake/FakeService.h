#pragma once

// A stateful, in-process NOLU service on 127.0.0.1 for tests and the dev
// service: the JSON API under "/api/v1" with its response envelope, and the
// realtime database on a second port. Each API area registers its routes from
// its own file (FakeAuthApi.cpp, FakeUsersApi.cpp, ...); a new area is a new
// file plus one line in registerAreas().
//
//   FakeService fake;
//   QVERIFY(fake.start());
//   auto asha = fake.addUser({.username = "asha", .password = "pw", .phone = "9876500001"});
//   config.apiOrigin = fake.origin();  // requests carry "Bearer " + asha.token
//   fake.overrideRoute("GET", "/users/me", Override::json(500, FakeService::failBody("boom")).once());
//   QVERIFY(fake.waitForRequest("GET", "/events/poll"));

#include "fake/FakeHttp.h"
#include "fake/FakeState.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QTcpSocket;
class QHttpServerRequest;

namespace nolu::test {

class FakeRtdb;
class FakeHttpServer;
class TestCa;

// What addUser() needs; empty fields get demo-like values.
struct NewUser {
    QString username;
    QString password = QStringLiteral("password");
    QString displayName;
    QString email;
    QString phone; // any form; stored as its last ten digits
    QString about;
    bool twoFactor = false;
};

struct Account {
    QString id;
    QString token; // a signed-in session of that user
};

class FakeService : public QObject {
    Q_OBJECT
public:
    struct Options {
        bool tls = false;     // HTTPS with a certificate of TestCa::shared()
        quint16 apiPort = 0;  // 0 = a free port
        quint16 rtdbPort = 0; // 0 = a free port
    };

    using Handler = std::function<Reply(const ApiRequest &)>;
    using UserHandler = std::function<Reply(const ApiRequest &, FakeUser &)>;

    explicit FakeService(QObject *parent = nullptr);
    ~FakeService() override;

    // Listens on 127.0.0.1; false when a port cannot be bound.
    bool start(const Options &options);
    bool start() { return start(Options{}); }
    // Closes both ports, every held and streaming connection. State stays.
    void stop();
    bool isRunning() const;

    // Addresses.
    QString origin() const;      // "http://127.0.0.1:<port>" (https in TLS mode)
    QString baseUrl() const;     // origin() + "/api/v1"
    QString rtdbBaseUrl() const; // "http://127.0.0.1:<port>" of the realtime database
    quint16 apiPort() const;
    quint16 rtdbPort() const;
    bool isTls() const { return m_options.tls; }
    QString caCertificatePath() const; // PEM of the CA; empty without TLS
    // The members of config.json that point the app at this service.
    QJsonObject appConfigJson() const;

    // State.
    FakeState &state() { return m_state; }
    const FakeState &state() const { return m_state; }
    Account addUser(const NewUser &spec);
    FakeUser *user(const QString &id);
    FakeUser *findUser(const QString &identifier); // user name, e-mail or phone
    QString signIn(const QString &userId);         // a new bearer token
    FakeUser *userForToken(const QString &token);
    void revokeToken(const QString &token);

    // Codes sent by SMS or e-mail: fixed per instance so tests can type them.
    QString otpCode() const { return m_otpCode; }
    void setOtpCode(const QString &code) { m_otpCode = code; }
    QString twoFactorCode() const { return m_twoFactorCode; }
    static QString defaultTwoFactorCode() { return QStringLiteral("654321"); }
    void setTwoFactorCode(const QString &code) { m_twoFactorCode = code; }
    void recordCode(const QString &kind, const QString &destination, const QString &code);

    // Desktop link sessions.
    LinkSession *linkSession(const QString &sessionId);
    // The newest pending session whose desktop asked for its status within
    // the last `withinMs` (a closed window's session is not); empty when none.
    QString newestPolledLinkSession(qint64 withinMs) const;
    // Approves a pending session as `userId` (what a signed-in phone does);
    // gives the session token, empty when the session is unknown or not pending.
    QString approveLink(const QString &sessionId, const QString &userId,
                        const QString &deviceName = QStringLiteral("Windows Desktop"),
                        const QString &platform = QStringLiteral("windows"));
    void setLinkLifetimeMs(qint64 ms) { m_linkLifetimeMs = ms; }
    qint64 linkLifetimeMs() const { return m_linkLifetimeMs; }

    // Event feed ("/events/poll").
    qint64 pushEvent(const QString &userId, const QString &type, const QJsonObject &payload = {});
    QList<FeedEvent> events(const QString &userId) const { return m_state.feeds.value(userId); }

    // The realtime database.
    FakeRtdb &rtdb() { return *m_rtdb; }

    // Messages as the interface tables give them (the default): "created_at"
    // in whole seconds, no "client_message_id" in any copy, pages newest
    // first, and a send repeated with its client id stored again. Rich:
    // milliseconds, the client id echoed in every copy and known again on a
    // repeated send, pages oldest first, for the tests that need that form.
    void setRichMessages(bool rich) { m_richMessages = rich; }
    bool richMessages() const { return m_richMessages; }

    // Time: milliseconds since the epoch, injectable.
    void setClock(std::function<qint64()> nowMs) { m_clock = std::move(nowMs); }
    qint64 nowMs() const;

    // Request log. `path` is a pattern as in route(); method "*" matches all.
    QList<LoggedRequest> requests() const { return m_log; }
    QList<LoggedRequest> requests(const QByteArray &method, const QString &path,
                                  FakeTarget target = FakeTarget::Api) const;
    std::optional<LoggedRequest> lastRequest(const QByteArray &method, const QString &path,
                                             FakeTarget target = FakeTarget::Api) const;
    int requestCount(const QByteArray &method, const QString &path, FakeTarget target = FakeTarget::Api) const;
    QList<LoggedRequest> rtdbRequests(const QByteArray &method, const QString &path) const
    {
        return requests(method, path, FakeTarget::Rtdb);
    }
    // Runs the event loop until `count` matching requests were logged.
    bool waitForRequest(const QByteArray &method, const QString &path, int count = 1, int timeoutMs = 5000,
                        FakeTarget target = FakeTarget::Api);
    void clearLog() { m_log.clear(); }

    // Overrides: the newest matching one wins; `times` counts it down.
    void overrideRoute(const QByteArray &method, const QString &path, const Override &override);
    void overrideRtdb(const QByteArray &method, const QString &path, const Override &override);
    void clearOverrides() { m_overrides.clear(); }
    // A slow network on one client's side: every API request carrying `token`
    // is handled and answered `ms` after it came (0: at once).
    void setLatency(const QString &token, int ms);
    int heldConnections() const; // silenced requests still open
    // Runs after a route's handler and before its answer leaves (not for an
    // override's fixed answer): what the answer acknowledges can be kept first.
    void setBeforeAnswer(std::function<void(const LoggedRequest &)> hook) { m_beforeAnswer = std::move(hook); }

    // Routes of the API (area files and tests).
    void route(const QByteArray &method, const QString &pattern, Handler handler);
    // As route(), answering 401 with an envelope unless the bearer token is known.
    void routeAuthed(const QByteArray &method, const QString &pattern, UserHandler handler);

    // The response envelope.
    static QJsonObject okBody(const QJsonValue &data = QJsonValue::Null, const QString &message = QStringLiteral("OK"));
    static QJsonObject failBody(const QString &message, const QString &errorCode = {}, const QJsonObject &errors = {});
    static Reply ok(const QJsonValue &data = QJsonValue::Null, const QString &message = QStringLiteral("OK"));
    static Reply fail(int status, const QString &message, const QString &errorCode = {},
                      const QJsonObject &errors = {});
    static Reply unauthorized();
    FakeUser *authenticate(const ApiRequest &request);

Q_SIGNALS:
    void codeIssued(const QString &kind, const QString &destination, const QString &code);
    void linkSessionOpened(const QString &sessionId);
    void linkSessionApproved(const QString &sessionId, const QString &userId);
    // A request reached the API (its answer is on its way or already sent).
    void apiRequestReceived();

private:
    struct Route {
        QByteArray method;
        QString pattern;
        Handler handler;
    };
    struct OverrideEntry {
        FakeTarget target;
        QByteArray method;
        QString pattern;
        Override override;
    };

    void registerAreas();
    void dispatch(FakeTarget target, const QHttpServerRequest &request, QTcpSocket *socket);
    Reply handle(const LoggedRequest &request);
    void answer(QTcpSocket *socket, const LoggedRequest &request, const Override *fixed);
    static void writeReply(QTcpSocket *socket, const Reply &reply);
    std::unique_ptr<FakeHttpServer> listenOn(FakeTarget target, quint16 port);

    Options m_options;
    FakeState m_state;
    QList<Route> m_routes;
    QList<OverrideEntry> m_overrides;
    std::function<void(const LoggedRequest &)> m_beforeAnswer;
    QHash<QString, int> m_latencyMs; // by bearer token
    QList<LoggedRequest> m_log;
    QList<QPointer<QTcpSocket>> m_held;
    std::unique_ptr<FakeHttpServer> m_api;
    std::unique_ptr<FakeHttpServer> m_rtdbServer;
    std::unique_ptr<FakeRtdb> m_rtdb;
    quint16 m_apiPort = 0;
    quint16 m_rtdbPort = 0;
    std::function<qint64()> m_clock;
    QString m_otpCode = QStringLiteral("123456");
    QString m_twoFactorCode = defaultTwoFactorCode();
    qint64 m_linkLifetimeMs = 5 * 60 * 1000;
    quint64 m_nextId = 1;
    bool m_richMessages = false;

    friend class FakeRtdb;
};

namespace fake {
// One registration function per API area, each in its own file.
void registerAuthApi(FakeService &service);
void registerLinkApi(FakeService &service);
void registerUsersApi(FakeService &service);
void registerMediaApi(FakeService &service);
void registerEventsApi(FakeService &service);
void registerMessagesApi(FakeService &service);
void registerPresenceApi(FakeService &service);
void registerCallsApi(FakeService &service);
void registerUserSearchApi(FakeService &service);
void registerGroupsApi(FakeService &service);
void registerContactsApi(FakeService &service);
void registerStatusApi(FakeService &service);
void registerVersionApi(FakeService &service);
void registerSettingsApi(FakeService &service);
QString emailChangeCode(); // the code "/users/me/change-email/verify" accepts

QString newId();                          // a random UUID without braces
QString newSecret();                      // 32 random bytes, URL-safe Base64
QString phoneDigits(const QString &text); // digits only, the last ten when longer
} // namespace fake

} // namespace nolu::test
