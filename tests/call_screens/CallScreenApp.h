#pragma once

// Ben's app for the call screens: signed in as the router's user, his call
// service (over the media layer a test gives it, through the fake service's
// realtime database) the one the screens follow, and the app's window at
// home. Asha is a second account on the same fake service.

#include "auth_signin/SignInFixture.h"
#include "calls_service/CallTestKit.h"
#include "support/AppSession.h"
#include "support/ScreenCase.h"
#include "support/ScreenItems.h"

#include "core/di/Container.h"
#include "core/router/AuthStatus.h"
#include "features/calls/state/CallNotifier.h"

#include <QQuickView>

#include <memory>

namespace nolu::test {

struct CallScreenApp {
    std::unique_ptr<SignInFixture> f = std::make_unique<SignInFixture>();
    Account benAccount = f->fake.addUser({.username = QStringLiteral("ben"), .displayName = QStringLiteral("Ben")});
    Account ashaAccount = f->fake.addUser({.username = QStringLiteral("asha"), .displayName = QStringLiteral("Asha")});
    std::unique_ptr<FirebaseRtdbService> benDb;
    std::unique_ptr<CallService> ben;
    std::unique_ptr<QQuickView> view;

    ~CallScreenApp()
    {
        view.reset();
        CallService::setInstance(nullptr);
    }

    Router &router() { return f->router(); }
    QQuickItem *page() const { return currentPage(*view); }

    // Ben signed in, with his call service over `media` made the app's.
    void signInBen(std::shared_ptr<CallMediaLayer> media, const CallServiceOptions &options)
    {
        auto status = std::make_unique<ManualAuthStatus>();
        ManualAuthStatus *statusPtr = status.get();
        Container::instance().reset<Router>();
        Container::instance().override<AuthStatus>(std::move(status));
        signInAs(benAccount, {.username = QStringLiteral("ben"), .displayName = QStringLiteral("Ben")});
        statusPtr->set(AuthKind::Authenticated, benAccount.id);

        RtdbOptions rtdbOptions;
        rtdbOptions.baseUrl = f->fake.rtdbBaseUrl();
        rtdbOptions.recordDeleteDelay = std::chrono::milliseconds(60000);
        benDb = std::make_unique<FirebaseRtdbService>(rtdbOptions);
        CallServiceDeps deps;
        deps.media = std::move(media);
        FirebaseRtdbService *db = benDb.get();
        deps.rtdb = [db]() -> FirebaseRtdbService & { return *db; };
        const QString id = benAccount.id;
        deps.selfUserId = [id] { return id; };
        deps.profileJson = [] { return QStringLiteral("{\"display_name\":\"Ben\"}"); };
        ben = std::make_unique<CallService>(deps, options);
        CallService::setInstance(ben.get());
        callProvider(); // the holder follows this service
    }

    // The window on the home screen; empty with `error` set when it does not show.
    // `shell`: the app's own window (its shell with the return bar), else the router's view alone.
    bool showHome(QString &error, bool shell = false)
    {
        router().go(QStringLiteral("/home"));
        noluThemeProvider().setAnimationDuration(0);
        if (!shell) {
            view = showRouterWindow(error);
            return view != nullptr;
        }
        view = std::make_unique<QQuickView>();
        prepareQmlEngine(view->engine());
        view->setResizeMode(QQuickView::SizeRootObjectToView);
        view->resize(1280, 720);
        view->setSource(QUrl(QStringLiteral("qrc:/Nolu/App/qml/Main.qml")));
        if (!view->rootObject()) {
            error = view->errors().value(0).toString();
            view.reset();
            return false;
        }
        view->show();
        if (!QTest::qWaitForWindowExposed(view.get())) {
            error = QStringLiteral("window not exposed");
            view.reset();
            return false;
        }
        return true;
    }
};

} // namespace nolu::test
