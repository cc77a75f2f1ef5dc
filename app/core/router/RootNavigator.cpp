#include "core/router/RootNavigator.h"

#include "core/di/Container.h"

namespace nolu {

RootNavigator &rootNavigatorKey()
{
    return Container::instance().resolve<RootNavigator>(
        [] { return std::make_unique<RootNavigator>(routerProvider()); });
}

RootNavigator *RootNavigator::create(QQmlEngine *, QJSEngine *)
{
    auto *navigator = &rootNavigatorKey();
    QJSEngine::setObjectOwnership(navigator, QJSEngine::CppOwnership);
    return navigator;
}

} // namespace nolu
