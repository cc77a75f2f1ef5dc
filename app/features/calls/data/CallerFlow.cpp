// The caller's flow of a one-to-one call: registration, the offer, the answer it accepts.
#include "features/calls/data/CallFlows.h"

#include "core/api/ApiException.h"
#include "features/calls/data/CallMedia.h"
#include "features/calls/data/CallRepository.h"
#include "features/calls/data/CallServiceSupport.h"

#include <QCoroSignal>

namespace nolu {

using namespace calls_detail;

OutgoingCall::OutgoingCall(CallService &service, QString startId, QString calleeId,
                           std::optional<QString> conversationId)
    : PeerCallFlow(service, std::move(startId)), m_calleeId(std::move(calleeId)),
      m_conversationId(std::move(conversationId))
{
    m_ringTimer.setSingleShot(true);
    connect(&m_ringTimer, &QTimer::timeout, this, &OutgoingCall::onRingLimit);
}

QCoro::Task<> OutgoingCall::run(bool video)
{
    const std::shared_ptr<CallFlow> self = keep();
    QString why;
    bool failed = false;
    try {
        const bool captured = co_await captureLocal(video, why);
        if (!captured || !co_await buildPeer())
            co_return;
        std::shared_ptr<CallPeerConnection> peer = m_peer;
        const QJsonObject constraints = CallMedia::sdpConstraints(video);
        const SessionDescription offer = co_await peer->createOffer(constraints);
        if (!alive())
            co_return;
        co_await peer->setLocalDescription(offer);
        if (!alive())
            co_return;
        const QString type = video ? QStringLiteral("video") : QStringLiteral("audio");
        // Registered before anything reaches the database: the callee confirms the
        // call with the API before it rings, and the id the service keeps is the
        // call's one id from the first record to the last.
        if (!co_await registerCall(offer.sdp, type))
            co_return;
        const QString callId = currentId();
        listen(callId, true, [this](const QString &sdp) { onRecordAnswer(sdp); });
        // The record is written whole: candidates go only after it, or it would wipe them.
        m_publishing = true;
        const QString self = m_service.selfUserId();
        const QString name = m_service.callerName();
        co_await m_service.rtdb().publishCallOffer(callId, m_calleeId, self, name, m_conversationId, offer.sdp, type);
        m_publishing = false;
        m_recordPublished = true;
        Q_EMIT publishDone();
        if (!alive())
            co_return;
        const QList<IceCandidate> queued = m_pendingLocal;
        m_pendingLocal.clear();
        for (const IceCandidate &c : queued)
            sendLocalCandidate(c);
        setState(CallState::ringing);
        m_ringTimer.start(m_service.options().ringLimit);
        async::spawn(m_service.checkCrossingCall(), "CallService.crossingCheck");
        co_await m_service.media().playRingback();
        if (!alive())
            co_return;
        startPolling();
    } catch (const std::exception &e) {
        log(QStringLiteral("outgoing call failed: ") + errorText(e));
        failed = true;
    } catch (...) {
        failed = true;
    }
    if (failed && alive()) {
        const CallEndReport report = ownEndReport(QStringLiteral("ended"));
        co_await end(CallEndReason::failed, report, why);
    }
}

QCoro::Task<bool> OutgoingCall::registerCall(QString sdp, QString type)
{
    const std::shared_ptr<CallFlow> self = keep();
    std::shared_ptr<CallRepository> repository = repo();
    QJsonObject data;
    bool registered = false;
    QString refusal;
    m_registering = true;
    try {
        data = co_await repository->initiateCall(m_startId, m_calleeId, m_conversationId, sdp, type);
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
    std::optional<QString> serverId;
    bool unreadable = false;
    if (registered) {
        try {
            serverId = idFrom(data, {"call_id", "id"});
        } catch (const std::exception &e) {
            log(QStringLiteral("call registration answer unreadable: ") + errorText(e));
            unreadable = true;
        }
    }
    m_registering = false;
    m_registered = registered;
    m_registeredId = serverId && !serverId->isEmpty() ? *serverId : m_startId;
    // A hang-up meanwhile waits for this to end the call the API now holds.
    Q_EMIT registrationDone();
    if (!alive())
        co_return false;
    if (!registered) {
        // Without the API's record the callee cannot confirm the call: it would never ring.
        const QString why = refusal.isEmpty() ? QStringLiteral("The call could not be placed") : refusal;
        co_await endQuietly(CallEndReason::failed, why);
        co_return false;
    }
    if (unreadable) {
        const CallEndReport report = ownEndReport(QStringLiteral("ended"));
        co_await end(CallEndReason::failed, report, QStringLiteral("The call could not be placed"));
        co_return false;
    }
    fields().callId = m_registeredId;
    co_return true;
}

CallEndReport OutgoingCall::ownEndReport(const QString &apiState) const
{
    if (!m_registering && !m_registered)
        return {}; // nothing of the call exists anywhere yet
    CallEndReport r = PeerCallFlow::ownEndReport(apiState);
    if (m_registering || m_publishing) {
        // Writes still on their way: the end goes to the id they settle on, after them.
        r.callId.clear();
        if (m_publishing) {
            r.recordStatus = apiState;
            r.inboxOf = m_calleeId;
        }
        auto flow = std::static_pointer_cast<const OutgoingCall>(shared_from_this());
        r.registeredId = [flow]() { return std::const_pointer_cast<OutgoingCall>(flow)->settledId(); };
    }
    return r;
}

QCoro::Task<QString> OutgoingCall::settledId()
{
    const std::shared_ptr<CallFlow> self = keep();
    if (m_registering)
        co_await qCoro(this, &OutgoingCall::registrationDone);
    if (!m_registered)
        co_return QString();
    if (m_publishing)
        co_await qCoro(this, &OutgoingCall::publishDone);
    co_return QString(m_registeredId);
}

std::optional<QString> OutgoingCall::inboxToDelete() const
{
    return m_calleeId;
}

bool OutgoingCall::holdLocalCandidate(const IceCandidate &candidate)
{
    if (m_recordPublished)
        return false;
    m_pendingLocal.append(candidate);
    return true;
}

CallEndReason OutgoingCall::reasonForFinalState(const QString &state) const
{
    if (state == QLatin1String("declined"))
        return CallEndReason::declined;
    if (state == QLatin1String("busy"))
        return CallEndReason::busy;
    return CallEndReason::hangUp;
}

QCoro::Task<bool> OutgoingCall::onPolledCall(CallModel model)
{
    const std::shared_ptr<CallFlow> self = keep();
    if (model.sdpAnswer && !model.sdpAnswer->isEmpty() && !m_remoteDescriptionSet) {
        co_await applyAnswer(*model.sdpAnswer, true);
        if (!alive())
            co_return false;
    }
    // "connected" there says the callee answered; the call connects with ICE.
    if (model.state == QLatin1String("connected") && state() != CallState::connected)
        co_await m_service.media().stopAudio();
    co_return alive();
}

void OutgoingCall::onRingLimit()
{
    if (!alive() || (state() != CallState::initiating && state() != CallState::ringing))
        return;
    async::spawn(ringLimitReached(), "CallService.ringLimit");
}

// An answer the call API holds by now wins over the limit (it may have come
// in its last moment, before the poll saw it).
QCoro::Task<> OutgoingCall::ringLimitReached()
{
    const std::shared_ptr<CallFlow> self = keep();
    std::optional<CallModel> model;
    try {
        model = co_await async::withTimeout(repo()->getCall(currentId()), m_service.options().endReportLimit);
    } catch (const async::TimeoutError &) {
    }
    if (!alive() || m_remoteDescriptionSet || (state() != CallState::initiating && state() != CallState::ringing))
        co_return;
    if (co_await endIfFinal(model))
        co_return;
    if (model && model->sdpAnswer && !model->sdpAnswer->isEmpty()) {
        log(QStringLiteral("the ring limit passed as the call was answered: the answer is applied"));
        co_await applyAnswer(*model->sdpAnswer, true);
        co_return;
    }
    log(QStringLiteral("30s call expiration reached: callee did not answer"));
    // Both channels hear that nobody answered: the callee's screen and record end as missed.
    const CallEndReport report = ownEndReport(QStringLiteral("missed"));
    co_await end(CallEndReason::hangUp, report);
}

QCoro::Task<CallEndReport> OutgoingCall::withdraw()
{
    const std::shared_ptr<CallFlow> self = keep();
    if (m_ending)
        co_return CallEndReport{};
    CallEndReport report = ownEndReport(QStringLiteral("cancelled"));
    report.durationSeconds.reset();
    m_ending = true;
    CallMediaLayer &media = m_service.media();
    try {
        co_await media.stopAudio();
        co_await async::withTimeout(releaseOwn(), m_service.options().teardownLimit);
    } catch (const std::exception &e) {
        log(QStringLiteral("withdraw: ") + errorText(e));
    }
    dropLocalMedia();
    co_return report;
}

// ---- the answer ----

void OutgoingCall::onRecordAnswer(const QString &sdp)
{
    if (alive() && !m_remoteDescriptionSet && !m_answerInFlight)
        async::spawn(confirmAnswer(sdp), "CallService.answer");
}

// Anyone with the database's address can write there: an answer in the record
// only says that the callee may have answered. The answer applied is the one
// the call API holds, which only the callee can have written.
QCoro::Task<> OutgoingCall::confirmAnswer(QString sdp)
{
    const std::shared_ptr<CallFlow> self = keep();
    const QString callId = currentId();
    const std::optional<CallModel> model = co_await repo()->getCall(callId);
    if (!alive() || m_remoteDescriptionSet)
        co_return;
    if (!model || !model->sdpAnswer || model->sdpAnswer->isEmpty()) {
        log(QStringLiteral("an answer the call API does not hold was not applied"));
        co_return;
    }
    if (*model->sdpAnswer != sdp)
        log(QStringLiteral("the database's answer differs from the call API's: the API's is applied"));
    co_await applyAnswer(*model->sdpAnswer, false);
}

QCoro::Task<> OutgoingCall::applyAnswer(QString sdp, bool fromPoll)
{
    const std::shared_ptr<CallFlow> self = keep();
    // One answer is applied, whichever channel told of it first.
    if (!alive() || m_remoteDescriptionSet || m_answerInFlight)
        co_return;
    m_answerInFlight = true;
    bool applied = false;
    try {
        co_await m_service.media().stopAudio();
        if (alive()) {
            if (std::shared_ptr<CallPeerConnection> peer = m_peer) {
                const SessionDescription answer{QStringLiteral("answer"), sdp};
                co_await peer->setRemoteDescription(answer);
            }
            applied = alive();
        }
    } catch (const std::exception &e) {
        log((fromPoll ? QStringLiteral("poll answer error: ") : QStringLiteral("answer error: ")) + errorText(e));
    }
    m_answerInFlight = false;
    if (!applied)
        co_return;
    m_remoteDescriptionSet = true;
    m_ringTimer.stop();
    // Answered, but nothing flows until ICE connects.
    enterConnecting();
    drainPendingCandidates();
}

QCoro::Task<> OutgoingCall::releaseOwn()
{
    m_ringTimer.stop();
    m_pendingLocal.clear();
    co_await PeerCallFlow::releaseOwn();
}

} // namespace nolu
