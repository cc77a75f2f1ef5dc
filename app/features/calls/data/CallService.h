#pragma once

// The one active call of the process: places one-to-one calls, accepts and
// declines incoming ones, starts and joins group calls, ends calls and drives
// them through their states while signalling over two channels that are always
// both written (the call API and the realtime database) and both read.
//
// Every flow belongs to one call generation: a hang-up, decline or failure
// starts the teardown of the generation, and a flow that resumes after it
// releases what it made and stops. A second teardown of the same call does
// nothing (and reports no second end).

#include "core/async/Async.h"
#include "features/calls/data/CallMediaLayer.h"
#include "features/calls/models/CallModel.h"
#include "features/calls/data/CallTypes.h"

#include <QCoroTask>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace nolu {

class ApiClient;
class CallRepository;
class FirebaseRtdbService;

struct CallServiceOptions {
    std::chrono::milliseconds pollInterval{400};
    std::chrono::milliseconds ringLimit{30000};          // no answer
    std::chrono::milliseconds iceDisconnectLimit{3000};  // ICE disconnected before the end
    std::chrono::milliseconds ringMarkWindow{25000};     // the same incoming call rings once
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
    async::Clock *clock = nullptr; // the process clock when null

    // The application's layers.
    static CallServiceDeps system();
};

class CallService : public QObject {
    Q_OBJECT
Q_SIGNALS:
    // Once at the end of every teardown; every screen that cares listens, none replaces another.
    void callEnded(nolu::CallEndReason reason);
    // Something the user should know while the call goes on ("Camera stopped").
    void mediaNotice(const QString &message);

public:
    using StateCallback = std::function<void(CallState)>;

    explicit CallService(CallServiceDeps deps, CallServiceOptions options = {}, QObject *parent = nullptr);
    ~CallService() override;

    static CallService &instance();
    // Puts another service in its place (tests); nullptr goes back to the own one.
    static void setInstance(CallService *service);

    // ---- one-to-one calls ----
    // The new call id at once; while a call is held, its id and nothing starts.
    QString startCallUi(const QString &remoteUserId, const QString &remoteUserName,
                        const std::optional<QString> &remoteAvatar, bool video,
                        const std::optional<QString> &conversationId = std::nullopt);
    QCoro::Task<> acceptCall(QString callId, std::optional<QString> callerAvatar, QString callerId, QString callerName,
                             QString sdpOffer, bool video);
    QCoro::Task<> declineCall(QString callId);
    QCoro::Task<> hangUp();
    // Ends whatever call the installed service holds, as a hang-up; for sign-out.
    static QCoro::Task<> endForSignOut();

    // ---- group calls ----
    // The new call id at once; empty (nothing starts) while another call is held.
    QString startGroupCallUi(const QString &conversationId, const std::optional<QString> &groupAvatar,
                             const QString &groupName, bool video);
    // Refused (logged, nothing starts) while another call is held; true once the
    // service accepted the join and the call is connected.
    QCoro::Task<bool> joinGroupCallUi(QString callId, QString conversationId, std::optional<QString> groupAvatar,
                                  QString groupName, bool video);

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
    CallMediaLayer &media() { return *m_deps.media; }

    StateCallback onStateChanged;
    // Why the last call ended, for the user, when it failed ("Connection lost"); else empty.
    const QString &endMessage() const { return m_endMessage; }

    // ---- fields ----
    CallState state() const { return m_state; }
    const std::optional<QString> &callId() const { return m_callId; }
    const std::optional<QString> &conversationId() const { return m_conversationId; }
    bool isGroupCall() const { return m_isGroupCall; }
    const std::optional<QString> &remoteUserId() const { return m_remoteUserId; }
    const std::optional<QString> &remoteUserName() const { return m_remoteUserName; }
    const std::optional<QString> &remoteAvatar() const { return m_remoteAvatar; }
    bool isVideo() const { return m_isVideo; }
    bool isCaller() const { return m_isCaller; }
    bool isMuted() const { return m_isMuted; }
    bool isSpeaker() const { return m_isSpeaker; }
    bool isCamOn() const { return m_isCamOn; }
    bool isScreenSharing() const { return m_deps.media->isScreenSharing(); }
    QObject *localRenderer() const { return m_deps.media->localRenderer(); }
    QObject *remoteRenderer() const { return m_deps.media->remoteRenderer(); }
    // For the call screens: the signed-in user's id, the database client and the call notification.
    QString selfUserId() const { return ownUserId(); }
    FirebaseRtdbService &rtdb() { return m_deps.rtdb(); }
    void cancelCallNotification()
    {
        if (m_deps.cancelCallNotification)
            m_deps.cancelCallNotification();
    }
    const QString &localStream() const { return m_localStream; }
    const QString &remoteStream() const { return m_remoteStream; }
    CallPeerConnection *peerConnection() const { return m_peer.get(); }
    const std::optional<QString> &ringingIncomingCallId() const { return m_ringingIncomingCallId; }
    const std::optional<QDateTime> &ringingMarkedAt() const { return m_ringingMarkedAt; }
    const std::optional<QDateTime> &connectedAt() const { return m_connectedAt; }
    int iceSince() const { return m_iceSince; }
    bool remoteDescriptionSet() const { return m_remoteDescriptionSet; }
    bool apiCallRegistered() const { return m_apiCallRegistered; }
    const QList<IceCandidate> &pendingRemoteCandidates() const { return m_pendingRemote; }
    const QList<IceCandidate> &pendingLocalCandidates() const { return m_pendingLocal; }
    bool isPolling() const { return m_pollTimer.isActive(); }
    bool isRingTimerActive() const { return m_ringTimer.isActive(); }
    bool isIceDisconnectTimerActive() const { return m_iceDisconnectTimer.isActive(); }
    const CallServiceOptions &options() const { return m_options; }

    // A candidate line that names no reachable address.
    static bool isUnroutableCandidate(const QString &line);
    // Whether a candidate line is sent or added nowhere, under these options.
    bool dropsCandidate(const QString &line) const;

private:
    QDateTime now() const;
    quint64 beginCall();
    bool alive(quint64 generation) const { return generation == m_gen && m_endedGen != generation; }
    bool busy() const { return m_state != CallState::idle && m_state != CallState::ended; }
    void setState(CallState state);
    QString ownUserId() const;
    QString callerName() const;

    QCoro::Task<> connectOutgoingCall(quint64 g, QString callId, QString calleeId, std::optional<QString> conversationId,
                                      bool video);
    // False when the registration failed (the call is then torn down) or was overtaken.
    QCoro::Task<bool> registerCall(quint64 g, QString callId, QString calleeId, std::optional<QString> conversationId,
                                   QString sdp, QString type);
    void flushLocalCandidates();
    void sendLocalCandidate(const IceCandidate &candidate);
    QCoro::Task<std::optional<CallModel>> confirmedCall(quint64 g, QString callId);
    QCoro::Task<bool> postAnswer(quint64 g, QString callId, QString sdp);
    QCoro::Task<> acceptFlow(quint64 g, QString sdpOffer, bool video);
    QCoro::Task<> connectGroupCall(quint64 g, QString callId, QString conversationId, bool video);
    QCoro::Task<bool> joinFlow(quint64 g, QString callId, bool video);
    // Captures and shows the local stream for generation `g`; false when overtaken.
    QCoro::Task<bool> captureLocal(quint64 g, bool video);
    QCoro::Task<bool> buildPeer(quint64 g);

    void onCallerAnswer(quint64 g, const QString &sdp);
    QCoro::Task<> confirmAnswer(quint64 g, QString sdp);
    QCoro::Task<> applyAnswer(quint64 g, QString sdp, bool fromPoll);
    void onCallerEnded(quint64 g, const QString &status);
    void onRemoteCandidateRecord(quint64 g, const QJsonObject &candidate, bool callee);
    QCoro::Task<> addOrQueueCandidate(IceCandidate candidate);
    void drainPendingCandidates();
    void onLocalCandidate(const IceCandidate &candidate);
    void postApiCandidate(const QString &callId, const IceCandidate &candidate);
    QCoro::Task<> postApiCandidates(quint64 g);
    void onConnectionState(quint64 g, const QString &state);
    void onIceConnectionState(quint64 g, const QString &state);
    void onRemoteTrack(quint64 g, const QString &streamId);
    void onMediaError(quint64 g, const QString &message);
    void onCaptureLost(const QString &streamId, const QString &kind);
    void enterConnected(quint64 g);
    void reportState(const QString &state);

    void startRingTimer();
    void startPolling();
    QCoro::Task<> pollTick(quint64 g);
    void onRingLimit();
    void onIceDisconnectConfirm();

    QCoro::Task<> cleanup(CallEndReason reason);
    void spawnCleanup(CallEndReason reason);

    CallServiceDeps m_deps;
    CallServiceOptions m_options;
    std::shared_ptr<CallRepository> m_repository;
    std::unique_ptr<ApiClient> m_ownClient;

    CallState m_state = CallState::idle;
    std::optional<QString> m_callId;
    std::optional<QString> m_conversationId;
    bool m_isGroupCall = false;
    std::optional<QString> m_remoteUserId;
    std::optional<QString> m_remoteUserName;
    std::optional<QString> m_remoteAvatar;
    bool m_isVideo = false;
    bool m_isCaller = false;
    bool m_isMuted = false;
    bool m_isSpeaker = false;
    bool m_isCamOn = true;
    QString m_localStream;
    QString m_remoteStream;
    std::optional<QString> m_ringingIncomingCallId;
    std::optional<QDateTime> m_ringingMarkedAt;
    std::shared_ptr<CallPeerConnection> m_peer;
    QTimer m_pollTimer;
    QTimer m_ringTimer;
    QTimer m_iceDisconnectTimer;
    int m_iceSince = 0;
    bool m_remoteDescriptionSet = false;
    bool m_answerInFlight = false; // an answer is being applied: a second one is not
    QList<IceCandidate> m_pendingRemote;
    bool m_apiCallRegistered = false;
    QList<IceCandidate> m_pendingLocal;
    std::optional<QDateTime> m_connectedAt;

    quint64 m_gen = 0;      // the call being held
    quint64 m_endedGen = 0; // the last call whose teardown began
    quint64 m_hangUpGen = 0; // the last call a hang-up began to end
    bool m_tearingDown = false;
    bool m_tickInFlight = false;
    QList<std::pair<QString, IceCandidate>> m_apiCandidates; // waiting for their API post
    bool m_postingCandidates = false;
    bool m_shareStarting = false;
    QString m_endMessage;
};

} // namespace nolu
