/*
 * Runs at most one held call at a time for the user interface. Each starting method builds a
 * CallFlow, passes it to hold() together with the fields the screens read, then runs it.
 * setState() publishes the changes of state, and release() drops the flow, resets those fields and
 * announces the end. What the call API and the realtime database must hear of an end travels apart
 * from the flow, as a CallEndReport through sendEndReport() with a time limit. Quitting and
 * signing out go through endEverything(), which waits for both the flow and the reports.
 */
#include "features/calls/data/CallService.h"

#include "core/api/ApiClient.h"
#include "core/api/ApiException.h"
#include "core/config/AppConfig.h"
#include "core/platform/AppLifecycle.h"
#include "core/services/FirebaseRtdbService.h"
#include "core/services/notifications/NotificationService.h"
#include "core/storage/TokenStorage.h"
#include "features/calls/data/CallFlows.h"
#include "features/calls/data/CallRepository.h"
#include "features/calls/data/CallServiceSupport.h"
#include "features/calls/data/DeferredCallMedia.h"
#include "features/calls/data/RtcCallMedia.h"
#include "features/calls/data/UnavailableCallMedia.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QHostAddress>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QPointer>
#include <QTimer>

Q_LOGGING_CATEGORY(lcCalls, "nolu.calls")

namespace nolu {

using namespace calls_detail;

namespace {
const QString kCameraUnavailable = QStringLiteral("No camera: the call goes on without video");
// Returns a reference to the pointer itself, so setInstance() can assign through it. It is null
// until a service is installed; once set, it takes precedence over ownService() in instance().
CallService *&installed()
{
    static CallService *service = nullptr;
    return service;
}

// The process's own service, built on first use.
CallService *&ownService()
{
    static CallService *service = nullptr;
    return service;
}
} // namespace

QString callStateName(CallState state)
{
    switch (state) {
    case CallState::idle: return QStringLiteral("idle");
    case CallState::initiating: return QStringLiteral("initiating");
    case CallState::ringing: return QStringLiteral("ringing");
    case CallState::connecting: return QStringLiteral("connecting");
    case CallState::connected: return QStringLiteral("connected");
    }
    // The switch has no default label, so a compiler can warn when a new enumerator lacks a case;
    // a value outside those listed gives a null string.
    return {};
}

QString callEndReasonName(CallEndReason reason)
{
    switch (reason) {
    case CallEndReason::hangUp: return QStringLiteral("hangUp");
    case CallEndReason::declined: return QStringLiteral("declined");
    case CallEndReason::busy: return QStringLiteral("busy");
    case CallEndReason::failed: return QStringLiteral("failed");
    }
    return {};
}

// Hours appear only when there are some: 75 gives "01:15" and 3725 gives "01:02:05". A negative
// value counts as 0 and gives "00:00". Two digits are the minimum width, not a limit, so 360000
// gives "100:00:00".
QString formatCallDuration(int seconds)
{
    const int s = std::max(0, seconds);
    const int h = s / 3600, m = (s % 3600) / 60, sec = s % 60;
    const auto two = [](int v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); };
    if (h == 0)
        return two(m) + QLatin1Char(':') + two(sec);
    return two(h) + QLatin1Char(':') + two(m) + QLatin1Char(':') + two(sec);
}

// A report is empty when it has no id and no way to fetch one, or when it has an id but nothing to
// say under it. A group report needs only the id, because leaving is its whole message. The
// duration and the onlyIf... flags do not count: they merely shape or hold back other writes.
bool CallEndReport::writesNothing() const
{
    return (callId.isEmpty() && !registeredId)
           || (!group && apiState.isEmpty() && !settledState && recordStatus.isEmpty() && !inboxOf && !deleteRecord);
}

// ---- construction ----

CallServiceDeps CallServiceDeps::system()
{
    CallServiceDeps d;
    d.media = std::make_shared<DeferredCallMedia>([] { return RtcCallMedia::system(); });
    d.rtdb = []() -> FirebaseRtdbService & { return FirebaseRtdbService::instance(); };
    d.selfUserId = [] { return TokenStorage::memoryUserUuid(); };
    d.profileJson = [] { return TokenStorage::memoryUserJson(); };
    d.showOngoingCall = [](const QString &id, const QString &title, bool video, qint64 startMs) {
        // These hooks are plain functions that cannot await, so the notification tasks are spawned
        // and the caller goes on without their result.
        async::spawn(NotificationService::instance().showOngoingCallNotification(id, title, video, startMs),
                     "CallService.showOngoing");
    };
    d.cancelCallNotification = [] {
        async::spawn(NotificationService::instance().cancelCallNotification(), "CallService.cancelCall");
    };
    d.cancelOngoingCall = [] {
        async::spawn(NotificationService::instance().cancelOngoingCallNotification(), "CallService.cancelOngoing");
    };
    return d;
}

CallService::CallService(CallServiceDeps deps, CallServiceOptions options, QObject *parent)
    : QObject(parent), m_deps(std::move(deps)), m_options(options)
{
    // Only the media layer and the database getter get a fallback, because the code calls them
    // without a check. The other hooks may stay empty, and each place that uses one tests it
    // first; a new unconditional use of a hook needs a fallback here.
    if (!m_deps.media)
        m_deps.media = std::make_shared<UnavailableCallMedia>();
    if (!m_deps.rtdb)
        m_deps.rtdb = []() -> FirebaseRtdbService & { return FirebaseRtdbService::instance(); };
    connect(m_deps.media.get(), &CallMediaLayer::captureLost, this, &CallService::onCaptureLost);
}

CallService::~CallService()
{
    // A flow that outlives the service (in a coroutine) must not reach it.
    if (m_flow)
        m_flow->disconnect();
}

CallServiceOptions CallServiceOptions::forLocalAddresses(const QStringList &iceLocalAddresses)
{
    // One loopback address in the list is enough to keep loopback candidates. Text that does not
    // parse as an address gives a null QHostAddress, which is not loopback, so it leaves the
    // default as it is.
    CallServiceOptions o;
    for (const QString &a : iceLocalAddresses) {
        const QHostAddress address(a.trimmed());
        if (address.isLoopback())
            o.dropLoopbackCandidates = false;
    }
    return o;
}

CallService &CallService::instance()
{
    // An installed service wins even if the process's own one already exists. The own one is built
    // only when nothing is installed, and it is not deleted here, so references to it stay valid.
    if (auto *s = installed())
        return *s;
    CallService *&own = ownService();
    if (!own) {
        own = new CallService(CallServiceDeps::system(),
                              CallServiceOptions::forLocalAddresses(AppConfig::current().iceLocalAddresses));
        // A call still held when the event loop ends is hung up first.
        CallService *service = own;
        // endBeforeQuit() does not return until the call is ended or its time is up, so this
        // handler holds up the shutdown while the last requests go out. The service is the context
        // object, which drops the connection if the service is destroyed.
        QObject::connect(&appLifecycleProvider(), &AppLifecycle::stateChanged, own, [service](AppLifecycleState s) {
            if (s == AppLifecycleState::Detached)
                service->endBeforeQuit();
        });
    }
    return *own;
}

void CallService::setInstance(CallService *service)
{
    // Only the pointer is stored: the caller keeps ownership and must pass null before destroying
    // the service. Null also brings instance() back to the process's own service.
    installed() = service;
}

void CallService::setRepository(std::shared_ptr<CallRepository> repository)
{
    m_repository = std::move(repository);
}

CallRepository &CallService::activeRepo()
{
    return *repo();
}

std::shared_ptr<CallRepository> CallService::repo()
{
    // Built on first need, and again after setRepository() was given null. The repository keeps a
    // reference to m_ownClient, so the client has to live as long as the repository does. Callers
    // take a shared pointer so that a replacement during an await does not destroy the repository
    // they are using.
    if (!m_repository) {
        m_ownClient = std::make_unique<ApiClient>(TokenStorage());
        m_repository = std::make_shared<CallRepository>(*m_ownClient);
    }
    return m_repository;
}

QDateTime CallService::now() const
{
    return (m_deps.clock ? *m_deps.clock : async::Clock::instance()).now();
}

qint64 CallService::monotonicMs() const
{
    // Durations are measured with this clock and not with now(), so that changing the system time
    // in mid-call does not lengthen or shorten them.
    return (m_deps.clock ? *m_deps.clock : async::Clock::instance()).monotonicMs();
}

// Gives no value for a call that never connected. The time stops growing at upUntilMono when that
// is set: connected at 10000, up until 25000 and asked at 40000, it gives 15000 ms. The lower
// bound keeps the result from going negative.
std::optional<qint64> CallService::connectedForMs() const
{
    if (!m_f.connectedMono)
        return std::nullopt;
    qint64 until = monotonicMs();
    if (m_f.upUntilMono)
        until = std::min(until, *m_f.upUntilMono);
    return std::max<qint64>(0, until - *m_f.connectedMono);
}

QString CallService::selfUserId() const
{
    return m_deps.selfUserId ? m_deps.selfUserId() : QString();
}

QString CallService::callerName() const
{
    const QString json = m_deps.profileJson ? m_deps.profileJson() : QString();
    const QJsonDocument doc = QJsonDocument::fromJson(json.toUtf8());
    if (json.isEmpty() || !doc.isObject())
        return QStringLiteral("Caller");
    const QJsonObject o = doc.object();
    // The first key present decides, whatever its value. A profile with a null "display_name" and
    // a valid "username" therefore gives "Caller", not the username, while an empty text is
    // returned as it stands.
    QJsonValue v;
    if (o.contains(QStringLiteral("display_name")))
        v = o.value(QStringLiteral("display_name"));
    else if (o.contains(QStringLiteral("username")))
        v = o.value(QStringLiteral("username"));
    return v.isString() ? v.toString() : QStringLiteral("Caller");
}

void CallService::cancelCallNotification()
{
    if (m_deps.cancelCallNotification)
        m_deps.cancelCallNotification();
}

bool CallService::isUnroutableCandidate(const QString &line)
{
    return line.contains(QLatin1String(" 0.0.0.0 ")) || line.contains(QLatin1String(" 127.0.0.1 "));
}

bool CallService::dropsCandidate(const QString &line) const
{
    // An empty line and the all-zero address go whatever the options say. What the option below
    // still decides is therefore the loopback address alone.
    if (line.isEmpty() || line.contains(QLatin1String(" 0.0.0.0 ")))
        return true;
    return m_options.dropLoopbackCandidates && isUnroutableCandidate(line);
}

// ---- the call held ----

bool CallService::holdsCall(const QString &id) const
{
    return !id.isEmpty() && m_flow && m_flow->alive() && m_flow->holds(id);
}

QString CallService::currentIdOf(const QString &id) const
{
    // The API may give a call an id of its own besides the one made here. While the held flow
    // answers to the given id, this translates it to the one in use now; an id of another call
    // comes back unchanged.
    return holdsCall(id) ? m_flow->currentId() : id;
}

void CallService::hold(std::shared_ptr<CallFlow> flow, const CallFields &call)
{
    // Replaces the flow without ending an earlier one, which is why the starting methods check
    // m_flow before they come here. The end message and refusal of the previous call are cleared
    // so that they are not shown for this one.
    m_flow = std::move(flow);
    m_endMessage.clear();
    m_refusal.clear();
    // Who and what the call is; mute, camera and the stream stay as the last end left them.
    m_f.callId = call.callId;
    m_f.conversationId = call.conversationId;
    m_f.isGroupCall = call.isGroupCall;
    m_f.remoteUserId = call.remoteUserId;
    m_f.remoteUserName = call.remoteUserName;
    m_f.remoteAvatar = call.remoteAvatar;
    m_f.isVideo = call.isVideo;
    m_f.isCaller = call.isCaller;
    m_f.isSpeaker = call.isSpeaker;
}

void CallService::setState(CallState state)
{
    if (state == CallState::connected) {
        // A call can enter connected more than once, for example after its connection was
        // restored. The start is stamped only the first time, so the duration and the start time
        // in the notification keep counting from the first connection.
        if (!m_f.connectedAt) {
            m_f.connectedAt = now();
            m_f.connectedMono = monotonicMs();
        }
        cancelCallNotification();
        QString title = m_f.remoteUserName.value_or(QString());
        if (!m_f.remoteUserName)
            title = m_f.isGroupCall ? QStringLiteral("Group Call") : QStringLiteral("NOLU Call");
        if (m_deps.showOngoingCall)
            m_deps.showOngoingCall(m_f.callId.value_or(QString()), title, m_f.isVideo,
                                   m_f.connectedAt->toMSecsSinceEpoch());
    }
    // The state is stored before the callback runs, so a listener that reads it from the service
    // sees the new value. The callback is made even when the state is the same as before.
    m_state = state;
    if (onStateChanged)
        onStateChanged(state);
}

void CallService::release(CallFlow *flow, CallEndReason reason, const QString &message)
{
    // Only the held flow can release the call. A flow that finishes late, after another took its
    // place, must not wipe the fields of the new call.
    if (m_flow.get() != flow)
        return;
    // The move leaves m_flow null before any hook or listener runs, so they already find no call
    // held and the starting methods accept a new one.
    std::shared_ptr<CallFlow> keep = std::move(m_flow);
    // The flow may be ending inside one of its own slots: it goes no sooner than the next turn.
    QTimer::singleShot(0, this, [keep] {});
    if (m_deps.cancelOngoingCall)
        m_deps.cancelOngoingCall();
    clearIncomingCall();
    // The kind of call survives the reset, so whoever reads the fields on the change to idle can
    // still tell a video call from a voice call.
    const bool video = m_f.isVideo;
    m_f = CallFields{};
    m_f.isVideo = video;
    setPeerSilent(false);
    // Set before the state turns idle: the screens read it on that change.
    m_endMessage = message;
    setState(CallState::idle);
    Q_EMIT callEnded(reason);
}

QCoro::Task<> CallService::sendEndReport(CallEndReport report)
{
    if (report.writesNothing())
        co_return;
    QPointer<CallService> guard(this);
    // Counts the reports for endEverything(), which waits until none is left. The destructor of
    // the local object lowers the count on a return, an exception and a time-out alike, and the
    // QPointer covers a service destroyed during an await.
    ++m_reportsOnTheirWay;
    struct Count {
        QPointer<CallService> service;
        ~Count()
        {
            if (service)
                --service->m_reportsOnTheirWay;
        }
    } count{guard};
    std::shared_ptr<CallRepository> repository = repo();
    FirebaseRtdbService *db = &m_deps.rtdb();
    QPointer<FirebaseRtdbService> dbGuard(db);
    // The lambda captures nothing and takes all it needs as parameters, because those are copied
    // into the coroutine's own frame. Captures would dangle if the writing went on after the wait
    // below timed out and this function had returned.
    auto writes = [](CallEndReport r, std::shared_ptr<CallRepository> repository,
                     QPointer<FirebaseRtdbService> db) -> QCoro::Task<> {
        // An id still being registered takes precedence over the one in the report, since the API
        // may know the call only by its own. If the registration yields no id there is nothing to
        // address and the whole report is dropped.
        QString id = r.callId;
        if (r.registeredId)
            id = co_await r.registeredId();
        if (id.isEmpty())
            co_return;
        if (r.settledState) {
            r.apiState = co_await r.settledState();
            if (r.apiState.isEmpty())
                co_return; // the answer was not this side's: nothing of it to end
            // The record follows the settled state only if a record status was to be written at
            // all; an empty one stays empty.
            if (!r.recordStatus.isEmpty())
                r.recordStatus = r.apiState;
        }
        if ((r.onlyIfRecordOpen || r.onlyIfRecordRinging) && db) {
            const QString path = QStringLiteral("calls/%1/status").arg(id);
            const std::optional<QJsonValue> status = co_await db->get(path);
            // The two flags treat a status that could not be read in opposite ways. With
            // onlyIfRecordOpen the writes go on, and only a null or final status stops them. With
            // onlyIfRecordRinging a failed read stops them, and so does any status other than
            // "ringing": "connected" leaves the record untouched.
            bool leave = !db || (status && (status->isNull() || isFinalCallState(status->toString())));
            if (r.onlyIfRecordRinging && db) {
                leave = !status || (!status->isNull() && status->toString() != QLatin1String("ringing"));
                if (status && status->isNull()) {
                    // No status: only a record that exists takes one.
                    const std::optional<QJsonValue> caller = co_await db->get(QStringLiteral("calls/%1/callerId").arg(id));
                    leave = !db || !caller || caller->isNull();
                }
            }
            if (leave) {
                // Clearing these three turns writeRecord() into a no-op. Only the database part is
                // given up; a state meant for the API is still sent below.
                r.recordStatus.clear();
                r.inboxOf.reset();
                r.deleteRecord = false;
            }
        }
        // QCoro tasks start as soon as they are created, so a record write begun before the API
        // request runs alongside it. It is kept here and awaited last, so the report does not
        // count as finished before both are done.
        std::optional<QCoro::Task<>> record;
        const auto writeRecord = [&] {
            if (db && (!r.recordStatus.isEmpty() || r.inboxOf || r.deleteRecord))
                record.emplace(db->endCall(id, r.inboxOf, r.recordStatus, r.deleteRecord));
        };
        // A state that may be refused tells the record only what the API took.
        if (!r.endedIfRefused)
            writeRecord();
        const auto duration = r.durationSeconds && *r.durationSeconds > 0 ? r.durationSeconds : std::nullopt;
        if (r.group) {
            co_await repository->leaveGroupCall(id);
        } else if (!r.apiState.isEmpty()) {
            bool refused = false;
            try {
                co_await repository->updateState(id, r.apiState, duration);
            } catch (const ApiException &e) {
                log(QStringLiteral("end report (%1) failed: %2").arg(r.apiState, errorText(e)));
                // Only a 4xx answer counts as a refusal. A 503, or an error without a status
                // (taken as 0), leaves the outcome unknown, so the state is not replaced. With
                // endedIfRefused set, "declined" refused with 409 is sent once more as "ended",
                // and the record then gets "ended" too.
                const int status = e.statusCode().value_or(0);
                refused = status >= 400 && status < 500;
            } catch (const std::exception &e) {
                log(QStringLiteral("end report (%1) failed: %2").arg(r.apiState, errorText(e)));
            }
            if (refused && r.endedIfRefused && r.apiState != QLatin1String("ended")) {
                // Refused (answered meanwhile): the caller still leaves, so the call ends.
                r.apiState = QStringLiteral("ended");
                if (!r.recordStatus.isEmpty())
                    r.recordStatus = r.apiState;
                try {
                    co_await repository->updateState(id, r.apiState, duration);
                } catch (const std::exception &e) {
                    log(QStringLiteral("end report (ended) failed: ") + errorText(e));
                }
            }
        }
        if (r.endedIfRefused)
            writeRecord();
        if (record)
            co_await *record;
    };
    try {
        QCoro::Task<> task = writes(std::move(report), repository, dbGuard);
        // The time-out ends the wait and is only logged. Any other exception, such as one from
        // registeredId or settledState, goes on to the caller.
        co_await async::withTimeout(std::move(task), m_options.endReportLimit);
    } catch (const async::TimeoutError &) {
        log(QStringLiteral("the end report is still on its way"));
    }
}

// ---- ending ----

// To the call held, whatever else resolves; the flow knows what an end means for it now.
QCoro::Task<> CallService::hangUp()
{
    // The local pointer keeps the flow alive until its coroutine returns, since release() empties
    // m_flow along the way.
    if (std::shared_ptr<CallFlow> flow = m_flow)
        co_await flow->hangUp();
}

QCoro::Task<> CallService::declineCall(QString callId)
{
    if (std::shared_ptr<CallFlow> flow = m_flow; flow && flow->alive() && flow->holds(callId)) {
        co_await flow->decline();
        co_return;
    }
    // A call this side never took up: its ring stops, then the caller hears of the decline.
    // Declining another call than the one held leaves the held call alone.
    co_await m_deps.media->stopAudio();
    // Looked up after the await, because a call may have been taken up while the sound was
    // stopping. When one is held, callEnded is not sent: listeners would take it for the end of
    // the held call.
    const bool held = m_flow != nullptr;
    if (!held) {
        clearIncomingCall(callId);
        m_endMessage.clear();
        Q_EMIT callEnded(CallEndReason::declined);
    }
    co_await endRingingCall(callId, QStringLiteral("declined"));
}

QCoro::Task<> CallService::reportMissed(QString callId)
{
    co_await endRingingCall(callId, QStringLiteral("missed"));
}

// Written only for a call the call API confirms as this user's, still
// ringing and unanswered: another desktop of this account may have answered
// in the last moment, and an id nobody confirmed may name anyone's call.
// Without the API's word (no answer in time, a failed lookup) only what
// silences the ring goes: this user's own inbox slot and the record's status
// while the record is still open.
QCoro::Task<> CallService::endRingingCall(QString callId, QString state)
{
    QPointer<CallService> guard(this);
    CallRepository::Lookup found;
    bool answered = false;
    try {
        found = co_await async::withTimeout(repo()->lookupCall(callId), m_options.endReportLimit);
        // Tells a lookup that finished without a call from one that timed out; both leave found
        // empty.
        answered = true;
    } catch (const async::TimeoutError &) {
    }
    if (!guard)
        co_return;
    const QString self = selfUserId();
    // The undecided case. A 503 or a 429 sets neither notFound nor refused and lands here, as a
    // time-out does. A 404 or a plain refusal is a definite answer and goes on to the next check,
    // where the missing call means nothing is written.
    if (!answered || (!found.call && !found.notFound && !found.refused)) {
        log(QStringLiteral("the call API did not say whether the call was answered: only the ring is silenced"));
        CallEndReport report = ownInboxEnd(callId, state);
        // With no API state and no deletion, the report is reduced to the record's status and the
        // inbox slot. onlyIfRecordRinging then makes sendEndReport() read the record first and
        // leave one that has moved on.
        report.apiState.clear();
        report.deleteRecord = false;
        report.onlyIfRecordRinging = true;
        co_await sendEndReport(report);
        co_return;
    }
    const std::optional<CallModel> &call = found.call;
    if (!call || self.isEmpty() || call->calleeId != self) {
        log(QStringLiteral("the call API does not confirm the call: nothing written for ") + state);
        co_return;
    }
    // A stored answer counts even while the state still reads "ringing", because the answer can
    // arrive before the state changes. Without this test, a call just answered on another device
    // would be ended from here.
    if (isFinalCallState(call->state) || call->state == QLatin1String("connected")
        || (call->sdpAnswer && !call->sdpAnswer->isEmpty())) {
        log(QStringLiteral("the call was answered or ended meanwhile: nothing written for ") + state);
        co_return;
    }
    co_await sendEndReport(ownInboxEnd(callId, state));
}

// A ringing call this desktop ends as `state`: the API, the record and this
// user's own inbox slot, the record removed a while after.
CallEndReport CallService::ownInboxEnd(const QString &callId, const QString &state, const QString &self) const
{
    CallEndReport report;
    report.callId = callId;
    report.apiState = state;
    report.recordStatus = state;
    report.inboxOf = self.isEmpty() ? selfUserId() : self;
    report.deleteRecord = true;
    return report;
}

QCoro::Task<bool> CallService::accountCallsTo(QString userId)
{
    const QString self = selfUserId();
    // The user id becomes part of a database path, so it has to be a valid key before anything is
    // read.
    if (userId.isEmpty() || self.isEmpty() || !FirebaseRtdbService::isValidKey(userId))
        co_return false;
    // The other person's inbox says which call to them is ringing; the call API says whose it is.
    std::shared_ptr<CallRepository> repository = repo();
    QPointer<FirebaseRtdbService> db(&m_deps.rtdb());
    const std::optional<QJsonValue> slot = co_await db->get(QStringLiteral("user_calls/") + userId);
    if (!db || !slot || !slot->isObject())
        co_return false;
    const QJsonObject record = slot->toObject();
    const QString callId = record.value(QLatin1String("callId")).toString();
    if (callId.isEmpty() || record.value(QLatin1String("callerId")).toString() != self)
        co_return false;
    const std::optional<CallModel> call = co_await repository->getCall(callId);
    // An inbox slot can be left over from a call that is long finished, so it only supplies the
    // id. The API must then confirm the caller, the callee and a state that is not final; a failed
    // lookup gives false.
    co_return call && call->callerId == self && call->calleeId == userId && !isFinalCallState(call->state);
}

bool CallService::takeCrossingCall(const QJsonObject &record)
{
    // The cast gives null when no call is held, and also for an incoming or a group call, so only
    // an outgoing call can be crossed by one from the other side.
    auto *outgoing = dynamic_cast<OutgoingCall *>(m_flow.get());
    return outgoing && outgoing->crossedBy(record);
}

void CallService::setIncomingHandOff(std::function<void(const QJsonObject &)> handOff)
{
    m_incomingHandOff = std::move(handOff);
}

void CallService::handOffIncoming(const QJsonObject &record)
{
    if (!m_incomingHandOff)
        return;
    log(QStringLiteral("a crossing call goes back to ring as an incoming call"));
    // Not from inside the flow that gives it back.
    QTimer::singleShot(0, this, [this, record] {
        // Checked again, because the handler may have been replaced or removed before this turn of
        // the event loop. The service is the timer's context, so nothing runs once it is
        // destroyed.
        if (m_incomingHandOff)
            m_incomingHandOff(record);
    });
}

QCoro::Task<> CallService::sendHeldWithdrawal()
{
    // The exchange empties the member before the await, so a second caller arriving meanwhile
    // finds nothing and the withdrawal goes out once.
    if (std::optional<CallEndReport> report = std::exchange(m_heldWithdrawal, std::nullopt))
        co_await sendEndReport(*report);
}

QCoro::Task<> CallService::endForSignOut()
{
    // A service never built holds no call (and is not built for this).
    CallService *s = installed() ? installed() : ownService();
    if (!s)
        co_return;
    co_await s->endEverything(s->m_options.endReportLimit * 2);
    s->clearIncomingCall();
}

QCoro::Task<> CallService::endEverything(std::chrono::milliseconds limit)
{
    QPointer<CallService> guard(this);
    QElapsedTimer since;
    since.start();
    // What remains of the one limit shared by all the steps below, never less than 0. A slow flow
    // therefore takes time from the reports that follow instead of lengthening the quit.
    const auto left = [&] { return std::chrono::milliseconds(std::max<qint64>(0, limit.count() - since.elapsed())); };
    // A call being withdrawn for one that crossed it ends on its own turn (and
    // declines the other); one answered in its place is held next and ended too.
    std::vector<std::shared_ptr<CallFlow>> ended;
    // There is still something to wait for while the held flow has not reached its ended phase, or
    // while a flow already told to quit is settling, since that one may yet put another in its
    // place.
    const auto busy = [&] {
        if (m_flow && m_flow->phase() != CallPhase::ended)
            return true;
        return std::any_of(ended.begin(), ended.end(), [](const auto &f) { return f->settling(); });
    };
    while (guard && left().count() > 0) {
        std::shared_ptr<CallFlow> flow = m_flow;
        if (flow && flow->alive() && std::find(ended.begin(), ended.end(), flow) == ended.end()) {
            // Each flow is told to quit once. Keeping the pointers also keeps the flows alive, so
            // settling() can be asked after release() has dropped them. The loop then looks at
            // m_flow again, because a different flow may be held by now.
            ended.push_back(flow);
            try {
                co_await async::withTimeout(flow->quit(), left());
            } catch (const std::exception &e) {
                log(QStringLiteral("quit: ") + errorText(e));
            }
            continue;
        }
        if (!guard || !busy())
            break;
        // Gives the event loop a turn, without which neither the flows nor their requests could
        // make progress.
        co_await async::delay(std::chrono::milliseconds(20));
    }
    if (guard && m_heldWithdrawal) {
        try {
            // The task starts before the wait does, so the withdrawal is at least begun even when
            // the limit is used up and only 1 ms is granted.
            co_await async::withTimeout(sendHeldWithdrawal(), std::max(left(), std::chrono::milliseconds(1)));
        } catch (const std::exception &e) {
            log(QStringLiteral("quit: ") + errorText(e));
        }
    }
    // The reports bound themselves; this waits for those still on their way.
    while (guard && m_reportsOnTheirWay > 0 && left().count() > 0)
        co_await async::delay(std::chrono::milliseconds(20));
}

void CallService::endBeforeQuit()
{
    std::shared_ptr<CallFlow> flow = m_flow;
    // Returns at once only if all three are clear: no live flow, no withdrawal held back and no
    // report under way. Otherwise a report of a call that has just ended could be cut off by the
    // quit.
    if ((!flow || !flow->alive()) && !m_heldWithdrawal && m_reportsOnTheirWay == 0)
        return;
    log(QStringLiteral("the app quits during a call: ending it"));
    try {
        async::waitFor(endEverything(m_options.endReportLimit * 2));
    } catch (const std::exception &e) {
        log(QStringLiteral("quit: ") + errorText(e));
    }
}

// ---- starting ----

QString CallService::startCallUi(const QString &remoteUserId, const QString &remoteUserName,
                                 const std::optional<QString> &remoteAvatar, bool video,
                                 const std::optional<QString> &conversationId)
{
    if (m_flow) {
        log(QStringLiteral("startCallUi ignored: a call is already active"));
        // An empty id with a refusal text means that nothing may open: a group call is held, or
        // the last call is still ending. For a live one-to-one call the held id is returned
        // instead, so the caller can show that call's screen.
        if (m_f.isGroupCall || !m_flow->alive()) {
            m_refusal = m_f.isGroupCall ? QStringLiteral("End the group call before starting another call")
                                        : QStringLiteral("The last call is still ending");
            return {};
        }
        return m_f.callId.value_or(QString());
    }
    const QString id = m_deps.newCallId ? m_deps.newCallId() : newCallId();
    auto flow = std::make_shared<OutgoingCall>(*this, id, remoteUserId, conversationId);
    hold(flow, {.callId = id,
                .remoteUserId = remoteUserId,
                .remoteUserName = remoteUserName,
                .remoteAvatar = remoteAvatar,
                .isVideo = video,
                .isCaller = true,
                .isSpeaker = video});
    // The phase is entered before the id is returned, so a screen opened with that id finds the
    // call being placed. The placing itself goes on in the spawned task.
    flow->enter(CallPhase::placing);
    async::spawn(flow->run(video), "CallService.outgoing");
    return id;
}

QCoro::Task<> CallService::acceptCall(QString callId, std::optional<QString> callerAvatar, QString callerId,
                                      QString callerName, QString sdpOffer, bool video)
{
    if (m_flow) {
        log(QStringLiteral("acceptCall ignored: a call is already active"));
        co_return;
    }
    auto flow = std::make_shared<IncomingCall>(*this, callId, callerId);
    // The call's fields first: the screens read them when the state changes,
    // and the next change may only come with ICE.
    hold(flow, {.callId = callId,
                .remoteUserId = callerId,
                .remoteUserName = callerName,
                .remoteAvatar = callerAvatar && !callerAvatar->isEmpty() ? callerAvatar : std::nullopt,
                .isVideo = video,
                .isSpeaker = video});
    co_await flow->run(sdpOffer, video);
}

QString CallService::startGroupCallUi(const QString &conversationId, const std::optional<QString> &groupAvatar,
                                      const QString &groupName, bool video)
{
    if (m_flow) {
        // No id: the caller would open a screen for the call already held.
        log(QStringLiteral("startGroupCallUi ignored: a call is already active"));
        m_refusal = QStringLiteral("End the current call before starting another one");
        return {};
    }
    const QString id = newCallId();
    auto flow = std::make_shared<GroupCall>(*this, id);
    hold(flow, {.callId = id,
                .conversationId = conversationId,
                .isGroupCall = true,
                .remoteUserName = groupName,
                .remoteAvatar = groupAvatar,
                .isVideo = video,
                .isCaller = true,
                .isSpeaker = true});
    flow->enter(CallPhase::placing);
    async::spawn(flow->start(conversationId, video), "CallService.groupStart");
    return id;
}

QCoro::Task<bool> CallService::joinGroupCallUi(QString callId, QString conversationId,
                                               std::optional<QString> groupAvatar, QString groupName, bool video)
{
    // Unlike startGroupCallUi(), this sets no refusal text. The result alone tells the caller
    // whether a screen may open, and being in this same call already counts as success.
    if (m_flow) {
        // Already in this very call: nothing to join, its screen may open.
        if (m_f.isGroupCall && holdsCall(callId))
            co_return true;
        log(QStringLiteral("joinGroupCallUi refused: a call is already active"));
        co_return false;
    }
    auto flow = std::make_shared<GroupCall>(*this, callId);
    hold(flow, {.callId = callId,
                .conversationId = conversationId,
                .isGroupCall = true,
                .remoteUserName = groupName,
                .remoteAvatar = groupAvatar,
                .isVideo = video,
                .isSpeaker = true});
    co_return co_await flow->join(video);
}

QCoro::Task<std::optional<CallModel>> CallService::confirmIncomingCall(QString callId, QString callerId)
{
    const QString self = selfUserId();
    if (callId.isEmpty() || self.isEmpty())
        co_return std::nullopt;
    std::shared_ptr<CallRepository> repository = repo();
    QPointer<CallService> guard(this);
    std::optional<CallModel> call;
    // getCall() gives null for a failure as well as for a call not known yet, so both are retried.
    // With confirmAttempts at 3 there are three lookups and two pauses; 0 or 1 still makes one
    // lookup.
    for (int attempt = 0;; ++attempt) {
        call = co_await repository->getCall(callId);
        if (!guard)
            co_return std::nullopt;
        if (call || attempt >= m_options.confirmAttempts - 1)
            break;
        co_await async::delay(m_options.confirmRetry);
        if (!guard)
            co_return std::nullopt;
    }
    // The API's word decides whose call it is: this user must be the callee and a caller must be
    // named. The caller announced with the ring is compared only when one was given.
    const bool ours = call && call->calleeId == self && call->callerId && !call->callerId->isEmpty()
                      && (callerId.isEmpty() || *call->callerId == callerId);
    if (!ours || isFinalCallState(call->state) || !call->sdpOffer || call->sdpOffer->isEmpty())
        co_return std::nullopt;
    // A leftover its caller never ended (a crash) is no call of now: placed
    // longer ago than anyone rings, it does not ring.
    if (call->createdAt.isValid() && call->createdAt.secsTo(now()) > m_options.ringLimit.count() / 1000) {
        // Both sides are compared in whole seconds. If the limit were 45 s, a call placed 46 s ago
        // would be dropped and one placed 45 s ago would still ring. A call without a valid
        // creation time skips this check.
        log(QStringLiteral("an incoming call older than the ring limit does not ring"));
        co_return std::nullopt;
    }
    m_confirmed = call;
    // Stored under the id that was asked for, even if the service's answer names another, because
    // takeConfirmedCall() compares with that id.
    m_confirmed->id = callId;
    co_return call;
}

std::optional<CallModel> CallService::takeConfirmedCall(const QString &callId)
{
    // The confirmed call is handed over once; asking with a different id leaves it in place for
    // its own taker.
    if (!m_confirmed || m_confirmed->id != callId)
        return std::nullopt;
    return std::exchange(m_confirmed, std::nullopt);
}

// ---- the held flow's working state ----

QString CallService::remoteStream() const { return m_flow ? m_flow->remoteStream() : QString(); }
// Belongs to the held flow, so it must not be kept beyond that flow. Like the other readers here,
// it gives a neutral value when no call is held.
CallPeerConnection *CallService::peerConnection() const { return m_flow ? m_flow->peer() : nullptr; }
int CallService::iceSince() const { return m_flow ? m_flow->iceSince() : 0; }
bool CallService::remoteDescriptionSet() const { return m_flow && m_flow->remoteDescriptionSet(); }
bool CallService::apiCallRegistered() const { return m_flow && m_flow->apiCallRegistered(); }
QList<IceCandidate> CallService::pendingRemoteCandidates() const
{
    return m_flow ? m_flow->pendingRemoteCandidates() : QList<IceCandidate>{};
}
QList<IceCandidate> CallService::pendingLocalCandidates() const
{
    return m_flow ? m_flow->pendingLocalCandidates() : QList<IceCandidate>{};
}
bool CallService::isPolling() const { return m_flow && m_flow->isPolling(); }
bool CallService::isRingTimerActive() const { return m_flow && m_flow->isRingTimerActive(); }
bool CallService::isIceDisconnectTimerActive() const { return m_flow && m_flow->isIceDisconnectTimerActive(); }

// ---- incoming-call marker ----

void CallService::markIncomingCallRinging(const QString &callId)
{
    // Only the latest ringing call is remembered. canAcceptIncomingCall() merely reads this
    // marker, so whoever starts a ring has to set it here for repeats to be recognised.
    m_ringingIncomingCallId = callId;
    m_ringingMarkedAt = now();
}

bool CallService::canAcceptIncomingCall(const QString &callId) const
{
    if (callId.isEmpty())
        return false;
    if (m_flow)
        return false;
    if (m_ringingIncomingCallId == callId && m_ringingMarkedAt) {
        // A repeated announcement of the same call is turned away until the window has passed,
        // counted in whole seconds. If the window were 60 s, 59.9 s would count as 59 and be
        // refused, while 60.0 s would be let through. A different id is not held back by the
        // marker.
        const qint64 wholeSeconds = m_ringingMarkedAt->msecsTo(now()) / 1000;
        if (wholeSeconds < m_options.ringMarkWindow.count() / 1000)
            return false;
    }
    return true;
}

void CallService::clearIncomingCall(const std::optional<QString> &callId)
{
    // With an id, only the marker of that call goes, so a late end of an older call does not touch
    // a newer ring. Without one, whatever is marked is cleared.
    if (callId && m_ringingIncomingCallId != *callId)
        return;
    m_ringingIncomingCallId.reset();
    m_ringingMarkedAt.reset();
}

// ---- media ----

// The call goes on without the device: its switch shows it off, and the user is told.
void CallService::onCaptureLost(const QString &streamId, const QString &kind)
{
    // A notice about a stream that is no longer this call's, or one that comes after the call has
    // ended, must not change the switches of the present call.
    if (streamId.isEmpty() || streamId != m_f.localStream || !m_flow || !m_flow->alive())
        return;
    const bool video = kind == QLatin1String("video");
    log(QStringLiteral("local %1 capture stopped; the call goes on").arg(kind));
    if (video)
        m_f.isCamOn = false;
    else
        m_f.isMuted = true;
    Q_EMIT mediaNotice(video ? QStringLiteral("Camera stopped") : QStringLiteral("Microphone stopped"));
    // The state itself has not changed; calling the listener with the same value makes the screens
    // read the changed fields again.
    if (onStateChanged)
        onStateChanged(m_state);
}

QCoro::Task<> CallService::initRenderers()
{
    co_await m_deps.media->initRenderers();
}

QCoro::Task<> CallService::playRingtone()
{
    co_await m_deps.media->playRingtone();
}

QCoro::Task<> CallService::playRingback()
{
    co_await m_deps.media->playRingback();
}

QCoro::Task<> CallService::stopAudio()
{
    co_await m_deps.media->stopAudio();
}

void CallService::toggleMute()
{
    // The choice is kept even when there is no stream yet, and applyChoices() carries it over once
    // a stream exists.
    m_f.isMuted = !m_f.isMuted;
    if (!m_f.localStream.isEmpty())
        m_deps.media->setAudioEnabled(m_f.localStream, !m_f.isMuted);
    if (onStateChanged)
        onStateChanged(m_state);
}

void CallService::applyChoices(const QString &stream)
{
    if (stream.isEmpty())
        return;
    // Settles a new stream to the switches as they stand now, so sound muted before the capture
    // started does not go out.
    m_deps.media->setAudioEnabled(stream, !m_f.isMuted);
    m_deps.media->setVideoEnabled(stream, m_f.isCamOn);
}

// A video call whose capture ended at sound only goes on with the camera off;
// the switch does not claim a picture that is not there.
void CallService::cameraUnavailable()
{
    log(QStringLiteral("no camera could start; the call goes on with sound"));
    m_f.isCamOn = false;
    // The signal reaches only those connected at this moment; the field keeps the text for a
    // screen that looks later, and release() resets it with the rest.
    m_f.deviceNotice = kCameraUnavailable;
    Q_EMIT mediaNotice(kCameraUnavailable);
    if (onStateChanged)
        onStateChanged(m_state);
}

void CallService::toggleCamera()
{
    // Only switching on is refused, and only when a stream exists without a picture. Before there
    // is a stream the wish is merely noted, and switching off is possible at any time.
    if (!m_f.isCamOn && !m_f.localStream.isEmpty() && !m_deps.media->hasVideo(m_f.localStream)) {
        Q_EMIT mediaNotice(kCameraUnavailable);
        return;
    }
    m_f.isCamOn = !m_f.isCamOn;
    if (!m_f.localStream.isEmpty())
        m_deps.media->setVideoEnabled(m_f.localStream, m_f.isCamOn);
    if (onStateChanged)
        onStateChanged(m_state);
}

QCoro::Task<> CallService::toggleSpeaker()
{
    m_f.isSpeaker = !m_f.isSpeaker;
    if (onStateChanged)
        onStateChanged(m_state);
    co_return;
}

QCoro::Task<bool> CallService::startScreenShare()
{
    // Only within a call (the media layer starts one capture at a time).
    std::shared_ptr<CallFlow> flow = m_flow;
    // The local pointer keeps the flow, and with it the peer connection handed to the media layer,
    // alive while the capture starts. It also lets the check afterwards tell this call from one
    // that has replaced it.
    if (m_deps.media->isScreenSharing() || !flow || !flow->alive())
        co_return false;
    bool started = false;
    try {
        started = co_await m_deps.media->startScreenShare(flow->peer(), m_f.localStream);
    } catch (const std::exception &e) {
        log(QStringLiteral("startScreenShare failed: ") + errorText(e));
    }
    if (started && (!flow->alive() || m_flow != flow)) {
        // The call ended while the capture started: nothing may keep capturing the screen.
        co_await m_deps.media->stopScreenShare(nullptr, QString());
        co_return false;
    }
    if (started && onStateChanged)
        onStateChanged(m_state);
    co_return started;
}

QCoro::Task<> CallService::stopScreenShare()
{
    if (!m_deps.media->isScreenSharing())
        co_return;
    std::shared_ptr<CallFlow> flow = m_flow;
    // Sharing may still be on when no flow is held, so the peer is null in that case and not a
    // condition for stopping.
    co_await m_deps.media->stopScreenShare(flow ? flow->peer() : nullptr, m_f.localStream);
    if (onStateChanged)
        onStateChanged(m_state);
}

QCoro::Task<> CallService::toggleScreenShare()
{
    if (m_deps.media->isScreenSharing())
        co_await stopScreenShare();
    else
        co_await startScreenShare();
}

} // namespace nolu
