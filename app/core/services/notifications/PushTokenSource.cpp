#include "core/services/notifications/PushTokenSource.h"

#include "core/di/Container.h"

namespace nolu {

PushTokenSource &pushTokenSourceProvider()
{
    return Container::instance().resolve<PushTokenSource>([] { return std::make_unique<NoPushTokenSource>(); });
}

} // namespace nolu
