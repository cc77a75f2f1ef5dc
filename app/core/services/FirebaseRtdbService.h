#pragma once

// The realtime-database signalling client of one-to-one calls: plain REST
// requests on "<base>/<path>.json" and two event-stream listeners, one on a
// call record "calls/<callId>" (answer, candidates, end) and one on the
// signed-in user's inbox "user_calls/<userId>" (ringing calls).
//
// Nothing here throws. Writes and reads give nullopt on any failure (no
// connection within the connect guard, a non-2xx answer, an answer that is
// not JSON) and log "[FirebaseRTDB] <VERB> <path> error: <reason>". Log lines
// never carry the credential, an SDP, a candidate line or an address.
//
// Database paths are built from ids that must be valid database keys (not
// empty; none of . # $ [ ] / or control characters): an operation given
// another id sends nothing.

#include "core/config/AppConfig.h"
#include "core/utils/OrderedJson.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QJsonValue>
#include <QNetworkAccessManager>
#include <QElapsedTimer>
#include <QObject>
#include <QSet>
#include <QSslCertificate>
#include <QString>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace nolu {

class RtdbEventStream;
class FirebaseRtdbService;

// One listener on a call record "calls/<callId>", owned by whoever listens:
// listeners of different owners never replace one another. Destroying it
// stops it, also from inside one of its own handlers.
class CallRecordListener : public QObject {
    Q_OBJECT
public:
    using AnswerHandler = std::function<void(const QString &sdp)>;
    using StatusHandler = std::function<void(const QString &status)>;
    using CandidateHandler = std::function<void(const QJsonObject &candidate)>;

    ~CallRecordListener() override;
    bool isListening() const { return m_stream != nullptr; }
    const QString &callId() const { return m_callId; }
    void stop();

private:
    friend class FirebaseRtdbService;
    CallRecordListener(QString callId, bool isCaller);
    void onEvent(const QString &path, const QJsonValue &data);
    QString candidateKey(const QString &path) const;
    // False when the handler stopped this listener.
    bool deliverCandidate(const QString &key, const QJsonObject &candidate);
    bool deliverCandidates(const QJsonObject &members);

    QString m_callId;
    QString m_remoteKey;
    bool m_isCaller = false;
    bool m_answered = false;
    bool m_stopped = false;
    QString m_lastStatus;
    QSet<QString> m_seen;
    AnswerHandler m_onAnswer;
    StatusHandler m_onEnded;
    CandidateHandler m_onCandidate;
    StatusHandler m_onStatus;
    RtdbEventStream *m_stream = nullptr;
};

struct CallRecordListenerDeleter {
    void operator()(CallRecordListener *listener) const;
};
using CallRecordListenerPtr = std::unique_ptr<CallRecordListener, CallRecordListenerDeleter>;

struct RtdbOptions {
    QString baseUrl;   // scheme and host of the database, no trailing slash
    QString authToken; // sent as the "auth" query value when not empty
    std::chrono::milliseconds connectTimeout{10000};
    std::chrono::milliseconds reconnectDelay{3000}; // inbox, while wanted
    // After a record past the stream's line limit: the own slot is removed,
    // and each such end in a row doubles the pause, up to this.
    std::chrono::milliseconds oversizedMaxDelay{300000};
    // A stream open this long ends the doubling.
    std::chrono::milliseconds oversizedResetAfter{60000};
    std::chrono::milliseconds recordDeleteDelay{60000}; // call record after endCall
    std::chrono::milliseconds incomingMaxAge{30000};    // inbox records older than this do not ring
    QList<QSslCertificate> extraCaCertificates;

    static RtdbOptions fromConfig(const AppConfig &config);
};

class FirebaseRtdbService : public QObject {
    Q_OBJECT
public:
    using AnswerHandler = CallRecordListener::AnswerHandler;
    using EndedHandler = CallRecordListener::StatusHandler;
    using StatusHandler = CallRecordListener::StatusHandler;
    using CandidateHandler = CallRecordListener::CandidateHandler;
    using IncomingCallHandler = std::function<void(const QJsonObject &record)>;

    explicit FirebaseRtdbService(RtdbOptions options, QObject *parent = nullptr);
    ~FirebaseRtdbService() override;

    // The process-wide client (built from AppConfig::current() on first use).
    static FirebaseRtdbService &instance();
    // Puts another client in its place (tests); nullptr goes back to the own one.
    static void setInstance(FirebaseRtdbService *service);

    // ---- basic requests on a database path such as "calls/<id>" ----
    QCoro::Task<std::optional<QJsonValue>> put(QString path, QJsonObject body);
    QCoro::Task<std::optional<QJsonValue>> post(QString path, QJsonObject body);
    QCoro::Task<std::optional<QJsonValue>> patch(QString path, QJsonObject body);
    QCoro::Task<std::optional<QJsonValue>> get(QString path);
    // The answer is read and dropped; false on failure.
    QCoro::Task<bool> del(QString path);

    // ---- call records ----
    // PUT "calls/<callId>" and (callee id not empty) "user_calls/<calleeId>",
    // both the ten-member record with status "ringing", at the same time.
    QCoro::Task<> publishCallOffer(QString callId, QString calleeId, QString callerId, QString callerName,
                                   std::optional<QString> conversationId, QString sdpOffer, QString type);
    // PUT ".../answer" {"sdp"}, PATCH {"status": "connected"}, DELETE the own inbox.
    QCoro::Task<> publishCallAnswer(QString callId, QString ownUserId, QString sdpAnswer);
    // POST to "caller_candidates" or "callee_candidates".
    QCoro::Task<> sendIceCandidate(QString callId, QString candidate, bool isCaller,
                                   std::optional<int> sdpMLineIndex, std::optional<QString> sdpMid);
    // PATCHes the status and deletes the other user's inbox (when given);
    // with `deleteRecord` the record itself is deleted recordDeleteDelay later
    // by a timer nothing cancels. An empty status writes nothing but that delete.
    QCoro::Task<> endCall(QString callId, std::optional<QString> otherUserId, QString status, bool deleteRecord = true);

    // ---- listeners ----
    // Follows "calls/<callId>" for as long as the listener returned lives.
    // `onAnswer` only for the caller, at most once; `onCandidate` once per
    // candidate of the other party; `onEnded` for a final status (CallStates.h);
    // `onStatus` for every status text that differs from the last one
    // seen, ends included. A non-200 answer, a failed connection or the
    // stream's end stop it without a report. Null for an id that is no key.
    CallRecordListenerPtr listenToActiveCall(QString callId, bool isCaller, AnswerHandler onAnswer,
                                             EndedHandler onEnded, CandidateHandler onCandidate,
                                             StatusHandler onStatus = {});
    // Follows the user's inbox and reconnects every reconnectDelay while wanted.
    // A record past the stream's line limit ends the stream: the own slot is
    // deleted first, then the pause doubles with each such end in a row.
    // Only a whole record with status "ringing", a callId, calleeId equal to
    // `userId` and a createdAt within incomingMaxAge of now rings. Ignored for
    // an empty id or the user already followed.
    void listenToIncomingCalls(QString userId, IncomingCallHandler onIncomingCall);
    void stopListeningIncomingCalls();

    // ---- state, for the call service and tests ----
    bool isListeningIncoming() const { return m_isListeningIncoming; }
    QString incomingUserId() const { return m_incomingUserId; }
    bool isReconnectScheduled() const { return m_reconnectTimer.isActive(); }
    // The pause before the inbox stream opens again (while scheduled).
    std::chrono::milliseconds reconnectPause() const { return m_reconnectTimer.intervalAsDuration(); }
    // Replies the client still owns (finished ones go at the next event loop turn).
    int openReplies() const;
    const RtdbOptions &options() const { return m_options; }

    static bool isValidKey(const QString &key);

private:
    QUrl urlFor(const QString &path) const;
    std::optional<QString> checkedPath(const QString &path) const;
    QNetworkRequest requestFor(const QString &path) const;
    QCoro::Task<std::optional<QJsonValue>> send(QByteArray verb, QString path, std::optional<QByteArray> body);
    void connectIncomingStream();
    void scheduleReconnectIncoming(std::chrono::milliseconds delay);
    QCoro::Task<> removeOversizedInbox(QString userId, quint64 generation);
    void onIncomingEvent(const QJsonValue &data);
    static void logFailure(const QByteArray &verb, const QString &path, const QString &reason);

    RtdbOptions m_options;
    QNetworkAccessManager m_client;
    RtdbEventStream *m_incomingStream = nullptr; // child; closed and deleted later when replaced
    QString m_incomingUserId;
    bool m_isListeningIncoming = false;
    IncomingCallHandler m_onIncomingCall;
    QTimer m_reconnectTimer;
    quint64 m_incomingGeneration = 0; // a new listen or a stop
    int m_oversizedInRow = 0;
    QElapsedTimer m_incomingOpenedFor;
};

} // namespace nolu
