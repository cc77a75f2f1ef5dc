/*
 * Runs one call at a time, one-to-one or group, from placing, accepting or joining it to its
 * teardown. A one-to-one call is signalled over two channels, the realtime database and the polled
 * call API, and the first answer to arrive is applied. beginCall() gives each call a generation
 * number, which coroutines recheck through alive() after suspending, so late results of an earlier
 * call are dropped. Group calls share capture, state and teardown but build no peer connection.
 * Endings meet in cleanup(), which runs once per generation, releases peer, streams and timers,
 * and returns to idle.
 */
#include "features/calls/service/CallService.h"

#include "core/api/ApiClient.h"
#include "core/services/FirebaseRtdbService.h"
#include "core/services/notifications/NotificationService.h"
#include "core/storage/TokenStorage.h"
#include "core/utils/ErrorText.h"
#include "features/calls/data/CallRepository.h"
#include "features/calls/media/CallMedia.h"
#include "features/calls/service/RtcCallMedia.h"
#include "features/calls/service/UnavailableCallMedia.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QUuid>

#include <cmath>

#include <stdexcept>

Q_LOGGING_CATEGORY(lcCalls, "nolu.calls")

namespace nolu {

namespace {
void log(const QString &text)
{
    qCInfo(lcCalls).noquote() << QStringLiteral("[CallService] ") + text;
}

// A local id lets the UI and the database offer go ahead before the API has answered;
// registerCall() and connectGroupCall() replace it when the server returns an id of its own.
QString newCallId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// Returns a reference, so setInstance() writes the same slot that instance() reads. The
// function-local static is ready on first use, whatever the initialization order of other files.
CallService *&installed()
{
    static CallService *service = nullptr;
    return service;
}

// A candidate of a database record or an API entry; the line is empty when absent.
IceCandidate candidateFrom(const QJsonObject &o, bool apiNames)
{
    IceCandidate c;
    c.candidate = o.value(QStringLiteral("candidate")).toString();
    QJsonValue mid = o.value(QStringLiteral("sdpMid"));
    // API entries may use either spelling. The camel-case key wins when it holds text, and the
    // snake-case one is tried only then if it does not.
    if (apiNames && !mid.isString())
        mid = o.value(QStringLiteral("sdp_mid"));
    c.sdpMid = mid.isString() ? mid.toString() : QString();
    QJsonValue index = o.value(QStringLiteral("sdpMLineIndex"));
    if (apiNames && !index.isDouble())
        index = o.value(QStringLiteral("sdp_m_line_index"));
    // The two sources treat fractions differently: 1.7 becomes 1 from the API but 0 from a
    // database record, where only whole numbers count. A missing index is 0 in both.
    if (apiNames)
        c.sdpMLineIndex = index.isDouble() ? static_cast<int>(index.toDouble()) : 0;
    else
        c.sdpMLineIndex = index.isDouble() && index.toDouble() == std::floor(index.toDouble()) ? index.toInt() : 0;
    return c;
}

// The first of `keys` present and not null; a value that is not text throws.
std::optional<QString> idFrom(const QJsonObject &o, std::initializer_list<const char *> keys)
{
    // {"call_id":null,"id":"a1"} gives a1, while {"call_id":5,"id":"a1"} throws at the first key
    // without looking at the second.
    for (const char *key : keys) {
        const QJsonValue v = o.value(QLatin1String(key));
        if (v.isUndefined() || v.isNull())
            continue;
        if (!v.isString())
            throw std::runtime_error(std::string("call id under \"") + key + "\" is not text");
        // Empty text ends the search as well, so callers test isEmpty() before they adopt the id.
        return v.toString();
    }
    return std::nullopt;
}
} // namespace

QString callStateName(CallState state)
{
    // There is no default label, so a compiler can warn when a state is added without a name. A
    // value outside the enum falls through to an empty string.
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
    d.media = RtcCallMedia::system();
    // Given as a function, so the database service is looked up when it is used and not when the
    // call service is built.
    d.rtdb = []() -> FirebaseRtdbService & { return FirebaseRtdbService::instance(); };
    d.selfUserId = [] { return TokenStorage::memoryUserUuid(); };
    d.profileJson = [] { return TokenStorage::memoryUserJson(); };
    // Notification work is started without being awaited, which lets setState() stay an ordinary
    // synchronous function.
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
    // The two limits fire once per start; the poll timer below keeps repeating until it is
    // stopped.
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
        // The tick takes the generation of the moment it starts, so it can tell afterwards whether
        // its call was replaced while it waited for the network.
        async::spawn(pollTick(m_gen), "CallService.poll");
    });
}

CallService::~CallService()
{
    // Running coroutines may share the peer and keep it alive past this object, so its signals are
    // cut here.
    if (m_peer)
        m_peer->disconnect(this);
}

CallService &CallService::instance()
{
    // An installed service takes precedence, and the built-in one is created only when none is
    // installed. That one is held by a plain pointer and lives until the process ends.
    if (auto *s = installed())
        return *s;
    static CallService *own = new CallService(CallServiceDeps::system());
    return *own;
}

void CallService::setInstance(CallService *service)
{
    // The pointer is stored without taking ownership: the installer keeps the service alive and
    // passes null before deleting it, which brings back the built-in one.
    installed() = service;
}

void CallService::setRepository(std::shared_ptr<CallRepository> repository)
{
    m_repository = std::move(repository);
}

CallRepository &CallService::activeRepo()
{
    // Built on first need, so a service that was given a repository creates no client. The client
    // stays a member because the repository is built on it.
    if (!m_repository) {
        m_ownClient = std::make_unique<ApiClient>(TokenStorage());
        m_repository = std::make_shared<CallRepository>(*m_ownClient);
    }
    return *m_repository;
}

QDateTime CallService::now() const
{
    // Connection times, call durations and the ringing mark all go by this clock, so injecting one
    // moves them together.
    return (m_deps.clock ? *m_deps.clock : async::Clock::instance()).now();
}

quint64 CallService::beginCall()
{
    // The new number outdates every coroutine still running for the previous call. Those clear the
    // flags below only when their own generation is current, so the flags must be reset here; a
    // leftover true would block polling, answers or candidate posts for the new call.
    ++m_gen;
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
    // A missing or unreadable profile still has to give the callee a name to show.
    if (json.isEmpty() || !doc.isObject())
        return QStringLiteral("Caller");
    const QJsonObject o = doc.object();
    QJsonValue v;
    // The key's presence decides, not its value: {"display_name":null,"username":"u1"} gives
    // "Caller", because username is read only when display_name is absent.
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

void CallService::setState(CallState state)
{
    // This branch can run several times per call, since the database answer, the peer, ICE, the
    // first remote track and the poll can each report connected.
    if (state == CallState::connected) {
        m_ringTimer.stop();
        // Only the first report sets the time, so the duration sent at hang-up and the
        // notification's timer count from the same moment.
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
    // Stored before the callback runs, so a handler that asks the service for its state sees the
    // new one.
    m_state = state;
    if (onStateChanged)
        onStateChanged(state);
}

// ---- placing a call ----

QString CallService::startCallUi(const QString &remoteUserId, const QString &remoteUserName,
                                 const std::optional<QString> &remoteAvatar, bool video,
                                 const std::optional<QString> &conversationId)
{
    // A second call is refused, also during teardown, because the fields below are shared and
    // cleanup() is still going to clear them. The id of the held call is returned in place of a
    // new one.
    if (busy() || m_tearingDown) {
        log(QStringLiteral("startCallUi ignored: a call is already active"));
        return m_callId.value_or(QString());
    }
    const quint64 g = beginCall();
    const QString id = newCallId();
    m_callId = id;
    m_isGroupCall = false;
    m_isVideo = video;
    m_isCaller = true;
    m_remoteUserId = remoteUserId;
    m_remoteUserName = remoteUserName;
    m_remoteAvatar = remoteAvatar;
    m_isSpeaker = video;
    // Comes after the fields are filled, because the state callback may read the remote name, the
    // call type and the id at once.
    setState(CallState::initiating);
    async::spawn(connectOutgoingCall(g, id, remoteUserId, conversationId, video), "CallService.outgoing");
    return id;
}

QCoro::Task<bool> CallService::captureLocal(quint64 g, bool video)
{
    const QString stream = co_await m_deps.media->getLocalStream(video);
    // The call ended while capture was starting. Its cleanup could not see this stream, as it was
    // not yet in m_localStream, so it is released here; otherwise the microphone or camera would
    // stay in use.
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
    // The copied pointer, also captured by the fetch, keeps this repository alive through the
    // setup even if setRepository() installs another one meanwhile.
    std::shared_ptr<CallRepository> repo = m_repository;
    auto fetch = [repo]() { return repo->getIceServers(); };
    std::shared_ptr<CallPeerConnection> peer(co_await m_deps.media->createPeerConnection(m_localStream, fetch));
    // As with the captured stream, cleanup() knows only m_peer, so a connection that arrives too
    // late has to be closed here.
    if (!alive(g)) {
        co_await peer->close();
        co_return false;
    }
    m_peer = peer;
    // Candidates carry no generation; what keeps those of an ended call out is that cleanup()
    // disconnects the peer. The other three handlers pass g and check it.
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

QCoro::Task<> CallService::connectOutgoingCall(quint64 g, QString callId, QString calleeId,
                                               std::optional<QString> conversationId, bool video)
{
    // The handlers below only record the failure: cleanup() has to be awaited, and co_await is not
    // allowed inside a catch block.
    bool failed = false;
    try {
        co_await m_deps.media->initRenderers();
        if (!alive(g))
            co_return;
        if (!co_await captureLocal(g, video))
            co_return;
        m_callId = callId;
        // Cleared before the peer exists, because local candidates may follow soon after. Until
        // registration succeeds they collect in m_pendingLocal.
        m_apiCallRegistered = false;
        m_pendingLocal.clear();
        if (!co_await buildPeer(g))
            co_return;
        std::shared_ptr<CallPeerConnection> peer = m_peer;
        const QJsonObject constraints = CallMedia::sdpConstraints(video);
        const SessionDescription offer = co_await peer->createOffer(constraints);
        if (!alive(g))
            co_return;
        // Setting the local description starts ICE gathering, so onLocalCandidate() can run from
        // this point on, before the offer is published.
        co_await peer->setLocalDescription(offer);
        if (!alive(g))
            co_return;
        FirebaseRtdbService &rtdb = m_deps.rtdb();
        // The listener is in place before the offer goes out, so a quick answer or refusal is not
        // missed.
        rtdb.listenToActiveCall(
            callId, true, [this, g](const QString &sdp) { onCallerAnswer(g, sdp); },
            [this, g](const QString &status) { onCallerEnded(g, status); },
            [this, g](const QJsonObject &c) { onRemoteCandidateRecord(g, c, false); });
        const QString type = video ? QStringLiteral("video") : QStringLiteral("audio");
        async::spawn(rtdb.publishCallOffer(callId, calleeId, ownUserId(), callerName(), conversationId, offer.sdp, type),
                     "CallService.publishOffer");
        setState(CallState::ringing);
        // Runs from the moment the offer is on its way and is stopped by setState(connected) or
        // cleanup().
        startRingTimer();
        co_await m_deps.media->playRingback();
        if (!alive(g))
            co_return;
        // Registration runs beside the call rather than ahead of it: the offer already travels
        // through the database, so a slow or failing API does not hold up the ringing.
        async::spawn(registerCall(g, callId, calleeId, conversationId, offer.sdp, type), "CallService.register");
        startPolling();
    } catch (const std::exception &e) {
        log(QStringLiteral("outgoing call failed: ") + errorText(e));
        failed = true;
    } catch (...) {
        failed = true;
    }
    if (failed && alive(g))
        co_await cleanup(CallEndReason::failed);
}

QCoro::Task<> CallService::registerCall(quint64 g, QString callId, QString calleeId,
                                        std::optional<QString> conversationId, QString sdp, QString type)
{
    activeRepo();
    std::shared_ptr<CallRepository> repo = m_repository;
    try {
        const QJsonObject data = co_await repo->initiateCall(callId, calleeId, conversationId, sdp, type);
        if (!alive(g))
            co_return;
        const std::optional<QString> serverId = idFrom(data, {"call_id", "id"});
        // The server's id replaces the local one before anything queued is posted, so the API gets
        // candidates under the id it knows.
        if (serverId && !serverId->isEmpty())
            m_callId = *serverId;
        m_apiCallRegistered = true;
        // Nothing suspends between setting the flag and queueing these, so the early candidates
        // stay ahead of those found later.
        const QList<IceCandidate> queued = m_pendingLocal;
        m_pendingLocal.clear();
        for (const IceCandidate &c : queued) {
            if (!c.candidate.isEmpty())
                postApiCandidate(*m_callId, c);
        }
    } catch (const std::exception &e) {
        // A failed registration does not end the call. The flag stays false, and further
        // candidates keep going to the database while their API copies wait.
        log(QStringLiteral("call registration (initiateCall) failed: ") + errorText(e));
    }
}

void CallService::startRingTimer()
{
    // Stopping first gives each call the full limit, whatever was left of an earlier run.
    m_ringTimer.stop();
    m_ringTimer.start(m_options.ringLimit);
}

void CallService::onRingLimit()
{
    // An answer taken from the poll moves the state to connecting without stopping this timer, so
    // a late timeout has to be ignored here.
    if (m_state != CallState::initiating && m_state != CallState::ringing)
        return;
    log(QStringLiteral("30s call expiration reached: callee did not answer"));
    async::spawn(hangUp(), "CallService.ringLimit");
}

// ---- the caller's database callbacks ----

void CallService::onCallerAnswer(quint64 g, const QString &sdp)
{
    if (alive(g))
        async::spawn(applyAnswer(g, sdp, false), "CallService.answer");
}

QCoro::Task<> CallService::applyAnswer(quint64 g, QString sdp, bool fromPoll)
{
    // The first answer wins, whichever channel brings it.
    if (!alive(g) || m_remoteDescriptionSet || m_answerInFlight)
        co_return;
    // Set before the first await. The database callback and the poll can deliver the same answer
    // moments apart, and the second must not set the remote description again.
    m_answerInFlight = true;
    bool applied = false;
    try {
        co_await m_deps.media->stopAudio();
        if (!alive(g))
            co_return;
        if (std::shared_ptr<CallPeerConnection> peer = m_peer) {
            const SessionDescription answer{QStringLiteral("answer"), sdp};
            co_await peer->setRemoteDescription(answer);
            if (!alive(g))
                co_return;
        }
        // Set only after the peer has accepted the answer. After an error it stays false, so a
        // later poll can try again.
        m_remoteDescriptionSet = true;
        applied = true;
    } catch (const std::exception &e) {
        log((fromPoll ? QStringLiteral("poll answer error: ") : QStringLiteral("answer error: ")) + errorText(e));
    }
    // Only the generation counts here: a newer call has its own flag, which this coroutine must
    // leave alone, while every other exit has to release it.
    if (g == m_gen)
        m_answerInFlight = false;
    if (!applied || !alive(g))
        co_return;
    // A database answer counts as connected at once. One found by the poll gives connecting, and
    // the peer's events, the first track or the API state complete the step.
    setState(fromPoll ? CallState::connecting : CallState::connected);
    // Has to follow the flag above: until it is true, incoming candidates are queued and the drain
    // returns without doing anything.
    drainPendingCandidates();
    if (!fromPoll)
        reportState(QStringLiteral("connected"));
}

void CallService::onCallerEnded(quint64 g, const QString &status)
{
    if (!alive(g))
        return;
    // Only "declined" is told apart here; other statuses end the call as a hang-up.
    spawnCleanup(status == QLatin1String("declined") ? CallEndReason::declined : CallEndReason::hangUp);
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
    // On the callee's side a candidate is kept even while no peer exists. addOrQueueCandidate(),
    // used for the caller, drops it in that case.
    if (m_remoteDescriptionSet && m_peer) {
        std::shared_ptr<CallPeerConnection> peer = m_peer;
        async::spawn(peer->addCandidate(c), "CallService.remoteCandidate");
    } else {
        m_pendingRemote.append(c);
    }
}

QCoro::Task<> CallService::addOrQueueCandidate(IceCandidate c)
{
    if (!m_peer || c.candidate.isEmpty() || (m_options.dropLoopbackCandidates && isUnroutableCandidate(c.candidate)))
        co_return;
    // WebRTC takes no remote candidate before the remote description, so early ones wait for
    // drainPendingCandidates().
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
    // The list is copied and emptied before any work starts, so each waiting candidate is handed
    // over once.
    const QList<IceCandidate> copy = m_pendingRemote;
    m_pendingRemote.clear();
    for (const IceCandidate &c : copy) {
        // The lambda captures nothing and takes the peer and candidate as parameters, which are
        // copied into the coroutine frame and outlive the loop. Each candidate has its own
        // handler, so one that is rejected does not stop the others.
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
    if (c.candidate.isEmpty() || (m_options.dropLoopbackCandidates && isUnroutableCandidate(c.candidate)))
        return;
    // The database gets each candidate immediately, registered or not; only the API copy below may
    // have to wait.
    if (m_callId)
        async::spawn(m_deps.rtdb().sendIceCandidate(*m_callId, c.candidate, m_isCaller, c.sdpMLineIndex, c.sdpMid),
                     "CallService.sendIceCandidate");
    // Only the caller waits for registration. A callee answers a call it was given the id of, so
    // its candidates go straight to the API queue.
    if (m_isCaller && !m_apiCallRegistered) {
        m_pendingLocal.append(c);
    } else if (m_callId) {
        postApiCandidate(*m_callId, c);
    }
}

void CallService::postApiCandidate(const QString &callId, const IceCandidate &c)
{
    // The id is stored with the candidate, so an entry keeps the id that was current when it was
    // queued.
    m_apiCandidates.append({callId, c});
    if (m_postingCandidates)
        return;
    // Set before the coroutine starts, so candidates found meanwhile only join the list and the
    // running loop picks them up.
    m_postingCandidates = true;
    async::spawn(postApiCandidates(m_gen), "CallService.addIceCandidate");
}

// One request at a time, so the service lists the candidates in the order they were found.
QCoro::Task<> CallService::postApiCandidates(quint64 g)
{
    activeRepo();
    std::shared_ptr<CallRepository> repo = m_repository;
    // The generation is tested first, because after a new call the list belongs to that call's own
    // loop. An emptied list, as cleanup() leaves it, also ends the loop.
    while (g == m_gen && !m_apiCandidates.isEmpty()) {
        // Taken off before the await, since the list may grow or be cleared while the request
        // runs. A candidate whose request fails is logged and not sent again.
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
    // Sent without waiting and under the current id, so after registration it is the server's id
    // that is reported.
    if (m_callId)
        async::spawn(activeRepo().updateState(*m_callId, state), "CallService.updateState");
}

void CallService::onConnectionState(quint64 g, const QString &state)
{
    log(QStringLiteral("onConnectionState: ") + state);
    if (!alive(g))
        return;
    if (state == QLatin1String("connected")) {
        m_iceDisconnectTimer.stop();
        // The tone is stopped without being awaited, so the state changes at once even if the
        // audio side is slow.
        async::spawn(m_deps.media->stopAudio(), "CallService.stopAudio");
        setState(CallState::connected);
        reportState(QStringLiteral("connected"));
    } else if (state == QLatin1String("failed")) {
        spawnCleanup(CallEndReason::failed);
    } else if (state == QLatin1String("disconnected") || state == QLatin1String("closed")) {
        log(QStringLiteral("Peer connection disconnected/closed, ending call immediately"));
        // A lost peer connection ends the call immediately, whereas a mere ICE disconnect gets a
        // grace period in onIceConnectionState().
        spawnCleanup(CallEndReason::hangUp);
    }
}

void CallService::onIceConnectionState(quint64 g, const QString &state)
{
    log(QStringLiteral("onIceConnectionState: ") + state);
    if (!alive(g))
        return;
    if (state == QLatin1String("connected") || state == QLatin1String("completed")) {
        // ICE often recovers by itself after a short network change; stopping the timer here lets
        // such a call go on.
        m_iceDisconnectTimer.stop();
        async::spawn(m_deps.media->stopAudio(), "CallService.stopAudio");
        setState(CallState::connected);
        reportState(QStringLiteral("connected"));
    } else if (state == QLatin1String("failed")) {
        spawnCleanup(CallEndReason::failed);
    } else if (state == QLatin1String("disconnected")) {
        log(QStringLiteral("ICE disconnected, starting fast disconnection timer"));
        m_iceDisconnectTimer.stop();
        // Restarted in full at each disconnect, so the limit counts from the latest one.
        m_iceDisconnectTimer.start(m_options.iceDisconnectLimit);
    }
}

void CallService::onIceDisconnectConfirm()
{
    if (!m_peer)
        return;
    // The state is asked for again instead of trusting the event that started the timer. If ICE
    // has moved on, for instance back to checking, the call is kept.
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
    // Remembered as well as shown, because cleanup() disposes of the remote stream by this id.
    m_remoteStream = streamId;
    m_deps.media->showRemote(streamId);
    async::spawn(enterConnectedByMedia(g), "CallService.remoteTrack");
}

QCoro::Task<> CallService::enterConnectedByMedia(quint64 g)
{
    // Arriving media counts as connected. The tone is stopped first here, so it does not play over
    // the other side's voice.
    co_await m_deps.media->stopAudio();
    if (!alive(g))
        co_return;
    setState(CallState::connected);
    reportState(QStringLiteral("connected"));
}

// ---- accepting ----

QCoro::Task<> CallService::acceptCall(QString callId, std::optional<QString> callerAvatar, QString callerId,
                                      QString callerName, QString sdpOffer, bool video)
{
    // A ringing state here is only ever an own outgoing call, which is held.
    if (m_tearingDown || !(m_state == CallState::idle || (m_state == CallState::ringing && !m_isCaller))) {
        log(QStringLiteral("acceptCall ignored: a call is already active"));
        co_return;
    }
    // Taken after the check, so an accept that is refused leaves the held call's generation and
    // flags untouched.
    const quint64 g = beginCall();
    bool failed = false;
    try {
        co_await m_deps.media->stopAudio();
        if (!alive(g))
            co_return;
        setState(CallState::connecting);
        m_callId = callId;
        m_isGroupCall = false;
        m_isVideo = video;
        m_isCaller = false;
        m_remoteUserId = callerId;
        m_remoteUserName = callerName;
        // An empty address is stored as absent, so readers need to test only one case.
        m_remoteAvatar = callerAvatar && !callerAvatar->isEmpty() ? callerAvatar : std::nullopt;
        m_isSpeaker = video;
        co_await m_deps.media->initRenderers();
        if (!alive(g))
            co_return;
        if (!co_await captureLocal(g, video))
            co_return;
        if (!co_await buildPeer(g))
            co_return;

        FirebaseRtdbService &rtdb = m_deps.rtdb();
        // The offer is looked for in three places, cheapest first: the argument, the database
        // record, then the API. Each later one is asked only while the offer is still empty.
        QString offer = sdpOffer;
        if (offer.isEmpty()) {
            const std::optional<QJsonValue> record = co_await rtdb.get(QStringLiteral("calls/") + callId);
            if (!alive(g))
                co_return;
            // A record that is no object reads as an empty one, so the text check below fails and
            // the search moves on to the API.
            const QJsonValue v = record ? record->toObject().value(QStringLiteral("sdpOffer")) : QJsonValue();
            if (v.isString())
                offer = v.toString();
        }
        if (offer.isEmpty()) {
            const std::optional<CallModel> model = co_await activeRepo().getCall(callId);
            if (!alive(g))
                co_return;
            if (model && model->sdpOffer)
                offer = *model->sdpOffer;
        }
        if (offer.isEmpty()) {
            log(QStringLiteral("acceptCall: no SDP offer found for ") + callId);
            failed = true;
        } else {
            std::shared_ptr<CallPeerConnection> peer = m_peer;
            const SessionDescription remote{QStringLiteral("offer"), offer};
            co_await peer->setRemoteDescription(remote);
            if (!alive(g))
                co_return;
            // The description is in place, so candidates that were waiting can be added before the
            // answer is created.
            m_remoteDescriptionSet = true;
            drainPendingCandidates();
            const QJsonObject constraints = CallMedia::sdpConstraints(video);
            const SessionDescription answer = co_await peer->createAnswer(constraints);
            if (!alive(g))
                co_return;
            co_await peer->setLocalDescription(answer);
            if (!alive(g))
                co_return;
            // A caller who hung up while this side was answering: its record is not revived.
            const std::optional<QJsonValue> status = co_await rtdb.get(QStringLiteral("calls/%1/status").arg(callId));
            if (!alive(g))
                co_return;
            static const QStringList finals{QStringLiteral("ended"), QStringLiteral("declined"), QStringLiteral("busy")};
            if (status && finals.contains(status->toString())) {
                log(QStringLiteral("acceptCall: the call ended before it was answered: ") + callId);
                co_await cleanup(CallEndReason::hangUp);
                co_return;
            }
            // Placed after the status check, so the listener is not opened for a call that is
            // already over. The answer callback is empty because this side writes the answer
            // itself.
            rtdb.listenToActiveCall(
                callId, false, [](const QString &) {},
                [this, g](const QString &) {
                    if (alive(g))
                        spawnCleanup(CallEndReason::hangUp);
                },
                [this, g](const QJsonObject &c) { onRemoteCandidateRecord(g, c, true); });
            // The answer goes out on both channels without waiting for either. Nothing suspends
            // between the alive() check on the status and this point, so the call cannot be ended
            // in between by this service.
            async::spawn(rtdb.publishCallAnswer(callId, ownUserId(), answer.sdp), "CallService.publishAnswer");
            async::spawn(activeRepo().answerCall(callId, answer.sdp), "CallService.answerCall");
            // Only connecting is reported here; connected follows when the peer, ICE or the first
            // track shows that the media path works.
            reportState(QStringLiteral("connecting"));
            startPolling();
        }
    } catch (const std::exception &e) {
        log(QStringLiteral("acceptCall failed: ") + errorText(e));
        failed = true;
    } catch (...) {
        failed = true;
    }
    if (failed && alive(g))
        co_await cleanup(CallEndReason::failed);
}

// ---- the API poll ----

void CallService::startPolling()
{
    m_pollTimer.stop();
    m_pollTimer.start(m_options.pollInterval);
}

QCoro::Task<> CallService::pollTick(quint64 g)
{
    // Its destructor releases the tick flag on every way out of the coroutine, early returns and
    // exceptions included. The generation check keeps an old tick from releasing the flag of a new
    // call's tick.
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
    // One tick uses one id throughout, even if registerCall() replaces m_callId while it is
    // waiting.
    const QString callId = *m_callId;

    const bool callerWaiting = m_state == CallState::ringing || m_state == CallState::initiating
                               || m_state == CallState::connecting;
    // The caller asks for the call's state only until it is connected. From then on its ticks
    // fetch candidates only, and the end comes from the database listener or the peer.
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
                // A quick test to avoid needless work; applyAnswer() makes the deciding check,
                // because the database may be applying the same answer right now.
                if (model->sdpAnswer && !model->sdpAnswer->isEmpty() && !m_remoteDescriptionSet) {
                    co_await applyAnswer(g, *model->sdpAnswer, true);
                    if (!alive(g))
                        co_return;
                }
                // The API can know of the connection before the peer reports it here. The second
                // condition saves a repeated change when applyAnswer() or an event was faster.
                if (model->state == QLatin1String("connected") && m_state != CallState::connected) {
                    co_await m_deps.media->stopAudio();
                    if (!alive(g))
                        co_return;
                    setState(CallState::connected);
                }
            }
        } catch (const std::exception &e) {
            // A failed request is only logged: the tick goes on to the candidates, and the next
            // one asks again.
            log(QStringLiteral("poll answer error: ") + errorText(e));
        }
    }

    // The callee keeps asking while connected too, so a hang-up the database listener did not
    // deliver still ends the call here.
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
                if (model->state == QLatin1String("connected") && m_state != CallState::connected) {
                    co_await m_deps.media->stopAudio();
                    if (!alive(g))
                        co_return;
                    setState(CallState::connected);
                }
            }
        } catch (const std::exception &e) {
            log(QStringLiteral("callee poll error: ") + errorText(e));
        }
    }

    try {
        // m_iceSince counts the entries already handled. From 3, a reply with two entries raises
        // it to 5, and the next tick asks from there.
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
            // Entries without a candidate line count too, or the next request would return them
            // again. The count rises one by one, so after an error partway only the entries not
            // yet handled are fetched again.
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
    // True when nothing is held or the held call is the one declined. Otherwise the refusal is
    // reported below, but no cleanup follows.
    const bool ownCall = !held || m_callId == callId;
    if (!held)
        beginCall(); // the declined call is a call of its own: its end is reported once
    const quint64 g = m_gen;
    co_await m_deps.media->stopAudio();
    // The database is told without waiting for it, so the caller's side can learn of the refusal
    // before the API request has finished.
    async::spawn(m_deps.rtdb().endCall(callId, ownUserId(), QStringLiteral("declined")), "CallService.endCall");
    try {
        co_await activeRepo().updateState(callId, QStringLiteral("declined"));
    } catch (const std::exception &e) {
        log(QStringLiteral("decline report failed: ") + errorText(e));
    }
    // The generation may have moved on during the API request; in that case the cleanup would hit
    // the newer call.
    if (ownCall && alive(g))
        co_await cleanup(CallEndReason::declined);
}

QCoro::Task<> CallService::hangUp()
{
    const quint64 g = m_gen;
    if (!alive(g) || m_hangUpGen == g)
        co_return; // nothing held, or already being ended
    // Recorded before the first await, so a second press, or the ring limit firing at the same
    // time, does not report the end twice.
    m_hangUpGen = g;
    co_await m_deps.media->stopAudio();
    if (!alive(g))
        co_return;
    if (m_callId) {
        const QString id = *m_callId;
        // Whole seconds, rounded down: 65,900 ms gives 65. It is read before cleanup() resets
        // m_connectedAt, and a call that never connected, or lasted under a second, gives 0 and is
        // reported without a duration.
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

void CallService::spawnCleanup(CallEndReason reason)
{
    // For signal handlers and callbacks, which are not coroutines and cannot await the teardown.
    async::spawn(cleanup(reason), "CallService.cleanup");
}

QCoro::Task<> CallService::cleanup(CallEndReason reason)
{
    if (m_tearingDown || m_endedGen == m_gen)
        co_return; // this call is already ending or ended
    // Both marks are set before the first await. A failed peer, a poll result and a hang-up can
    // all ask for the end at nearly the same time, and only the first one proceeds and supplies
    // the reason.
    m_endedGen = m_gen;
    m_tearingDown = true;

    if (m_deps.cancelOngoingCall)
        m_deps.cancelOngoingCall();
    m_connectedAt.reset();
    co_await m_deps.media->stopAudio();
    // The local reference is needed after m_peer is reset, and it keeps the connection alive while
    // close() is awaited.
    std::shared_ptr<CallPeerConnection> peer = m_peer;
    try {
        // Sharing is stopped while the connection and the local stream still exist, as both are
        // passed to it. An error is logged and the teardown continues.
        if (m_deps.media->isScreenSharing())
            co_await m_deps.media->stopScreenShare(peer.get(), m_localStream);
    } catch (const std::exception &e) {
        log(QStringLiteral("stopScreenShare error: ") + errorText(e));
    }
    // Listener and timers stop before the fields are cleared, so no answer, candidate or tick
    // works on a half-cleared call.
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
    // Streams are released after the connection that was using them has been closed.
    if (!m_localStream.isEmpty())
        m_deps.media->disposeStream(m_localStream);
    if (!m_remoteStream.isEmpty())
        m_deps.media->disposeStream(m_remoteStream);
    m_localStream.clear();
    m_remoteStream.clear();
    // The empty id detaches the renderers, so the last picture of this call does not show up in
    // the next one.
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
    // The camera counts as on by default, so the next call does not inherit a switched-off one.
    m_isCamOn = true;
    m_isCaller = false;
    // The next call has its own candidate list, which must be read from the start.
    m_iceSince = 0;
    // Lifted before the callbacks, so a handler that starts another call is no longer turned away
    // by this flag. The fields are already clear by then.
    m_tearingDown = false;
    setState(CallState::idle);
    if (onCallEnded)
        onCallEnded(reason);
}

// ---- group calls ----

QString CallService::startGroupCallUi(const QString &conversationId, const std::optional<QString> &groupAvatar,
                                      const QString &groupName, bool video)
{
    if (busy() || m_tearingDown) {
        log(QStringLiteral("startGroupCallUi ignored: a call is already active"));
        return m_callId.value_or(QString());
    }
    // The fields are filled here and not in the coroutine, so the returned id and the call screen
    // agree from the start.
    const quint64 g = beginCall();
    const QString id = newCallId();
    m_callId = id;
    m_conversationId = conversationId;
    m_isGroupCall = true;
    m_isVideo = video;
    m_isCaller = true;
    m_remoteUserName = groupName;
    m_remoteAvatar = groupAvatar;
    m_isSpeaker = true;
    setState(CallState::initiating);
    async::spawn(connectGroupCall(g, id, conversationId, video), "CallService.groupStart");
    return id;
}

QCoro::Task<> CallService::connectGroupCall(quint64 g, QString callId, QString conversationId, bool video)
{
    bool failed = false;
    try {
        co_await m_deps.media->initRenderers();
        if (!alive(g))
            co_return;
        if (!co_await captureLocal(g, video))
            co_return;
        const QString type = video ? QStringLiteral("video") : QStringLiteral("audio");
        // This registration is awaited, unlike that of a one-to-one call: a group call has no
        // database offer, so without it there is no call to connect to.
        const QJsonObject data = co_await activeRepo().initiateGroupCall(callId, conversationId, type);
        if (!alive(g))
            co_return;
        std::optional<QString> serverId;
        const QJsonValue call = data.value(QStringLiteral("call"));
        // Absent and null are allowed and lead to the outer keys. Any other type is an unreadable
        // answer and fails the start.
        if (!call.isUndefined() && !call.isNull() && !call.isObject())
            throw std::runtime_error("\"call\" is not an object");
        // The nested id goes first: {"call":{"id":"g7"},"call_id":"x"} gives g7. With neither
        // present the local id stays.
        if (call.isObject())
            serverId = idFrom(call.toObject(), {"id"});
        if (!serverId)
            serverId = idFrom(data, {"call_id", "id"});
        if (serverId && !serverId->isEmpty())
            m_callId = *serverId;
        setState(CallState::connected);
    } catch (const std::exception &e) {
        log(QStringLiteral("group call start failed: ") + errorText(e));
        failed = true;
    } catch (...) {
        failed = true;
    }
    if (failed && alive(g))
        co_await cleanup(CallEndReason::failed);
}

QCoro::Task<> CallService::joinGroupCallUi(QString callId, QString conversationId, std::optional<QString> groupAvatar,
                                           QString groupName, bool video)
{
    if (busy() || m_tearingDown) {
        log(QStringLiteral("joinGroupCallUi refused: a call is already active"));
        co_return;
    }
    const quint64 g = beginCall();
    // Silences a ringtone before the call screen's fields change; the call may be given up during
    // this wait, hence the check after it.
    co_await m_deps.media->stopAudio();
    if (!alive(g))
        co_return;
    m_callId = callId;
    m_conversationId = conversationId;
    m_isGroupCall = true;
    m_isVideo = video;
    m_isCaller = false;
    m_remoteUserName = groupName;
    m_remoteAvatar = groupAvatar;
    m_isSpeaker = true;
    setState(CallState::connecting);
    // Awaited, not spawned, so whoever awaits the join resumes once it has connected, failed or
    // been given up.
    co_await joinFlow(g, callId, video);
}

QCoro::Task<> CallService::joinFlow(quint64 g, QString callId, bool video)
{
    bool failed = false;
    try {
        co_await m_deps.media->initRenderers();
        if (!alive(g))
            co_return;
        if (!co_await captureLocal(g, video))
            co_return;
    } catch (const std::exception &e) {
        log(QStringLiteral("group call join failed: ") + errorText(e));
        failed = true;
    }
    if (failed) {
        if (alive(g))
            co_await cleanup(CallEndReason::failed);
        co_return;
    }
    // Sends the current mute and camera flags, so switches made while joining reach the service
    // with the request.
    const std::optional<QJsonObject> joined = co_await activeRepo().joinGroupCall(callId, m_isMuted, m_isCamOn);
    if (!alive(g))
        co_return;
    if (!joined) {
        // A refused join is not a joined call.
        log(QStringLiteral("joinGroupCall refused by the service: ") + callId);
        co_await cleanup(CallEndReason::failed);
        co_return;
    }
    // No peer connection will report connected for a group call, so the accepted join itself makes
    // the change.
    setState(CallState::connected);
}

// ---- incoming-call marker ----

void CallService::markIncomingCallRinging(const QString &callId)
{
    // The id and the time belong together: canAcceptIncomingCall() uses the mark only when both
    // are set, and clearIncomingCall() resets both.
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
        // A fresh mark for the same id means the call is already ringing here, so a repeated
        // announcement is refused. With a window of 30 s, a mark 29.9 s old counts as 29 and still
        // refuses; at 30 s it no longer does. A different id is not held back by the mark.
        const qint64 wholeSeconds = m_ringingMarkedAt->msecsTo(now()) / 1000;
        if (wholeSeconds < m_options.ringMarkWindow.count() / 1000)
            return false;
    }
    return true;
}

void CallService::clearIncomingCall(const std::optional<QString> &callId)
{
    // With an id, only that call's mark is removed, so the late end of an older call does not
    // clear a newer one. Without an id, as in cleanup(), whatever is marked goes.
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
    // The flag changes even before a stream exists, and joinFlow() sends it to the service.
    m_isMuted = !m_isMuted;
    if (!m_localStream.isEmpty())
        m_deps.media->setAudioEnabled(m_localStream, !m_isMuted);
    // The state itself is unchanged; the callback is reused to make the UI read the flags again.
    if (onStateChanged)
        onStateChanged(m_state);
}

void CallService::toggleCamera()
{
    m_isCamOn = !m_isCamOn;
    // The track is switched off, not removed, so the camera comes back without a new negotiation.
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
    // Held locally because starting a share can take long, and the call may end and reset m_peer
    // meanwhile. In a group call the pointer is null.
    std::shared_ptr<CallPeerConnection> peer = m_peer;
    const bool started = co_await m_deps.media->startScreenShare(peer.get(), m_localStream);
    // A share that did not start changes nothing the UI shows, so no callback is made.
    if (started && onStateChanged)
        onStateChanged(m_state);
    co_return started;
}

QCoro::Task<> CallService::stopScreenShare()
{
    // Makes a repeated stop harmless and spares the UI a needless refresh.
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
