/*
 * Serves an HTTP API and a realtime database on two loopback ports, in the caller's own process
 * and thread. Each request goes through dispatch(), which logs it, picks at most one override,
 * then either handles the socket itself or calls answer(), now or after a delay. answer() writes
 * an override's fixed reply or asks handle(), which runs the first matching route or passes the
 * request to FakeRtdb. Handlers read and change the shared m_state, which survives stop() and a
 * later start(). Progress depends on a running event loop, so a test that blocks without one gets
 * no answers.
 */
#include "support/TestTime.h"
#include "fake/FakeService.h"

#include "fake/FakeRtdb.h"
#include "fake/TestCa.h"

#include <QAbstractHttpServer>
#include <QDateTime>
#include <QHttpServerRequest>
#include <QJsonArray>
#include <QRandomGenerator>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>
#include <QUuid>

namespace nolu::test {

// The server of one port; every request goes to the service's dispatcher.
class FakeHttpServer : public QAbstractHttpServer {
public:
    using Callback = std::function<void(const QHttpServerRequest &, QTcpSocket *)>;
    explicit FakeHttpServer(Callback callback) : m_callback(std::move(callback)) {}

protected:
    bool handleRequest(const QHttpServerRequest &request, QTcpSocket *socket) override
    {
        m_callback(request, socket);
        // True tells Qt the request is taken, so it sends nothing itself. The callback must write
        // to the socket, keep it or close it, now or later.
        return true;
    }
    void missingHandler(const QHttpServerRequest &, QTcpSocket *) override {}

private:
    Callback m_callback;
};

namespace fake {
QString newId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

QString newSecret()
{
    // Filled as eight 32-bit words from the system generator, then encoded: 32 bytes give 43
    // characters once the one padding sign is dropped.
    QByteArray bytes(32, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(bytes.data()), bytes.size() / 4);
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QString phoneDigits(const QString &text)
{
    QString digits;
    for (QChar c : text) {
        // isDigit() alone also accepts digits of other scripts, so the ASCII test keeps those out.
        if (c.isDigit() && c.unicode() < 128)
            digits.append(c);
    }
    // "+91 98765 00001" has twelve digits and becomes "9876500001". Shorter numbers stay whole,
    // which is why findUser() checks for exactly ten.
    return digits.size() > 10 ? digits.right(10) : digits;
}
} // namespace fake

namespace {
const char *reason(int status)
{
    switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 422: return "Unprocessable Entity";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}

// The names are compared as bytes with those given to route() and the overrides, so both sides
// need this upper-case spelling.
QByteArray methodName(QHttpServerRequest::Method m)
{
    switch (m) {
    case QHttpServerRequest::Method::Get: return "GET";
    case QHttpServerRequest::Method::Put: return "PUT";
    case QHttpServerRequest::Method::Delete: return "DELETE";
    case QHttpServerRequest::Method::Post: return "POST";
    case QHttpServerRequest::Method::Head: return "HEAD";
    case QHttpServerRequest::Method::Options: return "OPTIONS";
    case QHttpServerRequest::Method::Patch: return "PATCH";
    default: return "UNKNOWN";
    }
}

const QString kApiPrefix = QStringLiteral("/api/v1");
} // namespace

QJsonObject FakeUser::toJson() const
{
    // Unset optional fields go out as JSON null instead of an empty string. The display name is
    // sent as it is, even when empty.
    auto orNull = [](const QString &s) { return s.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(s); };
    return QJsonObject{
        {QStringLiteral("id"), id},
        {QStringLiteral("uuid"), id},
        {QStringLiteral("username"), orNull(username)},
        {QStringLiteral("display_name"), displayName},
        {QStringLiteral("email"), orNull(email)},
        {QStringLiteral("phone_number"), orNull(phone)},
        {QStringLiteral("profile_photo"), orNull(profilePhoto)},
        {QStringLiteral("about"), orNull(about)},
        {QStringLiteral("is_online"), isOnline},
        {QStringLiteral("last_seen"), orNull(lastSeen)},
        {QStringLiteral("is_verified"), isVerified},
        {QStringLiteral("two_factor_enabled"), twoFactor},
    };
}

// FakeRtdb gets a reference to a service still under construction: members declared after m_rtdb,
// such as m_clock, do not exist yet, so its constructor must not use them.
FakeService::FakeService(QObject *parent) : QObject(parent), m_rtdb(std::make_unique<FakeRtdb>(*this))
{
    registerAreas();
}

FakeService::~FakeService()
{
    // Closes the servers while every member is still alive. Left to member destruction, m_rtdb
    // would go before the servers that call into it.
    stop();
}

void FakeService::registerAreas()
{
    // Registration order counts: when two patterns fit the same path and method, handle() runs the
    // one registered first.
    fake::registerAuthApi(*this);
    fake::registerLinkApi(*this);
    fake::registerUsersApi(*this);
    fake::registerMediaApi(*this);
    fake::registerEventsApi(*this);
    fake::registerMessagesApi(*this);
    fake::registerPresenceApi(*this);
    fake::registerCallsApi(*this);
    fake::registerUserSearchApi(*this);
    fake::registerGroupsApi(*this);
    fake::registerContactsApi(*this);
    fake::registerStatusApi(*this);
    fake::registerVersionApi(*this);
    fake::registerSettingsApi(*this);
}

std::unique_ptr<FakeHttpServer> FakeService::listenOn(FakeTarget target, quint16 port)
{
    auto server = std::make_unique<FakeHttpServer>(
        [this, target](const QHttpServerRequest &request, QTcpSocket *socket) { dispatch(target, request, socket); });
    // TLS has to be set up before listen(), which opens the port as either TLS or plain.
    if (m_options.tls) {
        const TestCa &ca = TestCa::shared();
        server->sslSetup(ca.serverCertificate(), ca.serverKey());
    }
    // listen() gives the bound port, or 0 on failure; the server is then destroyed and the caller
    // sees null.
    if (server->listen(QHostAddress::LocalHost, port) == 0)
        return nullptr;
    return server;
}

bool FakeService::start(const Options &options)
{
    // Frees the ports of an earlier run first, so a restart on the same fixed ports does not
    // collide with itself.
    stop();
    m_options = options;
    m_api = listenOn(FakeTarget::Api, options.apiPort);
    m_rtdbServer = listenOn(FakeTarget::Rtdb, options.rtdbPort);
    if (!m_api || !m_rtdbServer) {
        // One of the two servers may have bound its port; stop() releases it, so a failed start
        // leaves neither running.
        stop();
        return false;
    }
    // Read back from the servers because a requested port of 0 lets the system choose one.
    m_apiPort = m_api->serverPorts().value(0);
    m_rtdbPort = m_rtdbServer->serverPorts().value(0);
    return true;
}

void FakeService::stop()
{
    m_rtdb->dropStreams();
    // The list is emptied before the loop, so whatever runs in response to abort() cannot change
    // the list being walked. Entries whose socket is already deleted are null.
    for (const auto &s : std::exchange(m_held, {})) {
        if (s)
            s->abort();
    }
    m_api.reset();
    m_rtdbServer.reset();
    m_apiPort = 0;
    m_rtdbPort = 0;
}

bool FakeService::isRunning() const
{
    return m_api != nullptr;
}

QString FakeService::origin() const
{
    // While the service is stopped the port is 0, so take addresses only after start() has
    // succeeded. A restart with port 0 may change them.
    return QStringLiteral("%1://127.0.0.1:%2").arg(m_options.tls ? "https" : "http").arg(m_apiPort);
}

QString FakeService::baseUrl() const
{
    return origin() + kApiPrefix;
}

QString FakeService::rtdbBaseUrl() const
{
    return QStringLiteral("%1://127.0.0.1:%2").arg(m_options.tls ? "https" : "http").arg(m_rtdbPort);
}

quint16 FakeService::apiPort() const
{
    return m_apiPort;
}

quint16 FakeService::rtdbPort() const
{
    return m_rtdbPort;
}

QString FakeService::caCertificatePath() const
{
    return m_options.tls ? TestCa::shared().caCertificatePath() : QString();
}

QJsonObject FakeService::appConfigJson() const
{
    QJsonObject config{
        {QStringLiteral("api_origin"), origin()},
        {QStringLiteral("rtdb_base_url"), rtdbBaseUrl()},
        {QStringLiteral("version_host"), origin()},
        {QStringLiteral("allow_loopback_fetches"), true},
        {QStringLiteral("web_base_url"), origin()},
    };
    // These two members are added only when they have a value, so a reader finds them absent
    // rather than empty.
    if (m_options.tls)
        config.insert(QStringLiteral("ca_certificates_file"), caCertificatePath());
    if (!m_rtdb->authToken().isEmpty())
        config.insert(QStringLiteral("rtdb_auth"), m_rtdb->authToken());
    return config;
}

qint64 FakeService::nowMs() const
{
    // An injected clock moves stamps and link expiry, but not the delays of answers, which run on
    // real timers.
    return m_clock ? m_clock() : QDateTime::currentMSecsSinceEpoch();
}

// ---- users and tokens ----

Account FakeService::addUser(const NewUser &spec)
{
    FakeUser u;
    u.id = fake::newId();
    // The counter moves only when a name is missing: the first unnamed user is "user1", the next
    // "user2", whatever named users came between. Duplicates are not checked.
    u.username = spec.username.isEmpty() ? QStringLiteral("user%1").arg(m_nextId++) : spec.username;
    u.displayName = spec.displayName.isEmpty() ? u.username : spec.displayName;
    u.email = spec.email;
    u.phone = fake::phoneDigits(spec.phone);
    u.password = spec.password;
    u.about = spec.about;
    u.twoFactor = spec.twoFactor;
    m_state.users.insert(u.id, u);
    return {u.id, signIn(u.id)};
}

FakeUser *FakeService::user(const QString &id)
{
    auto it = m_state.users.find(id);
    // Points into the stored users, so writes through it change the state, and it must not be kept
    // past that user's removal.
    return it == m_state.users.end() ? nullptr : &it.value();
}

FakeUser *FakeService::findUser(const QString &identifier)
{
    const QString wanted = identifier.trimmed();
    if (wanted.isEmpty())
        return nullptr;
    const QString digits = fake::phoneDigits(wanted);
    // Names and e-mail addresses of all users are tried before any phone number, so a user name
    // made of ten digits wins over an equal phone.
    for (auto &u : m_state.users) {
        if (u.username.compare(wanted, Qt::CaseInsensitive) == 0
            || (!u.email.isEmpty() && u.email.compare(wanted, Qt::CaseInsensitive) == 0))
            return &u;
    }
    if (digits.size() == 10) {
        for (auto &u : m_state.users) {
            if (u.phone == digits)
                return &u;
        }
    }
    return nullptr;
}

QString FakeService::signIn(const QString &userId)
{
    const QString token = QStringLiteral("tok_") + fake::newSecret();
    // Adds a token without touching the user's earlier ones, so several sessions can be open at
    // once. The user id is not checked here; userForToken() gives null if it is unknown.
    m_state.tokens.insert(token, userId);
    return token;
}

FakeUser *FakeService::userForToken(const QString &token)
{
    if (token.isEmpty())
        return nullptr;
    const auto it = m_state.tokens.constFind(token);
    return it == m_state.tokens.constEnd() ? nullptr : user(it.value());
}

void FakeService::revokeToken(const QString &token)
{
    // Only this token goes; other sessions of the same user stay signed in.
    m_state.tokens.remove(token);
    // A linked desktop that signs out ends its session; the list reports it ended.
    for (LinkSession &l : m_state.links)
        if (!token.isEmpty() && l.token == token && l.status == QLatin1String("approved")) {
            l.status = QStringLiteral("ended");
            l.endedMs = nowMs();
        }
}

void FakeService::recordCode(const QString &kind, const QString &destination, const QString &code)
{
    // Stored before the signal, so a slot already finds the code in the state.
    m_state.issuedCodes.append({kind, destination, code, nowMs()});
    Q_EMIT codeIssued(kind, destination, code);
}

// ---- link sessions ----

LinkSession *FakeService::linkSession(const QString &sessionId)
{
    auto it = m_state.links.find(sessionId);
    if (it == m_state.links.end())
        return nullptr;
    // Expiry has no timer; it is applied when a session is looked up. With the default lifetime of
    // 300000 ms, a session aged 299999 ms is still pending and one aged 300000 ms is expired.
    // Approved sessions do not expire here.
    if (it->status == QLatin1String("pending") && nowMs() - it->createdMs >= m_linkLifetimeMs)
        it->status = QStringLiteral("expired");
    return &it.value();
}

QString FakeService::newestPolledLinkSession(qint64 withinMs) const
{
    const qint64 now = nowMs();
    const LinkSession *newest = nullptr;
    for (const LinkSession &l : m_state.links) {
        // Repeats the expiry test of linkSession() because this const method cannot update the
        // status. A poll time of 0 means never polled. With withinMs at 5000, a poll 5000 ms ago
        // still counts and one 5001 ms ago does not.
        if (l.status != QLatin1String("pending") || now - l.createdMs >= m_linkLifetimeMs || l.lastPolledMs <= 0
            || now - l.lastPolledMs > withinMs)
            continue;
        // Equal creation times are settled by the larger id, so the result does not depend on the
        // container's order.
        if (!newest || l.createdMs > newest->createdMs || (l.createdMs == newest->createdMs && l.id > newest->id))
            newest = &l;
    }
    return newest ? newest->id : QString();
}

QString FakeService::approveLink(const QString &sessionId, const QString &userId, const QString &deviceName,
                                 const QString &platform)
{
    // Going through linkSession() turns an overdue session to expired first, so it cannot be
    // approved late. A second approval also fails and creates no further token.
    LinkSession *s = linkSession(sessionId);
    if (!s || s->status != QLatin1String("pending") || !user(userId))
        return {};
    s->status = QStringLiteral("approved");
    s->userId = userId;
    s->token = signIn(userId);
    s->deviceName = deviceName;
    s->platform = platform;
    s->lastActiveMs = nowMs();
    // Emitted once all fields are set, so a slot sees the complete session.
    Q_EMIT linkSessionApproved(sessionId, userId);
    return s->token;
}

// ---- events ----

qint64 FakeService::pushEvent(const QString &userId, const QString &type, const QJsonObject &payload)
{
    auto &feed = m_state.feeds[userId];
    const qint64 nowSec = nowMs() / 1000;
    // Strictly increasing per user, so a cursor at an event's stamp never
    // repeats it and never skips a later one.
    const qint64 stamp = feed.isEmpty() ? nowSec : std::max(nowSec, feed.last().stamp + 1);
    // Three events pushed within second 1000 get stamps 1000, 1001 and 1002; one pushed in second
    // 1001 then gets 1003, ahead of the clock. The sequence number is shared by all users, the
    // stamp counts per user.
    feed.append({++m_state.lastEventSeq, stamp, type, payload});
    return stamp;
}

// ---- log ----

QList<LoggedRequest> FakeService::requests(const QByteArray &method, const QString &path, FakeTarget target) const
{
    QList<LoggedRequest> out;
    for (const auto &r : m_log) {
        if (r.target == target && (method == "*" || r.method == method) && matchPath(path, r.path))
            out.append(r);
    }
    return out;
}

std::optional<LoggedRequest> FakeService::lastRequest(const QByteArray &method, const QString &path,
                                                      FakeTarget target) const
{
    const auto all = requests(method, path, target);
    if (all.isEmpty())
        return std::nullopt;
    return all.last();
}

int FakeService::requestCount(const QByteArray &method, const QString &path, FakeTarget target) const
{
    return int(requests(method, path, target).size());
}

bool FakeService::waitForRequest(const QByteArray &method, const QString &path, int count, int timeoutMs,
                                 FakeTarget target)
{
    // Requests logged before the call count too, so a test waiting for a new one should call
    // clearLog() first or raise the count.
    return QTest::qWaitFor([&] { return requestCount(method, path, target) >= count; }, scaledMs(timeoutMs));
}

// ---- overrides ----

void FakeService::overrideRoute(const QByteArray &method, const QString &path, const Override &override)
{
    // Appended at the end, where dispatch() starts its search, so this entry hides older ones that
    // match the same request.
    m_overrides.append({FakeTarget::Api, method, path, override});
}

void FakeService::overrideRtdb(const QByteArray &method, const QString &path, const Override &override)
{
    m_overrides.append({FakeTarget::Rtdb, method, path, override});
}

void FakeService::setLatency(const QString &token, int ms)
{
    if (ms > 0)
        m_latencyMs.insert(token, ms);
    else
        m_latencyMs.remove(token);
}

int FakeService::heldConnections() const
{
    int n = 0;
    // The list may still hold deleted or disconnected sockets, since dispatch() prunes it only
    // when it holds another one.
    for (const auto &s : m_held) {
        if (s && s->state() == QAbstractSocket::ConnectedState)
            ++n;
    }
    return n;
}

// ---- routes and envelope ----

void FakeService::route(const QByteArray &method, const QString &pattern, Handler handler)
{
    m_routes.append({method, pattern, std::move(handler)});
}

void FakeService::routeAuthed(const QByteArray &method, const QString &pattern, UserHandler handler)
{
    // The user is looked up on each request, so a token revoked in between gets 401 and the
    // handler does not run.
    route(method, pattern, [this, handler = std::move(handler)](const ApiRequest &request) {
        FakeUser *u = authenticate(request);
        return u ? handler(request, *u) : unauthorized();
    });
}

QJsonObject FakeService::okBody(const QJsonValue &data, const QString &message)
{
    // An undefined value would make QJsonObject leave the key out; null keeps "data" present in
    // every envelope.
    return QJsonObject{{QStringLiteral("success"), true},
                       {QStringLiteral("message"), message},
                       {QStringLiteral("data"), data.isUndefined() ? QJsonValue(QJsonValue::Null) : data}};
}

QJsonObject FakeService::failBody(const QString &message, const QString &errorCode, const QJsonObject &errors)
{
    QJsonObject body{{QStringLiteral("success"), false}, {QStringLiteral("message"), message}, {QStringLiteral("data"), QJsonValue::Null}};
    if (!errorCode.isEmpty())
        body.insert(QStringLiteral("error_code"), errorCode);
    if (!errors.isEmpty())
        body.insert(QStringLiteral("errors"), errors);
    return body;
}

Reply FakeService::ok(const QJsonValue &data, const QString &message)
{
    return Reply::json(200, okBody(data, message));
}

Reply FakeService::fail(int status, const QString &message, const QString &errorCode, const QJsonObject &errors)
{
    return Reply::json(status, failBody(message, errorCode, errors));
}

Reply FakeService::unauthorized()
{
    return fail(401, QStringLiteral("Unauthenticated."), QStringLiteral("UNAUTHENTICATED"));
}

FakeUser *FakeService::authenticate(const ApiRequest &request)
{
    const QString token = request.log.bearer();
    FakeUser *u = userForToken(token);
    // A request made with a linked desktop's token also refreshes that session's last activity.
    // Unknown tokens change nothing.
    if (u)
        for (LinkSession &l : m_state.links)
            if (l.token == token)
                l.lastActiveMs = nowMs();
    return u;
}

// ---- request handling ----

void FakeService::dispatch(FakeTarget target, const QHttpServerRequest &request, QTcpSocket *socket)
{
    LoggedRequest r;
    r.target = target;
    r.method = methodName(request.method());
    // Kept percent-encoded, so an encoded slash inside a segment does not split the path when it
    // is matched.
    r.rawPath = request.url().path(QUrl::FullyEncoded);
    r.query = request.query();
    r.headers = request.headers();
    r.body = request.body();
    r.receivedMs = nowMs();
    if (target == FakeTarget::Api) {
        // "/api/v1/users/me" becomes "/users/me". A path outside the prefix, such as "/health",
        // becomes "/../health", so it cannot be mistaken for the API route "/health".
        r.path = r.rawPath.startsWith(kApiPrefix + QLatin1Char('/')) ? r.rawPath.mid(kApiPrefix.size())
                                                                     : QStringLiteral("/..") + r.rawPath;
    } else {
        // "/a/b.json" becomes "/a/b", so patterns for the database are written without the suffix.
        r.path = r.rawPath.endsWith(QLatin1String(".json")) ? r.rawPath.chopped(5) : r.rawPath;
        if (r.path.isEmpty())
            r.path = QStringLiteral("/");
    }
    const QByteArray type = r.header("Content-Type");
    // Only the comparison is lower-cased; the parser gets the original header because a multipart
    // boundary is case-sensitive.
    if (type.toLower().startsWith("multipart/"))
        r.parts = parseMultipart(type, r.body);
    else
        r.json = parseJsonValue(r.body);
    // Logged before an override is chosen, so dropped and silenced requests are counted as well. A
    // slot run directly by the signal below can still add an override that applies to this very
    // request.
    m_log.append(r);
    if (target == FakeTarget::Api)
        Q_EMIT apiRequestReceived();

    std::optional<Override> chosen;
    for (qsizetype i = m_overrides.size() - 1; i >= 0; --i) {
        auto &e = m_overrides[i];
        if (e.target != target || (e.method != "*" && e.method != r.method) || !matchPath(e.pattern, r.path)
            || (!e.override.bearer.isEmpty() && e.override.bearer != r.bearer())
            || (e.override.match && !e.override.match(r)))
            continue;
        // Copied first, because removeAt() below invalidates the reference. A count of 1 falls to
        // 0 and removes the entry; an entry that starts at 0 is not counted down and stays until
        // clearOverrides().
        chosen = e.override;
        if (e.override.remaining > 0 && --e.override.remaining == 0)
            m_overrides.removeAt(i);
        break;
    }

    QPointer<QTcpSocket> guard(socket);
    // This kind and the next three return early, so neither the override's delay nor the token's
    // latency applies to them.
    if (chosen && chosen->kind == Override::Kind::Lost) {
        // The service does the work; the client never hears of it and times out.
        handle(r);
        if (m_beforeAnswer)
            m_beforeAnswer(r);
        m_held.removeIf([](const QPointer<QTcpSocket> &s) { return s.isNull(); });
        m_held.append(guard);
        return;
    }
    // Unlike the lost answer above, no handler runs, so the state stays unchanged.
    if (chosen && chosen->kind == Override::Kind::Silence) {
        m_held.removeIf([](const QPointer<QTcpSocket> &s) { return s.isNull(); });
        m_held.append(guard);
        return;
    }
    if (chosen && chosen->kind == Override::Kind::TakeOver) {
        chosen->takeOver(socket);
        return;
    }
    if (chosen && chosen->kind == Override::Kind::Drop) {
        // Waits for the next turn of the event loop, because the server is still in the middle of
        // handling this socket. The guard covers a socket deleted by then.
        QTimer::singleShot(0, this, [guard] {
            if (guard)
                guard->abort();
        });
        return;
    }
    const int latency = target == FakeTarget::Api ? m_latencyMs.value(r.bearer(), 0) : 0;
    // The two add up: an override delay of 200 ms and a latency of 300 ms answer after 500 ms. An
    // override that reaches this point without a fixed response adds only its delay, and the real
    // handler answers.
    const int delay = (chosen ? chosen->delayMs : 0) + latency;
    const bool fixed = chosen && chosen->kind == Override::Kind::Respond;
    Override fixedCopy = fixed ? *chosen : Override{};
    if (delay <= 0) {
        answer(socket, r, fixed ? &fixedCopy : nullptr);
        return;
    }
    // The handler itself runs after the delay, so it sees the state of that moment, and it does
    // not run if the client has gone. The logged receive time stays the original one.
    QTimer::singleShot(delay, this, [this, guard, r, fixed, fixedCopy] {
        if (guard && guard->state() == QAbstractSocket::ConnectedState)
            answer(guard, r, fixed ? &fixedCopy : nullptr);
    });
}

void FakeService::answer(QTcpSocket *socket, const LoggedRequest &request, const Override *fixed)
{
    if (fixed) {
        writeReply(socket, Reply::raw(fixed->status, fixed->body, fixed->contentType));
        return;
    }
    const Reply reply = handle(request);
    if (m_beforeAnswer)
        m_beforeAnswer(request);
    // The reply takes charge of the socket and must write everything itself; its status, headers
    // and body are not sent from here.
    if (reply.takeOver) {
        reply.takeOver(socket);
        return;
    }
    writeReply(socket, reply);
}

Reply FakeService::handle(const LoggedRequest &request)
{
    if (request.target == FakeTarget::Rtdb)
        return m_rtdb->handle(request);
    bool pathKnown = false;
    for (const auto &route : m_routes) {
        // Fresh for each route, so a pattern that fails partway leaves no parameters for the next.
        QHash<QString, QString> params;
        if (!matchPath(route.pattern, request.path, &params))
            continue;
        // Remembers that the path exists under another method, which makes the final answer 405
        // instead of 404.
        pathKnown = true;
        if (route.method != request.method)
            continue;
        return route.handler(ApiRequest{request, params});
    }
    if (pathKnown)
        return fail(405, QStringLiteral("Method not allowed."), QStringLiteral("METHOD_NOT_ALLOWED"));
    return fail(404, QStringLiteral("Route not found."), QStringLiteral("NOT_FOUND"));
}

void FakeService::writeReply(QTcpSocket *socket, const Reply &reply)
{
    QByteArray out = "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reason(reply.status) + "\r\n";
    out += "Content-Type: " + reply.contentType + "\r\n";
    // Counts bytes, not characters. The connection stays open, so the client relies on this length
    // to find the end of the body.
    out += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
    for (const auto &[key, value] : reply.headers)
        out += key + ": " + value + "\r\n";
    out += "Connection: keep-alive\r\n\r\n";
    out += reply.body;
    socket->write(out);
}

} // namespace nolu::test
