#pragma once

// The one active call of the process. The service routes to the flow that
// holds the call (an outgoing or an incoming one-to-one call, or a group
// call, each an object of its own with its own requests, timers and polls),
// keeps what the screens read of the call, and ends it the one way: the
// devices go first, then the end is reported to both channels with a bounded
// wait. What the realtime database says is a hint; the call API decides.

#include "core/async/Async.h"
#include "features/calls/data/CallMediaLayer.h"
#include "features/calls/data/CallTypes.h"
#include "features/calls/models/CallModel.h"

#include <QCoroTask>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace nolu {

class ApiClient;
class CallFlow;
class CallRepository;
class FirebaseRtdbService;

struct CallServiceOptions {
    std::chrono::milliseconds pollInterval{400};
    std::chrono::milliseconds ringLimit{30000};         // no answer
    std::chrono::milliseconds connectLimit{30000};      // answered, but no media path
    std::chrono::milliseconds iceDisconnectLimit{3000}; // ICE or the connection disconnected before the end
    // Connected, but nothing received from the peer this long: the peer is gone.
    std::chrono::milliseconds silenceLimit{10000};
    // A teardown that takes longer (a pipeline that will not stop) goes on detached.
    std::chrono::milliseconds teardownLimit{3000};
    std::chrono::milliseconds ringMarkWindow{25000}; // the same incoming call rings once
    // The call API's record of an incoming call can come a moment after its
    // ring: looked up again this often, this far apart.
    int confirmAttempts = 6;
    std::chrono::milliseconds confirmRetry{500};
    // A crossing call the call API could not say anything about is asked
    // again after this pause, doubling up to the second one.
    std::chrono::milliseconds crossingRetry{100};
    std::chrono::milliseconds crossingRetryMax{1000};
    // The call API no longer knowing a connected call ends it only when it
    // says so again this long after (a service that restarts for a moment).
    std::chrono::milliseconds unknownCallPause{2000};
    // The record says the call ended and nothing has come from the peer
    // (neither media nor RTCP) this long: the call ends at once.
    std::chrono::milliseconds recordEndGrace{1500};
    // How often a peer that sends no media still sends RTCP: "Reconnecting…"
    // waits for at least this with a margin (a muted peer is not a lost one).
    std::chrono::milliseconds rtcpInterval{5000};
    // How long an end waits for its reports (they go on after it).
    std::chrono::milliseconds endReportLimit{2500};
    // Remote candidates held before the remote description is set.
    int pendingCandidateCap = 64;
    // Remote candidates added to one call's connection at most.
    int remoteCandidateCap = 64;
    // Candidates naming 0.0.0.0 or 127.0.0.1 reach no peer on another machine;
    // kept only when ICE is restricted to loopback addresses (two windows on one machine).
    bool dropLoopbackCandidates = true;

    // The configuration's: loopback candidates are kept when `ice_local_addresses` names one.
    static CallServiceOptions forLocalAddresses(const QStringList &iceLocalAddresses);
};

struct CallServiceDeps {
    std::shared_ptr<CallMediaLayer> media;
    std::function<FirebaseRtdbService &()> rtdb;
    // The signed-in user's id and cached profile JSON, from memory; empty when unknown.
    std::function<QString()> selfUserId;
    std::function<QString()> profileJson;
    // The ongoing-call notification; none is awaited.
    std::function<void(const QString &callId, const QString &title, bool video, qint64 startMs)> showOngoingCall;
    std::function<void()> cancelCallNotification;
    std::function<void()> cancelOngoingCall;
    async::Clock *clock = nullptr;      // the process clock when null
    std::function<QString()> newCallId; // ids of placed calls; a random UUID when null

    // The application's layers.
    static CallServiceDeps system();
};

// What an end writes, taken from the call before its teardown.
struct CallEndReport {
    QString callId;     // empty: nothing is written
    bool group = false; // a leave in place of a state
    QString apiState;   // "ended", "declined"; empty: no state
    std::optional<qint64> durationSeconds;
    QString recordStatus;           // the database record's status; empty: none
    std::optional<QString> inboxOf; // whose inbox slot goes
    bool deleteRecord = false;      // the record goes a while after
    // The record's writes only when the record itself shows no end yet (someone
    // else ending the call there also removes it).
    bool onlyIfRecordOpen = false;
    // Only silences a ring: the record's writes only while its status is
    // "ringing" or missing from a record that exists (never over "connected").
    bool onlyIfRecordRinging = false;
    // A registration still on its way: the id it gives (empty when it failed).
    std::function<QCoro::Task<QString>()> registeredId;
    // An answer still on its way: the state to report once it landed (empty: none),
    // also the record's status when the report writes one.
    std::function<QCoro::Task<QString>()> settledState;
    // A caller leaving: a state the call API refuses (the call was answered
    // meanwhile) is followed by "ended", so the call has a final state.
    bool endedIfRefused = false;

    bool writesNothing() const;
};

// What the screens read of the call held; back to these values after every end
// (`isVideo` is kept).
struct CallFields {
    std::optional<QString> callId{};
    std::optional<QString> conversationId{};
    bool isGroupCall = false;
    std::optional<QString> remoteUserId{};
    std::optional<QString> remoteUserName{};
    std::optional<QString> remoteAvatar{};
    bool isVideo = false;
    bool isCaller = false;
    bool isMuted = false;
    bool isSpeaker = false;
    bool isCamOn = true;
    QString localStream{};
    // What the call's capture said of a missing device, for a screen that opens after it.
    QString deviceNotice{};
    std::optional<QDateTime> connectedAt{};
    // The same instant on the monotonic clock: what the call's duration counts from.
    std::optional<qint64> connectedMono{};
    // The peer went silent: the last instant the call counts as up on both
    // sides (what the duration and the timer count to); none while heard.
    std::optional<qint64> upUntilMono{};
};

class CallService : public QObject {
    Q_OBJECT
Q_SIGNALS:
    // Once at the end of every call, after the state turned idle.
    void callEnded(nolu::CallEndReason reason);
    // Something the user should know while the call goes on ("Camera stopped").
    void mediaNotice(const QString &message);
    void peerSilentChanged();

public:
    using StateCallback = std::function<void(CallState)>;

    explicit CallService(CallServiceDeps deps, CallServiceOptions options = {}, QObject *parent = nullptr);
    ~CallService() override;

    static CallService &instance();
    // Puts another service in its place (tests); nullptr goes back to the own one.
    static void setInstance(CallService *service);

    // ---- one-to-one calls ----
    // The new call id at once. While a one-to-one call is held, its id and
    // nothing starts; while a group call is held, empty (`refusal()` says why).
    QString startCallUi(const QString &remoteUserId, const QString &remoteUserName,
                        const std::optional<QString> &remoteAvatar, bool video,
                        const std::optional<QString> &conversationId = std::nullopt);
    QCoro::Task<> acceptCall(QString callId, std::optional<QString> callerAvatar, QString callerId, QString callerName,
                             QString sdpOffer, bool video);
    QCoro::Task<> declineCall(QString callId);
    // Devices off and the state idle at once; the end reports are awaited at most endReportLimit.
    QCoro::Task<> hangUp();
    // Ends whatever call the installed service holds, as a hang-up; for sign-out.
    static QCoro::Task<> endForSignOut();
    // Hangs up before the process ends, waiting in a nested event loop at most
    // endReportLimit for the reports.
    void endBeforeQuit();

    // The API's record of the incoming call `callId`, when it is addressed to
    // the signed-in user by `callerId` (any caller when empty) and has not
    // ended; looked up again while the caller's registration may be on its way.
    // A confirmed call is kept for its accept, which then asks nothing again.
    QCoro::Task<std::optional<CallModel>> confirmIncomingCall(QString callId, QString callerId);
    // The confirmed call `callId` kept for its accept (once).
    std::optional<CallModel> takeConfirmedCall(const QString &callId);

    // The callee's ring limit passed: the call API's record and the call record
    // say "missed", unless the call API holds an answer (or an end) by now.
    QCoro::Task<> reportMissed(QString callId);
    // Whether this account (from any desktop) is placing a call to `userId`
    // that the call API holds and has not ended.
    QCoro::Task<bool> accountCallsTo(QString userId);
    // A ringing inbox record from the person the call held is calling (the two
    // calls crossed): true when that call takes it up (the shell rings nothing for it).
    bool takeCrossingCall(const QJsonObject &record);
    // Where a crossing record the held call could not settle goes back to, to
    // ring as an ordinary incoming call (the shell's inbox handler); none clears it.
    void setIncomingHandOff(std::function<void(const QJsonObject &)> handOff);
    void handOffIncoming(const QJsonObject &record);

    // ---- group calls ----
    // The new call id at once; empty (nothing starts) while another call is held.
    QString startGroupCallUi(const QString &conversationId, const std::optional<QString> &groupAvatar,
                             const QString &groupName, bool video);
    // Refused (logged, nothing starts) while another call is held; true once the
    // service accepted the join and the call is connected.
    QCoro::Task<bool> joinGroupCallUi(QString callId, QString conversationId, std::optional<QString> groupAvatar,
                                      QString groupName, bool video);

    // ---- the call held ----
    // Whether the call held is `id`: the id it started with or the one the service gave it.
    bool holdsCall(const QString &id) const;
    // The id the call held under `id` goes by now; `id` itself for any other.
    QString currentIdOf(const QString &id) const;
    // Why the last start gave no id, for the user; empty when it gave one.
    const QString &refusal() const { return m_refusal; }

    // ---- incoming-call marker ----
    void markIncomingCallRinging(const QString &callId);
    bool canAcceptIncomingCall(const QString &callId) const;
    void clearIncomingCall(const std::optional<QString> &callId = std::nullopt);

    // ---- media ----
    QCoro::Task<> initRenderers();
    QCoro::Task<> playRingtone();
    QCoro::Task<> playRingback();
    QCoro::Task<> stopAudio();
    void toggleMute();
    void toggleCamera();
    QCoro::Task<> toggleSpeaker();
    QCoro::Task<bool> startScreenShare();
    QCoro::Task<> stopScreenShare();
    QCoro::Task<> toggleScreenShare();

    // ---- collaborators ----
    // The repository callProvider hands over; without one the service builds its own once.
    void setRepository(std::shared_ptr<CallRepository> repository);
    CallRepository &activeRepo();
    std::shared_ptr<CallRepository> repo();
    CallMediaLayer &media() { return *m_deps.media; }
    FirebaseRtdbService &rtdb() { return m_deps.rtdb(); }
    const CallServiceOptions &options() const { return m_options; }
    QDateTime now() const;
    qint64 monotonicMs() const;
    QString selfUserId() const;
    // `self`: the user as the call began (a sign-out on its way may have cleared it since).
    CallEndReport ownInboxEnd(const QString &callId, const QString &state, const QString &self = {}) const;
    QString callerName() const;
    void cancelCallNotification();

    StateCallback onStateChanged;
    // Why the last call ended, for the user ("Connection lost"); empty when nothing needs saying.
    const QString &endMessage() const { return m_endMessage; }
    // The held call's word on a device it goes on without ("No camera: …"); empty when none.
    const QString &deviceNotice() const { return m_f.deviceNotice; }
    // Connected, but nothing has come from the peer for a while: the screen
    // says "Reconnecting…" until it is heard again or the call ends.
    bool peerSilent() const { return m_peerSilent; }

    // ---- fields ----
    CallState state() const { return m_state; }
    const std::optional<QString> &callId() const { return m_f.callId; }
    const std::optional<QString> &conversationId() const { return m_f.conversationId; }
    bool isGroupCall() const { return m_f.isGroupCall; }
    const std::optional<QString> &remoteUserId() const { return m_f.remoteUserId; }
    const std::optional<QString> &remoteUserName() const { return m_f.remoteUserName; }
    const std::optional<QString> &remoteAvatar() const { return m_f.remoteAvatar; }
    bool isVideo() const { return m_f.isVideo; }
    bool isCaller() const { return m_f.isCaller; }
    bool isMuted() const { return m_f.isMuted; }
    bool isSpeaker() const { return m_f.isSpeaker; }
    bool isCamOn() const { return m_f.isCamOn; }
    bool isScreenSharing() const { return m_deps.media->isScreenSharing(); }
    QObject *localRenderer() const { return m_deps.media->localRenderer(); }
    QObject *remoteRenderer() const { return m_deps.media->remoteRenderer(); }
    const QString &localStream() const { return m_f.localStream; }
    const std::optional<QDateTime> &connectedAt() const { return m_f.connectedAt; }
    // How long the call held has been connected, by the monotonic clock (a
    // frozen or busy process loses no time), up to where the peer went silent
    // while it is; none before it connected. The timer shows it and the end
    // reports it.
    std::optional<qint64> connectedForMs() const;
    const std::optional<QString> &ringingIncomingCallId() const { return m_ringingIncomingCallId; }
    const std::optional<QDateTime> &ringingMarkedAt() const { return m_ringingMarkedAt; }
    // Busy with a call (also one whose teardown has begun).
    bool holdsAnyCall() const { return m_flow != nullptr; }

    // The held flow's working state (empty or false without one).
    QString remoteStream() const;
    CallPeerConnection *peerConnection() const;
    int iceSince() const;
    bool remoteDescriptionSet() const;
    bool apiCallRegistered() const;
    QList<IceCandidate> pendingRemoteCandidates() const;
    QList<IceCandidate> pendingLocalCandidates() const;
    bool isPolling() const;
    bool isRingTimerActive() const;
    bool isIceDisconnectTimerActive() const;

    // A candidate line that names no reachable address.
    static bool isUnroutableCandidate(const QString &line);
    // Whether a candidate line is sent or added nowhere, under these options.
    bool dropsCandidate(const QString &line) const;

private:
    friend class CallFlow;
    void setPeerSilent(bool silent)
    {
        if (m_peerSilent == silent)
            return;
        m_peerSilent = silent;
        Q_EMIT peerSilentChanged();
    }
    friend class OutgoingCall;
    friend class IncomingCall;
    // Starts `flow` as the call held.
    void hold(std::shared_ptr<CallFlow> flow, const CallFields &call);
    // The flow's teardown is done: the fields go back, the state turns idle, the end is told.
    void release(CallFlow *flow, CallEndReason reason, const QString &message);
    QCoro::Task<> sendEndReport(CallEndReport report);
    void setState(CallState state);
    // The withdrawal of a call that gave way to one that crossed it: sent once
    // that one is answered, or as the app quits.
    void holdWithdrawal(CallEndReport report) { m_heldWithdrawal = std::move(report); }
    QCoro::Task<> sendHeldWithdrawal();
    // Ends whatever call is held, also one taken up meanwhile (a crossing
    // answered as the first one went), then waits for the end reports on their
    // way; all of it within `limit`.
    QCoro::Task<> endEverything(std::chrono::milliseconds limit);
    // A call ringing here ends as `state` ("missed", "declined"), written only
    // while the call API holds no answer and no end for it.
    QCoro::Task<> endRingingCall(QString callId, QString state);
    void onCaptureLost(const QString &streamId, const QString &kind);
    void cameraUnavailable();
    // The person's mute and camera choice, on a stream just captured.
    void applyChoices(const QString &stream);

    CallServiceDeps m_deps;
    CallServiceOptions m_options;
    std::shared_ptr<CallRepository> m_repository;
    std::unique_ptr<ApiClient> m_ownClient;
    std::shared_ptr<CallFlow> m_flow;

    CallState m_state = CallState::idle;
    CallFields m_f;
    std::optional<QString> m_ringingIncomingCallId;
    std::optional<QDateTime> m_ringingMarkedAt;
    QString m_endMessage;
    bool m_peerSilent = false;
    QString m_refusal;
    std::function<void(const QJsonObject &)> m_incomingHandOff;
    std::optional<CallEndReport> m_heldWithdrawal;
    int m_reportsOnTheirWay = 0;          // end reports still being written
    std::optional<CallModel> m_confirmed; // the incoming call last confirmed
};

} // namespace nolu
