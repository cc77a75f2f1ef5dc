#pragma once

// What the status screen and viewer reach; tests put their own in place
// before a screen or viewer is made.

#include "features/auth/models/UserModel.h"

#include <QObject>

#include <chrono>
#include <functional>
#include <optional>

namespace nolu {

class ApiClient;
class ProgressTicker;

struct StatusDeps {
    std::function<ApiClient &()> api;
    std::function<std::optional<UserModel>()> currentUser;
    std::function<ProgressTicker *(QObject *parent)> makeTicker;
    // How long one status runs once it is ready.
    std::chrono::milliseconds storyDuration{4000};

    static StatusDeps system();
    static StatusDeps &current();
};

// The text form of a failure as the screens show it.
QString statusErrorText(const std::exception &e);

} // namespace nolu
