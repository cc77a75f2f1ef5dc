/*
 * Mirrors the call service into one UI state object and forwards user actions from QML to the
 * service. Service state changes arrive through a callback, are copied into m_state and announced
 * with stateChanged; they also start and stop the timer behind the call duration. Actions come in
 * two forms: coroutines that C++ can await, and plain methods that spawn them for QML. A single
 * notifier lives in the container and is rebuilt when the API client changes.
 */
#include "features/calls/state/CallNotifier.h"

#include "core/api/ApiClient.h"
#include "core/async/Async.h"
#include "core/di/Container.h"
#include "features/calls/data/CallRepository.h"

#include <QPointer>

namespace nolu {

namespace {
// Maps an undefined or null value from QML to "none". An empty, non-null string remains a present,
// empty text.
std::optional<QString> textOrNone(const QVariant &v)
{
    if (!v.isValid() || v.isNull())
        return std::nullopt;
    return v.toString();
}
} // namespace

CallNotifier::CallNotifier(CallService &service, std::chrono::milliseconds tick, QObject *parent)
    : QObject(parent), m_service(service)
{
    m_durationTimer.setInterval(tick);
    // The time since the call connected, read on every tick: ticks that a
    // busy or frozen process misses cost the count nothing.
    connect(&m_durationTimer, &QTimer::timeout, this, [this] { publishDuration(); });
    // The callback is stored in the service and can outlive this object, so it holds a guarded
    // pointer and does nothing once the notifier is gone. The assignment also replaces the
    // callback of an earlier notifier.
    QPointer<CallNotifier> self(this);
    m_service.onStateChanged = [self](CallState s) {
        if (self)
            self->onServiceStateChanged(s);
    };
    connect(&m_service, &CallService::callEnded, this, [this] { endDurationTimer(); });
}

CallNotifier::~CallNotifier()
{
    dispose();
}

CallNotifier *CallNotifier::create(QQmlEngine *, QJSEngine *)
{
    auto *notifier = &callProvider();
    QQmlEngine::setObjectOwnership(notifier, QQmlEngine::CppOwnership);
    return notifier;
}

// The one path that changes the state and tells QML. The signal is sent on each call, even if the
// values are the same, so callers that run often compare first.
void CallNotifier::publish(const CallUiState::Changes &changes)
{
    m_state = m_state.copyWith(changes);
    Q_EMIT stateChanged();
}

// Copies the service's fields together with the new state, so QML sees them change in one step.
// Reaching idle sends a second signal, for the duration reset.
void CallNotifier::onServiceStateChanged(CallState state)
{
    publish({.callState = state,
             .isVideo = m_service.isVideo(),
             .isMuted = m_service.isMuted(),
             .isSpeaker = m_service.isSpeaker(),
             .isCamOn = m_service.isCamOn(),
             .remoteUserId = m_service.remoteUserId(),
             .remoteUserName = m_service.remoteUserName(),
             .remoteAvatar = m_service.remoteAvatar(),
             .isCaller = m_service.isCaller()});
    if (state == CallState::connected)
        startDurationTimer();
    else if (state == CallState::idle)
        endDurationTimer();
}

// Whole seconds, rounded down: 61900 ms gives 61, and no connection time gives 0. Publishing only
// on a change keeps a tick shorter than a second from signalling needlessly.
void CallNotifier::publishDuration()
{
    const int seconds = static_cast<int>(m_service.connectedForMs().value_or(0) / 1000);
    if (seconds != m_state.durationSeconds)
        publish({.durationSeconds = seconds});
}

// A repeated connected state leaves a running timer alone, so its tick isn't pushed back.
void CallNotifier::startDurationTimer()
{
    if (!m_durationTimer.isActive())
        m_durationTimer.start();
}

void CallNotifier::endDurationTimer()
{
    m_durationTimer.stop();
    publish({.durationSeconds = 0});
}

// Reads the switches back from the service instead of flipping them here, so the UI shows what the
// service actually settled on.
void CallNotifier::sync()
{
    publish({.isMuted = m_service.isMuted(), .isSpeaker = m_service.isSpeaker(), .isCamOn = m_service.isCamOn()});
}

QString CallNotifier::startCallUi(const QString &remoteUserId, const QString &remoteUserName,
                                  const QVariant &remoteAvatar, bool video, const QVariant &conversationId)
{
    return m_service.startCallUi(remoteUserId, remoteUserName, textOrNone(remoteAvatar), video,
                                 textOrNone(conversationId));
}

QString CallNotifier::startGroupCallUi(const QString &conversationId, const QVariant &groupAvatar,
                                       const QString &groupName, bool video)
{
    return m_service.startGroupCallUi(conversationId, textOrNone(groupAvatar), groupName, video);
}

// Takes its texts by value, as the other coroutines here do: joinGroupCall() spawns it and
// returns, so references to the caller's strings could dangle.
QCoro::Task<bool> CallNotifier::joinGroupCallUi(QString callId, QString conversationId,
                                                std::optional<QString> groupAvatar, QString groupName, bool video)
{
    co_return co_await m_service.joinGroupCallUi(callId, conversationId, groupAvatar, groupName, video);
}

QCoro::Task<> CallNotifier::acceptCall(QString callId, std::optional<QString> callerAvatar, QString callerId,
                                       QString callerName, QString sdpOffer, bool video)
{
    co_await m_service.acceptCall(callId, callerAvatar, callerId, callerName, sdpOffer, video);
}

QCoro::Task<> CallNotifier::declineCall(QString callId)
{
    co_await m_service.declineCall(callId);
}

QCoro::Task<> CallNotifier::hangUp()
{
    co_await m_service.hangUp();
}

void CallNotifier::toggleMute()
{
    m_service.toggleMute();
    sync();
}

void CallNotifier::toggleCamera()
{
    m_service.toggleCamera();
    sync();
}

QCoro::Task<> CallNotifier::toggleSpeaker()
{
    // The notifier may be destroyed while the service switches the output, so it is checked again
    // before sync() touches it.
    QPointer<CallNotifier> self(this);
    co_await m_service.toggleSpeaker();
    if (self)
        sync();
}

// Runs from the destructor, so it resets the duration directly instead of through publish(), which
// would signal listeners from an object being torn down.
void CallNotifier::dispose()
{
    m_durationTimer.stop();
    m_state = m_state.copyWith({.durationSeconds = 0});
}

void CallNotifier::joinGroupCall(const QString &callId, const QString &conversationId, const QVariant &groupAvatar,
                                 const QString &groupName, bool video)
{
    async::spawn(joinGroupCallUi(callId, conversationId, textOrNone(groupAvatar), groupName, video),
                 "CallNotifier.join");
}

void CallNotifier::accept(const QString &callId, const QString &callerAvatar, const QString &callerId,
                          const QString &callerName, const QString &sdpOffer, bool video)
{
    std::optional<QString> avatar;
    // Here an empty text means no avatar, as the parameter is a plain string that can't carry
    // null.
    if (!callerAvatar.isEmpty())
        avatar = callerAvatar;
    async::spawn(acceptCall(callId, avatar, callerId, callerName, sdpOffer, video), "CallNotifier.accept");
}

void CallNotifier::decline(const QString &callId)
{
    async::spawn(declineCall(callId), "CallNotifier.decline");
}

void CallNotifier::endCall()
{
    async::spawn(hangUp(), "CallNotifier.hangUp");
}

void CallNotifier::switchSpeaker()
{
    async::spawn(toggleSpeaker(), "CallNotifier.speaker");
}

namespace {
// Holds the notifier with the client it was built for. The client pointer is only compared, never
// followed.
struct CallProviderSlot {
    ApiClient *client = nullptr;
    std::unique_ptr<CallNotifier> notifier;
};
} // namespace

// Returns the shared notifier, building it on first use. While the client stays the same, later
// calls give the same object; a new client replaces it, so references kept from before then
// dangle.
CallNotifier &callProvider()
{
    auto &slot = Container::instance().resolve<CallProviderSlot>([] { return std::make_unique<CallProviderSlot>(); });
    ApiClient &client = apiClientProvider();
    // A replaced API client builds the holder again.
    if (!slot.notifier || slot.client != &client) {
        CallService &service = CallService::instance();
        // The service is a singleton that survives the rebuild, so it gets a repository on the new
        // client before the new notifier attaches to it.
        service.setRepository(std::make_shared<CallRepository>(client));
        slot.client = &client;
        slot.notifier.reset(); // its callbacks on the service go first
        slot.notifier = std::make_unique<CallNotifier>(service);
    }
    return *slot.notifier;
}

} // namespace nolu
