/*
 * Lets a chat place, join and return to calls, and keeps its banner for a running group call up to
 * date. While started, it asks the repository about the group's active call on a timer, on unlock
 * and when a call message is the latest; the answer lands in `m_active`, which the banner and the
 * join paths read. What the user already holds is read from the call service and comes before a
 * new join. Results go out as signals to open a screen, show the group sheet or show a message.
 * The coroutines check after each wait that the controller still exists.
 */
#include "features/calls/ui/ChatCallController.h"

#include "core/services/ChatLockGate.h"
#include "core/api/ApiClient.h"
#include "core/async/Async.h"
#include "core/router/Routes.h"
#include "features/calls/data/CallRepository.h"
#include "features/calls/data/CallService.h"
#include "features/calls/state/CallNotifier.h"
#include "features/chat/state/ChatNotifier.h"
#include "features/chat/state/ChatSession.h"
#include "features/conversations/state/ConversationsNotifier.h"

#include <QJsonArray>
#include <QPointer>

namespace nolu {

namespace {
QString idText(const QJsonValue &v)
{
    // Ids may arrive as text or as a number. Seventeen significant digits keep whole numbers up to
    // 2^53 exact and free of an exponent, so 42 becomes "42". Other types give an empty string,
    // which callers treat as no id.
    if (v.isString())
        return v.toString();
    if (v.isDouble())
        return QString::number(v.toDouble(), 'g', 17);
    return {};
}
bool running(const QVariantMap &call)
{
    // A call with no state at all counts as running; only an empty map or "ended" does not.
    return !call.isEmpty() && call.value(QStringLiteral("state")).toString() != QLatin1String("ended");
}
} // namespace

ChatCallController::ChatCallController(QObject *parent) : ChatCallController(callProvider(), apiClientProvider(), parent)
{
}

ChatCallController::ChatCallController(CallNotifier &notifier, ApiClient &client, QObject *parent)
    : QObject(parent), m_notifier(notifier), m_repo(std::make_shared<CallRepository>(client))
{
    m_checkTimer.setInterval(6000);
    connect(&m_checkTimer, &QTimer::timeout, this, &ChatCallController::checkActiveGroupCall);
    connect(&m_notifier, &CallNotifier::stateChanged, this, [this] {
        // The holder signals each second of a connected call, so only a flip of this answer is
        // passed on to the banner.
        const bool in = inActiveCall();
        if (in != m_wasInActiveCall) {
            m_wasInActiveCall = in;
            Q_EMIT activeGroupCallChanged();
        }
    });
    setGate(&ChatLockGate::instance());
}

void ChatCallController::setGate(ChatLockGate *gate)
{
    // The old link goes first, so a replaced gate can no longer trigger checks. With a null gate
    // no new link is made and `checkActiveGroupCall()` asks without a lock test.
    disconnect(m_gateLink);
    m_gate = gate;
    // A locked chat is asked about from the moment it is unlocked.
    if (gate)
        m_gateLink = connect(gate, &ChatLockGate::changed, this, [this] {
            if (m_shown && m_gate->mayReach(m_conversationId))
                checkActiveGroupCall();
        });
}

bool ChatCallController::holdsGroupCall(const QString &callId) const
{
    const CallService &s = m_notifier.service();
    return s.isGroupCall() && s.holdsCall(callId);
}

bool ChatCallController::inActiveCall() const
{
    // `heldHere()` matches by conversation and needs no check result; the second half matches the
    // call last found by its id.
    return heldHere() || (running(m_active) && holdsGroupCall(m_active.value(QStringLiteral("id")).toString()));
}

bool ChatCallController::heldHere() const
{
    const CallService &s = m_notifier.service();
    // The empty test matters because a service without a conversation id compares as an empty
    // string and would match a chat without one. The `callId()` test is what `openHeldCall()`
    // relies on.
    return m_isGroup && s.isGroupCall() && s.holdsAnyCall() && s.callId() && !m_conversationId.isEmpty()
           && s.conversationId().value_or(QString()) == m_conversationId;
}

void ChatCallController::openHeldCall()
{
    // Call only after `heldHere()` returned true: the call id is dereferenced without a test.
    const CallService &s = m_notifier.service();
    Q_EMIT openRequested(Routes::groupCallPath(*s.callId()), groupExtras(s.isVideo()));
}

ChatCallController::~ChatCallController() = default;

void ChatCallController::start()
{
    if (!m_isGroup || m_checkTimer.isActive())
        return;
    // Set before the first check, which does nothing while this is false.
    m_shown = true;
    checkActiveGroupCall();
    m_checkTimer.start();
}

void ChatCallController::setSession(QObject *session)
{
    if (m_session == session)
        return;
    disconnect(m_sessionLink);
    m_session = session;
    if (auto *chat = qobject_cast<ChatSession *>(session)) {
        // Fires on any state change of the session while a call message is last, so checks can
        // overlap; `checkFlow()` keeps only the newest.
        m_sessionLink = connect(chat, &ChatSession::stateChanged, this, [this, chat] {
            const ChatNotifier *notifier = chat->notifier();
            if (m_isGroup && notifier && !notifier->messages().isEmpty()
                && notifier->messages().last().type == QLatin1String("call"))
                checkActiveGroupCall();
        });
    }
    Q_EMIT sessionChanged();
}

void ChatCallController::stop()
{
    // Also makes a check still waiting for its answer drop it. `m_active` keeps the last answer.
    m_shown = false;
    m_checkTimer.stop();
}

QVariantMap ChatCallController::groupExtras(bool video) const
{
    return {{QStringLiteral("conversation_id"), m_conversationId},
            {QStringLiteral("group_name"), m_name},
            {QStringLiteral("group_avatar"), m_avatar},
            {QStringLiteral("video"), video}};
}

void ChatCallController::initiateCall(bool video)
{
    if (m_isGroup) {
        // The group's call this user is in: back to its screen, not a new one.
        if (heldHere())
            openHeldCall();
        else
            Q_EMIT groupSheetRequested(video);
        return;
    }
    // The chat may not know the other user's id yet; the conversation list is then searched for
    // it.
    QString userId = m_otherUserId;
    if (userId.isEmpty()) {
        for (const ConversationModel &c : conversationsProvider().state().conversations)
            if (c.id == m_conversationId && c.otherUser)
                userId = c.otherUser->id;
    }
    if (userId.isEmpty()) {
        Q_EMIT snackRequested(QStringLiteral("Cannot initiate call: recipient user ID missing"));
        return;
    }
    const QString callId = m_notifier.startCallUi(userId, m_name, m_avatar, video, m_conversationId);
    if (callId.isEmpty()) {
        // A group call is held: its screen is not this call's.
        const QString why = m_notifier.service().refusal();
        Q_EMIT snackRequested(why.isEmpty() ? QStringLiteral("Could not start the call") : why);
        return;
    }
    Q_EMIT openRequested(Routes::callPath(callId), {});
}

void ChatCallController::startGroupCall(bool video)
{
    const QString callId = m_notifier.startGroupCallUi(m_conversationId, m_avatar, m_name, video);
    if (callId.isEmpty()) {
        const QString why = m_notifier.service().refusal();
        Q_EMIT snackRequested(why.isEmpty() ? QStringLiteral("Could not start the call") : why);
        return;
    }
    Q_EMIT openRequested(Routes::groupCallPath(callId), groupExtras(video));
}

void ChatCallController::join(const QString &callId, bool video)
{
    // The call this user is already in: back to its screen, no second join.
    if (holdsGroupCall(callId)) {
        Q_EMIT openRequested(Routes::groupCallPath(callId), groupExtras(video));
        return;
    }
    async::spawn(joinFlow(callId, video), "ChatCalls.join");
}

// The screen opens only for a join the service accepted, so its End can only
// ever leave this call.
QCoro::Task<> ChatCallController::joinFlow(QString callId, bool video)
{
    // The controller can be destroyed during the wait, so after it members are reached only
    // through `self`. `callId` is taken by value because a reference could be gone by then.
    QPointer<ChatCallController> self(this);
    const QVariant avatar = m_avatar;
    const bool joined = co_await m_notifier.joinGroupCallUi(callId, m_conversationId,
                                                            avatar.isNull() || avatar.toString().isEmpty()
                                                                ? std::nullopt
                                                                : std::optional<QString>(avatar.toString()),
                                                            m_name, video);
    if (!self)
        co_return;
    if (!joined) {
        // Why, when this device could not take part (no microphone).
        const QString why = self->m_notifier.service().endMessage();
        Q_EMIT self->snackRequested(why.isEmpty() ? QStringLiteral("Could not join the call") : why);
        co_return;
    }
    Q_EMIT self->openRequested(Routes::groupCallPath(callId), self->groupExtras(video));
}

void ChatCallController::handleCallBubbleTap(const QString &text)
{
    // The bubble's text is all there is to tell the kind: "Video" is matched with its capital, or
    // the camera emoji. Without either it is a voice call.
    const bool video = text.contains(QStringLiteral("Video")) || text.contains(QStringLiteral("\U0001F4F9"));
    if (!m_isGroup && !text.contains(QStringLiteral("Group"))) {
        initiateCall(video);
        return;
    }
    // A running call already found is joined without asking the server again.
    const QString known = running(m_active) ? m_active.value(QStringLiteral("id")).toString() : QString();
    if (!known.isEmpty()) {
        join(known, video);
        return;
    }
    async::spawn(bubbleFlow(video), "ChatCalls.bubble");
}

QCoro::Task<> ChatCallController::bubbleFlow(bool video)
{
    QPointer<ChatCallController> self(this);
    // The coroutine's own share keeps the repository alive if the controller goes during the
    // request.
    std::shared_ptr<CallRepository> repo = m_repo;
    const std::optional<QJsonObject> call = co_await repo->getActiveGroupCall(m_conversationId);
    if (!self || !self->m_shown)
        co_return;
    QString callId;
    // No answer, an ended call and a call without a usable id all leave `callId` empty, and the
    // sheet for a new call is offered instead.
    if (call && call->value(QStringLiteral("state")).toString() != QLatin1String("ended"))
        callId = idText(call->value(QStringLiteral("id")));
    if (!callId.isEmpty())
        self->join(callId, video);
    else
        Q_EMIT self->groupSheetRequested(video);
}

void ChatCallController::joinActiveCall()
{
    // Asked first because the held call may not be in `m_active` yet.
    if (heldHere()) {
        openHeldCall();
        return;
    }
    if (!running(m_active))
        return;
    const QString id = m_active.value(QStringLiteral("id")).toString();
    if (!id.isEmpty())
        join(id, m_active.value(QStringLiteral("type")).toString() == QLatin1String("video"));
}

void ChatCallController::checkActiveGroupCall()
{
    // Nothing is asked about a locked chat before it is unlocked.
    if (m_isGroup && m_shown && (!m_gate || m_gate->mayReach(m_conversationId)))
        async::spawn(checkFlow(), "ChatCalls.check");
}

QCoro::Task<> ChatCallController::checkFlow()
{
    QPointer<ChatCallController> self(this);
    std::shared_ptr<CallRepository> repo = m_repo;
    // Checks overlap when an answer is slow: an older one never replaces a newer.
    const quint64 generation = ++m_checkGeneration;
    const std::optional<QJsonObject> call = co_await repo->getActiveGroupCall(m_conversationId);
    if (!self || !self->m_shown || generation != self->m_checkGeneration)
        co_return;
    // No call gives an empty map, which takes the found call off the banner.
    QVariantMap next = call ? call->toVariantMap() : QVariantMap();
    // The plain conversion would leave a numeric id as a number; readers of `m_active` compare it
    // as text with the service's id.
    if (call)
        next.insert(QStringLiteral("id"), idText(call->value(QStringLiteral("id"))));
    self->m_active = next;
    Q_EMIT self->activeGroupCallChanged();
}

// The group's call this user holds shows before any check has found it.
bool ChatCallController::bannerShown() const { return running(m_active) || heldHere(); }

QString ChatCallController::bannerTitle() const
{
    // Without a running call in `m_active` the banner stands for the held call, so the service
    // knows its kind.
    const bool video = running(m_active) ? m_active.value(QStringLiteral("type")).toString() == QLatin1String("video")
                                         : m_notifier.service().isVideo();
    return video ? QStringLiteral("Ongoing Video Call") : QStringLiteral("Ongoing Voice Call");
}

QString ChatCallController::bannerSubtitle() const
{
    const QVariant list = m_active.value(QStringLiteral("participants"));
    // A missing list counts as one, as when the held call shows before any check; an empty list
    // gives 0, three entries give 3.
    const int n = list.isValid() && !list.isNull() ? int(list.toList().size()) : 1;
    return QStringLiteral("%1 participant(s) in call").arg(n);
}

} // namespace nolu
