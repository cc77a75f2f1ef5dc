/*
 * Feeds the one-to-one call screen: the getters read the state holder and the call service afresh,
 * and `changed` tells QML to read them again. The constructor wires that signal to the holder's
 * state, the chat lock and the peer falling silent. `start()` then adds the service's end and
 * notice signals and deals with a call that is already idle. The ways out all run through
 * `leave()`, which `m_shown` lets through once; notices that arrive later are dropped.
 */
#include "features/calls/ui/CallScreenController.h"

#include "core/async/Async.h"
#include "core/services/CallerMask.h"
#include "core/services/ChatLockGate.h"
#include "core/services/ContactNameService.h"
#include "features/calls/data/CallService.h"
#include "features/calls/state/CallNotifier.h"

#include <QPointer>
#include <QTimer>

#include <algorithm>

namespace nolu {

CallScreenController::CallScreenController(QObject *parent)
    : CallScreenController(callProvider(), CallService::instance(), parent)
{
}

CallScreenController::CallScreenController(CallNotifier &notifier, CallService &service, QObject *parent)
    : QObject(parent), m_notifier(notifier), m_service(service)
{
    connect(&m_notifier, &CallNotifier::stateChanged, this, &CallScreenController::onStateChanged);
    // Who is on the call follows the lock.
    connect(&ChatLockGate::instance(), &ChatLockGate::changed, this, &CallScreenController::changed);
    // The holder's state has no field for a silent peer, so `stateChanged` alone would not refresh
    // `statusText()`.
    connect(&m_service, &CallService::peerSilentChanged, this, &CallScreenController::changed);
    // Taken from the holder, not left at idle: if the first signal after construction says idle,
    // it must count as a change, or `onStateChanged()` would not leave.
    m_lastState = m_notifier.state().callState;
}

CallScreenController::~CallScreenController() = default;

QString CallScreenController::statusTextFor(CallState state, bool isCaller)
{
    // `isCaller` matters only while ringing; idle and initiating break out to the shared text
    // below.
    switch (state) {
    case CallState::ringing:
        return isCaller ? QStringLiteral("Ringing\u2026") : QStringLiteral("Incoming call");
    case CallState::connecting:
        return QStringLiteral("Connecting\u2026");
    case CallState::connected:
        return QStringLiteral("Connected");
    case CallState::idle:
    case CallState::initiating:
        break;
    }
    return QStringLiteral("Calling\u2026");
}

int CallScreenController::waveAlpha(int ring, double value)
{
    // Capped at 0.4 near the centre, fading with the radius. Ring 1 at value 0 has radius 55: 0.80
    // is cut to 0.4, alpha 102. Ring 4 at value 1 has radius 250: 0.107, alpha 27.
    const double o = std::clamp(1.0 - waveRadius(ring, value) / 280.0, 0.0, 0.4);
    return int(o * 255.0);
}

void CallScreenController::start()
{
    // A second run would connect the service's signals again and show each notice twice.
    if (m_started)
        return;
    m_started = true;
    connect(&m_service, &CallService::callEnded, this, [this] { leave(); });
    // A camera or microphone that stops mid-call is said; the call goes on.
    connect(&m_service, &CallService::mediaNotice, this, [this](const QString &message) {
        if (m_shown)
            Q_EMIT failureShown(message);
    });
    // Said before this screen was up (a capture that found no camera): said now.
    if (const QString notice = m_service.deviceNotice(); !notice.isEmpty() && m_service.state() != CallState::idle) {
        // Posted to the event loop so it is emitted after `start()` has returned; `m_shown` is
        // read only then, as the screen may have left meanwhile.
        QPointer<CallScreenController> self(this);
        QTimer::singleShot(0, this, [self, notice] {
            if (self && self->m_shown)
                Q_EMIT self->failureShown(notice);
        });
    }
    // A call that ended before the screen opened would otherwise sit on "Calling…".
    if (m_service.state() == CallState::idle)
        QTimer::singleShot(0, this, &CallScreenController::leave);
}

void CallScreenController::onStateChanged()
{
    const CallState now = m_notifier.state().callState;
    // The holder also signals for mute, camera and each counted second. Only the step into idle
    // closes the screen: connected to idle leaves, idle to idle does not.
    const bool changedState = now != m_lastState;
    m_lastState = now;
    Q_EMIT changed();
    if (changedState && now == CallState::idle)
        leave();
}

void CallScreenController::leave()
{
    if (!m_shown)
        return;
    // Cleared before any signal, so a slot that calls back in here returns at once, and `shown`,
    // which notifies through `leaveRequested`, already reads false.
    m_shown = false;
    // A failed call says why before the screen goes (no microphone, the connection lost),
    // also when it failed before this screen was up or its state arrived before the end.
    if (m_service.state() == CallState::idle && !m_service.endMessage().isEmpty())
        Q_EMIT failureShown(m_service.endMessage());
    Q_EMIT leaveRequested();
}

void CallScreenController::endCall()
{
    if (!m_shown)
        return;
    // Not awaited, so the screen goes without waiting for the hang-up. Should the state turn idle
    // during this call, `onStateChanged()` has already left and the `leave()` below does nothing.
    async::spawn(m_notifier.hangUp(), "CallScreen.hangUp");
    leave();
}

void CallScreenController::toggleMute() { m_notifier.toggleMute(); }
void CallScreenController::toggleCamera() { m_notifier.toggleCamera(); }
void CallScreenController::toggleSpeaker() { async::spawn(m_notifier.toggleSpeaker(), "CallScreen.speaker"); }

void CallScreenController::toggleScreenShare()
{
    QPointer<CallScreenController> self(this);
    // The lambda captures nothing because the closure dies with this statement, while its
    // parameters live on in the coroutine's frame. `changed` is emitted by hand since screen
    // sharing is not part of the holder's state.
    async::spawn([](QPointer<CallScreenController> self, CallService *service) -> QCoro::Task<> {
        co_await service->toggleScreenShare();
        if (self && self->m_shown)
            Q_EMIT self->changed();
    }(self, &m_service),
                 "CallScreen.share");
}

void CallScreenController::toggleControls()
{
    m_controlsShown = !m_controlsShown;
    Q_EMIT controlsShownChanged();
}

QString CallScreenController::statusText() const
{
    // Silence replaces only the connected text; a call still ringing or connecting keeps its own.
    if (m_notifier.state().callState == CallState::connected && m_service.peerSilent())
        return QStringLiteral("Reconnecting\u2026");
    return statusTextFor(m_notifier.state().callState, m_notifier.state().isCaller);
}

QString CallScreenController::durationText() const { return formatCallDuration(m_notifier.state().durationSeconds); }

bool CallScreenController::callerShown() const
{
    return caller_mask::callerShown(m_service.conversationId().value_or(QString()),
                                    m_notifier.state().remoteUserId.value_or(QString()));
}

QString CallScreenController::displayName() const
{
    if (!callerShown())
        return caller_mask::kCallInProgress;
    const CallUiState &s = m_notifier.state();
    // `value_or` stands in only for a missing name; an empty one is passed on as it is.
    return ContactNameService::instance().getName(s.remoteUserName.value_or(QStringLiteral("Unknown")),
                                                  s.remoteUserId.value_or(QString()));
}

QString CallScreenController::cardName() const
{
    if (!callerShown())
        return caller_mask::kCallInProgress;
    // The name as the call carries it, without the contact lookup of `displayName()`.
    return m_notifier.state().remoteUserName.value_or(QStringLiteral("Unknown"));
}

QString CallScreenController::cardInitialName() const
{
    if (!callerShown())
        return QStringLiteral("?");
    return m_notifier.state().remoteUserName.value_or(QStringLiteral("?"));
}

QString CallScreenController::avatar() const
{
    return callerShown() ? m_notifier.state().remoteAvatar.value_or(QString()) : QString();
}
bool CallScreenController::isVideo() const { return m_notifier.state().isVideo; }
bool CallScreenController::isConnected() const { return m_notifier.state().callState == CallState::connected; }
bool CallScreenController::isMuted() const { return m_notifier.state().isMuted; }
bool CallScreenController::isSpeaker() const { return m_notifier.state().isSpeaker; }
bool CallScreenController::isCamOn() const { return m_notifier.state().isCamOn; }
bool CallScreenController::isScreenSharing() const { return m_service.isScreenSharing(); }
QObject *CallScreenController::localRenderer() const { return m_service.localRenderer(); }
QObject *CallScreenController::remoteRenderer() const { return m_service.remoteRenderer(); }

} // namespace nolu
