#include "features/calls/ui/GroupCallController.h"

#include "core/api/ApiClient.h"
#include "core/async/Async.h"
#include "core/services/CallerMask.h"
#include "core/services/ChatLockGate.h"
#include "core/utils/JsonRead.h"
#include "core/utils/Timestamp.h"
#include "features/calls/data/CallRepository.h"
#include "features/calls/data/CallService.h"
#include "features/calls/state/CallNotifier.h"

#include <QDateTime>
#include <QJsonArray>
#include <QPointer>

#include <algorithm>

namespace nolu {

namespace {
bool isOne(const QJsonValue &v) { return v.isDouble() && v.toDouble() == 1.0; }
} // namespace

GroupCallController::GroupCallController(QObject *parent)
    : GroupCallController(CallService::instance(), apiClientProvider(), parent)
{
}

GroupCallController::GroupCallController(CallService &service, ApiClient &client, QObject *parent)
    : QObject(parent), m_service(service), m_repo(std::make_shared<CallRepository>(client))
{
    m_ticker.setInterval(1000);
    m_poll.setInterval(2000);
    connect(&m_ticker, &QTimer::timeout, this, &GroupCallController::changed);
    connect(&m_poll, &QTimer::timeout, this, [this] { async::spawn(fetch(), "GroupCallScreen.poll"); });
    // The service reports every switch to the state holder.
    connect(&callProvider(), &CallNotifier::stateChanged, this, &GroupCallController::changed);
    // The group's name and its members' cards follow the lock.
    connect(&ChatLockGate::instance(), &ChatLockGate::changed, this, &GroupCallController::argumentsChanged);
    connect(&ChatLockGate::instance(), &ChatLockGate::changed, this, &GroupCallController::changed);
}

GroupCallController::~GroupCallController() = default;

QString GroupCallController::layoutFor(int count)
{
    if (count <= 1)
        return QStringLiteral("hero");
    if (count == 2)
        return QStringLiteral("stack");
    if (count <= 4)
        return QStringLiteral("grid");
    return QStringLiteral("strip");
}

GroupParticipant GroupCallController::readParticipant(const QJsonObject &record, const QString &selfId)
{
    GroupParticipant p;
    if (!selfId.isEmpty()) {
        for (const char *key : {"uuid", "user_id", "id"})
            if (json::textOf(record.value(QLatin1String(key))).value_or(QString()) == selfId)
                p.own = true;
    }
    const QString display = json::textOf(record.value(QStringLiteral("display_name"))).value_or(QString());
    const QString username = json::textOf(record.value(QStringLiteral("username"))).value_or(QString());
    p.name = p.own                 ? QStringLiteral("You")
             : !display.isEmpty()  ? display
             : !username.isEmpty() ? username
                                   : QStringLiteral("Nolu User");
    p.avatar = json::textOf(record.value(QStringLiteral("profile_photo"))).value_or(QString());
    p.muted = isOne(record.value(QStringLiteral("is_muted")));
    p.cameraOn = isOne(record.value(QStringLiteral("is_video_on")));
    return p;
}

QPointF GroupCallController::clampPreview(QPointF at, qreal dx, qreal dy, qreal width, qreal height)
{
    // In a window too small for any range the lower bound wins.
    const auto keep = [](qreal v, qreal lo, qreal hi) { return std::max(lo, std::min(v, hi)); };
    return {keep(at.x() - dx, 16, width - 130), keep(at.y() + dy, 80, height - 220)};
}

void GroupCallController::start()
{
    if (m_ticker.isActive() || m_ending)
        return;
    // The screen's own count: from 00:00 when it opens.
    m_startMs = QDateTime::currentMSecsSinceEpoch();
    m_ticker.start();
    // A call this device started or joined can fail here (no microphone);
    // also before this screen was up, which leaves the service idle.
    m_knownId = m_callId;
    if (holdsThisCall()) {
        connect(&m_service, &CallService::callEnded, this, &GroupCallController::leaveEnded, Qt::SingleShotConnection);
        connect(&m_service, &CallService::mediaNotice, this, &GroupCallController::snackRequested);
        // Said before this screen was up (a capture that found no camera): said now.
        if (const QString notice = m_service.deviceNotice(); !notice.isEmpty())
            QTimer::singleShot(0, this, [this, notice] { Q_EMIT snackRequested(notice); });
    } else if (m_service.state() == CallState::idle && !m_service.endMessage().isEmpty()) {
        QTimer::singleShot(0, this, &GroupCallController::leaveEnded);
        return;
    }
    async::spawn(fetch(), "GroupCallScreen.poll");
    m_poll.start();
}

void GroupCallController::leaveEnded()
{
    if (m_ending || !m_shown)
        return;
    m_ending = true;
    m_shown = false;
    m_ticker.stop();
    m_poll.stop();
    if (!m_service.endMessage().isEmpty())
        Q_EMIT snackRequested(m_service.endMessage());
    Q_EMIT leaveRequested();
}

bool GroupCallController::holdsThisCall() const
{
    return m_service.isGroupCall() && m_service.holdsCall(m_callId);
}

QCoro::Task<> GroupCallController::fetch()
{
    QPointer<GroupCallController> self(this);
    if (holdsThisCall()) {
        // The call goes by the id the service gave it, known once the start is answered.
        if (m_service.state() != CallState::connected)
            co_return;
        m_knownId = m_service.currentIdOf(m_callId);
    }
    const int seq = ++m_nextSeq;
    std::shared_ptr<CallRepository> repo = m_repo;
    const std::optional<QJsonObject> record = co_await repo->getGroupCall(m_knownId);
    if (self)
        self->applyPoll(seq, record);
}

void GroupCallController::applyPoll(int seq, const std::optional<QJsonObject> &record)
{
    if (!m_shown || m_ending || !record || seq <= m_appliedSeq)
        return;
    if (record->value(QStringLiteral("state")).toString() == QLatin1String("ended")) {
        m_appliedSeq = seq;
        endCall();
        return;
    }
    const QJsonValue list = record->value(QStringLiteral("participants"));
    if (!list.isUndefined() && !list.isNull() && !list.isArray())
        return;
    QList<GroupParticipant> read;
    const QString selfId = m_service.selfUserId();
    for (const QJsonValue &v : list.toArray()) {
        if (!v.isObject())
            return; // read like a failed request
        read.append(readParticipant(v.toObject(), selfId));
    }
    m_appliedSeq = seq;
    m_participants = read;
    Q_EMIT changed();
}

int GroupCallController::elapsedSeconds() const
{
    // The call this device is in counts from its start here, also on a screen opened again.
    if (holdsThisCall() && m_service.connectedForMs())
        return int(*m_service.connectedForMs() / 1000);
    if (m_startMs == 0)
        return 0;
    return int(std::max<qint64>(0, (QDateTime::currentMSecsSinceEpoch() - m_startMs) / 1000));
}

void GroupCallController::endCall()
{
    if (m_ending || !m_shown)
        return;
    m_ending = true;
    m_ticker.stop();
    m_poll.stop();
    async::spawn(endFlow(), "GroupCallScreen.end");
}

QCoro::Task<> GroupCallController::endFlow()
{
    QPointer<GroupCallController> self(this);
    std::shared_ptr<CallRepository> repo = m_repo;
    CallService *service = &m_service;
    // One leave per end: the service posts it for the call it holds (by the
    // id the service gave it); a call the service does not hold (another
    // call, or none) is left here alone, and the held call is never hung up
    // from this screen.
    const QString id = m_knownId.isEmpty() ? m_callId : m_knownId;
    if (holdsThisCall())
        co_await service->hangUp();
    else
        co_await repo->leaveGroupCall(id);
    if (self && self->m_shown) {
        self->m_shown = false;
        Q_EMIT self->leaveRequested();
    }
}

void GroupCallController::stop()
{
    m_shown = false;
    m_ticker.stop();
    m_poll.stop();
}

void GroupCallController::toggleMute()
{
    m_service.toggleMute();
    Q_EMIT changed();
}

void GroupCallController::toggleCamera()
{
    m_service.toggleCamera();
    Q_EMIT changed();
}

void GroupCallController::toggleSpeaker()
{
    QPointer<GroupCallController> self(this);
    async::spawn(
        [](QPointer<GroupCallController> self, CallService *service) -> QCoro::Task<> {
            co_await service->toggleSpeaker();
            if (self)
                Q_EMIT self->changed();
        }(self, &m_service),
        "GroupCallScreen.speaker");
}

void GroupCallController::toggleControls()
{
    m_controlsShown = !m_controlsShown;
    Q_EMIT controlsShownChanged();
}

void GroupCallController::dragPreview(qreal dx, qreal dy, qreal width, qreal height)
{
    m_preview = clampPreview(m_preview, dx, dy, width, height);
    Q_EMIT previewMoved();
}

void GroupCallController::invite()
{
    // Nothing is sent to anyone from here, so the notice claims no delivery.
    Q_EMIT snackRequested(QStringLiteral("Group members can join this call from the group chat"));
}

QString GroupCallController::subtitle() const
{
    return formatCallDuration(elapsedSeconds()) + QStringLiteral(" \u2022 ") + QString::number(m_participants.size())
           + QStringLiteral(" connected");
}

QVariantList GroupCallController::cards() const
{
    QVariantList out;
    // The members of a group the lock hides are no one in particular.
    const bool named = caller_mask::callerShown(m_conversationId, {});
    const auto card = [this, named](const GroupParticipant &p) {
        const bool muted = p.own ? m_service.isMuted() : p.muted;
        const bool camera = p.own ? (m_isVideo && m_service.isCamOn()) : p.cameraOn;
        const bool shown = p.own || named;
        return QVariantMap{{QStringLiteral("own"), p.own},
                           {QStringLiteral("name"), shown ? p.name : caller_mask::kParticipant},
                           {QStringLiteral("avatar"), shown ? p.avatar : QString()},
                           {QStringLiteral("muted"), muted},
                           {QStringLiteral("cameraOn"), camera}};
    };
    if (m_participants.isEmpty()) {
        GroupParticipant own;
        own.own = true;
        own.name = QStringLiteral("You");
        out.append(card(own));
    }
    for (const GroupParticipant &p : m_participants)
        out.append(card(p));
    return out;
}

bool GroupCallController::isMuted() const { return m_service.isMuted(); }
bool GroupCallController::isCamOn() const { return m_service.isCamOn(); }
bool GroupCallController::isSpeaker() const { return m_service.isSpeaker(); }
bool GroupCallController::previewShown() const
{
    return m_isVideo && m_service.isCamOn() && m_participants.size() >= 2;
}
QObject *GroupCallController::localRenderer() const { return m_service.localRenderer(); }
QObject *GroupCallController::remoteRenderer() const { return m_service.remoteRenderer(); }

QString GroupCallController::shownName() const
{
    return caller_mask::callerShown(m_conversationId, {}) ? m_groupName : caller_mask::kGroupCall;
}

QString GroupCallController::shownAvatar() const
{
    return caller_mask::callerShown(m_conversationId, {}) ? m_groupAvatar : QString();
}

} // namespace nolu
