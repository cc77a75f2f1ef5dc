// The callee's flow of a one-to-one call: the confirmed offer and the answer
// that became the call's.
#include "features/calls/data/CallFlows.h"

#include "core/api/ApiException.h"
#include "features/calls/data/CallMedia.h"
#include "features/calls/data/CallRepository.h"
#include "features/calls/data/CallServiceSupport.h"

#include <QCoroSignal>

namespace nolu {

using namespace calls_detail;

IncomingCall::IncomingCall(CallService &service, QString callId, QString callerId)
    : PeerCallFlow(service, std::move(callId)), m_callerId(std::move(callerId))
{
}

QCoro::Task<> IncomingCall::run(QString sdpOffer, bool video, std::optional<CallModel> confirmed)
{
    const std::shared_ptr<CallFlow> self = keep();
    QString why;
    bool failed = false;
    bool confirmedHere = false;
    try {
        co_await m_service.media().stopAudio();
        if (!alive())
            co_return;
        enter(CallPhase::answering);
        startConnectLimit();

        // The offer answered is the one of the call the API holds for this user
        // with this caller, and only while it has not ended: a record in the
        // shared database proves nothing about who wrote it. Its type, not
        // what the opener was handed, says what to capture.
        // Confirmed already when it rang (or when calls crossed): the answer goes at once.
        if (!confirmed)
            confirmed = m_service.takeConfirmedCall(m_startId);
        if (confirmed && !m_callerId.isEmpty() && confirmed->callerId != m_callerId)
            confirmed.reset();
        std::optional<CallModel> model = confirmed;
        if (!model) // not in a conditional expression: GCC 12 miscompiles co_await there
            model = co_await m_service.confirmIncomingCall(m_startId, m_callerId);
        if (!alive())
            co_return;
        if (model) {
            confirmedHere = true;
            const bool apiVideo = model->type == QLatin1String("video");
            if (apiVideo != video) {
                video = apiVideo;
                fields().isVideo = video;
                fields().isSpeaker = video;
                republish(); // the screens read the call's kind again
            }
            const bool captured = co_await captureLocal(video, why);
            if (!captured || !co_await buildPeer())
                co_return;
        }
        if (!model) {
            // A caller who hung up while this side was answering ended the call, nothing failed.
            const std::optional<CallModel> now = co_await repo()->getCall(m_startId);
            if (!alive())
                co_return;
            if (now && isFinalCallState(now->state)) {
                log(QStringLiteral("acceptCall: the call ended before it was answered: ") + m_startId);
                co_await endQuietly(CallEndReason::hangUp);
                co_return;
            }
            log(QStringLiteral("acceptCall: the call API does not confirm the call ") + m_startId);
            why = QStringLiteral("The call is no longer available");
            failed = true;
        } else {
            if (!sdpOffer.isEmpty() && sdpOffer != *model->sdpOffer)
                log(QStringLiteral("acceptCall: the offer handed over differs from the call's: the call's is answered"));
            std::shared_ptr<CallPeerConnection> peer = m_peer;
            const SessionDescription remote{QStringLiteral("offer"), *model->sdpOffer};
            co_await peer->setRemoteDescription(remote);
            if (!alive())
                co_return;
            m_remoteDescriptionSet = true;
            drainPendingCandidates();
            const QJsonObject constraints = CallMedia::sdpConstraints(video);
            const SessionDescription answer = co_await peer->createAnswer(constraints);
            if (!alive())
                co_return;
            co_await peer->setLocalDescription(answer);
            if (!alive())
                co_return;
            // The API has the answer before the database tells the caller of it:
            // the caller applies only what the API confirms.
            if (!co_await postAnswer(answer.sdp))
                co_return;
            enterConnecting();
            listen(m_startId, false, {});
            m_recordPublished = true;
            async::spawn(m_service.rtdb().publishCallAnswer(m_startId, m_service.selfUserId(), answer.sdp),
                         "CallService.publishAnswer");
            // The answer is the call's: what this side found meanwhile goes out now.
            for (const IceCandidate &c : std::exchange(m_pendingLocal, {}))
                sendLocalCandidate(c);
            for (const IceCandidate &c : std::exchange(m_pendingRecord, {}))
                sendRecordCandidate(c);
            startPolling();
        }
    } catch (const std::exception &e) {
        log(QStringLiteral("acceptCall failed: ") + errorText(e));
        failed = true;
    } catch (...) {
        failed = true;
    }
    if (failed && alive()) {
        // Failed before any answer left: the caller knows of no part this side
        // took, so it hears that the call was not taken rather than ringing on.
        const bool beforeAnswer = confirmedHere && m_answerOutcome == AnswerOutcome::none;
        if (why.isEmpty())
            why = QStringLiteral("The call could not be answered");
        const CallEndReport report = ownEndReport(QStringLiteral("ended"));
        co_await end(CallEndReason::failed, report, why);
        if (beforeAnswer)
            co_await m_service.endRingingCall(m_startId, QStringLiteral("declined"));
    }
}

CallEndReport IncomingCall::ownEndReport(const QString &apiState) const
{
    if (m_answerOutcome == AnswerOutcome::pending) {
        // Ended while the answer is on its way: once it lands, the call ends
        // ("ended") if it became the call's, else it is declined; an answer of
        // another desktop, or a call that ended, is left alone.
        CallEndReport r = PeerCallFlow::ownEndReport(apiState);
        r.apiState.clear();
        r.recordStatus = apiState;
        r.deleteRecord = false;
        auto flow = std::static_pointer_cast<const IncomingCall>(shared_from_this());
        r.settledState = [flow, apiState]() {
            return std::const_pointer_cast<IncomingCall>(flow)->settledEndState(apiState);
        };
        return r;
    }
    // Before its answer was the call's, this side took no part the caller knows of.
    if (m_answer.isEmpty())
        return {};
    return PeerCallFlow::ownEndReport(apiState);
}

QCoro::Task<QString> IncomingCall::settledEndState(QString ifWon)
{
    const std::shared_ptr<CallFlow> self = keep();
    if (m_answerOutcome == AnswerOutcome::pending)
        co_await qCoro(this, &IncomingCall::answerSettled);
    switch (m_answerOutcome) {
    case AnswerOutcome::won: co_return ifWon;
    case AnswerOutcome::refused: co_return QStringLiteral("declined");
    default: co_return QString();
    }
}

bool IncomingCall::holdLocalCandidate(const IceCandidate &candidate)
{
    if (!m_answer.isEmpty())
        return false;
    // While the answer is on its way its candidates go with it to the call
    // API, which only the caller reads, and which it applies only with the
    // answer that became the call's: an answer slow to land costs no second
    // wait. The record, which anyone can read, gets them once the answer won.
    if (m_answerOutcome == AnswerOutcome::pending) {
        postApiCandidate(m_startId, candidate);
        m_pendingRecord.append(candidate);
        return true;
    }
    m_pendingLocal.append(candidate);
    return true;
}

QCoro::Task<> IncomingCall::decline()
{
    CallEndReport r = PeerCallFlow::ownEndReport(QStringLiteral("declined"));
    r.recordStatus = QStringLiteral("declined");
    r.inboxOf = m_service.selfUserId();
    if (m_answerOutcome == AnswerOutcome::pending) {
        auto flow = std::static_pointer_cast<const IncomingCall>(shared_from_this());
        r.apiState.clear();
        r.settledState = [flow]() {
            return std::const_pointer_cast<IncomingCall>(flow)->settledEndState(QStringLiteral("ended"));
        };
    }
    co_await end(CallEndReason::declined, r);
}

// False when this answer did not become the call's (and the call ended here).
QCoro::Task<bool> IncomingCall::postAnswer(QString sdp)
{
    const std::shared_ptr<CallFlow> self = keep();
    std::shared_ptr<CallRepository> repository = repo();
    m_answerOutcome = AnswerOutcome::pending;
    // What was found before the answer left goes with it.
    for (const IceCandidate &c : std::exchange(m_pendingLocal, {})) {
        postApiCandidate(m_startId, c);
        m_pendingRecord.append(c);
    }
    bool taken = false;
    try {
        co_await repository->answerCall(m_startId, sdp);
        taken = true;
    } catch (const std::exception &e) {
        log(QStringLiteral("answerCall failed: ") + errorText(e));
    }
    if (taken) {
        // One round trip: a 2xx settles it, the candidates and the poll go out now.
        m_answerOutcome = AnswerOutcome::won;
    } else {
        // Refused (409: no longer ringing) or lost: what the API holds now
        // says whose answer is the call's: this one, another desktop's of
        // this account, or none because the call ended. Also asked after an
        // end meanwhile: that end's report depends on it.
        const std::optional<CallModel> model = co_await repository->getCall(m_startId);
        const bool heldAnswer = model && model->sdpAnswer && !model->sdpAnswer->isEmpty();
        if (model && isFinalCallState(model->state))
            m_answerOutcome = AnswerOutcome::ended;
        else if (heldAnswer && *model->sdpAnswer != sdp)
            m_answerOutcome = AnswerOutcome::elsewhere;
        else if (heldAnswer)
            m_answerOutcome = AnswerOutcome::won;
        else
            m_answerOutcome = AnswerOutcome::refused;
    }
    if (m_answerOutcome == AnswerOutcome::won)
        m_answer = sdp;
    Q_EMIT answerSettled();
    if (!alive()) {
        if (m_answerOutcome != AnswerOutcome::won) {
            m_pendingLocal.clear();
            m_pendingRecord.clear();
        }
        co_return false;
    }
    if (m_answerOutcome == AnswerOutcome::ended) {
        log(QStringLiteral("acceptCall: the call ended before it was answered: ") + m_startId);
        co_await endQuietly(CallEndReason::hangUp);
        co_return false;
    }
    if (m_answerOutcome == AnswerOutcome::elsewhere) {
        m_pendingLocal.clear();
        m_pendingRecord.clear();
        co_await answeredElsewhere();
        co_return false;
    }
    if (m_answerOutcome == AnswerOutcome::refused) {
        m_pendingLocal.clear();
        m_pendingRecord.clear();
        log(QStringLiteral("acceptCall: the call API holds no answer: ") + m_startId);
        co_await endQuietly(CallEndReason::failed, QStringLiteral("The call could not be answered"));
        co_return false;
    }
    co_return true;
}

// Another desktop of this account took the call: this one leaves it to that
// one and writes nothing, so the call there goes on.
QCoro::Task<> IncomingCall::answeredElsewhere()
{
    log(QStringLiteral("the call was answered on another device: ") + m_startId);
    co_await endQuietly(CallEndReason::hangUp, QStringLiteral("Answered on another device"));
}

QCoro::Task<bool> IncomingCall::onPolledCall(CallModel model)
{
    const std::shared_ptr<CallFlow> self = keep();
    if (!m_answer.isEmpty() && model.sdpAnswer && !model.sdpAnswer->isEmpty() && *model.sdpAnswer != m_answer) {
        co_await answeredElsewhere();
        co_return false;
    }
    co_return alive();
}

} // namespace nolu
