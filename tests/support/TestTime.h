#pragma once

// The tests' own bounds on waits, stretched on a slow or busy machine:
// NOLU_TEST_TIME_SCALE (default 1) multiplies them. The app's timings never.

#include <QString>

namespace nolu::test {

inline double timeScale()
{
    static const double scale = [] {
        bool ok = false;
        const double v = qEnvironmentVariable("NOLU_TEST_TIME_SCALE").toDouble(&ok);
        return ok && v >= 1.0 ? v : 1.0;
    }();
    return scale;
}

inline int scaledMs(int ms)
{
    return int(ms * timeScale());
}

} // namespace nolu::test
