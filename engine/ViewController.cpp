/*
 * Builds the view and engine as locals and stores them only once the engine runs, so after a
 * failed start both accessors return null and callers must check for that.
 */
#include "engine/ViewController.h"

#include <cstdio>

namespace nolu::engine {

ViewController::ViewController(int width, int height, EngineProject project)
{
    auto view = std::make_unique<QQuickView>();
    view->setResizeMode(QQuickView::SizeRootObjectToView);
    const qreal ratio = view->devicePixelRatio() > 0 ? view->devicePixelRatio() : 1.0;
    // Qt sizes windows in device-independent units: 1200 physical pixels at a ratio of 1.5 become
    // 800.
    view->resize(qRound(width / ratio), qRound(height / ratio));
    auto engine = std::make_unique<Engine>(std::move(project));
    if (!engine->run(view.get())) {
        std::fprintf(stderr, "Failed to create view controller.\n");
        // The locals go in reverse order, so here too the engine is destroyed before its view.
        return;
    }
    m_view = std::move(view);
    m_engine = std::move(engine);
}

ViewController::~ViewController()
{
    // The engine goes before the view it draws into.
    m_engine.reset();
    m_view.reset();
}

quintptr ViewController::nativeWindow() const
{
    return m_view ? quintptr(m_view->winId()) : 0;
}

void ViewController::forceRedraw()
{
    if (m_view && m_engine && m_engine->hasDrawnFrame())
        m_view->update();
}

std::optional<qintptr> ViewController::handleTopLevelWindowProc(quintptr, quint32, quintptr, qintptr)
{
    return std::nullopt;
}

} // namespace nolu::engine
