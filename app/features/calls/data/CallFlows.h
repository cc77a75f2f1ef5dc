#pragma once

// The flows of the call service, one object per call: an outgoing and an
// incoming one-to-one call (both over a peer connection) and a group call.
// A flow owns everything of its call (requests, timers, polls, the database
// listener, the peer connection) and ends once: the devices and timers go
// first, the service turns idle, and only then the end is reported. Every
// coroutine of a flow holds the flow, so a flow that ended stays valid (and
// inert) until the last of them has returned.

#include "core/services/FirebaseRtdbService.h"
#include "features/calls/data/CallService.h"

#include <QDateTime>
#include <QJsonObject>
#include <QObject>
#include <QSet>
#include <QTimer>

#include <memory>

namespace nolu {

// The states of one call. The screens see them as the service's `CallState`:
// placing is `initiating`; ringing and crossing (a call from the person called
// crossed this one, and is being resolved) are `ringing`, or `initiating`
// while the own call is still being placed; answering and connecting are
// `connecting`; ending and ended are `idle` once the devices are gone.
enum class CallPhase {
    idle,
    placing,
    ringing,
    crossing,
    answering,
    connecting,
    connected,
    ending,
    ended
};
QString callPhaseName(CallPhase phase);

class CallFlow : public QObject, public std::enable_shared_from_this<CallFlow> {
    Q_OBJECT
public:
    CallFlow(CallService &service, QString startId);
    ~CallFlow() override;

    // The call is held and its end has not begun.
    bool alive() const { return m_phase != CallPhase::ending && m_phase != CallPhase::ended; }
    CallPhase phase() const { return m_phase; }
    // The one way a call changes its state; a change the machine does not
    // allow from the current state is refused (false) and changes nothing.
    bool enter(CallPhase next);
    static bool allowed(CallPhase from, CallPhase to);
    // The id the call started with, and the one it goes by now.
    const QString &startId() const { return m_startId; }
    QString currentId() const;
    bool holds(const QString &id) const;

    // The user ends the call (also the ring limit): an "ended" report.
    virtual QCoro::Task<> hangUp() = 0;
    // The user declines it: a "declined" report.
    virtual QCoro::Task<> decline() { co_await hangUp(); }
    // The app quits with the call held.
    virtual QCoro::Task<> quit() { co_await hangUp(); }

    // Still has something to finish after the service let it go (its end, a
    // crossing being resolved); a quit waits for it.
    virtual bool settling() const { return m_phase == CallPhase::ending; }

    virtual CallPeerConnection *peer() const { return nullptr; }
    virtual QString remoteStream() const { return {}; }
    virtual int iceSince() const { return 0; }
    virtual bool remoteDescriptionSet() const { return false; }
    virtual bool apiCallRegistered() const { return false; }
    virtual QList<IceCandidate> pendingRemoteCandidates() const { return {}; }
    virtual QList<IceCandidate> pendingLocalCandidates() const { return {}; }
    virtual bool isPolling() const { return false; }
    virtual bool isRingTimerActive() const { return false; }
    virtual bool isIceDisconnectTimerActive() const { return false; }

protected:
    // The one end: `report` was taken before anything goes; a second end does nothing.
    QCoro::Task<> end(CallEndReason reason, CallEndReport report, QString message = {});
    void spawnEnd(CallEndReason reason, CallEndReport report, QString message = {});
    // An end that writes nothing anywhere.
    QCoro::Task<> endQuietly(CallEndReason reason, QString message = {});
    // What the flow itself holds (timers, listener, peer connection), released at its end.
    virtual QCoro::Task<> releaseOwn() { co_return; }
    // Readies the renderers, captures and shows the local stream; false when the
    // call ended meanwhile. A failed capture names the microphone in `why` and rethrows
    // (a video call falls back to sound alone, so the microphone is what was missing).
    QCoro::Task<bool> captureLocal(bool video, QString &why);
    // The teardown's parts, each holding the flow.
    static QCoro::Task<> tearDown(std::shared_ptr<CallFlow> flow, QString localStream);
    static QCoro::Task<> releaseConnection(std::shared_ptr<CallFlow> flow);
    static QCoro::Task<> stopDevices(std::shared_ptr<CallFlow> flow, QString localStream);
    // Gives the local stream back and empties both views.
    void dropLocalMedia();
    std::shared_ptr<CallFlow> keep() { return shared_from_this(); }

    CallFields &fields();
    // The screens read the call's fields again (its kind changed).
    void republish();
    // Only for the call held: a teardown that finishes late leaves the next call alone.
    // While silent, the call counts as up until `upUntil` (monotonic).
    void setPeerSilent(bool silent, std::optional<qint64> upUntil = std::nullopt);
    CallState state() const { return m_service.state(); }
    std::shared_ptr<CallRepository> repo() { return m_service.repo(); }

    CallService &m_service;
    QString m_startId;

private:
    CallPhase m_phase = CallPhase::idle;
};

// A one-to-one call: the peer connection, the candidates of both channels,
// the call record's listener, the API poll and the limits of a connection.
class PeerCallFlow : public CallFlow {
    Q_OBJECT
public:
    PeerCallFlow(CallService &service, QString startId);
    ~PeerCallFlow() override;

    QCoro::Task<> hangUp() override;

    CallPeerConnection *peer() const override { return m_peer.get(); }
    QString remoteStream() const override { return m_remoteStream; }
    int iceSince() const override { return m_iceSince; }
    bool remoteDescriptionSet() const override { return m_remoteDescriptionSet; }
    QList<IceCandidate> pendingRemoteCandidates() const override { return m_pendingRemote; }
    bool isPolling() const override { return m_pollTimer.isActive(); }
    bool isIceDisconnectTimerActive() const override { return m_iceDisconnectTimer.isActive(); }

protected:
    // This side ends the call: both channels hear of it once.
    virtual CallEndReport ownEndReport(const QString &apiState) const;
    // The API says the call is over: nothing more is written to it, and the
    // record only when nobody ended it there.
    CallEndReport remoteEndReport() const;
    virtual CallEndReason reasonForFinalState(const QString &state) const = 0;
    // Own inbox slot for the callee, the callee's for the caller (when this side wrote it).
    virtual std::optional<QString> inboxToDelete() const = 0;
    // True when a local candidate waits (for the call's records) instead of going out now.
    virtual bool holdLocalCandidate(const IceCandidate &) { return false; }
    // The caller's or callee's part of one API poll, with the call's record; false ends the tick.
    virtual QCoro::Task<bool> onPolledCall(CallModel model) = 0;

    QCoro::Task<bool> buildPeer();
    void listen(const QString &callId, bool isCaller, CallRecordListener::AnswerHandler onAnswer);
    void enterConnecting();
    void startConnectLimit();
    void enterConnected();
    void startPolling();
    void sendLocalCandidate(const IceCandidate &candidate);
    // One channel only: the call record's list, or the call API's.
    void sendRecordCandidate(const IceCandidate &candidate);
    void postApiCandidate(const QString &callId, const IceCandidate &candidate);
    void drainPendingCandidates();
    QCoro::Task<> releaseOwn() override;
    // A remote end seen in the record, or any state of the API: ends only on a final API state.
    void onRecordEnd(const QString &status);
    QCoro::Task<> confirmRecordEnd();
    QCoro::Task<bool> endIfFinal(std::optional<CallModel> model);
    QCoro::Task<> endAsUnknown();
    // The peer said nothing past the silence limit: the call ends as lost.
    QCoro::Task<> endAsLost();
    // The API's 404 for the call counts (see the .cpp).
    bool unknownTwice();
    void onRecordEndGrace();

    std::shared_ptr<CallPeerConnection> m_peer;
    CallRecordListenerPtr m_listener;
    QString m_recordStatus; // the last status the record showed
    bool m_remoteDescriptionSet = false;
    bool m_recordPublished = false; // this side wrote the record it may end

private:
    void onLocalCandidate(const IceCandidate &candidate);
    void onRemoteRecordCandidate(const QJsonObject &record);
    void addOrQueueCandidate(const IceCandidate &candidate);
    QCoro::Task<> postApiCandidates();
    void onConnectionState(const QString &state);
    void onIceConnectionState(const QString &state);
    void onRemoteTrack(const QString &streamId);
    void onIceDisconnectConfirm();
    void onConnectLimit();
    // Frames from the peer since the last look; false once the peer has been silent past the limit.
    void onSilenceCheck();
    // How long the peer may say nothing before the screen says "Reconnecting…".
    qint64 reconnectingAfterMs() const;
    // Something new came from the peer (`frames` its count now).
    void heard(qint64 frames);
    // The peer is gone: the call counts as up until `upUntil` (monotonic).
    void lostSince(qint64 upUntil);
    // The connection itself says the peer is gone (failed or closed; a
    // disconnect may still come back).
    bool peerGone() const;
    void ownFailure(const QString &why);
    QCoro::Task<> pollTick();

    QString m_remoteStream;
    QTimer m_pollTimer;
    QTimer m_iceDisconnectTimer;
    QTimer m_connectTimer;
    QTimer m_silenceTimer;
    QTimer m_recordEndTimer;
    bool m_recordEnded = false;           // the record showed an end
    std::optional<qint64> m_unknownSince; // the API's first 404 for the connected call
    qint64 m_heardMono = 0;               // when anything new from the peer was last seen (monotonic)
    qint64 m_framesSeen = -1;
    int m_heardRun = 0;    // looks in a row that found something new from the peer
    bool m_steady = false; // the peer sends all the time (media), not only its reports
    QString m_connectionState;
    int m_remoteCandidatesAdded = 0;
    int m_iceSince = 0;
    bool m_tickInFlight = false;
    bool m_confirmingEnd = false;
    bool m_reportedConnected = false;
    QList<IceCandidate> m_pendingRemote;
    bool m_candidateCapLogged = false;
    QList<std::pair<QString, IceCandidate>> m_apiCandidates; // waiting for their API post
    bool m_postingCandidates = false;
};

// This side places the call.
class OutgoingCall : public PeerCallFlow {
    Q_OBJECT
public:
    OutgoingCall(CallService &service, QString startId, QString calleeId, std::optional<QString> conversationId);
    QCoro::Task<> run(bool video);

    // Registered, and the records written on both channels: its candidates go out.
    bool apiCallRegistered() const override { return m_registered && m_recordPublished; }
    QList<IceCandidate> pendingLocalCandidates() const override { return m_pendingLocal; }
    bool isRingTimerActive() const override { return m_ringTimer.isActive(); }

    // The id the call API gave this call once its records are written; empty when it has none.
    QCoro::Task<QString> settledCallId() { return settledId(); }

    QCoro::Task<> hangUp() override;
    bool settling() const override { return PeerCallFlow::settling() || m_resolving > 0; }

    // A ringing inbox record from the person this call is calling: the two
    // calls crossed. True when this call takes it up (the shell rings nothing
    // for it): the call enters `crossing` until the call API has said what the
    // other call is (looked up again after a short pause while it cannot say,
    // never past this call's ring limit). Confirmed, both sides keep the call
    // with the lower id: its caller waits for the answer, the other side
    // answers it in place of its own and withdraws its own. A record the API
    // does not confirm changes nothing and nothing is written for its id; one
    // it could not say anything about before this call ended goes back to the
    // shell as an ordinary incoming call. The two ids compared are those the
    // API registered: a side whose call is still being placed waits for its id.
    // Each record is resolved on its own: one the API is slow to say anything
    // about does not hold up another.
    bool crossedBy(const QJsonObject &record);
    // The own inbox, read once the own call is written: a call from the person
    // called that rang before this one existed has crossed it as well.
    QCoro::Task<> checkInbox();

    // Whether `call` is the other person's call crossing one to them, as the
    // call API holds it: ringing (or not yet: "initiating", no state),
    // unanswered, placed within the ring window of `reference`.
    static bool confirmsCrossing(const CallModel &call, const QString &self, const QString &callerId,
                                 const QDateTime &reference, qint64 ringWindowSeconds);

Q_SIGNALS:
    void registrationDone();
    void publishDone();

protected:
    CallEndReport ownEndReport(const QString &apiState) const override;
    CallEndReason reasonForFinalState(const QString &state) const override;
    std::optional<QString> inboxToDelete() const override;
    bool holdLocalCandidate(const IceCandidate &candidate) override;
    QCoro::Task<bool> onPolledCall(CallModel model) override;
    QCoro::Task<> releaseOwn() override;

private:
    QCoro::Task<bool> registerCall(QString sdp, QString type);
    // The id the call's records settle on once the writes on their way are done; empty when none exist.
    QCoro::Task<QString> settledId();
    // The id the call API registered for this call, waited for while the call
    // is still being placed (at most `limit`); empty when it has none.
    QCoro::Task<QString> registeredId(std::chrono::milliseconds limit);
    void onRecordAnswer(const QString &sdp);
    QCoro::Task<> confirmAnswer(QString sdp);
    QCoro::Task<> applyAnswer(QString sdp, bool fromPoll);
    void onRingLimit();
    QCoro::Task<> ringLimitReached();
    // Out to the callee: ringing, or still crossing with ringing to come back to.
    void ringOut();
    QCoro::Task<> resolveCrossing(QJsonObject record);
    // One resolution has ended without taking up its call: the last one takes the own call back.
    void crossingResolved();
    // The call gives way to one that crossed it: its devices, timers and
    // connection go, the service is not told (it holds the other call next).
    // What is to be reported of it ("cancelled"), to send later.
    QCoro::Task<CallEndReport> withdraw();
    QCoro::Task<> answerTheirs(CallModel theirs, QJsonObject record);

    QString m_calleeId;
    std::optional<QString> m_conversationId;
    QString m_selfId; // the user placing it, as the call began
    QTimer m_ringTimer;
    bool m_registering = false;
    bool m_registered = false;
    bool m_publishing = false;
    QString m_registeredId;
    bool m_answerInFlight = false;
    QList<IceCandidate> m_pendingLocal;
    QDateTime m_createdAt;                   // when the call API registered it, by its clock
    CallPhase m_resume = CallPhase::placing; // where a crossing goes back to
    QSet<QString> m_crossingSeen;            // crossing ids taken up by this call
    int m_resolving = 0;                     // crossing records being resolved, each on its own
    bool m_withdrawing = false;
    bool m_hungUp = false; // the user ended this call
};

// This side answers the call.
class IncomingCall : public PeerCallFlow {
    Q_OBJECT
public:
    IncomingCall(CallService &service, QString callId, QString callerId);
    // `confirmed`: the call as the call API already confirmed it (not asked again).
    QCoro::Task<> run(QString sdpOffer, bool video, std::optional<CallModel> confirmed = std::nullopt);

    QCoro::Task<> decline() override;
    QList<IceCandidate> pendingLocalCandidates() const override { return m_pendingLocal + m_pendingRecord; }

Q_SIGNALS:
    void answerSettled();

protected:
    CallEndReport ownEndReport(const QString &apiState) const override;
    CallEndReason reasonForFinalState(const QString &) const override { return CallEndReason::hangUp; }
    std::optional<QString> inboxToDelete() const override { return std::nullopt; }
    // Until the own answer is the call's, nothing of this side goes out.
    bool holdLocalCandidate(const IceCandidate &candidate) override;
    QCoro::Task<bool> onPolledCall(CallModel model) override;

private:
    enum class AnswerOutcome {
        none,      // not posted
        pending,   // on its way
        won,       // the call's answer
        elsewhere, // another desktop's answer is the call's
        ended,     // the call ended first
        refused    // the call API holds no answer
    };
    // False when this answer did not become the call's (and the call ended here).
    QCoro::Task<bool> postAnswer(QString sdp);
    QCoro::Task<> answeredElsewhere();
    // The state an end reports once the answer on its way landed.
    QCoro::Task<QString> settledEndState(QString ifWon);

    QString m_callerId;
    QString m_answer; // the own answer, once it is the call's
    AnswerOutcome m_answerOutcome = AnswerOutcome::none;
    QList<IceCandidate> m_pendingLocal;  // sent nowhere yet
    QList<IceCandidate> m_pendingRecord; // gone to the call API with the answer; the record's copy waits
};

// A group call: registered with the call API, no peer connection.
class GroupCall : public CallFlow {
    Q_OBJECT
public:
    GroupCall(CallService &service, QString startId);
    QCoro::Task<> start(QString conversationId, bool video);
    QCoro::Task<bool> join(bool video);

    QCoro::Task<> hangUp() override;

Q_SIGNALS:
    void settled();

private:
    void settle(bool registered, const QString &id);
    QCoro::Task<QString> settledId();

    bool m_pending = false;    // a start or join on its way
    bool m_registered = false; // the service knows this device takes part
    QString m_settledId;
};

} // namespace nolu
