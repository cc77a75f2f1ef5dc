#include "features/calls/ui/IncomingCallController.h"

#include "core/async/Async.h"
#include "core/router/Routes.h"
#include "core/services/ContactNameService.h"
#include "core/services/FirebaseRtdbService.h"
#include "features/calls/data/CallRepository.h"
#include "features/calls/data/CallService.h"
#include "features/calls/state/CallNotifier.h"

#include <QDebug>
#include <QPointer>

namespace nolu {

IncomingCallController::IncomingCallController(QObject *parent)
    : IncomingCallController(callProvider(), CallService::instance(), parent)
{
}

IncomingCallController::IncomingCallController(CallNotifier &notifier, CallService &service, QObject *parent)
    : QObject(parent), m_notifier(notifier), m_service(service)
{
    m_missedTimer.setSingleShot(true);
    connect(&m_missedTimer, &QTimer::timeout, this, &IncomingCallController::missed);
}

IncomingCallController::~IncomingCallController()
{
    if (m_started)
        close();
}

QString IncomingCallController::displayName() const
{
    return ContactNameService::instance().getName(m_callerName, m_callerId);
}

void IncomingCallController::start()
{
    if (m_started)
        return;
    m_started = true;
    m_missedTimer.start(m_missedLimit);
    async::spawn(confirmAndRing(), "IncomingCallScreen.confirm");
}

namespace {
constexpr int kConfirmAttempts = 6;
constexpr std::chrono::milliseconds kConfirmRetry{500};
} // namespace

QCoro::Task<> IncomingCallController::confirmAndRing()
{
    QPointer<IncomingCallController> self(this);
    const QString callId = m_callId;
    const QString expectedCaller = m_callerId;
    const QString self_id = m_service.selfUserId();
    const auto held = [this, callId] {
        const CallState s = m_service.state();
        return s != CallState::idle && s != CallState::ended && m_service.callId() != callId;
    };
    bool ok = !callId.isEmpty() && !self_id.isEmpty() && !held();
    std::optional<CallModel> call;
    // The inbox record can come a moment before the call API answers for the
    // call: looked up again, a few times within the first seconds of the ring.
    for (int attempt = 0; ok; ++attempt) {
        call = co_await m_service.activeRepo().getCall(callId);
        if (!self || m_handled || !m_shown)
            co_return;
        if (call || attempt >= kConfirmAttempts - 1)
            break;
        co_await async::delay(kConfirmRetry);
        if (!self || m_handled || !m_shown)
            co_return;
    }
    if (ok) {
        static const QStringList over{QStringLiteral("ended"), QStringLiteral("declined"), QStringLiteral("busy"),
                                      QStringLiteral("missed"), QStringLiteral("rejected"), QStringLiteral("failed")};
        ok = call && call->calleeId == self_id && call->callerId && !call->callerId->isEmpty()
             && (expectedCaller.isEmpty() || *call->callerId == expectedCaller) && !over.contains(call->state)
             && !held();
    }
    if (!ok) {
        qDebug().noquote() << "[IncomingCallScreen] Call not confirmed for this user; not ringing:" << callId;
        if (claim(Outcome::refused)) {
            silence(true);
            leave();
        }
        co_return;
    }
    if (m_callerId.isEmpty())
        m_callerId = *call->callerId;
    Q_EMIT argumentsChanged();
    ring();
}

void IncomingCallController::ring()
{
    m_service.markIncomingCallRinging(m_callId);
    async::spawn(m_service.playRingtone(), "IncomingCallScreen.ringtone");
    QPointer<IncomingCallController> self(this);
    m_service.rtdb().listenToActiveCall(
        m_callId, false, [](const QString &) {},
        [self](const QString &status) {
            qDebug().noquote() << "[IncomingCallScreen] Caller ended or cancelled call: " + status;
            if (self && self->m_shown && !self->m_handled)
                self->missed();
        },
        [](const QJsonObject &) {});
    if (!m_endConnection)
        m_endConnection = connect(&m_service, &CallService::callEnded, this, [this] {
            if (m_shown && !m_handled)
                missed();
        });
    m_ringing = true;
    Q_EMIT ringingChanged();
}

bool IncomingCallController::claim(Outcome outcome)
{
    if (m_handled)
        return false;
    m_handled = true;
    m_outcome = outcome;
    m_missedTimer.stop();
    Q_EMIT handledChanged();
    return true;
}

void IncomingCallController::silence(bool clearMarker)
{
    async::spawn(m_service.stopAudio(), "IncomingCallScreen.stopAudio");
    if (clearMarker)
        m_service.clearIncomingCall(m_callId);
    m_service.cancelCallNotification();
}

void IncomingCallController::accept()
{
    if (!m_ringing || !claim(Outcome::accepted))
        return;
    silence(false);
    QPointer<IncomingCallController> self(this);
    const std::optional<QString> avatar = m_callerAvatar.isEmpty() ? std::nullopt : std::optional<QString>(m_callerAvatar);
    async::spawn([](QPointer<IncomingCallController> self, CallNotifier *notifier, QString callId,
                    std::optional<QString> avatar, QString callerId, QString callerName, QString sdp,
                    bool video) -> QCoro::Task<> {
        co_await notifier->acceptCall(callId, avatar, callerId, callerName, sdp, video);
        if (self && self->m_shown) {
            self->m_shown = false;
            Q_EMIT self->replaceRequested(Routes::callPath(callId));
        }
    }(self, &m_notifier, m_callId, avatar, m_callerId, m_callerName, m_sdpOffer, isVideo()),
                 "IncomingCallScreen.accept");
}

void IncomingCallController::decline()
{
    if (!m_ringing || !claim(Outcome::declined))
        return;
    silence(true);
    QPointer<IncomingCallController> self(this);
    async::spawn([](QPointer<IncomingCallController> self, CallNotifier *notifier, QString callId) -> QCoro::Task<> {
        co_await notifier->declineCall(callId);
        if (self)
            self->leave();
    }(self, &m_notifier, m_callId),
                 "IncomingCallScreen.decline");
}

void IncomingCallController::missed()
{
    if (!claim(Outcome::missed))
        return;
    silence(true);
    leave();
}

void IncomingCallController::leave()
{
    if (!m_shown)
        return;
    m_shown = false;
    Q_EMIT leaveRequested();
}

void IncomingCallController::close()
{
    if (!m_started)
        return;
    m_started = false;
    m_shown = false;
    m_missedTimer.stop();
    silence(true);
}

} // namespace nolu
