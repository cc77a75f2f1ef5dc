#pragma once

// The app process against a fake service of its own, showing the app's
// window: the set-up of screen tests that keep one window for all their
// cases. A test seeds the service and signs in (signInAs) between
// startService() and openHome().

#include "api/ApiTestEnv.h"
#include "fake/FakeService.h"
#include "support/AppSession.h"
#include "support/ScreenCase.h"

#include "core/router/Router.h"

#include <QQuickView>

#include <memory>

namespace nolu::test {

struct SignedInWindow {
    FakeService fake;
    std::unique_ptr<ApiTestEnv> env;
    std::unique_ptr<QQuickView> view;

    // The service up and the process's settings pointing at it.
    bool startService()
    {
        if (!fake.start())
            return false;
        env = std::make_unique<ApiTestEnv>(fake.origin());
        return true;
    }

    // The router at home in the app's window; empty with `error` set when it does not show.
    bool openHome(QString &error)
    {
        routerProvider().go(QStringLiteral("/home"));
        view = showRouterWindow(error);
        return view != nullptr;
    }
};

} // namespace nolu::test
