#include "features/calls/data/CallService.h"

#include "core/api/ApiClient.h"
#include "core/api/ApiException.h"
#include "core/config/AppConfig.h"
#include "core/services/FirebaseRtdbService.h"
#include "core/services/notifications/NotificationService.h"
#include "core/storage/TokenStorage.h"
#include "core/utils/ErrorText.h"
#include "features/calls/data/CallRepository.h"
#include "features/calls/data/CallMedia.h"
#include "features/calls/data/CallServiceSupport.h"
#include "features/calls/data/DeferredCallMedia.h"
#include "features/calls/data/RtcCallMedia.h"
#include "features/calls/data/UnavailableCallMedia.h"

#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QUuid>

#include <cmath>

#include <stdexcept>

Q_LOGGING_CATEGORY(lcCalls, "nolu.calls")

namespace nolu {

using namespace calls_detail;

namespace {
CallService *&installed()
{
    static CallService *service = nullptr;
    return service;
}

// The process's own service, built on first use.
CallService *&ownService()
{
    static CallService *service = nullptr;
    return service;
}

} // namespace

QString callStateName(CallState state)
{
    switch (state) {
    case CallState::idle: return QStringLiteral("idle");
    case CallState::initiating: return QStringLiteral("initiating");
    case CallState::ringing: return QStringLiteral("ringing");
    case CallState::connecting: return QStringLiteral("connecting");
    case CallState::connected: return QStringLiteral("connected");
    case CallState::ended: return QStringLiteral("ended");
    }
    return {};
}

QString callEndReasonName(CallEndReason reason)
{
    switch (reason) {
    case CallEndReason::hangUp: return QStringLiteral("hangUp");
    case CallEndReason::declined: return QStringLiteral("declined");
    case CallEndReason::busy: return QStringLiteral("busy");
    case CallEndReason::failed: return QStringLiteral("failed");
    }
    return {};
}


// ---- construction ----

CallServiceDeps CallServiceDeps::system()
{
    CallServiceDeps d;
    d.media = std::make_shared<DeferredCallMedia>([] { return RtcCallMedia::system(); });
    d.rtdb = []() -> FirebaseRtdbService & { return FirebaseRtdbService::instance(); };
    d.selfUserId = [] { return TokenStorage::memoryUserUuid(); };
    d.profileJson = [] { return TokenStorage::memoryUserJson(); };
    d.showOngoingCall = [](const QString &id, const QString &title, bool video, qint64 startMs) {
        async::spawn(NotificationService::instance().showOngoingCallNotification(id, title, video, startMs),
                     "CallService.showOngoing");
    };
    d.cancelCallNotification = [] {
        async::spawn(NotificationService::instance().cancelCallNotification(), "CallService.cancelCall");
    };
    d.cancelOngoingCall = [] {
        async::spawn(NotificationService::instance().cancelOngoingCallNotification(), "CallService.cancelOngoing");
    };
    return d;
}

CallService::CallService(CallServiceDeps deps, CallServiceOptions options, QObject *parent)
    : QObject(parent), m_deps(std::move(deps)), m_options(options)
{
    if (!m_deps.media)
        m_deps.media = std::make_shared<UnavailableCallMedia>();
    if (!m_deps.rtdb)
        m_deps.rtdb = []() -> FirebaseRtdbService & { return FirebaseRtdbService::instance(); };
    connect(m_deps.media.get(), &CallMediaLayer::captureLost, this, &CallService::onCaptureLost);
    m_ringTimer.setSingleShot(true);
    m_iceDisconnectTimer.setSingleShot(true);
    connect(&m_ringTimer, &QTimer::timeout, this, &CallService::onRingLimit);
    connect(&m_iceDisconnectTimer, &QTimer::timeout, this, &CallService::onIceDisconnectConfirm);
    connect(&m_pollTimer, &QTimer::timeout, this, [this] {
        if (!m_callId || m_state == CallState::idle) {
            m_pollTimer.stop();
            return;
        }
        // One tick at a time: overlapping ticks would count candidates twice.
        if (m_tickInFlight)
            return;
        m_tickInFlight = true;
        async::spawn(pollTick(m_gen), "CallService.poll");
    });
}

CallService::~CallService()
{
    if (m_peer)
        m_peer->disconnect(this);
}

CallServiceOptions CallServiceOptions::forLocalAddresses(const QStringList &iceLocalAddresses)
{
    CallServiceOptions o;
    for (const QString &a : iceLocalAddresses) {
        const QHostAddress address(a.trimmed());
        if (address.isLoopback())
            o.dropLoopbackCandidates = false;
    }
    return o;
}

CallService &CallService::instance()
{
    if (auto *s = installed())
        return *s;
    CallService *&own = ownService();
    if (!own)
        own = new CallService(CallServiceDeps::system(),
                              CallServiceOptions::forLocalAddresses(AppConfig::current().iceLocalAddresses));
    return *own;
}

void CallService::setInstance(CallService *service)
{
    installed() = service;
}

void CallService::setRepository(std::shared_ptr<CallRepository> repository)
{
    m_repository = std::move(repository);
}

CallRepository &CallService::activeRepo()
{
    if (!m_repository) {
        m_ownClient = std::make_unique<ApiClient>(TokenStorage());
        m_repository = std::make_shared<CallRepository>(*m_ownClient);
    }
    return *m_repository;
}

QDateTime CallService::now() const
{
    return (m_deps.clock ? *m_deps.clock : async::Clock::instance()).now();
}

quint64 CallService::beginCall()
{
    ++m_gen;
    m_endMessage.clear();
    m_shareStarting = false;
    m_answerInFlight = false;
    m_tickInFlight = false;
    m_postingCandidates = false;
    m_apiCandidates.clear();
    return m_gen;
}

QString CallService::ownUserId() const
{
    return m_deps.selfUserId ? m_deps.selfUserId() : QString();
}

QString CallService::callerName() const
{
    const QString json = m_deps.profileJson ? m_deps.profileJson() : QString();
    const QJsonDocument doc = QJsonDocument::fromJson(json.toUtf8());
    if (json.isEmpty() || !doc.isObject())
        return QStringLiteral("Caller");
    const QJsonObject o = doc.object();
    QJsonValue v;
    if (o.contains(QStringLiteral("display_name")))
        v = o.value(QStringLiteral("display_name"));
    else if (o.contains(QStringLiteral("username")))
        v = o.value(QStringLiteral("username"));
    return v.isString() ? v.toString() : QStringLiteral("Caller");
}

bool CallService::isUnroutableCandidate(const QString &line)
{
    return line.contains(QLatin1String(" 0.0.0.0 ")) || line.contains(QLatin1String(" 127.0.0.1 "));
}

bool CallService::dropsCandidate(const QString &line) const
{
    if (line.isEmpty() || line.contains(QLatin1String(" 0.0.0.0 ")))
        return true;
    return m_options.dropLoopbackCandidates && isUnroutableCandidate(line);
}

void CallService::setState(CallState state)
{
    if (state == CallState::connected) {
        m_ringTimer.stop();
        if (!m_connectedAt)
            m_connectedAt = now();
        if (m_deps.cancelCallNotification)
            m_deps.cancelCallNotification();
        QString title = m_remoteUserName.value_or(QString());
        if (!m_remoteUserName)
            title = m_isGroupCall ? QStringLiteral("Group Call") : QStringLiteral("NOLU Call");
        if (m_deps.showOngoingCall)
            m_deps.showOngoingCall(m_callId.value_or(QString()), title, m_isVideo, m_connectedAt->toMSecsSinceEpoch());
    }
    m_state = state;
    if (onStateChanged)
        onStateChanged(state);
}

void CallService::onRemoteCandidateRecord(quint64 g, const QJsonObject &record, bool callee)
{
    if (!alive(g))
        return;
    const IceCandidate c = candidateFrom(record, false);
    if (c.candidate.isEmpty())
        return;
    if (!callee) {
        async::spawn(addOrQueueCandidate(c), "CallService.remoteCandidate");
        return;
    }
    if (m_remoteDescriptionSet && m_peer) {
        std::shared_ptr<CallPeerConnection> peer = m_peer;
        async::spawn(peer->addCandidate(c), "CallService.remoteCandidate");
    } else {
        m_pendingRemote.append(c);
    }
}

QCoro::Task<> CallService::addOrQueueCandidate(IceCandidate c)
{
    if (!m_peer || dropsCandidate(c.candidate))
        co_return;
    if (!m_remoteDescriptionSet) {
        m_pendingRemote.append(c);
        co_return;
    }
    std::shared_ptr<CallPeerConnection> peer = m_peer;
    try {
        co_await peer->addCandidate(c);
    } catch (const std::exception &e) {
        log(QStringLiteral("addCandidate error: ") + errorText(e));
    }
}

void CallService::drainPendingCandidates()
{
    if (!m_peer || !m_remoteDescriptionSet)
        return;
    const QList<IceCandidate> copy = m_pendingRemote;
    m_pendingRemote.clear();
    for (const IceCandidate &c : copy) {
        async::spawn(
            [](std::shared_ptr<CallPeerConnection> peer, IceCandidate c) -> QCoro::Task<> {
                try {
                    co_await peer->addCandidate(c);
                } catch (const std::exception &e) {
                    log(QStringLiteral("drain candidate error: ") + errorText(e));
                }
            }(m_peer, c),
            "CallService.drain");
    }
}

void CallService::onLocalCandidate(const IceCandidate &c)
{
    if (dropsCandidate(c.candidate))
        return;
    // The caller's candidates wait for the call's record on both channels.
    if (m_isCaller && !m_apiCallRegistered && !m_isGroupCall) {
        m_pendingLocal.append(c);
        return;
    }
    sendLocalCandidate(c);
}

void CallService::sendLocalCandidate(const IceCandidate &c)
{
    if (!m_callId || c.candidate.isEmpty())
        return;
    async::spawn(m_deps.rtdb().sendIceCandidate(*m_callId, c.candidate, m_isCaller, c.sdpMLineIndex, c.sdpMid),
                 "CallService.sendIceCandidate");
    postApiCandidate(*m_callId, c);
}

void CallService::postApiCandidate(const QString &callId, const IceCandidate &c)
{
    m_apiCandidates.append({callId, c});
    if (m_postingCandidates)
        return;
    m_postingCandidates = true;
    async::spawn(postApiCandidates(m_gen), "CallService.addIceCandidate");
}

// One request at a time, so the service lists the candidates in the order they were found.
QCoro::Task<> CallService::postApiCandidates(quint64 g)
{
    activeRepo();
    std::shared_ptr<CallRepository> repo = m_repository;
    while (g == m_gen && !m_apiCandidates.isEmpty()) {
        const auto [callId, c] = m_apiCandidates.takeFirst();
        try {
            co_await repo->addIceCandidate(callId, c.candidate, c.sdpMLineIndex, c.sdpMid);
        } catch (const std::exception &e) {
            log(QStringLiteral("addIceCandidate error: ") + errorText(e));
        }
    }
    if (g == m_gen)
        m_postingCandidates = false;
}

// ---- peer-connection events ----

void CallService::reportState(const QString &state)
{
    if (m_callId)
        async::spawn(activeRepo().updateState(*m_callId, state), "CallService.updateState");
}

// The one way into `connected` for a call with media: ICE (or the whole
// connection) connected. A call that has only exchanged descriptions is still
// connecting.
void CallService::enterConnected(quint64 g)
{
    if (!alive(g))
        return;
    m_iceDisconnectTimer.stop();
    if (m_state == CallState::connected)
        return;
    async::spawn(m_deps.media->stopAudio(), "CallService.stopAudio");
    setState(CallState::connected);
    if (!m_isGroupCall)
        reportState(QStringLiteral("connected"));
}

void CallService::onConnectionState(quint64 g, const QString &state)
{
    log(QStringLiteral("onConnectionState: ") + state);
    if (!alive(g))
        return;
    if (state == QLatin1String("connected")) {
        enterConnected(g);
    } else if (state == QLatin1String("failed")) {
        m_endMessage = QStringLiteral("Connection lost");
        spawnCleanup(CallEndReason::failed);
    } else if (state == QLatin1String("disconnected") || state == QLatin1String("closed")) {
        log(QStringLiteral("Peer connection disconnected/closed, ending call immediately"));
        spawnCleanup(CallEndReason::hangUp);
    }
}

void CallService::onIceConnectionState(quint64 g, const QString &state)
{
    log(QStringLiteral("onIceConnectionState: ") + state);
    if (!alive(g))
        return;
    if (state == QLatin1String("connected") || state == QLatin1String("completed")) {
        enterConnected(g);
    } else if (state == QLatin1String("failed")) {
        m_endMessage = QStringLiteral("Connection lost");
        spawnCleanup(CallEndReason::failed);
    } else if (state == QLatin1String("disconnected")) {
        log(QStringLiteral("ICE disconnected, starting fast disconnection timer"));
        m_iceDisconnectTimer.stop();
        m_iceDisconnectTimer.start(m_options.iceDisconnectLimit);
    }
}

void CallService::onMediaError(quint64 g, const QString &message)
{
    if (!alive(g))
        return;
    log(QStringLiteral("media error, ending the call: ") + message);
    m_endMessage = QStringLiteral("Connection lost");
    spawnCleanup(CallEndReason::failed);
}

// The call goes on without the device: its switch shows it off, and the user is told.
void CallService::onCaptureLost(const QString &streamId, const QString &kind)
{
    if (streamId.isEmpty() || streamId != m_localStream || !busy())
        return;
    const bool video = kind == QLatin1String("video");
    log(QStringLiteral("local %1 capture stopped; the call goes on").arg(kind));
    if (video)
        m_isCamOn = false;
    else
        m_isMuted = true;
    Q_EMIT mediaNotice(video ? QStringLiteral("Camera stopped") : QStringLiteral("Microphone stopped"));
    if (onStateChanged)
        onStateChanged(m_state);
}

void CallService::onIceDisconnectConfirm()
{
    if (!m_peer)
        return;
    const QString ice = m_peer->iceConnectionState();
    if (ice == QLatin1String("disconnected") || ice == QLatin1String("closed")) {
        log(QStringLiteral("Disconnection confirmed, ending call immediately"));
        spawnCleanup(CallEndReason::hangUp);
    }
}

void CallService::onRemoteTrack(quint64 g, const QString &streamId)
{
    if (!alive(g))
        return;
    m_remoteStream = streamId;
    m_deps.media->showRemote(streamId);
    // The other side answered: the ringback ends, the call connects with ICE.
    async::spawn(m_deps.media->stopAudio(), "CallService.remoteTrack");
}

// ---- shared steps of the flows ----

QCoro::Task<bool> CallService::captureLocal(quint64 g, bool video)
{
    QString stream;
    try {
        stream = co_await m_deps.media->getLocalStream(video);
    } catch (...) {
        // A video call falls back to sound alone, so this is the microphone.
        if (alive(g))
            m_endMessage = QStringLiteral("No microphone is available for the call");
        throw;
    }
    if (!alive(g)) {
        m_deps.media->disposeStream(stream);
        co_return false;
    }
    m_localStream = stream;
    m_deps.media->showLocal(stream);
    co_return true;
}

QCoro::Task<bool> CallService::buildPeer(quint64 g)
{
    activeRepo();
    std::shared_ptr<CallRepository> repo = m_repository;
    auto fetch = [repo]() { return repo->getIceServers(); };
    std::shared_ptr<CallPeerConnection> peer(co_await m_deps.media->createPeerConnection(m_localStream, fetch));
    if (!alive(g)) {
        co_await peer->close();
        co_return false;
    }
    m_peer = peer;
    connect(peer.get(), &CallPeerConnection::localCandidate, this,
            [this](const IceCandidate &c) { onLocalCandidate(c); });
    connect(peer.get(), &CallPeerConnection::connectionStateChanged, this,
            [this, g](const QString &s) { onConnectionState(g, s); });
    connect(peer.get(), &CallPeerConnection::iceConnectionStateChanged, this,
            [this, g](const QString &s) { onIceConnectionState(g, s); });
    connect(peer.get(), &CallPeerConnection::remoteTrack, this,
            [this, g](const QString &id) { onRemoteTrack(g, id); });
    co_return true;
}

// ---- the API poll ----

void CallService::startPolling()
{
    m_pollTimer.stop();
    m_pollTimer.start(m_options.pollInterval);
}

QCoro::Task<> CallService::pollTick(quint64 g)
{
    struct InFlight {
        CallService *s;
        quint64 g;
        ~InFlight()
        {
            if (s->m_gen == g)
                s->m_tickInFlight = false;
        }
    } inFlight{this, g};

    if (!alive(g) || !m_callId || m_state == CallState::idle) {
        m_pollTimer.stop();
        co_return;
    }
    activeRepo();
    std::shared_ptr<CallRepository> repo = m_repository;
    const QString callId = *m_callId;

    const bool callerWaiting = m_state == CallState::ringing || m_state == CallState::initiating
                               || m_state == CallState::connecting;
    if (m_isCaller && callerWaiting) {
        try {
            const std::optional<CallModel> model = co_await repo->getCall(callId);
            if (!alive(g))
                co_return;
            if (model) {
                if (model->state == QLatin1String("declined")) {
                    spawnCleanup(CallEndReason::declined);
                    co_return;
                }
                if (model->state == QLatin1String("busy")) {
                    spawnCleanup(CallEndReason::busy);
                    co_return;
                }
                if (model->state == QLatin1String("ended")) {
                    spawnCleanup(CallEndReason::hangUp);
                    co_return;
                }
                if (model->sdpAnswer && !model->sdpAnswer->isEmpty() && !m_remoteDescriptionSet) {
                    co_await applyAnswer(g, *model->sdpAnswer, true);
                    if (!alive(g))
                        co_return;
                }
                // "connected" there says the callee answered; the call connects with ICE.
                if (model->state == QLatin1String("connected"))
                    co_await m_deps.media->stopAudio();
            }
        } catch (const std::exception &e) {
            log(QStringLiteral("poll answer error: ") + errorText(e));
        }
    }

    if (!m_isCaller && (m_state == CallState::connecting || m_state == CallState::connected)) {
        try {
            const std::optional<CallModel> model = co_await repo->getCall(callId);
            if (!alive(g))
                co_return;
            if (model) {
                static const QStringList ends{QStringLiteral("ended"), QStringLiteral("declined"),
                                              QStringLiteral("missed"), QStringLiteral("busy")};
                if (ends.contains(model->state)) {
                    co_await cleanup(CallEndReason::hangUp);
                    co_return;
                }
            }
        } catch (const std::exception &e) {
            log(QStringLiteral("callee poll error: ") + errorText(e));
        }
    }

    try {
        const QList<QJsonObject> entries = co_await repo->getIceCandidates(callId, m_iceSince);
        if (!alive(g))
            co_return;
        for (const QJsonObject &entry : entries) {
            const IceCandidate c = candidateFrom(entry, true);
            if (!c.candidate.isEmpty()) {
                co_await addOrQueueCandidate(c);
                if (!alive(g))
                    co_return;
            }
            ++m_iceSince;
        }
    } catch (const std::exception &e) {
        log(QStringLiteral("poll ice error: ") + errorText(e));
    }
}

// ---- ending ----

QCoro::Task<> CallService::declineCall(QString callId)
{
    // Declining another call than the one held leaves the held call alone.
    const bool held = busy() || m_tearingDown;
    const bool ownCall = !held || m_callId == callId;
    if (!held)
        beginCall(); // the declined call is a call of its own: its end is reported once
    const quint64 g = m_gen;
    co_await m_deps.media->stopAudio();
    async::spawn(m_deps.rtdb().endCall(callId, ownUserId(), QStringLiteral("declined")), "CallService.endCall");
    try {
        co_await activeRepo().updateState(callId, QStringLiteral("declined"));
    } catch (const std::exception &e) {
        log(QStringLiteral("decline report failed: ") + errorText(e));
    }
    if (ownCall && alive(g))
        co_await cleanup(CallEndReason::declined);
}

QCoro::Task<> CallService::hangUp()
{
    const quint64 g = m_gen;
    if (!alive(g) || m_hangUpGen == g)
        co_return; // nothing held, or already being ended
    m_hangUpGen = g;
    co_await m_deps.media->stopAudio();
    if (!alive(g))
        co_return;
    if (m_callId) {
        const QString id = *m_callId;
        const qint64 duration = m_connectedAt ? m_connectedAt->msecsTo(now()) / 1000 : 0;
        // The callee's own inbox slot went at accept; the caller's slot is not the callee's to delete.
        std::optional<QString> other;
        if (!m_isGroupCall && m_isCaller)
            other = m_remoteUserId;
        async::spawn(m_deps.rtdb().endCall(id, other, QStringLiteral("ended")), "CallService.endCall");
        if (m_isGroupCall) {
            co_await activeRepo().leaveGroupCall(id);
        } else {
            try {
                co_await activeRepo().updateState(id, QStringLiteral("ended"),
                                                  duration > 0 ? std::optional<qint64>(duration) : std::nullopt);
            } catch (const std::exception &e) {
                log(QStringLiteral("hang-up report failed: ") + errorText(e));
            }
        }
        if (!alive(g))
            co_return;
    }
    co_await cleanup(CallEndReason::hangUp);
}

QCoro::Task<> CallService::endForSignOut()
{
    // A service never built holds no call (and is not built for this).
    CallService *s = installed() ? installed() : ownService();
    if (!s)
        co_return;
    if (s->busy() || s->m_tearingDown)
        co_await s->hangUp();
    s->clearIncomingCall();
}

void CallService::spawnCleanup(CallEndReason reason)
{
    async::spawn(cleanup(reason), "CallService.cleanup");
}

QCoro::Task<> CallService::cleanup(CallEndReason reason)
{
    if (m_tearingDown || m_endedGen == m_gen)
        co_return; // this call is already ending or ended
    m_endedGen = m_gen;
    m_tearingDown = true;

    if (m_deps.cancelOngoingCall)
        m_deps.cancelOngoingCall();
    m_connectedAt.reset();
    co_await m_deps.media->stopAudio();
    std::shared_ptr<CallPeerConnection> peer = m_peer;
    try {
        // Also cancels a share that is still starting.
        co_await m_deps.media->stopScreenShare(peer.get(), m_localStream);
    } catch (const std::exception &e) {
        log(QStringLiteral("stopScreenShare error: ") + errorText(e));
    }
    m_deps.rtdb().stopListeningActiveCall();
    m_ringTimer.stop();
    m_iceDisconnectTimer.stop();
    m_pollTimer.stop();
    clearIncomingCall();
    m_remoteDescriptionSet = false;
    m_answerInFlight = false;
    m_pendingRemote.clear();
    m_apiCallRegistered = false;
    m_pendingLocal.clear();
    m_apiCandidates.clear();
    if (peer) {
        m_peer.reset();
        peer->disconnect(this); // nothing of the closed connection comes back here
        try {
            co_await peer->close();
        } catch (const std::exception &e) {
            log(QStringLiteral("close error: ") + errorText(e));
        }
    }
    if (!m_localStream.isEmpty())
        m_deps.media->disposeStream(m_localStream);
    if (!m_remoteStream.isEmpty())
        m_deps.media->disposeStream(m_remoteStream);
    m_localStream.clear();
    m_remoteStream.clear();
    m_deps.media->showLocal(QString());
    m_deps.media->showRemote(QString());
    m_callId.reset();
    m_conversationId.reset();
    m_isGroupCall = false;
    m_remoteUserId.reset();
    m_remoteUserName.reset();
    m_remoteAvatar.reset();
    m_isMuted = false;
    m_isSpeaker = false;
    m_isCamOn = true;
    m_isCaller = false;
    m_iceSince = 0;
    m_tearingDown = false;
    // Cleared before the state turns idle: the screens read it on that change.
    if (reason != CallEndReason::failed)
        m_endMessage.clear();
    setState(CallState::idle);
    Q_EMIT callEnded(reason);
}

// ---- incoming-call marker ----

void CallService::markIncomingCallRinging(const QString &callId)
{
    m_ringingIncomingCallId = callId;
    m_ringingMarkedAt = now();
}

bool CallService::canAcceptIncomingCall(const QString &callId) const
{
    if (callId.isEmpty())
        return false;
    if (m_state != CallState::idle && m_callId)
        return false;
    if (m_ringingIncomingCallId == callId && m_ringingMarkedAt) {
        const qint64 wholeSeconds = m_ringingMarkedAt->msecsTo(now()) / 1000;
        if (wholeSeconds < m_options.ringMarkWindow.count() / 1000)
            return false;
    }
    return true;
}

void CallService::clearIncomingCall(const std::optional<QString> &callId)
{
    if (callId && m_ringingIncomingCallId != *callId)
        return;
    m_ringingIncomingCallId.reset();
    m_ringingMarkedAt.reset();
}

// ---- media ----

QCoro::Task<> CallService::initRenderers()
{
    co_await m_deps.media->initRenderers();
}

QCoro::Task<> CallService::playRingtone()
{
    co_await m_deps.media->playRingtone();
}

QCoro::Task<> CallService::playRingback()
{
    co_await m_deps.media->playRingback();
}

QCoro::Task<> CallService::stopAudio()
{
    co_await m_deps.media->stopAudio();
}

void CallService::toggleMute()
{
    m_isMuted = !m_isMuted;
    if (!m_localStream.isEmpty())
        m_deps.media->setAudioEnabled(m_localStream, !m_isMuted);
    if (onStateChanged)
        onStateChanged(m_state);
}

void CallService::toggleCamera()
{
    m_isCamOn = !m_isCamOn;
    if (!m_localStream.isEmpty())
        m_deps.media->setVideoEnabled(m_localStream, m_isCamOn);
    if (onStateChanged)
        onStateChanged(m_state);
}

QCoro::Task<> CallService::toggleSpeaker()
{
    m_isSpeaker = !m_isSpeaker;
    if (onStateChanged)
        onStateChanged(m_state);
    co_return;
}

QCoro::Task<bool> CallService::startScreenShare()
{
    // One start at a time, and only within a call: a second click while the
    // capture starts is ignored.
    if (m_shareStarting || m_deps.media->isScreenSharing() || !busy())
        co_return false;
    m_shareStarting = true;
    const quint64 g = m_gen;
    std::shared_ptr<CallPeerConnection> peer = m_peer;
    bool started = false;
    try {
        started = co_await m_deps.media->startScreenShare(peer.get(), m_localStream);
    } catch (const std::exception &e) {
        log(QStringLiteral("startScreenShare failed: ") + errorText(e));
    }
    if (g == m_gen)
        m_shareStarting = false;
    if (started && !alive(g)) {
        // The call ended while the capture started: nothing may keep capturing the screen.
        co_await m_deps.media->stopScreenShare(nullptr, QString());
        co_return false;
    }
    if (started && onStateChanged)
        onStateChanged(m_state);
    co_return started;
}

QCoro::Task<> CallService::stopScreenShare()
{
    if (!m_deps.media->isScreenSharing())
        co_return;
    std::shared_ptr<CallPeerConnection> peer = m_peer;
    co_await m_deps.media->stopScreenShare(peer.get(), m_localStream);
    if (onStateChanged)
        onStateChanged(m_state);
}

QCoro::Task<> CallService::toggleScreenShare()
{
    if (m_deps.media->isScreenSharing())
        co_await stopScreenShare();
    else
        co_await startScreenShare();
}

} // namespace nolu
