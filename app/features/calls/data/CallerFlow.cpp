// The caller's flow of a one-to-one call: registration, the offer, the answer it accepts.
#include "features/calls/data/CallFlows.h"

#include "core/api/ApiException.h"
#include "core/services/FirebaseRtdbService.h"
#include "features/calls/data/CallMedia.h"
#include "features/calls/data/CallRepository.h"
#include "features/calls/data/CallServiceSupport.h"

#include <QCoroSignal>
#include <QElapsedTimer>
#include <QPointer>

#include <cstdlib>

namespace nolu {

using namespace calls_detail;

OutgoingCall::OutgoingCall(CallService &service, QString startId, QString calleeId,
                           std::optional<QString> conversationId)
    : PeerCallFlow(service, std::move(startId)), m_calleeId(std::move(calleeId)),
      m_conversationId(std::move(conversationId)), m_selfId(service.selfUserId())
{
    m_ringTimer.setSingleShot(true);
    connect(&m_ringTimer, &QTimer::timeout, this, &OutgoingCall::onRingLimit);
}

QCoro::Task<> OutgoingCall::run(bool video)
{
    const std::shared_ptr<CallFlow> self = keep();
    // A call from the person called may already ring here: it crossed this one.
    async::spawn(checkInbox(), "CallService.crossingCheck");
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
        ringOut();
        m_ringTimer.start(m_service.options().ringLimit);
        async::spawn(checkInbox(), "CallService.crossingCheck");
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
        if (data.value(QLatin1String("created_at")).isString())
            m_createdAt = CallModel::fromJson(data).createdAt;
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

QCoro::Task<QString> OutgoingCall::registeredId(std::chrono::milliseconds limit)
{
    const std::shared_ptr<CallFlow> self = keep();
    QElapsedTimer waited;
    waited.start();
    // Until its registration starts the call only captures and builds its offer.
    while (!m_registering && !m_registered && alive() && waited.elapsed() < limit.count())
        co_await async::delay(std::chrono::milliseconds(20));
    // The request itself is bounded by the client.
    if (m_registering)
        co_await qCoro(this, &OutgoingCall::registrationDone);
    co_return m_registered ? m_registeredId : QString();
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
    if (model.state == QLatin1String("connected") && phase() != CallPhase::connected)
        co_await m_service.media().stopAudio();
    co_return alive();
}

void OutgoingCall::ringOut()
{
    if (phase() == CallPhase::crossing) {
        // The resolution comes back to ringing; the screens see it ring now.
        m_resume = CallPhase::ringing;
        m_service.setState(CallState::ringing);
        return;
    }
    enter(CallPhase::ringing);
}

static bool stillOut(CallPhase p)
{
    return p == CallPhase::placing || p == CallPhase::ringing || p == CallPhase::crossing;
}

void OutgoingCall::onRingLimit()
{
    if (!alive() || !stillOut(phase()))
        return;
    async::spawn(ringLimitReached(), "CallService.ringLimit");
}

// An answer the call API holds by now wins over the limit (it may have come
// in its last moment, before the poll saw it). "missed" only when the API
// says the call still rings unanswered; without its word the caller leaves
// with "ended", so the call has a final state either way.
QCoro::Task<> OutgoingCall::ringLimitReached()
{
    const std::shared_ptr<CallFlow> self = keep();
    CallRepository::Lookup found;
    try {
        found = co_await async::withTimeout(repo()->lookupCall(currentId()), m_service.options().endReportLimit);
    } catch (const async::TimeoutError &) {
    }
    if (!alive() || m_remoteDescriptionSet || !stillOut(phase()))
        co_return;
    if (co_await endIfFinal(found.call))
        co_return;
    const std::optional<CallModel> &model = found.call;
    if (model && model->sdpAnswer && !model->sdpAnswer->isEmpty()) {
        log(QStringLiteral("the ring limit passed as the call was answered: the answer is applied"));
        co_await applyAnswer(*model->sdpAnswer, true);
        co_return;
    }
    const bool unanswered = model && (model->state == QLatin1String("ringing") || model->state == QLatin1String("initiating"));
    log(unanswered ? QStringLiteral("30s call expiration reached: callee did not answer")
                   : QStringLiteral("30s call expiration reached: the call API did not say whether it was answered"));
    // Both channels hear that nobody answered: the callee's screen and record end as missed.
    CallEndReport report = ownEndReport(unanswered ? QStringLiteral("missed") : QStringLiteral("ended"));
    report.endedIfRefused = true;
    co_await end(CallEndReason::hangUp, report);
}

QCoro::Task<> OutgoingCall::hangUp()
{
    m_hungUp = true;
    // Being withdrawn for a call that crossed it: the resolution ends it.
    if (m_withdrawing)
        co_return;
    co_await PeerCallFlow::hangUp();
}

// ---- calls that cross ----

bool OutgoingCall::confirmsCrossing(const CallModel &call, const QString &self, const QString &callerId,
                                    const QDateTime &reference, qint64 ringWindowSeconds)
{
    // A call just created may not ring yet by the API's word: "initiating", or no state at all.
    const bool ringing = call.state == QLatin1String("ringing") || call.state == QLatin1String("initiating")
                         || call.state.isEmpty();
    if (!ringing || self.isEmpty() || callerId.isEmpty())
        return false;
    if (call.calleeId != self || call.callerId != callerId)
        return false;
    if ((call.sdpAnswer && !call.sdpAnswer->isEmpty()) || !call.sdpOffer || call.sdpOffer->isEmpty() || !call.id)
        return false;
    // A leftover that never ended is no call of now; whole seconds, as the API gives them.
    const QDateTime created = call.createdAt.isValid() ? call.createdAt : reference;
    return std::abs(created.secsTo(reference)) < ringWindowSeconds;
}

bool OutgoingCall::crossedBy(const QJsonObject &record)
{
    const QString theirs = record.value(QLatin1String("callId")).toString();
    const QString callerId = record.value(QLatin1String("callerId")).toString();
    if (!alive() || m_withdrawing || theirs.isEmpty() || callerId.isEmpty() || callerId != m_calleeId
        || holds(theirs) || m_remoteDescriptionSet || !stillOut(phase()))
        return false;
    // Seen both in the inbox and by the own look, or looked at already.
    if (m_crossingSeen.contains(theirs))
        return true;
    m_crossingSeen.insert(theirs);
    log(QStringLiteral("a call from the person being called crossed this one"));
    async::spawn(resolveCrossing(record), "CallService.crossing");
    return true;
}

QCoro::Task<> OutgoingCall::checkInbox()
{
    const std::shared_ptr<CallFlow> self = keep();
    const QString me = m_selfId;
    if (me.isEmpty() || !FirebaseRtdbService::isValidKey(me))
        co_return;
    QPointer<FirebaseRtdbService> db(&m_service.rtdb());
    const std::optional<QJsonValue> slot = co_await db->get(QStringLiteral("user_calls/") + me);
    if (!db || !alive() || !slot || !slot->isObject())
        co_return;
    const QJsonObject record = slot->toObject();
    if (record.value(QLatin1String("status")).toString() == QLatin1String("ringing")
        && record.value(QLatin1String("calleeId")).toString() == me)
        crossedBy(record);
}

QCoro::Task<> OutgoingCall::resolveCrossing(QJsonObject record)
{
    const std::shared_ptr<CallFlow> self = keep();
    QPointer<CallService> service(&m_service);
    const QString theirs = record.value(QLatin1String("callId")).toString();
    const QString callerId = record.value(QLatin1String("callerId")).toString();
    // The first of the resolutions running at once takes the call into crossing.
    if (m_resolving == 0) {
        m_resume = phase();
        if (!enter(CallPhase::crossing))
            co_return;
    } else if (phase() != CallPhase::crossing) {
        co_return;
    }
    ++m_resolving;
    // Every way out counts this one done; the last one takes the call back where it was.
    struct Done {
        OutgoingCall *flow;
        QPointer<CallService> service;
        bool handedOn = false;
        ~Done()
        {
            if (!handedOn && service)
                flow->crossingResolved();
        }
    } done{this, service};
    std::shared_ptr<CallRepository> repository = repo();
    const CallServiceOptions &options = m_service.options();

    // What the API holds of the other call, asked while the own one settles:
    // it is judged against the own one's time on the API's own clock. While the
    // API cannot say, it is asked again shortly: a lookup that failed proves
    // nothing. This call's ring limit bounds it (the call then ends).
    QString mine;
    QDateTime reference;
    std::optional<CallModel> call;
    bool known = false; // the API said what the other call is (also: that it knows none)
    std::chrono::milliseconds pause = options.crossingRetry;
    for (;;) {
        QCoro::Task<CallRepository::Lookup> theirLookup = repository->lookupCall(theirs);
        // Only an id the API registered takes part in the comparison: the other
        // side compares the same two.
        mine = co_await registeredId(options.ringLimit);
        const CallRepository::Lookup found = co_await theirLookup;
        if (!service)
            co_return;
        // The own call's time as the API gave it when it registered the call.
        reference = m_createdAt.isValid() ? m_createdAt : m_service.now();
        if (found.call || found.notFound || found.refused) {
            call = found.call;
            known = true;
            break;
        }
        if (!alive() || phase() != CallPhase::crossing)
            break;
        log(QStringLiteral("the call API did not say what the crossing call is: asking again"));
        co_await async::delay(pause);
        if (!service)
            co_return;
        if (!alive() || phase() != CallPhase::crossing)
            break;
        pause = std::min(pause * 2, options.crossingRetryMax);
    }
    const qint64 window = options.ringLimit.count() / 1000;
    const bool confirmed = call && confirmsCrossing(*call, m_selfId, callerId, reference, window);
    if (m_hungUp) {
        // The user ended this call while it resolved: the other call, when it is one, is declined.
        if (confirmed) {
            log(QStringLiteral("hung up while calls crossed: the other call is declined"));
            co_await m_service.sendEndReport(m_service.ownInboxEnd(*call->id, QStringLiteral("declined"), m_selfId));
        }
        co_return;
    }
    if (!alive() || m_withdrawing) {
        // Ended otherwise (nobody answered, a failure, another crossing taken
        // up): the other call rings as any call would.
        if (confirmed || !known)
            m_service.handOffIncoming(record);
        co_return;
    }
    if (phase() != CallPhase::crossing)
        co_return; // the own call was answered meanwhile: it is the call
    if (!confirmed) {
        log(QStringLiteral("crossing call not confirmed by the call API: the own call goes on"));
        co_return;
    }
    // An own call the API never registered is nothing the other side can answer: it gives way.
    if (!mine.isEmpty() && mine < *call->id) {
        log(QStringLiteral("crossing calls: this one stays, the other side answers it"));
        co_return;
    }
    done.handedOn = true;
    --m_resolving;
    co_await answerTheirs(*call, record);
}

void OutgoingCall::crossingResolved()
{
    if (--m_resolving > 0 || m_withdrawing || !alive())
        return;
    if (phase() == CallPhase::crossing)
        enter(m_resume);
}

QCoro::Task<> OutgoingCall::answerTheirs(CallModel theirs, QJsonObject record)
{
    const std::shared_ptr<CallFlow> self = keep();
    QPointer<CallService> service(&m_service);
    const QString theirId = *theirs.id;
    log(QStringLiteral("crossing calls: answering the other one and withdrawing this one"));
    const CallFields &f = fields();
    const QString callerId = *theirs.callerId;
    const QString name = f.remoteUserName.value_or(theirs.callerName.value_or(QString()));
    const std::optional<QString> avatar = f.remoteAvatar;
    const bool video = theirs.type == QLatin1String("video");
    // The own call's devices and connection go first (a camera opens once);
    // its withdrawal is reported once the other call is answered, so another
    // desktop of this account never sees neither call taken.
    m_withdrawing = true;
    const CallEndReport withdrawal = co_await withdraw();
    if (!service)
        co_return;
    if (m_hungUp) {
        // Hung up while the own call was withdrawn: it ends here, the other is declined.
        m_service.release(this, CallEndReason::hangUp, {});
        enter(CallPhase::ended);
        co_await m_service.sendEndReport(withdrawal);
        if (service)
            co_await service->sendEndReport(service->ownInboxEnd(theirId, QStringLiteral("declined"), m_selfId));
        co_return;
    }
    auto flow = std::make_shared<IncomingCall>(m_service, theirId, callerId);
    m_service.hold(flow, {.callId = theirId,
                          .remoteUserId = callerId,
                          .remoteUserName = name,
                          .remoteAvatar = avatar,
                          .isVideo = video,
                          .isSpeaker = video});
    // Sent once the other call is answered, or as the app quits.
    m_service.holdWithdrawal(withdrawal);
    enter(CallPhase::ended);
    flow->enter(CallPhase::answering);
    co_await flow->run(QString(), video, theirs);
    if (service)
        co_await service->sendHeldWithdrawal();
    Q_UNUSED(record);
}

QCoro::Task<CallEndReport> OutgoingCall::withdraw()
{
    const std::shared_ptr<CallFlow> self = keep();
    if (!alive())
        co_return CallEndReport{};
    CallEndReport report = ownEndReport(QStringLiteral("cancelled"));
    report.durationSeconds.reset();
    // Answered after all (the other side took it up): it still gets a final state.
    report.endedIfRefused = true;
    enter(CallPhase::ending);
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
