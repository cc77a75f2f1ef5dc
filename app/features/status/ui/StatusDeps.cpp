/*
 * Supplies the status controllers with the API client, the signed-in user and a ticker through
 * replaceable functions, and turns exceptions into display text.
 */
#include "features/status/ui/StatusDeps.h"

#include "core/api/ApiClient.h"
#include "features/auth/state/AuthNotifier.h"
#include "features/status/ui/ProgressTicker.h"

namespace nolu {

StatusDeps StatusDeps::system()
{
    StatusDeps d;
    d.api = []() -> ApiClient & { return apiClientProvider(); };
    d.currentUser = [] { return currentUserProvider(); };
    d.makeTicker = [](QObject *parent) -> ProgressTicker * { return new TimerTicker(parent); };
    return d;
}

StatusDeps &StatusDeps::current()
{
    // Built on the first call and returned by reference, so a replacement reaches controllers made
    // afterwards.
    static StatusDeps deps = system();
    return deps;
}

QString statusErrorText(const std::exception &e)
{
    if (const auto *api = dynamic_cast<const ApiException *>(&e))
        return api->toString();
    return QString::fromUtf8(e.what());
}

} // namespace nolu
