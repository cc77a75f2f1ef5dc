#pragma once

// The controls of the real shell, by name, once at rest.

#include "shell/AtRest.h"
#include "support/ShellInput.h"

#include <QQuickWindow>

namespace nolu::test {

// The shown and enabled control `name`, once at rest.
inline QQuickItem *waitAtRest(QQuickWindow *window, const QString &name, int timeoutMs = 10000)
{
    return waitAtRest([window, name] { return findShown(window, name); }, timeoutMs);
}

inline QQuickItem *waitAtRest(engine::ViewController &c, const QString &name, int timeoutMs = 10000)
{
    return waitAtRest(c.view(), name, timeoutMs);
}

} // namespace nolu::test
