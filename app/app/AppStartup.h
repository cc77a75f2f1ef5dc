#pragma once

// The application's start-up steps in their order. A failing step is logged
// and the next one runs, so the shell always starts (with an unusable cache
// the app works from the service alone).

#include <QCoroTask>
#include <QString>

#include <functional>

namespace nolu {

struct StartupSteps {
    using Step = std::function<QCoro::Task<>()>;
    std::function<void()> registerVideoPlayer;
    Step tokenStorage;
    Step mediaCache;
    std::function<void()> platformChrome; // orientation and overlay style: nothing on the desktop
    Step localDb;
    Step chatLock;
    Step firebase; // the push-message background handler is registered inside it
    Step notifications;
    std::function<void()> startContactNames; // not awaited

    // The steps of this build (placeholders where the service comes later).
    static StartupSteps defaults();
};

// Runs every step; returns the names of the steps that failed.
QCoro::Task<QStringList> runStartup(const StartupSteps &steps);

} // namespace nolu
