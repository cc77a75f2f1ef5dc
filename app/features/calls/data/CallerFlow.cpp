// The caller's flow of a one-to-one call: registration, the offer, the answer it accepts.
#include "features/calls/data/CallService.h"

#include "core/api/ApiException.h"
#include "core/services/FirebaseRtdbService.h"
#include "features/calls/data/CallRepository.h"
#include "features/calls/data/CallMedia.h"
#include "features/calls/data/CallServiceSupport.h"

#include <QJsonArray>

namespace nolu {

using namespace calls_detail;

// ---- placing a call ----

QString CallService::startCallUi(const QString &remoteUserId, const QString &remoteUserName,
                                 const std::optional<QString> &remoteAvatar, bool video,
                                 const std::optional<QString> &conversationId)
{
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
    setState(CallState::initiating);
    async::spawn(connectOutgoingCall(g, id, remoteUserId, conversationId, video), "CallService.outgoing");
    return id;
}

QCoro::Task<> CallService::connectOutgoingCall(quint64 g, QString callId, QString calleeId,
                                               std::optional<QString> conversationId, bool video)
{
    bool failed = false;
    try {
        co_await m_deps.media->initRenderers();
        if (!alive(g))
            co_return;
        if (!co_await captureLocal(g, video))
            co_return;
        m_callId = callId;
        m_apiCallRegistered = false;
        m_pendingLocal.clear();
        if (!co_await buildPeer(g))
            co_return;
        std::shared_ptr<CallPeerConnection> peer = m_peer;
        const QJsonObject constraints = CallMedia::sdpConstraints(video);
        const SessionDescription offer = co_await peer->createOffer(constraints);
        if (!alive(g))
            co_return;
        co_await peer->setLocalDescription(offer);
        if (!alive(g))
            co_return;
        const QString type = video ? QStringLiteral("video") : QStringLiteral("audio");
        // Registered before anything reaches the database: the callee confirms the
        // call with the API before it rings, and the id the service keeps is the
        // call's one id from the first record to the last.
        if (!co_await registerCall(g, callId, calleeId, conversationId, offer.sdp, type))
            co_return;
        callId = *m_callId;
        FirebaseRtdbService &rtdb = m_deps.rtdb();
        rtdb.listenToActiveCall(
            callId, true, [this, g](const QString &sdp) { onCallerAnswer(g, sdp); },
            [this, g](const QString &status) { onCallerEnded(g, status); },
            [this, g](const QJsonObject &c) { onRemoteCandidateRecord(g, c, false); });
        // The record is written whole: candidates go only after it, or it would wipe them.
        co_await rtdb.publishCallOffer(callId, calleeId, ownUserId(), callerName(), conversationId, offer.sdp, type);
        if (!alive(g))
            co_return;
        flushLocalCandidates();
        setState(CallState::ringing);
        startRingTimer();
        co_await m_deps.media->playRingback();
        if (!alive(g))
            co_return;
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

QCoro::Task<bool> CallService::registerCall(quint64 g, QString callId, QString calleeId,
                                            std::optional<QString> conversationId, QString sdp, QString type)
{
    activeRepo();
    std::shared_ptr<CallRepository> repo = m_repository;
    QJsonObject data;
    bool registered = false;
    QString refusal;
    try {
        data = co_await repo->initiateCall(callId, calleeId, conversationId, sdp, type);
        registered = true;
    } catch (const ApiException &e) {
        log(QStringLiteral("call registration (initiateCall) failed: ") + errorText(e));
        // The service refused this call (calling oneself, an expired session): its reason is the user's.
        const int status = e.statusCode().value_or(0);
        if (status >= 400 && status < 500)
            refusal = e.userMessage();
    } catch (const std::exception &e) {
        log(QStringLiteral("call registration (initiateCall) failed: ") + errorText(e));
    }
    if (!registered) {
        // Without the API's record the callee cannot confirm the call: it would never ring.
        if (alive(g)) {
            m_endMessage = refusal.isEmpty() ? QStringLiteral("The call could not be placed") : refusal;
            co_await cleanup(CallEndReason::failed);
        }
        co_return false;
    }
    if (!alive(g))
        co_return false;
    const std::optional<QString> serverId = idFrom(data, {"call_id", "id"});
    if (serverId && !serverId->isEmpty())
        m_callId = *serverId;
    co_return true;
}

void CallService::flushLocalCandidates()
{
    m_apiCallRegistered = true;
    const QList<IceCandidate> queued = m_pendingLocal;
    m_pendingLocal.clear();
    for (const IceCandidate &c : queued)
        sendLocalCandidate(c);
}

void CallService::startRingTimer()
{
    m_ringTimer.stop();
    m_ringTimer.start(m_options.ringLimit);
}

void CallService::onRingLimit()
{
    if (m_state != CallState::initiating && m_state != CallState::ringing)
        return;
    log(QStringLiteral("30s call expiration reached: callee did not answer"));
    async::spawn(hangUp(), "CallService.ringLimit");
}

// ---- the caller's database callbacks ----

void CallService::onCallerAnswer(quint64 g, const QString &sdp)
{
    if (alive(g) && !m_remoteDescriptionSet && !m_answerInFlight)
        async::spawn(confirmAnswer(g, sdp), "CallService.answer");
}

// Anyone with the database's address can write there: an answer in the record
// only says that the callee may have answered. The answer applied is the one
// the call API holds, which only the callee can have written.
QCoro::Task<> CallService::confirmAnswer(quint64 g, QString sdp)
{
    if (!m_callId)
        co_return;
    activeRepo();
    std::shared_ptr<CallRepository> repo = m_repository;
    const std::optional<CallModel> model = co_await repo->getCall(*m_callId);
    if (!alive(g) || m_remoteDescriptionSet)
        co_return;
    if (!model || !model->sdpAnswer || model->sdpAnswer->isEmpty()) {
        log(QStringLiteral("an answer the call API does not hold was not applied"));
        co_return;
    }
    if (*model->sdpAnswer != sdp)
        log(QStringLiteral("the database's answer differs from the call API's: the API's is applied"));
    co_await applyAnswer(g, *model->sdpAnswer, false);
}

QCoro::Task<> CallService::applyAnswer(quint64 g, QString sdp, bool fromPoll)
{
    // One answer is applied, whichever channel told of it first.
    if (!alive(g) || m_remoteDescriptionSet || m_answerInFlight)
        co_return;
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
        m_remoteDescriptionSet = true;
        applied = true;
    } catch (const std::exception &e) {
        log((fromPoll ? QStringLiteral("poll answer error: ") : QStringLiteral("answer error: ")) + errorText(e));
    }
    if (g == m_gen)
        m_answerInFlight = false;
    if (!applied || !alive(g))
        co_return;
    // Answered, but nothing flows until ICE connects.
    if (m_state != CallState::connected)
        setState(CallState::connecting);
    drainPendingCandidates();
}

void CallService::onCallerEnded(quint64 g, const QString &status)
{
    if (!alive(g))
        return;
    spawnCleanup(status == QLatin1String("declined") ? CallEndReason::declined : CallEndReason::hangUp);
}

} // namespace nolu
