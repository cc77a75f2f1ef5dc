#pragma once

// The sign-in screens in the app's window: each case gets a fresh signed-out
// process (SignInFixture) and window at its route, in its theme.

#include "auth_signin/SignInFixture.h"
#include "support/ScreenCase.h"

#include <QQuickView>

#include <functional>
#include <memory>

namespace nolu::test {

struct SignInScreens {
    std::unique_ptr<SignInFixture> f;
    std::unique_ptr<QQuickView> view;

    void close()
    {
        view.reset();
        f.reset();
    }

    // `prepare` runs on the new process before the router moves to `location`.
    void open(const QString &location, const QVariantMap &extras, const QString &theme,
              const std::function<void()> &prepare = {})
    {
        close();
        f = std::make_unique<SignInFixture>();
        if (prepare)
            prepare();
        f->router().go(location, extras);
        selectTheme(theme);
        QString error;
        view = showRouterWindow(error);
        QVERIFY2(view, qPrintable(error));
    }

    void shoot(const QString &name, const QString &theme, int settleMs)
    {
        QVERIFY(saveScreenshot(*view, name, theme, settleMs));
    }
};

} // namespace nolu::test
