/*
 * Gives out the one NotificationService as the source of push tokens.
 */
#include "core/services/notifications/PushTokenSource.h"

#include "core/services/notifications/NotificationService.h"

namespace nolu {

PushTokenSource &pushTokenSourceProvider()
{
    return NotificationService::instance();
}

} // namespace nolu
