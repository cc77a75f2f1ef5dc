// Group calls: start and join, registered with the call API, no peer connection.
#include "features/calls/data/CallFlows.h"

#include "features/calls/data/CallRepository.h"
#include "features/calls/data/CallServiceSupport.h"

#include <QCoroSignal>

namespace nolu {

using namespace calls_detail;

GroupCall::GroupCall(CallService &service, QString startId) : CallFlow(service, std::move(startId)) {}

// Runs capture, registration and the switch to connected in that order. The handlers only set a
// flag, because C++ allows no co_await inside a catch block; the ending is awaited after them.
QCoro::Task<> GroupCall::start(QString conversationId, bool video)
{
    // This reference sits in the coroutine frame, so the flow outlives the suspensions below even
    // when the service lets go of it meanwhile.
    const std::shared_ptr<CallFlow> self = keep();
    QString why;
    bool failed = false;
    try {
        const bool captured = co_await captureLocal(video, why);
        if (!captured)
            co_return;
        const QString type = video ? QStringLiteral("video") : QStringLiteral("audio");
        // Set before the request leaves, so a hang-up during the await knows a registration is on
        // its way and hands out settledId() instead of a final id.
        m_pending = true;
        QJsonObject data;
        try {
            data = co_await repo()->initiateGroupCall(m_startId, conversationId, type);
        } catch (...) {
            // A failed request settles too; otherwise a hang-up waiting in settledId() would never
            // resume. It gets an empty id.
            settle(false, m_startId);
            throw;
        }
        std::optional<QString> serverId;
        const QJsonValue call = data.value(QStringLiteral("call"));
        if (!call.isUndefined() && !call.isNull() && !call.isObject()) {
            // The service answered, so the call counts as registered although its id is unusable;
            // the id that was sent stands in.
            settle(true, m_startId);
            throw std::runtime_error("\"call\" is not an object");
        }
        try {
            if (call.isObject())
                serverId = idFrom(call.toObject(), {"id"});
            if (!serverId)
                serverId = idFrom(data, {"call_id", "id"});
        } catch (...) {
            settle(true, m_startId); // registered, under an id that cannot be read
            throw;
        }
        // Settling comes before the alive() check because a hang-up may be waiting for exactly
        // this id. {"call":{"id":"g7"},"call_id":"x"} settles on g7; an empty or missing id
        // settles on m_startId.
        settle(true, serverId && !serverId->isEmpty() ? *serverId : m_startId);
        if (!alive())
            co_return;
        fields().callId = m_settledId;
        async::spawn(m_service.media().stopAudio(), "CallService.stopAudio");
        enter(CallPhase::connected);
    } catch (const std::exception &e) {
        log(QStringLiteral("group call start failed: ") + errorText(e));
        failed = true;
    } catch (...) {
        failed = true;
    }
    if (failed && alive())
        co_await endQuietly(CallEndReason::failed, why);
}

QCoro::Task<bool> GroupCall::join(bool video)
{
    const std::shared_ptr<CallFlow> self = keep();
    co_await m_service.media().stopAudio();
    if (!alive())
        co_return false;
    enter(CallPhase::connecting);
    QString why;
    bool failed = false;
    try {
        const bool captured = co_await captureLocal(video, why);
        if (!captured)
            co_return false;
    } catch (const std::exception &e) {
        log(QStringLiteral("group call join failed: ") + errorText(e));
        failed = true;
    }
    if (failed) {
        if (alive())
            co_await endQuietly(CallEndReason::failed, why);
        co_return false;
    }
    const CallFields &f = fields();
    m_pending = true;
    const std::optional<QJsonObject> joined = co_await repo()->joinGroupCall(m_startId, f.isMuted, f.isCamOn);
    // An empty result settles as unregistered, so a hang-up waiting for the id learns there is
    // nothing to leave.
    settle(joined.has_value(), m_startId);
    if (!alive())
        co_return false;
    if (!joined) {
        // A refused join is not a joined call.
        log(QStringLiteral("joinGroupCall refused by the service: ") + m_startId);
        co_await endQuietly(CallEndReason::failed);
        co_return false;
    }
    enter(CallPhase::connected);
    co_return true;
}

void GroupCall::settle(bool registered, const QString &id)
{
    // The fields are written before the signal, since settledId() reads them as soon as it
    // resumes.
    m_pending = false;
    m_registered = registered;
    m_settledId = id;
    Q_EMIT settled();
}

QCoro::Task<QString> GroupCall::settledId()
{
    const std::shared_ptr<CallFlow> self = keep();
    // With no request under way the answer is ready at once, and waiting would hang: the signal
    // has already been sent or never will be.
    if (m_pending)
        co_await qCoro(this, &GroupCall::settled);
    co_return m_registered ? m_settledId : QString();
}

QCoro::Task<> GroupCall::hangUp()
{
    CallEndReport r;
    // With neither flag set the service knows of no call, for example while capture is still
    // running, and the report stays empty.
    if (m_registered || m_pending) {
        r.callId = currentId();
        if (m_pending) {
            // A start or join on its way: the leave goes to the call it settles on.
            auto flow = std::static_pointer_cast<GroupCall>(keep());
            // The lambda owns a reference to the flow, so the id can still be asked for after the
            // service has dropped it.
            r.registeredId = [flow]() { return flow->settledId(); };
        }
        r.group = true;
        // No record of a group call exists in the database: this status is all
        // there is of it, and it goes again a while after.
        r.recordStatus = QStringLiteral("ended");
        r.deleteRecord = true;
    }
    co_await end(CallEndReason::hangUp, r);
}

} // namespace nolu
