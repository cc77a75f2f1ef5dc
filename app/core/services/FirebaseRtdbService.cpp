/*
 * Carries call signalling through a Firebase Realtime Database: JSON requests write the call
 * records and event streams read them. The request methods go through send, which checks the path,
 * awaits the reply and turns a failure into a logged std::nullopt. An offer is written to the call
 * record and to the callee's inbox slot; the inbox stream makes it ring, and a CallRecordListener
 * then delivers answer, candidates and status. The inbox stream reconnects until listening stops.
 * Handlers may stop their own listener, so they are copied before the call and streams are deleted
 * later.
 */
#include "core/services/FirebaseRtdbService.h"

#include "core/async/Async.h"
#include "core/services/CallStates.h"
#include "core/services/RtdbEventStream.h"
#include "core/utils/JsonRead.h"

#include <QCoroNetworkReply>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QMetaEnum>
#include <QNetworkReply>
#include <QPointer>
#include <QSslConfiguration>
#include <QUrl>

namespace nolu {

Q_LOGGING_CATEGORY(lcRtdb, "nolu.rtdb")

namespace {
// Set by setInstance and not owned: whoever sets it keeps it alive, and sets null before deleting
// it.
FirebaseRtdbService *g_instance = nullptr;

const QString kCalls = QStringLiteral("calls/");
const QString kInbox = QStringLiteral("user_calls/");

// The coroutine that frees a reply may have been resumed by that reply's own signal, so the object
// has to outlive the current call stack; deleteLater waits for the event loop.
struct LaterDeleter {
    void operator()(QObject *o) const
    {
        if (o)
            o->deleteLater();
    }
};

// Takes the pointer by reference and nulls it, so a second call does nothing and no caller keeps a
// pointer to a closed stream.
void dispose(RtdbEventStream *&stream)
{
    if (!stream)
        return;
    stream->close();       // the request ends now
    stream->deleteLater(); // the object after the handler that may be running
    stream = nullptr;
}

// A JSON answer of any kind (QJsonDocument reads only objects and arrays).
std::optional<QJsonValue> parseAnswer(const QByteArray &body)
{
    // The body is wrapped in brackets and taken out again: `null` parses as `[null]` and gives a
    // null value, while an empty body yields no element and `1,2` yields two, and both are
    // refused.
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson("[" + body + "]", &error);
    if (error.error != QJsonParseError::NoError || !doc.isArray() || doc.array().size() != 1)
        return std::nullopt;
    return doc.array().at(0);
}

QString networkErrorName(QNetworkReply::NetworkError error)
{
    // valueToKey returns null for a number the enum does not name; the number itself is shown
    // then.
    const char *key = QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(error);
    return key ? QString::fromLatin1(key) : QStringLiteral("network error %1").arg(int(error));
}

QString endText(RtdbEventStream::End end, int status)
{
    switch (end) {
    case RtdbEventStream::End::Rejected: return QStringLiteral("HTTP %1").arg(status);
    case RtdbEventStream::End::ConnectFailed: return QStringLiteral("no connection");
    case RtdbEventStream::End::Cut: return QStringLiteral("connection lost");
    case RtdbEventStream::End::Finished: return QStringLiteral("closed by the server");
    case RtdbEventStream::End::TooLong: return QStringLiteral("line too long");
    }
    return {};
}

} // namespace

// The comparison is exact, case included; a state outside the list, such as "ringing" or
// "connected", counts as a call that goes on.
bool isFinalCallState(const QString &state)
{
    // "cancelled": a caller withdrew a call that crossed one to it.
    static const QStringList finals{QStringLiteral("ended"), QStringLiteral("declined"), QStringLiteral("busy"),
                                    QStringLiteral("missed"), QStringLiteral("rejected"), QStringLiteral("failed"),
                                    QStringLiteral("cancelled")};
    return finals.contains(state);
}

RtdbOptions RtdbOptions::fromConfig(const AppConfig &config)
{
    RtdbOptions o;
    o.baseUrl = config.rtdbBaseUrl;
    while (o.baseUrl.endsWith(QLatin1Char('/')))
        o.baseUrl.chop(1);
    o.authToken = config.rtdbAuth;
    o.extraCaCertificates = config.extraCaCertificates();
    return o;
}

FirebaseRtdbService::FirebaseRtdbService(RtdbOptions options, QObject *parent)
    : QObject(parent), m_options(std::move(options))
{
    // Options can also be filled without fromConfig, so the slashes are cut here too: urlFor puts
    // one before each segment and relies on a base that ends without one.
    while (m_options.baseUrl.endsWith(QLatin1Char('/')))
        m_options.baseUrl.chop(1);
    m_reconnectTimer.setSingleShot(true);
    connect(&m_reconnectTimer, &QTimer::timeout, this, [this] {
        if (m_isListeningIncoming)
            connectIncomingStream();
    });
}

FirebaseRtdbService::~FirebaseRtdbService()
{
    stopListeningIncomingCalls();
}

FirebaseRtdbService &FirebaseRtdbService::instance()
{
    // An instance given to setInstance wins, even over one built here earlier. The own one is
    // built at the first call without it, from the configuration current at that moment.
    if (g_instance)
        return *g_instance;
    // Kept until the process ends, like the other process-wide services.
    static FirebaseRtdbService *own = new FirebaseRtdbService(RtdbOptions::fromConfig(AppConfig::current()));
    return *own;
}

void FirebaseRtdbService::setInstance(FirebaseRtdbService *service)
{
    g_instance = service;
}

bool FirebaseRtdbService::isValidKey(const QString &key)
{
    // The length is counted in UTF-16 units. Refusing "/" matters for ids that are joined into a
    // path: a slash inside one would add a level and address another node.
    if (key.isEmpty() || key.size() > 768)
        return false;
    for (QChar c : key) {
        if (c == QLatin1Char('.') || c == QLatin1Char('#') || c == QLatin1Char('$') || c == QLatin1Char('[')
            || c == QLatin1Char(']') || c == QLatin1Char('/') || c.unicode() < 0x20 || c.unicode() == 0x7f)
            return false;
    }
    return true;
}

std::optional<QString> FirebaseRtdbService::checkedPath(const QString &path) const
{
    const QStringList segments = path.split(QLatin1Char('/'));
    // An empty segment fails as well, so a path built from an empty id, such as "calls/" or
    // "calls//answer", is refused instead of addressing the list itself.
    for (const QString &s : segments) {
        if (!isValidKey(s))
            return std::nullopt;
    }
    return path;
}

QUrl FirebaseRtdbService::urlFor(const QString &path) const
{
    QString text = m_options.baseUrl;
    // Segments are encoded one at a time, so the slashes between them stay while a "?" or "%"
    // inside an id cannot alter the address: "a?b" becomes "a%3Fb".
    for (const QString &s : path.split(QLatin1Char('/')))
        text += QLatin1Char('/') + QString::fromLatin1(QUrl::toPercentEncoding(s));
    text += QStringLiteral(".json");
    QUrl url(text, QUrl::StrictMode);
    // Encoded in full, since a "&" or "#" in the token would otherwise cut its value short.
    if (!m_options.authToken.isEmpty())
        url.setQuery(QStringLiteral("auth=") + QString::fromLatin1(QUrl::toPercentEncoding(m_options.authToken)),
                     QUrl::StrictMode);
    return url;
}

QNetworkRequest FirebaseRtdbService::requestFor(const QString &path) const
{
    QNetworkRequest request(urlFor(path));
    if (!m_options.extraCaCertificates.isEmpty()) {
        QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
        // Added to the default authorities instead of replacing them, so servers with ordinary
        // certificates still connect.
        ssl.setCaCertificates(ssl.caCertificates() + m_options.extraCaCertificates);
        request.setSslConfiguration(ssl);
    }
    return request;
}

int FirebaseRtdbService::openReplies() const
{
    // The network manager is the parent of its replies, so they are found as its children; a
    // finished one counts until its deferred deletion has run.
    return int(m_client.findChildren<QNetworkReply *>().size());
}

void FirebaseRtdbService::logFailure(const QByteArray &verb, const QString &path, const QString &reason)
{
    qCWarning(lcRtdb).noquote() << QStringLiteral("[FirebaseRTDB] %1 %2 error: %3").arg(QString::fromLatin1(verb), path, reason);
}

// ---- basic requests ----

QCoro::Task<std::optional<QJsonValue>> FirebaseRtdbService::send(QByteArray verb, QString path,
                                                                 std::optional<QByteArray> body)
{
    // Checked before anything is sent, so a bad id costs no request. To callers std::nullopt means
    // failure; a node that does not exist is an answer, JSON null.
    if (!checkedPath(path)) {
        logFailure(verb, path, QStringLiteral("not a database path"));
        co_return std::nullopt;
    }
    QNetworkRequest request = requestFor(path);
    // Plain requests are short: no progress for this long means no connection.
    request.setTransferTimeout(int(m_options.connectTimeout.count()));
    if (body)
        request.setRawHeader("Content-Type", "application/json; charset=UTF-8");
    std::unique_ptr<QNetworkReply, LaterDeleter> reply(body ? m_client.sendCustomRequest(request, verb, *body)
                                                            : m_client.sendCustomRequest(request, verb));
    co_await reply.get();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QByteArray answer = reply->readAll();
    // The status, never the reply's error text: that one spells out the address and its credential.
    if (status == 0) {
        // No HTTP status means that no answer came. A transfer timeout aborts the reply, which Qt
        // reports as OperationCanceledError, hence the "timed out".
        const auto error = reply->error();
        logFailure(verb, path, error == QNetworkReply::OperationCanceledError ? QStringLiteral("timed out") : networkErrorName(error));
        co_return std::nullopt;
    }
    if (status < 200 || status >= 300) {
        logFailure(verb, path, QStringLiteral("HTTP %1").arg(status));
        co_return std::nullopt;
    }
    // The body of a deletion is not parsed: a null value stands for success, and del tells it from
    // a failure by has_value alone.
    if (verb == "DELETE")
        co_return QJsonValue(QJsonValue::Null);
    auto value = parseAnswer(answer);
    if (!value) {
        logFailure(verb, path, QStringLiteral("the answer is not JSON"));
        co_return std::nullopt;
    }
    co_return value;
}

QCoro::Task<std::optional<QJsonValue>> FirebaseRtdbService::put(QString path, QJsonObject body)
{
    // QJsonObject holds its members sorted by key, so they are sent in that order; the call
    // records below build their text with json::OrderedObject instead.
    co_return co_await send("PUT", std::move(path), QJsonDocument(body).toJson(QJsonDocument::Compact));
}

QCoro::Task<std::optional<QJsonValue>> FirebaseRtdbService::post(QString path, QJsonObject body)
{
    co_return co_await send("POST", std::move(path), QJsonDocument(body).toJson(QJsonDocument::Compact));
}

QCoro::Task<std::optional<QJsonValue>> FirebaseRtdbService::patch(QString path, QJsonObject body)
{
    co_return co_await send("PATCH", std::move(path), QJsonDocument(body).toJson(QJsonDocument::Compact));
}

QCoro::Task<std::optional<QJsonValue>> FirebaseRtdbService::get(QString path)
{
    co_return co_await send("GET", std::move(path), std::nullopt);
}

QCoro::Task<bool> FirebaseRtdbService::del(QString path)
{
    const auto result = co_await send("DELETE", std::move(path), std::nullopt);
    co_return result.has_value();
}

// ---- call records ----

QCoro::Task<> FirebaseRtdbService::publishCallOffer(QString callId, QString calleeId, QString callerId,
                                                    QString callerName, std::optional<QString> conversationId,
                                                    QString sdpOffer, QString type)
{
    // The callee's onIncomingEvent tests these members: status must be "ringing", callId present,
    // calleeId its own id and createdAt recent. With one of them renamed or left out the call does
    // not ring.
    json::OrderedObject record;
    record.add(QStringLiteral("callId"), callId)
        .add(QStringLiteral("callerId"), callerId)
        .add(QStringLiteral("callerName"), callerName)
        .add(QStringLiteral("callerAvatar"), QString())
        .add(QStringLiteral("calleeId"), calleeId)
        .add(QStringLiteral("type"), type)
        .add(QStringLiteral("status"), QStringLiteral("ringing"))
        .add(QStringLiteral("sdpOffer"), sdpOffer)
        .add(QStringLiteral("conversationId"), conversationId.value_or(QString()))
        .add(QStringLiteral("createdAt"), async::Clock::instance().nowMs());
    const QByteArray text = record.text();
    // QCoro tasks start when they are called, so both writes are under way before the first await
    // and the inbox does not wait for the record. The results are not looked at here; send has
    // logged a failure.
    auto call = send("PUT", kCalls + callId, text);
    std::optional<QCoro::Task<std::optional<QJsonValue>>> inbox;
    if (!calleeId.isEmpty())
        inbox.emplace(send("PUT", kInbox + calleeId, text));
    co_await call;
    if (inbox)
        co_await *inbox;
}

QCoro::Task<> FirebaseRtdbService::publishCallAnswer(QString callId, QString ownUserId, QString sdpAnswer)
{
    json::OrderedObject answer;
    answer.add(QStringLiteral("sdp"), sdpAnswer);
    json::OrderedObject status;
    status.add(QStringLiteral("status"), QStringLiteral("connected"));
    // Answer, status and the clearing of the own inbox slot are sent side by side and may take
    // effect in any order; the caller's listener handles answer and status independently. An offer
    // left in the slot would be read again at the next reconnect.
    auto put = send("PUT", kCalls + callId + QStringLiteral("/answer"), answer.text());
    auto patch = send("PATCH", kCalls + callId, status.text());
    std::optional<QCoro::Task<std::optional<QJsonValue>>> inbox;
    if (!ownUserId.isEmpty())
        inbox.emplace(send("DELETE", kInbox + ownUserId, std::nullopt));
    co_await put;
    co_await patch;
    if (inbox)
        co_await *inbox;
}

QCoro::Task<> FirebaseRtdbService::sendIceCandidate(QString callId, QString candidate, bool isCaller,
                                                    std::optional<int> sdpMLineIndex, std::optional<QString> sdpMid)
{
    json::OrderedObject body;
    // A missing mid is sent as "" and a missing index as 0, so the members are the same for each
    // candidate.
    body.add(QStringLiteral("candidate"), candidate)
        .add(QStringLiteral("sdpMid"), sdpMid.value_or(QString()))
        .add(QStringLiteral("sdpMLineIndex"), sdpMLineIndex.value_or(0))
        .add(QStringLiteral("timestamp"), async::Clock::instance().nowMs());
    // Each side adds to the list named after itself, which the other side's CallRecordListener
    // reads as m_remoteKey. POST has the database choose a new key per entry, so candidates do not
    // overwrite one another.
    const QString list = isCaller ? QStringLiteral("/caller_candidates") : QStringLiteral("/callee_candidates");
    co_await send("POST", kCalls + callId + list, body.text());
}

QCoro::Task<> FirebaseRtdbService::endCall(QString callId, std::optional<QString> otherUserId, QString status,
                                           bool deleteRecord)
{
    // Tested here although send does it too: with a bad call id the other side's inbox must stay
    // untouched and no deletion may be scheduled.
    if (!isValidKey(callId)) {
        logFailure("PATCH", kCalls + callId, QStringLiteral("not a database path"));
        co_return;
    }
    std::optional<QCoro::Task<std::optional<QJsonValue>>> patch;
    // With an empty status the record is not patched; the inbox and the deletion are still dealt
    // with.
    if (!status.isEmpty()) {
        json::OrderedObject body;
        body.add(QStringLiteral("status"), status);
        patch.emplace(send("PATCH", kCalls + callId, body.text()));
    }
    std::optional<QCoro::Task<std::optional<QJsonValue>>> inbox;
    // Clears an offer that may still lie in the other side's slot, where its inbox stream would
    // read it again on opening.
    if (otherUserId && !otherUserId->isEmpty())
        inbox.emplace(send("DELETE", kInbox + *otherUserId, std::nullopt));
    if (patch)
        co_await *patch;
    if (inbox)
        co_await *inbox;
    // The delay counts from the end of both requests, whether or not they succeeded. The timer is
    // bound to this object, so if the service is destroyed first, nothing is deleted and the
    // record stays.
    if (!deleteRecord)
        co_return;
    // The record outlives the end long enough for the other side to read it.
    QTimer::singleShot(m_options.recordDeleteDelay, this, [this, path = kCalls + callId] {
        async::spawn(del(path), "[FirebaseRTDB]");
    });
}

// ---- call-record listeners ----

void CallRecordListenerDeleter::operator()(CallRecordListener *listener) const
{
    if (!listener)
        return;
    listener->stop();        // the request ends now
    listener->deleteLater(); // the object after the handler that may be running
}

CallRecordListener::CallRecordListener(QString callId, bool isCaller)
    : m_callId(std::move(callId)), m_isCaller(isCaller)
{
    // The list the other side fills: a caller reads the callee's candidates and a callee the
    // caller's, so neither gets its own back.
    m_remoteKey = isCaller ? QStringLiteral("callee_candidates") : QStringLiteral("caller_candidates");
}

CallRecordListener::~CallRecordListener()
{
    stop();
}

void CallRecordListener::stop()
{
    // May run more than once, as the deleter calls it and the destructor does again. Emptying the
    // handlers releases what they captured; one that is running goes on, because it was called
    // through a copy.
    m_stopped = true;
    dispose(m_stream);
    m_onAnswer = {};
    m_onEnded = {};
    m_onCandidate = {};
    m_onStatus = {};
}

CallRecordListenerPtr FirebaseRtdbService::listenToActiveCall(QString callId, bool isCaller, AnswerHandler onAnswer,
                                                              EndedHandler onEnded, CandidateHandler onCandidate,
                                                              StatusHandler onStatus)
{
    const QString path = kCalls + callId;
    if (!isValidKey(callId)) {
        logFailure("GET", path, QStringLiteral("not a database path"));
        return nullptr;
    }
    CallRecordListenerPtr listener(new CallRecordListener(callId, isCaller));
    listener->m_onAnswer = std::move(onAnswer);
    listener->m_onEnded = std::move(onEnded);
    listener->m_onCandidate = std::move(onCandidate);
    listener->m_onStatus = std::move(onStatus);
    // The callbacks hold the bare pointer, as the owning one moves to the caller. It stays good
    // for them because stop closes the stream before the listener goes.
    CallRecordListener *l = listener.get();
    l->m_stream = new RtdbEventStream(
        m_client, requestFor(path), m_options.connectTimeout,
        [l](const QString &p, const QJsonValue &d) { l->onEvent(p, d); },
        {}, // a line that does not decode is skipped; the stream goes on
        [l, path](RtdbEventStream::End end, int status) {
            // The end of this stream is only logged: no handler hears of it, and unlike the inbox
            // stream it is not opened again.
            qCDebug(lcRtdb).noquote() << QStringLiteral("[FirebaseRTDB] Listener on %1 stopped: %2").arg(path, endText(end, status));
            dispose(l->m_stream);
        },
        l);
    return listener;
}

QString CallRecordListener::candidateKey(const QString &path) const
{
    // "/callee_candidates/<key>" and the same child seen inside a whole
    // record count once.
    const QStringList segments = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    // In "/callee_candidates/k1" the last segment but one is the list, so the key is "k1", the
    // same that deliverCandidates takes from a member's name. Any other path serves as its own
    // key.
    if (segments.size() >= 2 && segments[segments.size() - 2] == m_remoteKey)
        return segments.last();
    return path;
}

bool CallRecordListener::deliverCandidate(const QString &key, const QJsonObject &candidate)
{
    // A repeat is passed over and still returns true: false means only that the handler stopped
    // this listener, and then nothing more may be delivered.
    if (m_seen.contains(key))
        return true;
    m_seen.insert(key);
    const CandidateHandler handler = m_onCandidate; // the handler may stop this listener
    if (handler)
        handler(candidate);
    return !m_stopped;
}

bool CallRecordListener::deliverCandidates(const QJsonObject &members)
{
    for (auto it = members.begin(); it != members.end(); ++it) {
        // toObject gives an empty object for other kinds of value; a member that is no candidate
        // is skipped and the rest are still delivered.
        const QJsonObject c = it.value().toObject();
        if (!it.value().isObject() || !json::isPresent(c.value(QLatin1String("candidate"))))
            continue;
        if (!deliverCandidate(it.key(), c))
            return false;
    }
    return true;
}

void CallRecordListener::onEvent(const QString &path, const QJsonValue &data)
{
    // A handler may stop this listener (and drop its owner's pointer): the
    // object itself goes only later, so the flag is safe to read.
    const QJsonObject object = data.toObject();
    // An event names the node that changed: "/" brings the whole record or, after a PATCH of it,
    // just the members written. So each part below is looked for at its own path and inside a root
    // object.
    const bool isRoot = path == QLatin1String("/");

    // Only the caller waits for an answer. It is handled before the candidates, so a snapshot that
    // holds both delivers the SDP first.
    if (m_isCaller && !m_answered) {
        std::optional<QString> sdp;
        if (path == QLatin1String("/answer")) {
            if (data.isObject() && json::isPresent(object.value(QLatin1String("sdp"))))
                sdp = json::textOf(object.value(QLatin1String("sdp")));
        } else if (isRoot && data.isObject() && object.value(QLatin1String("answer")).isObject()) {
            const auto text = json::textOf(object.value(QLatin1String("answer")).toObject().value(QLatin1String("sdp")));
            if (text && !text->isEmpty())
                sdp = text;
        }
        if (sdp) {
            // Only the first answer counts: a later one cannot take the call over.
            m_answered = true;
            const AnswerHandler handler = m_onAnswer;
            if (handler)
                handler(*sdp);
            if (m_stopped)
                return;
        }
    }

    if (path.contains(m_remoteKey)) {
        // An object with a "candidate" member is a single candidate; one without it is read as
        // several, by key. A deleted node arrives as null and matches neither case.
        if (data.isObject() && json::isPresent(object.value(QLatin1String("candidate")))) {
            if (!deliverCandidate(candidateKey(path), object))
                return;
        } else if (data.isObject() && !object.contains(QLatin1String("candidate"))) {
            if (!deliverCandidates(object))
                return;
        }
    } else if (isRoot && data.isObject() && object.value(m_remoteKey).isObject()) {
        if (!deliverCandidates(object.value(m_remoteKey).toObject()))
            return;
    }

    std::optional<QString> status;
    if (path == QLatin1String("/status"))
        status = json::textOf(data);
    else if (isRoot && data.isObject())
        status = json::textOf(object.value(QLatin1String("status")));
    if (!status || status->isEmpty())
        return;
    // Worked out before m_lastStatus is overwritten. If "ended" arrives twice, m_onEnded is called
    // both times but m_onStatus only the first time, after m_onEnded.
    const bool changed = *status != m_lastStatus;
    m_lastStatus = *status;
    if (isFinalCallState(*status)) {
        const StatusHandler handler = m_onEnded;
        if (handler)
            handler(*status);
        if (m_stopped)
            return;
    }
    if (changed) {
        const StatusHandler handler = m_onStatus;
        if (handler)
            handler(*status);
    }
}

// ---- inbox listener ----

void FirebaseRtdbService::listenToIncomingCalls(QString userId, IncomingCallHandler onIncomingCall)
{
    // A repeated call for the user already listened to is ignored, its new handler included; to
    // change the handler, stop first. An empty id also leaves the present subscription as it is.
    if (userId.isEmpty() || (m_isListeningIncoming && m_incomingUserId == userId))
        return;
    stopListeningIncomingCalls();
    // Tested after the stop, so an unusable id ends the former user's subscription too and leaves
    // nothing listening.
    if (!isValidKey(userId)) {
        logFailure("GET", kInbox + userId, QStringLiteral("not a database path"));
        return;
    }
    m_incomingUserId = userId;
    m_onIncomingCall = std::move(onIncomingCall);
    m_isListeningIncoming = true;
    connectIncomingStream();
}

void FirebaseRtdbService::stopListeningIncomingCalls()
{
    // A removeOversizedInbox still waiting for its request compares this number when it resumes,
    // and so arms no reconnect for a subscription that has ended or been replaced.
    ++m_incomingGeneration;
    m_oversizedInRow = 0;
    m_isListeningIncoming = false;
    m_incomingUserId.clear();
    m_onIncomingCall = {};
    m_reconnectTimer.stop();
    dispose(m_incomingStream);
}

void FirebaseRtdbService::connectIncomingStream()
{
    if (!m_isListeningIncoming || m_incomingUserId.isEmpty())
        return;
    // Keeps the inbox to one stream at a time. The clock restarted below tells the end handler how
    // long this stream lasted.
    dispose(m_incomingStream);
    const QString path = kInbox + m_incomingUserId;
    m_incomingOpenedFor.start();
    m_incomingStream = new RtdbEventStream(
        m_client, requestFor(path), m_options.connectTimeout,
        [this](const QString &, const QJsonValue &d) { onIncomingEvent(d); },
        [this, path] {
            // The subscription ends at its first error.
            qCDebug(lcRtdb).noquote() << QStringLiteral("[FirebaseRTDB] Stream on %1: undecodable line").arg(path);
            dispose(m_incomingStream);
            scheduleReconnectIncoming(m_options.reconnectDelay);
        },
        [this, path](RtdbEventStream::End end, int status) {
            qCDebug(lcRtdb).noquote() << QStringLiteral("[FirebaseRTDB] Stream on %1 ended: %2").arg(path, endText(end, status));
            dispose(m_incomingStream);
            // A stream that lasted long enough ends the run of oversized records. One that ended
            // sooner for another reason leaves the count, so a pause that has grown is kept for
            // the next oversized record.
            if (m_incomingOpenedFor.isValid() && m_incomingOpenedFor.elapsed() >= m_options.oversizedResetAfter.count())
                m_oversizedInRow = 0;
            if (end != RtdbEventStream::End::TooLong) {
                scheduleReconnectIncoming(m_options.reconnectDelay);
                return;
            }
            // Anyone with the database's credential can fill the slot: a
            // record too large to read would be fetched whole on every
            // reconnect. The own slot goes first, and the pause grows.
            ++m_oversizedInRow;
            async::spawn(removeOversizedInbox(m_incomingUserId, m_incomingGeneration), "FirebaseRTDB");
        },
        this);
}

QCoro::Task<> FirebaseRtdbService::removeOversizedInbox(QString userId, quint64 generation)
{
    QPointer<FirebaseRtdbService> self(this);
    co_await send("DELETE", kInbox + userId, std::nullopt);
    // During the await the service may have been destroyed, or listening stopped or moved to
    // another user; a reconnect would then belong to the wrong subscription. Whether the deletion
    // succeeded makes no difference to the next attempt.
    if (!self || generation != m_incomingGeneration || !m_isListeningIncoming)
        co_return;
    // At least 1 ms, because doubling zero would never make the pause grow.
    const qint64 base = std::max<qint64>(1, m_options.reconnectDelay.count());
    qint64 delay = base;
    // Doubled once per oversized record in a row. With a base of 1000 ms and a maximum of 10000,
    // the first waits 2000, the third 8000, and the fourth reaches 16000 and is cut to 10000.
    // Stopping at the maximum also keeps a long run from overflowing.
    for (int i = 0; i < m_oversizedInRow && delay < m_options.oversizedMaxDelay.count(); ++i)
        delay *= 2;
    // The base wins over a smaller maximum, so this pause is not shorter than the ordinary one.
    delay = std::min<qint64>(delay, std::max(base, qint64(m_options.oversizedMaxDelay.count())));
    qCDebug(lcRtdb).noquote()
        << QStringLiteral("[FirebaseRTDB] Inbox record too large: removed, next attempt in %1 ms").arg(delay);
    scheduleReconnectIncoming(std::chrono::milliseconds(delay));
}

void FirebaseRtdbService::scheduleReconnectIncoming(std::chrono::milliseconds delay)
{
    if (!m_isListeningIncoming)
        return;
    // Starting a running timer sets it anew, so there is one pending reconnect, with the latest
    // delay.
    m_reconnectTimer.start(delay);
}

void FirebaseRtdbService::onIncomingEvent(const QJsonValue &data)
{
    // A cleared slot is reported as null and ends here, as after the deletions by
    // publishCallAnswer and endCall.
    if (!data.isObject())
        return;
    const QJsonObject record = data.toObject();
    if (record.value(QLatin1String("status")) != QJsonValue(QStringLiteral("ringing"))
        || !json::isPresent(record.value(QLatin1String("callId"))))
        return;
    // Anyone who can write the inbox can put a record there: only one that
    // names this user as the callee and is fresh rings (a stale one comes
    // back on every reconnect).
    if (json::textOf(record.value(QLatin1String("calleeId"))) != m_incomingUserId)
        return;
    const auto createdAt = json::wholeNumber(record.value(QLatin1String("createdAt")));
    const qint64 maxAge = m_options.incomingMaxAge.count();
    // The distance counts both ways, as the two clocks may differ: with a limit of 60000 ms a
    // record dated 61 s ahead is dropped like one 61 s old. One without a whole-number createdAt
    // is dropped too.
    if (!createdAt || std::abs(async::Clock::instance().nowMs() - *createdAt) > maxAge)
        return;
    const IncomingCallHandler handler = m_onIncomingCall;
    if (handler)
        handler(record);
}

} // namespace nolu
