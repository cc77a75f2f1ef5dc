#pragma once

#include <QStringList>

class QQmlEngine;
class QQuickView;

namespace nolu::engine {

class Engine;

// Handed to the application module's entry point.
struct AppContext {
    Engine *engine = nullptr;
    QQmlEngine *qmlEngine = nullptr;
    QQuickView *view = nullptr;
    QStringList arguments;
};

using AppEntryFunction = int (*)(AppContext *);
inline constexpr const char *kAppEntrySymbol = "nolu_app_main";

} // namespace nolu::engine
