/*
 * Clamps the list pane's width and sorts an incoming call into one verdict. The call's tests run
 * in a fixed order and the first that applies ends the check, so a stale call of the user's own
 * reports OwnCall, not Expired.
 */
#include "features/conversations/ui/HomeRules.h"

#include "core/services/placeholders/ShellServices.h"
#include "core/utils/Timestamp.h"

#include <algorithm>

namespace nolu {

// A pane of 360 dragged by 200 stops at 520, and dragged by -100 at 280.
double HomeRules::dragPane(double width, double dx)
{
    return std::clamp(width + dx, kPaneMin, kPaneMax);
}

HomeRules::CallCheck HomeRules::checkIncomingCall(const QVariantMap &call, const QString &ownUserId,
                                                  const CallServicePort &calls, const QDateTime &now,
                                                  bool askCallService)
{
    CallCheck check;
    const QVariant caller = call.value(QStringLiteral("caller_id"));
    if (caller.isValid() && !caller.isNull() && !ownUserId.isEmpty() && caller.toString() == ownUserId) {
        // Returned before the id is read, so callId stays empty with this verdict.
        check.verdict = CallVerdict::OwnCall;
        return check;
    }
    const QVariant id = call.value(QStringLiteral("call_id"));
    check.callId = id.isValid() && !id.isNull() ? id.toString() : QString();
    if (calls.callId() == check.callId && calls.isCaller()) {
        check.verdict = CallVerdict::OwnOutgoingCall;
        return check;
    }
    const QString createdAt = call.value(QStringLiteral("created_at")).toString();
    if (!createdAt.isEmpty()) {
        if (const auto at = Timestamp::parse(createdAt)) {
            const qint64 age = at->msecsTo(now) / 1000; // truncated towards zero
            // An age of 30.9 s truncates to 30 and still passes; 31 s is expired.
            if (age > kCallAgeLimitSeconds) {
                check.verdict = CallVerdict::Expired;
                return check;
            }
        }
    }
    if (askCallService && !calls.canAcceptIncomingCall(check.callId)) {
        check.verdict = CallVerdict::Refused;
        return check;
    }
    check.verdict = CallVerdict::Ring;
    return check;
}

} // namespace nolu
