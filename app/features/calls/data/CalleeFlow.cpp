// The callee's flow of a one-to-one call: the confirmed offer and the answer.
#include "features/calls/data/CallService.h"

#include "core/api/ApiException.h"
#include "core/services/FirebaseRtdbService.h"
#include "features/calls/data/CallRepository.h"
#include "features/calls/data/CallMedia.h"
#include "features/calls/data/CallServiceSupport.h"

#include <QJsonArray>

namespace nolu {

using namespace calls_detail;

// ---- accepting ----

QCoro::Task<> CallService::acceptCall(QString callId, std::optional<QString> callerAvatar, QString callerId,
                                      QString callerName, QString sdpOffer, bool video)
{
    // A ringing state here is only ever an own outgoing call, which is held.
    if (m_tearingDown || !(m_state == CallState::idle || (m_state == CallState::ringing && !m_isCaller))) {
        log(QStringLiteral("acceptCall ignored: a call is already active"));
        co_return;
    }
    const quint64 g = beginCall();
    bool failed = false;
    try {
        co_await m_deps.media->stopAudio();
        if (!alive(g))
            co_return;
        // The call's fields first: the screens read them when the state changes,
        // and the next change may only come with ICE.
        m_callId = callId;
        m_isGroupCall = false;
        m_isVideo = video;
        m_isCaller = false;
        m_remoteUserId = callerId;
        m_remoteUserName = callerName;
        m_remoteAvatar = callerAvatar && !callerAvatar->isEmpty() ? callerAvatar : std::nullopt;
        m_isSpeaker = video;
        setState(CallState::connecting);
        co_await m_deps.media->initRenderers();
        if (!alive(g))
            co_return;
        if (!co_await captureLocal(g, video))
            co_return;
        if (!co_await buildPeer(g))
            co_return;

        FirebaseRtdbService &rtdb = m_deps.rtdb();
        // The offer answered is the one of the call the API holds for this user
        // with this caller: a record in the shared database proves nothing about
        // who wrote it.
        const std::optional<CallModel> model = co_await confirmedCall(g, callId);
        if (!alive(g))
            co_return;
        const QString self = ownUserId();
        const bool samePeople = model && (!model->callerId || callerId.isEmpty() || *model->callerId == callerId)
                                && (self.isEmpty() || model->calleeId == std::optional<QString>(self));
        if (!model || !model->sdpOffer || model->sdpOffer->isEmpty() || !samePeople) {
            log(QStringLiteral("acceptCall: the call API does not confirm the call ") + callId);
            m_endMessage = QStringLiteral("The call is no longer available");
            failed = true;
        } else {
            if (!sdpOffer.isEmpty() && sdpOffer != *model->sdpOffer)
                log(QStringLiteral("acceptCall: the offer handed over differs from the call's: the call's is answered"));
            const QString offer = *model->sdpOffer;
            std::shared_ptr<CallPeerConnection> peer = m_peer;
            const SessionDescription remote{QStringLiteral("offer"), offer};
            co_await peer->setRemoteDescription(remote);
            if (!alive(g))
                co_return;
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
            // The API has the answer before the database tells the caller of it:
            // the caller applies only what the API confirms.
            if (!co_await postAnswer(g, callId, answer.sdp))
                co_return;
            rtdb.listenToActiveCall(
                callId, false, [](const QString &) {},
                [this, g](const QString &) {
                    if (alive(g))
                        spawnCleanup(CallEndReason::hangUp);
                },
                [this, g](const QJsonObject &c) { onRemoteCandidateRecord(g, c, true); });
            async::spawn(rtdb.publishCallAnswer(callId, ownUserId(), answer.sdp), "CallService.publishAnswer");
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

// The API's record of an incoming call; looked up again for a moment when the
// caller's registration is still on its way.
QCoro::Task<std::optional<CallModel>> CallService::confirmedCall(quint64 g, QString callId)
{
    activeRepo();
    std::shared_ptr<CallRepository> repo = m_repository;
    for (int attempt = 0;; ++attempt) {
        std::optional<CallModel> model = co_await repo->getCall(callId);
        if (model || attempt >= 4 || !alive(g))
            co_return model;
        co_await async::delay(m_options.pollInterval);
        if (!alive(g))
            co_return std::nullopt;
    }
}

// False when the call ended meanwhile (and was torn down here).
QCoro::Task<bool> CallService::postAnswer(quint64 g, QString callId, QString sdp)
{
    activeRepo();
    std::shared_ptr<CallRepository> repo = m_repository;
    try {
        co_await repo->answerCall(callId, sdp);
        co_return alive(g);
    } catch (const ApiException &e) {
        if (!alive(g))
            co_return false;
        if (e.statusCode() != 409) {
            log(QStringLiteral("answerCall failed: ") + e.toString());
            co_return true;
        }
    } catch (const std::exception &e) {
        log(QStringLiteral("answerCall failed: ") + errorText(e));
        co_return alive(g);
    }
    // 409: the call is no longer ringing. Either it already holds this answer
    // (a repeated request) or it ended before the answer came.
    const std::optional<CallModel> model = co_await repo->getCall(callId);
    if (!alive(g))
        co_return false;
    static const QStringList ends{QStringLiteral("ended"), QStringLiteral("declined"), QStringLiteral("missed"),
                                  QStringLiteral("busy")};
    if (model && ends.contains(model->state)) {
        log(QStringLiteral("acceptCall: the call ended before it was answered: ") + callId);
        co_await cleanup(CallEndReason::hangUp);
        co_return false;
    }
    if (!model || model->sdpAnswer != std::optional<QString>(sdp))
        log(QStringLiteral("answerCall: the call moved on without this answer: ") + callId);
    co_return true;
}

} // namespace nolu
