#pragma once

#include "engine/Engine.h"

#include <QQuickView>
#include <memory>
#include <optional>

namespace nolu::engine {

// Owns the engine and its view; releasing the controller destroys both.
class ViewController {
public:
    // Width and height in physical pixels.
    ViewController(int width, int height, EngineProject project);
    ~ViewController();

    Engine *engine() const { return m_engine.get(); }
    QQuickView *view() const { return m_view.get(); }
    // The view's native window id (0 when there is no view).
    quintptr nativeWindow() const;
    // Asks for a frame once the view has drawn one; before that the first
    // frame is still to come (and runs the next-frame callback), so a
    // redraw would only draw the first screen twice.
    void forceRedraw();

    // A message of the host's top-level window, offered to the view first.
    // Qt's view needs none of them, so every message goes on to the host.
    std::optional<qintptr> handleTopLevelWindowProc(quintptr window, quint32 message, quintptr wParam,
                                                    qintptr lParam);

private:
    std::unique_ptr<QQuickView> m_view;
    std::unique_ptr<Engine> m_engine;
};

} // namespace nolu::engine
