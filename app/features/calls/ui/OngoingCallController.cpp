/*
 * Works out from two live sources, the call service behind the notifier and the router's stack,
 * whether a way back to a held call is offered, and builds the route that reopens it. Nothing
 * about the call is cached: the getters read the service anew, and a change in either source or in
 * the notification flag goes out as the one changed signal. returnToCall() takes the location and
 * the extras together, and both are empty when no call is held.
 */
#include "features/calls/ui/OngoingCallController.h"

#include "core/async/Async.h"
#include "core/router/Router.h"
#include "core/router/Routes.h"
#include "core/services/CallerMask.h"
#include "features/calls/data/CallService.h"
#include "features/calls/state/CallNotifier.h"

namespace nolu {

OngoingCallController::OngoingCallController(QObject *parent)
    : OngoingCallController(callProvider(), routerProvider(), parent)
{
}

OngoingCallController::OngoingCallController(CallNotifier &calls, Router &router, QObject *parent)
    : QObject(parent), m_calls(calls), m_router(router)
{
    // Both sources feed one signal because shown() depends on both: a call can end while the stack
    // stands still, and the stack can change while the call goes on. With one connection missing,
    // a binding would keep a stale value.
    connect(&calls, &CallNotifier::stateChanged, this, &OngoingCallController::changed);
    connect(&router, &Router::stackChanged, this, &OngoingCallController::changed);
}

void OngoingCallController::setSystemNotifications(bool shown)
{
    if (shown == m_systemNotifications)
        return;
    m_systemNotifications = shown;
    Q_EMIT changed();
}

bool OngoingCallController::holdsCall() const
{
    const CallService &s = m_calls.service();
    // An idle service or a call without an id does not count as held. returnLocation()
    // dereferences callId() on the strength of this test, so the id check must stay part of it.
    return s.holdsAnyCall() && s.state() != CallState::idle && s.callId() && !s.callId()->isEmpty();
}

bool OngoingCallController::callScreenOnTop() const
{
    // Any call screen on top is where the user deals with calls now.
    const QString top = m_router.location();
    // The closing slash belongs to the match: "/call/42" counts, "/calls" does not. "/group-call/"
    // needs its own test because only the start of the location is compared.
    return top.startsWith(QLatin1String("/call/")) || top.startsWith(QLatin1String("/group-call/"))
           || top.startsWith(QLatin1String("/incoming-call/"));
}

bool OngoingCallController::shown() const
{
    return !m_systemNotifications && holdsCall() && !callScreenOnTop();
}

QString OngoingCallController::returnLocation() const
{
    if (!holdsCall())
        return {};
    const CallService &s = m_calls.service();
    return s.isGroupCall() ? Routes::groupCallPath(*s.callId()) : Routes::callPath(*s.callId());
}

QVariantMap OngoingCallController::returnExtras() const
{
    if (!holdsCall())
        return {};
    const CallService &s = m_calls.service();
    // What the lock hides never travels in a route: the screen gets the
    // neutral name and no photo.
    const QString conversationId = s.conversationId().value_or(QString());
    const QString callerId = s.remoteUserId().value_or(QString());
    // A group call passes an empty caller id, so only the conversation id can decide whether the
    // name is shown.
    const bool shown = caller_mask::callerShown(conversationId, s.isGroupCall() ? QString() : callerId);
    const QString name = s.remoteUserName().value_or(QString());
    if (s.isGroupCall()) {
        return {{QStringLiteral("conversation_id"), conversationId},
                {QStringLiteral("group_name"), !shown           ? caller_mask::kGroupCall
                                               : name.isEmpty() ? QStringLiteral("Group Call")
                                                                : name},
                {QStringLiteral("group_avatar"), shown && s.remoteAvatar() ? QVariant(*s.remoteAvatar()) : QVariant()},
                {QStringLiteral("video"), s.isVideo()}};
    }
    // The keys differ from the group route's, and so does a missing photo: an empty string here, a
    // null QVariant there.
    return {{QStringLiteral("is_caller"), s.isCaller()},
            {QStringLiteral("caller_id"), callerId},
            {QStringLiteral("caller_name"), !shown           ? caller_mask::kCallInProgress
                                            : name.isEmpty() ? QStringLiteral("NOLU Call")
                                                             : name},
            {QStringLiteral("caller_avatar"), shown ? s.remoteAvatar().value_or(QString()) : QString()},
            {QStringLiteral("video"), s.isVideo()}};
}

void OngoingCallController::returnToCall()
{
    // The location test covers the case of no held call; the second keeps a tap from pushing
    // another call screen over one already on top.
    const QString location = returnLocation();
    if (location.isEmpty() || callScreenOnTop())
        return;
    async::spawn(m_router.push(location, returnExtras()), "OngoingCall.return");
}

} // namespace nolu
