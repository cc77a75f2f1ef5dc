#include "features/calls/data/CallCrossing.h"

#include "core/services/FirebaseRtdbService.h"
#include "features/calls/data/CallFlows.h"
#include "features/calls/data/CallRepository.h"
#include "features/calls/data/CallServiceSupport.h"

#include <QPointer>

#include <cstdlib>

namespace nolu {

using namespace calls_detail;

bool CallCrossing::confirms(const CallModel &call, const QString &self, const QString &callerId, const QDateTime &now,
                            qint64 ringWindowSeconds)
{
    if (call.state != QLatin1String("ringing") || self.isEmpty() || callerId.isEmpty())
        return false;
    if (call.calleeId != self || call.callerId != callerId)
        return false;
    if ((call.sdpAnswer && !call.sdpAnswer->isEmpty()) || !call.sdpOffer || call.sdpOffer->isEmpty() || !call.id)
        return false;
    // A leftover that never ended is no call of now; whole seconds, as the API gives them.
    const QDateTime created = call.createdAt.isValid() ? call.createdAt : now;
    return std::abs(created.secsTo(now)) < ringWindowSeconds;
}

bool CallCrossing::take(const QJsonObject &record)
{
    std::shared_ptr<CallFlow> own = m_service.m_flow;
    const CallFields &f = m_service.m_f;
    const QString theirs = record.value(QLatin1String("callId")).toString();
    const QString callerId = record.value(QLatin1String("callerId")).toString();
    const CallState state = m_service.state();
    if (!own || !own->alive() || f.isGroupCall || !f.isCaller || theirs.isEmpty() || callerId.isEmpty()
        || f.remoteUserId != callerId || own->holds(theirs) || own->remoteDescriptionSet()
        || (state != CallState::initiating && state != CallState::ringing)
        || !dynamic_cast<OutgoingCall *>(own.get()))
        return false;
    if (m_own.lock() != own) {
        m_own = own;
        m_seen.clear();
    }
    // Seen both in the inbox and by the own look, or looked at already.
    if (m_seen.contains(theirs))
        return true;
    m_seen.insert(theirs);
    log(QStringLiteral("a call from the person being called crossed this one"));
    async::spawn(resolve(own, theirs, callerId), "CallService.crossing");
    return true;
}

QCoro::Task<> CallCrossing::checkInbox()
{
    const QString self = m_service.selfUserId();
    if (self.isEmpty() || !FirebaseRtdbService::isValidKey(self))
        co_return;
    QPointer<CallService> guard(&m_service);
    const std::optional<QJsonValue> slot = co_await m_service.rtdb().get(QStringLiteral("user_calls/") + self);
    if (!guard || !slot || !slot->isObject())
        co_return;
    const QJsonObject record = slot->toObject();
    if (record.value(QLatin1String("status")).toString() == QLatin1String("ringing")
        && record.value(QLatin1String("calleeId")).toString() == self)
        take(record);
}

QCoro::Task<> CallCrossing::resolve(std::shared_ptr<CallFlow> own, QString theirs, QString callerId)
{
    if (m_resolving)
        co_return; // one crossing at a time; the first one settles the call
    m_resolving = true;
    m_hungUp = false;
    QPointer<CallService> guard(&m_service);
    co_await settle(std::move(own), std::move(theirs), std::move(callerId));
    if (guard) // the service (and this) may be gone
        m_resolving = false;
}

QCoro::Task<> CallCrossing::settle(std::shared_ptr<CallFlow> own, QString theirs, QString callerId)
{
    auto *outgoing = static_cast<OutgoingCall *>(own.get());
    QPointer<CallService> guard(&m_service);

    // What the API holds of both calls, asked at once: the other call is
    // judged against the own one's time on the API's own clock.
    std::shared_ptr<CallRepository> repository = m_service.repo();
    QCoro::Task<std::optional<CallModel>> theirCall = repository->getCall(theirs);
    const QString mine = co_await outgoing->settledCallId();
    if (!guard)
        co_return;
    std::optional<CallModel> ownCall;
    if (!mine.isEmpty())
        ownCall = co_await repository->getCall(mine);
    const std::optional<CallModel> call = co_await theirCall;
    if (!guard)
        co_return;
    if (m_hungUp) {
        // The own call ended by the hang-up; the other one is declined.
        co_await declineTheirs(theirs);
        co_return;
    }
    const qint64 window = m_service.options().ringLimit.count() / 1000;
    const QDateTime reference = ownCall && ownCall->createdAt.isValid() ? ownCall->createdAt : m_service.now();
    if (!call || !confirms(*call, m_service.selfUserId(), callerId, reference, window)) {
        log(QStringLiteral("crossing call not confirmed by the call API: the own call goes on"));
        co_return;
    }
    if (mine.isEmpty() || m_service.m_flow != own || !own->alive() || own->remoteDescriptionSet())
        co_return;
    if (mine < theirs) {
        log(QStringLiteral("crossing calls: this one stays, the other side answers it"));
        co_return;
    }
    co_await answerTheirs(own, *call);
}

QCoro::Task<> CallCrossing::answerTheirs(std::shared_ptr<CallFlow> own, CallModel theirs)
{
    auto *outgoing = static_cast<OutgoingCall *>(own.get());
    const QString theirId = *theirs.id;
    log(QStringLiteral("crossing calls: answering the other one and withdrawing this one"));
    CallFields &f = m_service.m_f;
    const QString callerId = *theirs.callerId;
    const QString name = f.remoteUserName.value_or(theirs.callerName.value_or(QString()));
    const std::optional<QString> avatar = f.remoteAvatar;
    const bool video = theirs.type == QLatin1String("video");
    // The own call's devices and connection go first (a camera opens once);
    // its withdrawal is reported once the other call is answered, so another
    // desktop of this account never sees neither call taken.
    const CallEndReport withdrawal = co_await outgoing->withdraw();
    QPointer<CallService> guard(&m_service);
    if (!guard)
        co_return;
    if (m_hungUp) {
        // Hung up while the own call was withdrawn: it ends here, the other is declined.
        m_service.release(own.get(), CallEndReason::hangUp, {});
        CallEndReport ended = withdrawal;
        co_await m_service.sendEndReport(ended);
        if (guard)
            co_await guard->m_crossing->declineTheirs(theirId);
        co_return;
    }
    auto flow = std::make_shared<IncomingCall>(m_service, theirId, callerId);
    m_service.hold(flow, {.callId = theirId,
                          .remoteUserId = callerId,
                          .remoteUserName = name,
                          .remoteAvatar = avatar,
                          .isVideo = video,
                          .isSpeaker = video});
    m_service.setState(CallState::connecting);
    m_resolving = false; // from here on the held call is the other one
    co_await flow->run(QString(), video, theirs);
    if (guard)
        co_await guard->sendEndReport(withdrawal);
}

QCoro::Task<> CallCrossing::declineTheirs(QString theirs)
{
    log(QStringLiteral("hung up while calls crossed: the other call is declined"));
    co_await m_service.sendEndReport(m_service.ownInboxEnd(theirs, QStringLiteral("declined")));
}

QCoro::Task<> CallCrossing::hangUp()
{
    m_hungUp = true;
    std::shared_ptr<CallFlow> own = m_own.lock();
    // Still the own call's to end; once it is being withdrawn the resolution ends it.
    if (own && own->alive() && m_service.m_flow == own)
        co_await own->hangUp();
}

} // namespace nolu
