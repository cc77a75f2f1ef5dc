#pragma once

// A life cycle moved by hand in tests.

#include "core/platform/AppLifecycle.h"

namespace nolu {

class FakeAppLifecycle : public AppLifecycle {
    Q_OBJECT
public:
    using AppLifecycle::AppLifecycle;
    void drive(AppLifecycleState state) { report(state); }
};

} // namespace nolu
