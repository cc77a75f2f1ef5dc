/*
 * Makes attach() fail at once with PushUnavailable, while the token, auto-init and initial-message
 * requests carry the same exception to whoever awaits them.
 */
#include "core/services/notifications/PushMessaging.h"

namespace nolu {

namespace {
[[noreturn]] void unavailable()
{
    throw PushUnavailable("push messaging is not available on this platform");
}
} // namespace

void UnavailablePushMessaging::attach()
{
    unavailable();
}

// Permission and presentation answer at once without the plug-in.
QCoro::Task<> UnavailablePushMessaging::requestPermission(bool, bool, bool)
{
    co_return;
}

QCoro::Task<> UnavailablePushMessaging::setAutoInitEnabled(bool)
{
    unavailable();
    // Never reached, but a co_return makes this a coroutine, so the throw reaches the awaiter
    // instead of the caller.
    co_return;
}

QCoro::Task<> UnavailablePushMessaging::setForegroundPresentationOptions(bool, bool, bool)
{
    co_return;
}

QCoro::Task<std::optional<PushMessage>> UnavailablePushMessaging::initialMessage()
{
    unavailable();
    co_return std::nullopt;
}

QCoro::Task<QString> UnavailablePushMessaging::getToken()
{
    unavailable();
    co_return QString();
}

} // namespace nolu
