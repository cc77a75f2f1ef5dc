// What every flow shares (its one end, the local capture) and what both
// one-to-one flows share: the peer connection with its candidates and
// events, the call record's listener, the API poll and the connection limits.
#include "features/calls/data/CallFlows.h"

#include "features/calls/data/CallRepository.h"
#include "features/calls/data/CallServiceSupport.h"

namespace nolu {

using namespace calls_detail;

// ---- every flow ----

CallFlow::CallFlow(CallService &service, QString startId) : m_service(service), m_startId(std::move(startId)) {}

CallFlow::~CallFlow() = default;

QString CallFlow::currentId() const
{
    const bool held = m_service.m_flow.get() == this;
    return held && m_service.callId() ? *m_service.callId() : m_startId;
}

bool CallFlow::holds(const QString &id) const
{
    return !id.isEmpty() && (id == m_startId || id == currentId());
}

CallFields &CallFlow::fields()
{
    return m_service.m_f;
}

QString callPhaseName(CallPhase phase)
{
    switch (phase) {
    case CallPhase::idle: return QStringLiteral("idle");
    case CallPhase::placing: return QStringLiteral("placing");
    case CallPhase::ringing: return QStringLiteral("ringing");
    case CallPhase::crossing: return QStringLiteral("crossing");
    case CallPhase::answering: return QStringLiteral("answering");
    case CallPhase::connecting: return QStringLiteral("connecting");
    case CallPhase::connected: return QStringLiteral("connected");
    case CallPhase::ending: return QStringLiteral("ending");
    case CallPhase::ended: return QStringLiteral("ended");
    }
    return {};
}

// Every transition of a call, in one place.
bool CallFlow::allowed(CallPhase from, CallPhase to)
{
    using P = CallPhase;
    if (to == P::ending)
        return from != P::ending && from != P::ended;
    switch (from) {
    case P::idle: return to == P::placing || to == P::answering || to == P::connecting;
    case P::placing: return to == P::ringing || to == P::crossing || to == P::connected;
    // A connection may come up before its answer was seen here (the poll is behind).
    case P::ringing: return to == P::crossing || to == P::connecting || to == P::connected;
    // The resolution goes back to ringing, or the own call is answered meanwhile.
    case P::crossing: return to == P::placing || to == P::ringing || to == P::connecting || to == P::connected;
    case P::answering: return to == P::connecting || to == P::connected;
    case P::connecting: return to == P::connected;
    case P::connected: return false;
    case P::ending: return to == P::ended;
    case P::ended: return false;
    }
    return false;
}

bool CallFlow::enter(CallPhase next)
{
    if (next == m_phase)
        return true;
    if (!allowed(m_phase, next)) {
        log(QStringLiteral("call state %1 -> %2 refused").arg(callPhaseName(m_phase), callPhaseName(next)));
        return false;
    }
    m_phase = next;
    // What the screens see of it; ending and ended turn idle once the devices are gone.
    switch (next) {
    case CallPhase::placing: m_service.setState(CallState::initiating); break;
    case CallPhase::ringing: m_service.setState(CallState::ringing); break;
    case CallPhase::answering:
    case CallPhase::connecting: m_service.setState(CallState::connecting); break;
    case CallPhase::connected: m_service.setState(CallState::connected); break;
    case CallPhase::idle:
    case CallPhase::crossing:
    case CallPhase::ending:
    case CallPhase::ended: break;
    }
    return true;
}

void CallFlow::setPeerSilent(bool silent, std::optional<qint64> upUntil)
{
    if (m_service.m_flow.get() != this)
        return;
    m_service.m_f.upUntilMono = silent ? upUntil : std::nullopt;
    m_service.setPeerSilent(silent);
}

void CallFlow::republish()
{
    if (alive())
        m_service.setState(m_service.state());
}

void CallFlow::spawnEnd(CallEndReason reason, CallEndReport report, QString message)
{
    async::spawn(end(reason, std::move(report), std::move(message)), "CallService.end");
}

QCoro::Task<> CallFlow::endQuietly(CallEndReason reason, QString message)
{
    const CallEndReport nothing;
    co_await end(reason, nothing, message);
}

QCoro::Task<> CallFlow::end(CallEndReason reason, CallEndReport report, QString message)
{
    if (!alive())
        co_return;
    enter(CallPhase::ending);
    const std::shared_ptr<CallFlow> self = keep();
    // The teardown holds the flow: one that outlasts its limit goes on detached.
    QCoro::Task<> teardown = tearDown(self, fields().localStream);
    try {
        co_await async::withTimeout(std::move(teardown), m_service.options().teardownLimit);
    } catch (const async::TimeoutError &) {
        log(QStringLiteral("the teardown is still on its way: the call ends without waiting for it"));
    }
    dropLocalMedia();
    m_service.release(this, reason, message);
    enter(CallPhase::ended);
    const CallEndReport toSend = std::move(report);
    co_await m_service.sendEndReport(toSend);
}

// The connection (and the peer's sound with it) goes first and on its own:
// a ring or a share slow to stop never keeps it past the limit.
QCoro::Task<> CallFlow::tearDown(std::shared_ptr<CallFlow> flow, QString localStream)
{
    QCoro::Task<> connection = releaseConnection(flow);
    QCoro::Task<> devices = stopDevices(flow, localStream);
    co_await connection;
    co_await devices;
}

QCoro::Task<> CallFlow::releaseConnection(std::shared_ptr<CallFlow> flow)
{
    try {
        co_await flow->releaseOwn();
    } catch (const std::exception &e) {
        log(QStringLiteral("release error: ") + errorText(e));
    }
}

QCoro::Task<> CallFlow::stopDevices(std::shared_ptr<CallFlow> flow, QString localStream)
{
    CallMediaLayer &media = flow->m_service.media();
    try {
        co_await media.stopAudio();
        // Also a share still starting; the connection it fed is going.
        co_await media.stopScreenShare(nullptr, localStream);
    } catch (const std::exception &e) {
        log(QStringLiteral("stopScreenShare error: ") + errorText(e));
    }
}

void CallFlow::dropLocalMedia()
{
    CallMediaLayer &media = m_service.media();
    CallFields &f = fields();
    if (!f.localStream.isEmpty())
        media.disposeStream(f.localStream);
    f.localStream.clear();
    media.showLocal(QString());
    media.showRemote(QString());
}

QCoro::Task<bool> CallFlow::captureLocal(bool video, QString &why)
{
    const std::shared_ptr<CallFlow> self = keep();
    co_await m_service.media().initRenderers();
    if (!alive())
        co_return false;
    QString stream;
    try {
        stream = co_await m_service.media().getLocalStream(video);
    } catch (...) {
        if (!alive())
            co_return false;
        why = QStringLiteral("No microphone is available for the call");
        throw;
    }
    if (!alive()) {
        m_service.media().disposeStream(stream);
        co_return false;
    }
    fields().localStream = stream;
    // A mute or camera-off pressed while the capture started holds from its first frame.
    m_service.applyChoices(stream);
    m_service.media().showLocal(stream);
    if (video && !m_service.media().hasVideo(stream))
        m_service.cameraUnavailable();
    co_return true;
}

// ---- one-to-one calls ----

PeerCallFlow::PeerCallFlow(CallService &service, QString startId) : CallFlow(service, std::move(startId))
{
    m_iceDisconnectTimer.setSingleShot(true);
    m_connectTimer.setSingleShot(true);
    connect(&m_iceDisconnectTimer, &QTimer::timeout, this, &PeerCallFlow::onIceDisconnectConfirm);
    connect(&m_connectTimer, &QTimer::timeout, this, &PeerCallFlow::onConnectLimit);
    connect(&m_silenceTimer, &QTimer::timeout, this, &PeerCallFlow::onSilenceCheck);
    m_recordEndTimer.setSingleShot(true);
    connect(&m_recordEndTimer, &QTimer::timeout, this, &PeerCallFlow::onRecordEndGrace);
    connect(&m_pollTimer, &QTimer::timeout, this, [this] {
        if (!alive()) {
            m_pollTimer.stop();
            return;
        }
        // One tick at a time: overlapping ticks would count candidates twice.
        if (m_tickInFlight)
            return;
        m_tickInFlight = true;
        async::spawn(pollTick(), "CallService.poll");
    });
}

PeerCallFlow::~PeerCallFlow()
{
    if (m_peer)
        m_peer->disconnect(this);
}

CallEndReport PeerCallFlow::ownEndReport(const QString &apiState) const
{
    CallEndReport r;
    r.callId = currentId();
    r.apiState = apiState;
    // Up to where a silent peer was lost: what the timer showed.
    if (const std::optional<qint64> ms = m_service.connectedForMs())
        r.durationSeconds = *ms / 1000;
    if (m_recordPublished) {
        r.recordStatus = apiState;
        r.inboxOf = inboxToDelete();
    }
    r.deleteRecord = true;
    return r;
}

CallEndReport PeerCallFlow::remoteEndReport() const
{
    CallEndReport r;
    // Whoever ended the call there also removes the record; one that nobody
    // ended there (a service's own end, a lost write) is closed from here.
    if (!m_recordPublished || isFinalCallState(m_recordStatus))
        return r;
    r.callId = currentId();
    r.recordStatus = QStringLiteral("ended");
    r.inboxOf = inboxToDelete();
    r.deleteRecord = true;
    r.onlyIfRecordOpen = true;
    return r;
}

QCoro::Task<> PeerCallFlow::hangUp()
{
    const CallEndReport report = ownEndReport(QStringLiteral("ended"));
    co_await end(CallEndReason::hangUp, report);
}

void PeerCallFlow::ownFailure(const QString &why)
{
    spawnEnd(CallEndReason::failed, ownEndReport(QStringLiteral("ended")), why);
}

QCoro::Task<bool> PeerCallFlow::buildPeer()
{
    const std::shared_ptr<CallFlow> self = keep();
    std::shared_ptr<CallRepository> repository = repo();
    auto fetch = [repository]() { return repository->getIceServers(); };
    std::shared_ptr<CallPeerConnection> peer(
        co_await m_service.media().createPeerConnection(fields().localStream, fetch));
    if (!alive()) {
        co_await peer->close();
        co_return false;
    }
    m_peer = peer;
    connect(peer.get(), &CallPeerConnection::localCandidate, this,
            [this](const IceCandidate &c) { onLocalCandidate(c); });
    connect(peer.get(), &CallPeerConnection::connectionStateChanged, this,
            [this](const QString &s) { onConnectionState(s); });
    connect(peer.get(), &CallPeerConnection::iceConnectionStateChanged, this,
            [this](const QString &s) { onIceConnectionState(s); });
    connect(peer.get(), &CallPeerConnection::remoteTrack, this, [this](const QString &id) { onRemoteTrack(id); });
    co_return true;
}

void PeerCallFlow::listen(const QString &callId, bool isCaller, CallRecordListener::AnswerHandler onAnswer)
{
    m_listener = m_service.rtdb().listenToActiveCall(
        callId, isCaller, std::move(onAnswer), [this](const QString &status) { onRecordEnd(status); },
        [this](const QJsonObject &c) { onRemoteRecordCandidate(c); },
        [this](const QString &status) {
            m_recordStatus = status;
            if (!isFinalCallState(status)) {
                m_recordEnded = false;
                m_recordEndTimer.stop();
            }
        });
}

// ---- states ----

void PeerCallFlow::enterConnecting()
{
    if (!alive() || phase() == CallPhase::connected)
        return;
    if (!enter(CallPhase::connecting))
        return;
    startConnectLimit();
}

// Answered, but no media path yet: not for ever.
void PeerCallFlow::startConnectLimit()
{
    if (!m_connectTimer.isActive())
        m_connectTimer.start(m_service.options().connectLimit);
}

// The one way into `connected`: ICE (or the whole connection) connected. A
// call that has only exchanged descriptions is still connecting.
void PeerCallFlow::enterConnected()
{
    if (!alive())
        return;
    m_iceDisconnectTimer.stop();
    if (phase() == CallPhase::connected || !enter(CallPhase::connected))
        return;
    m_connectTimer.stop();
    async::spawn(m_service.media().stopAudio(), "CallService.stopAudio");
    // From now on the peer is heard from, or the call ends.
    m_framesSeen = m_peer ? m_peer->receivedFromPeer() : -1;
    m_heardMono = m_service.monotonicMs();
    m_heardRun = 0;
    if (m_framesSeen >= 0)
        // Often enough that the last look that heard the peer is close to its last packet.
        m_silenceTimer.start(std::clamp<std::chrono::milliseconds>(m_service.options().silenceLimit / 4,
                                                                   std::chrono::milliseconds(10),
                                                                   std::chrono::milliseconds(250)));
    if (!m_reportedConnected) {
        m_reportedConnected = true;
        const QString callId = currentId();
        async::spawn(repo()->updateState(callId, QStringLiteral("connected")), "CallService.updateState");
    }
}

void PeerCallFlow::onConnectLimit()
{
    if (!alive() || phase() == CallPhase::connected)
        return;
    log(QStringLiteral("no media path within the connect limit: ending the call"));
    ownFailure(QStringLiteral("Connection lost"));
}

void PeerCallFlow::onConnectionState(const QString &s)
{
    log(QStringLiteral("onConnectionState: ") + s);
    if (!alive())
        return;
    m_connectionState = s;
    if (s == QLatin1String("connected")) {
        enterConnected();
    } else if (s == QLatin1String("failed")) {
        // Also a pipeline error of the connection.
        ownFailure(QStringLiteral("Connection lost"));
    } else if (s == QLatin1String("disconnected")) {
        // As for ICE: a short loss of the path may come back.
        log(QStringLiteral("Peer connection disconnected, starting fast disconnection timer"));
        m_iceDisconnectTimer.stop();
        m_iceDisconnectTimer.start(m_service.options().iceDisconnectLimit);
    } else if (s == QLatin1String("closed")) {
        log(QStringLiteral("Peer connection closed, ending call immediately"));
        spawnEnd(CallEndReason::hangUp, ownEndReport(QStringLiteral("ended")));
    }
}

void PeerCallFlow::onIceConnectionState(const QString &s)
{
    log(QStringLiteral("onIceConnectionState: ") + s);
    if (!alive())
        return;
    if (s == QLatin1String("connected") || s == QLatin1String("completed")) {
        enterConnected();
    } else if (s == QLatin1String("failed")) {
        ownFailure(QStringLiteral("Connection lost"));
    } else if (s == QLatin1String("disconnected")) {
        log(QStringLiteral("ICE disconnected, starting fast disconnection timer"));
        m_iceDisconnectTimer.stop();
        m_iceDisconnectTimer.start(m_service.options().iceDisconnectLimit);
    }
}

void PeerCallFlow::onIceDisconnectConfirm()
{
    if (!alive() || !m_peer)
        return;
    const QString ice = m_peer->iceConnectionState();
    if (ice == QLatin1String("disconnected") || ice == QLatin1String("closed")
        || m_connectionState == QLatin1String("disconnected")) {
        log(QStringLiteral("Disconnection confirmed, ending call immediately"));
        spawnEnd(CallEndReason::hangUp, ownEndReport(QStringLiteral("ended")));
    }
}

void PeerCallFlow::heard(qint64 frames)
{
    m_framesSeen = frames;
    m_heardMono = m_service.monotonicMs();
    setPeerSilent(false);
}

void PeerCallFlow::lostSince(qint64 upUntil)
{
    setPeerSilent(true, std::min(upUntil, m_service.monotonicMs()));
}

// A peer whose media flows is heard at every look: a gap as long as the
// grace a disconnected path gets is a lost path. One heard only through its
// reports (no microphone, nothing sent) is given one report interval and a
// half, so it is not taken for lost between two reports.
qint64 PeerCallFlow::reconnectingAfterMs() const
{
    const CallServiceOptions &o = m_service.options();
    const qint64 gap = m_steady ? o.iceDisconnectLimit.count() : o.rtcpInterval.count() * 3 / 2;
    return std::min<qint64>(o.silenceLimit.count(), std::max<qint64>(o.silenceLimit.count() / 4, gap));
}

void PeerCallFlow::onSilenceCheck()
{
    if (!alive() || !m_peer) {
        m_silenceTimer.stop();
        return;
    }
    const qint64 frames = m_peer->receivedFromPeer();
    if (frames < 0) {
        m_silenceTimer.stop();
        return;
    }
    if (frames != m_framesSeen) {
        // Three looks in a row: media flows, not reports alone (those come a second or more apart).
        if (++m_heardRun >= 3)
            m_steady = true;
        heard(frames);
        return;
    }
    m_heardRun = 0;
    const qint64 silent = m_service.monotonicMs() - m_heardMono;
    const qint64 reconnecting = reconnectingAfterMs();
    // The call counts as up until the screen said it was reconnecting: that
    // is where the timer stops and what the duration counts to.
    if (silent >= reconnecting)
        lostSince(m_heardMono + reconnecting);
    if (silent < m_service.options().silenceLimit.count())
        return;
    m_silenceTimer.stop();
    log(QStringLiteral("nothing from the peer for %1 ms: ending the call").arg(silent));
    async::spawn(endAsLost(), "CallService.lost");
}

QCoro::Task<> PeerCallFlow::endAsLost()
{
    const std::shared_ptr<CallFlow> self = keep();
    const CallEndReport own = ownEndReport(QStringLiteral("ended"));
    // The peer may have ended it while this side heard nothing (this process
    // stood still): then its report is the call's, and this side adds none.
    CallRepository::Lookup found;
    try {
        found = co_await async::withTimeout(repo()->lookupCall(own.callId), m_service.options().endReportLimit);
    } catch (const async::TimeoutError &) {
    }
    if (!alive())
        co_return;
    CallEndReport report = own;
    if (found.call && isFinalCallState(found.call->state))
        report = remoteEndReport();
    co_await end(CallEndReason::failed, report, QStringLiteral("Connection lost"));
}

bool PeerCallFlow::peerGone() const
{
    if (!m_peer)
        return true;
    static const QStringList gone{QStringLiteral("failed"), QStringLiteral("closed")};
    return gone.contains(m_connectionState) || gone.contains(m_peer->iceConnectionState());
}

void PeerCallFlow::onRemoteTrack(const QString &streamId)
{
    if (!alive())
        return;
    m_remoteStream = streamId;
    m_service.media().showRemote(streamId);
    // The other side answered: the ringback ends, the call connects with ICE.
    async::spawn(m_service.media().stopAudio(), "CallService.remoteTrack");
}

// ---- the end the record tells of ----

void PeerCallFlow::onRecordEnd(const QString &status)
{
    if (!alive())
        return;
    m_recordStatus = status;
    // The connection already failed or closed: the record's end is enough,
    // and the call API is told rather than asked. A short stall (a disconnect
    // inside its grace, a second without frames) is no such evidence: anyone
    // can write into the record, and only the two people end a call.
    if (m_peer && phase() == CallPhase::connected && peerGone()) {
        log(QStringLiteral("the record says the call ended and the connection is gone: ending the call"));
        spawnEnd(CallEndReason::hangUp, ownEndReport(QStringLiteral("ended")));
        return;
    }
    // Nor is a peer that has stopped sending alone: both together are. While
    // media flows the record's end changes nothing.
    if (m_peer && phase() == CallPhase::connected && isFinalCallState(status) && m_framesSeen >= 0) {
        m_recordEnded = true;
        onRecordEndGrace();
        if (alive() && !m_recordEndTimer.isActive())
            m_recordEndTimer.start(m_service.options().recordEndGrace);
    }
    // Otherwise only the call API ends the call.
    if (!m_confirmingEnd)
        async::spawn(confirmRecordEnd(), "CallService.recordEnd");
}

void PeerCallFlow::onRecordEndGrace()
{
    if (!alive() || !m_recordEnded || !m_peer || phase() != CallPhase::connected)
        return;
    const qint64 frames = m_peer->receivedFromPeer();
    if (frames < 0)
        return;
    if (frames != m_framesSeen)
        heard(frames);
    const qint64 silent = m_service.monotonicMs() - m_heardMono;
    const qint64 grace = m_service.options().recordEndGrace.count();
    if (silent < grace) {
        // Heard from a moment ago: looked at again once the grace would have passed.
        m_recordEndTimer.start(std::chrono::milliseconds(std::max<qint64>(10, grace - silent)));
        return;
    }
    m_recordEndTimer.stop();
    lostSince(m_heardMono);
    log(QStringLiteral("the record says the call ended and nothing came from the peer for %1 ms: ending the call")
            .arg(silent));
    spawnEnd(CallEndReason::hangUp, ownEndReport(QStringLiteral("ended")));
}

QCoro::Task<> PeerCallFlow::confirmRecordEnd()
{
    const std::shared_ptr<CallFlow> self = keep();
    m_confirmingEnd = true;
    const QString callId = currentId();
    const CallRepository::Lookup found = co_await repo()->lookupCall(callId);
    m_confirmingEnd = false;
    if (!alive())
        co_return;
    if (found.notFound) {
        if (unknownTwice())
            co_await endAsUnknown();
        co_return;
    }
    if (found.call)
        m_unknownSince.reset();
    if (!co_await endIfFinal(found.call))
        log(QStringLiteral("the record says the call ended, the call API does not: the call goes on"));
}

// One 404 proves little (a service restarting, a proxy's moment): a call
// that is not connected ends on it, a connected one only when the API says
// it again after a pause.
bool PeerCallFlow::unknownTwice()
{
    if (phase() != CallPhase::connected)
        return true;
    const qint64 now = m_service.monotonicMs();
    if (!m_unknownSince) {
        log(QStringLiteral("the call API does not know the connected call: asking again"));
        m_unknownSince = now;
        return false;
    }
    return now - *m_unknownSince >= m_service.options().unknownCallPause.count();
}

// The call API no longer knows the call (its service lost it): nobody can
// end it there, so it ends here at once, and the record says so.
QCoro::Task<> PeerCallFlow::endAsUnknown()
{
    log(QStringLiteral("the call API does not know the call: ending it"));
    const CallEndReport report = remoteEndReport();
    co_await end(CallEndReason::hangUp, report);
}

QCoro::Task<bool> PeerCallFlow::endIfFinal(std::optional<CallModel> model)
{
    if (!model || !isFinalCallState(model->state) || !alive())
        co_return false;
    const CallEndReport report = remoteEndReport();
    co_await end(reasonForFinalState(model->state), report);
    co_return true;
}

// ---- candidates ----

void PeerCallFlow::onLocalCandidate(const IceCandidate &c)
{
    if (!alive() || m_service.dropsCandidate(c.candidate) || holdLocalCandidate(c))
        return;
    sendLocalCandidate(c);
}

void PeerCallFlow::sendLocalCandidate(const IceCandidate &c)
{
    sendRecordCandidate(c);
    if (alive() && !c.candidate.isEmpty())
        postApiCandidate(currentId(), c);
}

void PeerCallFlow::sendRecordCandidate(const IceCandidate &c)
{
    const QString id = currentId();
    if (!alive() || c.candidate.isEmpty())
        return;
    async::spawn(m_service.rtdb().sendIceCandidate(id, c.candidate, fields().isCaller, c.sdpMLineIndex, c.sdpMid),
                 "CallService.sendIceCandidate");
}

void PeerCallFlow::postApiCandidate(const QString &callId, const IceCandidate &c)
{
    m_apiCandidates.append({callId, c});
    if (m_postingCandidates)
        return;
    m_postingCandidates = true;
    async::spawn(postApiCandidates(), "CallService.addIceCandidate");
}

// One request at a time, so the service lists the candidates in the order they were found.
QCoro::Task<> PeerCallFlow::postApiCandidates()
{
    const std::shared_ptr<CallFlow> self = keep();
    std::shared_ptr<CallRepository> repository = repo();
    while (alive() && !m_apiCandidates.isEmpty()) {
        const auto [callId, c] = m_apiCandidates.takeFirst();
        try {
            co_await repository->addIceCandidate(callId, c.candidate, c.sdpMLineIndex, c.sdpMid);
        } catch (const std::exception &e) {
            log(QStringLiteral("addIceCandidate error: ") + errorText(e));
        }
    }
    m_postingCandidates = false;
}

// Anyone can write candidates into the record: one there only says that the
// call API may hold a new one, which the next poll fetches now.
void PeerCallFlow::onRemoteRecordCandidate(const QJsonObject &)
{
    if (!alive() || !m_pollTimer.isActive() || m_tickInFlight)
        return;
    m_tickInFlight = true;
    async::spawn(pollTick(), "CallService.poll");
}

// Every remote candidate, from the record or from the API, comes this one way.
void PeerCallFlow::addOrQueueCandidate(const IceCandidate &c)
{
    if (!alive() || !m_peer || m_service.dropsCandidate(c.candidate))
        return;
    const bool queue = !m_remoteDescriptionSet;
    const int cap = queue ? m_service.options().pendingCandidateCap : m_service.options().remoteCandidateCap;
    if ((queue ? m_pendingRemote.size() : m_remoteCandidatesAdded) >= cap) {
        if (!m_candidateCapLogged)
            log(QStringLiteral("too many remote candidates: the rest are dropped"));
        m_candidateCapLogged = true;
        return;
    }
    if (queue) {
        m_pendingRemote.append(c);
        return;
    }
    ++m_remoteCandidatesAdded;
    async::spawn(
        [](std::shared_ptr<CallPeerConnection> peer, IceCandidate c) -> QCoro::Task<> {
            try {
                co_await peer->addCandidate(c);
            } catch (const std::exception &e) {
                log(QStringLiteral("addCandidate error: ") + errorText(e));
            }
        }(m_peer, c),
        "CallService.remoteCandidate");
}

void PeerCallFlow::drainPendingCandidates()
{
    if (!m_peer || !m_remoteDescriptionSet)
        return;
    const QList<IceCandidate> copy = m_pendingRemote;
    m_pendingRemote.clear();
    for (const IceCandidate &c : copy)
        addOrQueueCandidate(c);
}

// ---- the API poll ----

void PeerCallFlow::startPolling()
{
    m_pollTimer.stop();
    m_pollTimer.start(m_service.options().pollInterval);
}

QCoro::Task<> PeerCallFlow::pollTick()
{
    const std::shared_ptr<CallFlow> self = keep();
    struct InFlight {
        bool &flag;
        ~InFlight() { flag = false; }
    } inFlight{m_tickInFlight};
    if (!alive()) {
        m_pollTimer.stop();
        co_return;
    }
    std::shared_ptr<CallRepository> repository = repo();
    const QString callId = currentId();
    try {
        const CallRepository::Lookup found = co_await repository->lookupCall(callId);
        const std::optional<CallModel> &model = found.call;
        if (!alive())
            co_return;
        if (found.notFound && unknownTwice()) {
            co_await endAsUnknown();
            co_return;
        }
        if (model) {
            m_unknownSince.reset();
            if (co_await endIfFinal(model))
                co_return;
            if (!co_await onPolledCall(*model) || !alive())
                co_return;
        }
    } catch (const std::exception &e) {
        log(QStringLiteral("poll call error: ") + errorText(e));
    }

    try {
        const QList<QJsonObject> entries = co_await repository->getIceCandidates(callId, m_iceSince);
        if (!alive())
            co_return;
        for (const QJsonObject &entry : entries) {
            const IceCandidate c = candidateFrom(entry, true);
            if (!c.candidate.isEmpty())
                addOrQueueCandidate(c);
            ++m_iceSince;
        }
    } catch (const std::exception &e) {
        log(QStringLiteral("poll ice error: ") + errorText(e));
    }
}

// ---- the end ----

QCoro::Task<> PeerCallFlow::releaseOwn()
{
    m_pollTimer.stop();
    m_iceDisconnectTimer.stop();
    m_connectTimer.stop();
    m_silenceTimer.stop();
    m_recordEndTimer.stop();
    setPeerSilent(false);
    m_listener.reset();
    m_pendingRemote.clear();
    m_apiCandidates.clear();
    std::shared_ptr<CallPeerConnection> peer = std::move(m_peer);
    if (peer) {
        peer->disconnect(this); // nothing of the closed connection comes back here
        try {
            co_await peer->close();
        } catch (const std::exception &e) {
            log(QStringLiteral("close error: ") + errorText(e));
        }
        // The end may have begun inside one of the connection's own signals.
        QTimer::singleShot(0, &m_service, [peer] {});
    }
    if (!m_remoteStream.isEmpty())
        m_service.media().disposeStream(m_remoteStream);
    m_remoteStream.clear();
}

} // namespace nolu
