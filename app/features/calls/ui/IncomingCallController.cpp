#include "features/calls/ui/IncomingCallController.h"

#include "core/async/Async.h"
#include "core/router/Routes.h"
#include "core/services/CallerMask.h"
#include "core/services/ChatLockGate.h"
#include "core/services/ContactNameService.h"
#include "core/services/FirebaseRtdbService.h"
#include "features/calls/data/CallRepository.h"
#include "features/calls/data/CallService.h"
#include "features/calls/state/CallNotifier.h"

#include <QDebug>
#include <QHash>
#include <QPointer>
#include <QTimer>

namespace nolu {

IncomingCallController::IncomingCallController(QObject *parent)
    : IncomingCallController(callProvider(), CallService::instance(), parent)
{
}

IncomingCallController::IncomingCallController(CallNotifier &notifier, CallService &service, QObject *parent)
    : QObject(parent), m_notifier(notifier), m_service(service)
{
    // The caller's name follows the lock.
    connect(&ChatLockGate::instance(), &ChatLockGate::changed, this, &IncomingCallController::argumentsChanged);
    m_missedTimer.setSingleShot(true);
    connect(&m_missedTimer, &QTimer::timeout, this, &IncomingCallController::onMissedLimit);
    m_pollTimer.setInterval(std::chrono::milliseconds(1000));
    connect(&m_pollTimer, &QTimer::timeout, this, [this] {
        if (m_shown && !m_handled && !m_asking && !takenHere())
            async::spawn(askTheApi(), "IncomingCallScreen.poll");
    });
}

IncomingCallController::~IncomingCallController()
{
    if (m_started)
        close();
}

QString IncomingCallController::displayName() const
{
    if (!caller_mask::callerShown({}, m_callerId))
        return caller_mask::kIncomingCall;
    return ContactNameService::instance().getName(m_callerName, m_callerId);
}

QString IncomingCallController::shownAvatar() const
{
    return caller_mask::callerShown({}, m_callerId) ? m_callerAvatar : QString();
}

namespace {
// The incoming screen ringing per call service: one at a time.
QHash<const CallService *, QPointer<IncomingCallController>> &ringingScreens()
{
    static QHash<const CallService *, QPointer<IncomingCallController>> screens;
    return screens;
}
} // namespace

void IncomingCallController::start()
{
    if (m_started)
        return;
    m_started = true;
    QPointer<IncomingCallController> &slot = ringingScreens()[&m_service];
    if (slot && slot != this && slot->m_shown && !slot->m_handled) {
        // Another call rings here already: this one does not ring over it.
        qDebug().noquote() << "[IncomingCallScreen] Another call is ringing; not ringing:" << m_callId;
        // The opener marked this call: the mark goes back to the one that rings.
        if (slot->m_ringing && m_service.ringingIncomingCallId() != slot->m_callId)
            m_service.markIncomingCallRinging(slot->m_callId);
        m_started = false; // nothing of this screen to undo at its close
        QTimer::singleShot(0, this, [this] {
            if (claim(Outcome::refused))
                leave();
        });
        return;
    }
    slot = this;
    m_missedTimer.start(m_missedLimit);
    async::spawn(confirmAndRing(), "IncomingCallScreen.confirm");
}

QCoro::Task<> IncomingCallController::confirmAndRing()
{
    QPointer<IncomingCallController> self(this);
    CallService *service = &m_service;
    const QString callId = m_callId;
    const auto refuse = [this, callId](const char *why) {
        qDebug().noquote() << "[IncomingCallScreen]" << why << "; not ringing:" << callId;
        if (claim(Outcome::refused)) {
            silence(true);
            leave();
        }
    };
    if (service->holdsAnyCall()) {
        refuse("Another call is held");
        co_return;
    }
    // One round trip: the call itself and whether this account calls the
    // caller too (from another desktop; the desktop placing that call answers
    // this one, nothing rings here) are asked at the same time. Without the
    // caller's id from the opener, the call says who it is first.
    QString callerId = m_callerId;
    std::optional<QCoro::Task<bool>> crossing;
    if (!callerId.isEmpty())
        crossing.emplace(service->accountCallsTo(callerId));
    const std::optional<CallModel> call = co_await service->confirmIncomingCall(callId, callerId);
    bool calling = false;
    if (call && !crossing)
        crossing.emplace(service->accountCallsTo(*call->callerId));
    if (crossing)
        calling = co_await *crossing;
    if (!self || m_handled || !m_shown)
        co_return;
    const bool answered = call && (call->state == QLatin1String("connected") || (call->sdpAnswer && !call->sdpAnswer->isEmpty()));
    if (!call || answered || service->holdsAnyCall()) {
        refuse(call ? "Call no longer ringing" : "Call not confirmed for this user");
        co_return;
    }
    if (calling) {
        refuse("This account is calling the caller");
        co_return;
    }
    // What rings is the call the API holds, not what the opener was handed.
    m_callerId = *call->callerId;
    m_callType = call->type == QLatin1String("video") ? QStringLiteral("video") : QStringLiteral("audio");
    if (call->callerName && !call->callerName->isEmpty())
        m_callerName = *call->callerName;
    m_callerAvatar = call->callerAvatar.value_or(QString());
    m_sdpOffer = *call->sdpOffer;
    Q_EMIT argumentsChanged();
    ring();
}

void IncomingCallController::ring()
{
    m_service.markIncomingCallRinging(m_callId);
    async::spawn(m_service.playRingtone(), "IncomingCallScreen.ringtone");
    QPointer<IncomingCallController> self(this);
    m_listener = m_service.rtdb().listenToActiveCall(
        m_callId, false, [](const QString &) {},
        [self](const QString &status) {
            qDebug().noquote() << "[IncomingCallScreen] Caller ended or cancelled call: " + status;
            if (self)
                self->onRecordStatus(status);
        },
        [](const QJsonObject &) {},
        [self](const QString &status) {
            if (self && status == QLatin1String("connected"))
                self->onRecordStatus(status);
        });
    if (!m_endConnection)
        m_endConnection = connect(&m_service, &CallService::callEnded, this, [this] {
            if (m_shown && !m_handled)
                missed();
        });
    m_ringing = true;
    m_pollTimer.start();
    Q_EMIT ringingChanged();
}

void IncomingCallController::onRecordStatus(const QString &status)
{
    if (!m_shown || m_handled)
        return;
    // An end in the record may be anyone's writing: the ring stops at once,
    // the screen stays until the call API tells.
    if (status != QLatin1String("connected") && !m_silenced) {
        m_silenced = true;
        async::spawn(m_service.stopAudio(), "IncomingCallScreen.stopAudio");
    }
    // A request on its way was sent before this: the API is asked again after it.
    if (m_asking) {
        m_askAgain = true;
        return;
    }
    async::spawn(askTheApi(), "IncomingCallScreen.ask");
}

QCoro::Task<> IncomingCallController::askTheApi()
{
    QPointer<IncomingCallController> self(this);
    m_asking = true;
    const bool afterSilence = m_silenced;
    const std::optional<CallModel> call = co_await m_service.activeRepo().getCall(m_callId);
    if (!self)
        co_return;
    m_asking = false;
    if (!m_shown || m_handled || takenHere())
        co_return;
    if (call && isFinalCallState(call->state)) {
        missed();
        co_return;
    }
    if (call && (call->state == QLatin1String("connected") || (call->sdpAnswer && !call->sdpAnswer->isEmpty()))) {
        // This screen still rings, so the answer came from another desktop of this account.
        if (claim(Outcome::answeredElsewhere)) {
            m_endMessage = QStringLiteral("Answered on another device");
            Q_EMIT handledChanged();
            silence(true);
            leave();
        }
        co_return;
    }
    if (std::exchange(m_askAgain, false)) {
        async::spawn(askTheApi(), "IncomingCallScreen.ask");
        co_return;
    }
    // The call goes on: whoever wrote that end into the record, it rings again.
    if (afterSilence && m_silenced) {
        m_silenced = false;
        async::spawn(m_service.playRingtone(), "IncomingCallScreen.ringtone");
    }
}

// Two calls crossed and this service answered this one for the user: the
// screen becomes the call's.
bool IncomingCallController::takenHere()
{
    if (!m_shown || m_handled || !m_service.holdsCall(m_callId))
        return false;
    if (claim(Outcome::accepted)) {
        m_service.clearIncomingCall(m_callId);
        m_shown = false;
        Q_EMIT replaceRequested(Routes::callPath(m_callId));
    }
    return true;
}

bool IncomingCallController::claim(Outcome outcome)
{
    if (m_handled)
        return false;
    m_handled = true;
    m_outcome = outcome;
    m_missedTimer.stop();
    m_pollTimer.stop();
    m_listener.reset();
    Q_EMIT handledChanged();
    return true;
}

// Only what this screen rang: a screen that never rang leaves a held call's tones alone.
void IncomingCallController::silence(bool clearMarker)
{
    if (clearMarker)
        m_service.clearIncomingCall(m_callId);
    if (!m_ringing)
        return;
    async::spawn(m_service.stopAudio(), "IncomingCallScreen.stopAudio");
    m_service.cancelCallNotification();
}

void IncomingCallController::accept()
{
    if (!m_ringing || !claim(Outcome::accepted))
        return;
    silence(false);
    QPointer<IncomingCallController> self(this);
    const std::optional<QString> avatar = m_callerAvatar.isEmpty() ? std::nullopt : std::optional<QString>(m_callerAvatar);
    async::spawn([](QPointer<IncomingCallController> self, CallNotifier *notifier, CallService *service,
                    QString callId, std::optional<QString> avatar, QString callerId, QString callerName, QString sdp,
                    bool video) -> QCoro::Task<> {
        co_await notifier->acceptCall(callId, avatar, callerId, callerName, sdp, video);
        if (!self || !self->m_shown)
            co_return;
        // Not taken (another call is held): no call screen, whose End would end that call.
        if (service->holdsAnyCall() && !service->holdsCall(callId)) {
            self->leave();
            co_return;
        }
        self->m_shown = false;
        Q_EMIT self->replaceRequested(Routes::callPath(callId));
    }(self, &m_notifier, &m_service, m_callId, avatar, m_callerId, m_callerName, m_sdpOffer, isVideo()),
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

// Nobody answered within the limit: the call API hears that it was missed.
void IncomingCallController::onMissedLimit()
{
    const bool rang = m_ringing;
    if (!claim(Outcome::missed))
        return;
    silence(true);
    if (rang)
        async::spawn(m_service.reportMissed(m_callId), "IncomingCallScreen.missed");
    leave();
}

void IncomingCallController::leave()
{
    if (!m_shown)
        return;
    m_shown = false;
    if (!m_endMessage.isEmpty())
        Q_EMIT noticeShown(m_endMessage);
    Q_EMIT leaveRequested();
}

void IncomingCallController::close()
{
    if (!m_started)
        return;
    m_started = false;
    m_shown = false;
    m_missedTimer.stop();
    m_pollTimer.stop();
    m_listener.reset();
    silence(true);
}

} // namespace nolu
