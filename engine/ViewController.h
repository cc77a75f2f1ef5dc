#pragma once

#include "engine/Engine.h"

#include <QQuickView>
#include <memory>
#include <optional>

namespace nolu::engine {

// Owns the engine and its view; releasing the controller destroys both.
class ViewController {
public:
    ViewController(int width, int height, EngineProject project);
    ~ViewController();

    Engine *engine() const { return m_engine.get(); }
    QQuickView *view() const { return m_view.get(); }
    // The view's native window id (0 when there is no view).
    quintptr nativeWindow() const;
    void forceRedraw();

private:
    std::unique_ptr<QQuickView> m_view;
    std::unique_ptr<Engine> m_engine;
};

} // namespace nolu::engine
