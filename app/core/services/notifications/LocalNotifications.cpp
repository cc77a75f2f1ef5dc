#include "core/services/notifications/LocalNotifications.h"

namespace nolu {

QCoro::Task<QList<ActiveNotification>> LocalNotifications::activeNotifications()
{
    throw LocalNotificationsUnavailable("the shown notifications cannot be listed on this platform");
    co_return {};
}

QCoro::Task<> SystemLocalNotifications::initialize(ResponseHandler onResponse)
{
    m_onResponse = std::move(onResponse);
    co_return;
}

QCoro::Task<std::optional<NotificationResponse>> SystemLocalNotifications::launchDetails()
{
    throw LocalNotificationsUnavailable("notification launch details are not available on this platform");
    co_return std::nullopt;
}

QCoro::Task<> SystemLocalNotifications::show(LocalNotification)
{
    throw LocalNotificationsUnavailable("showing notifications is not supported on this platform");
    co_return;
}

QCoro::Task<> SystemLocalNotifications::cancel(int)
{
    throw LocalNotificationsUnavailable("cancelling notifications is not supported on this platform");
    co_return;
}

} // namespace nolu
