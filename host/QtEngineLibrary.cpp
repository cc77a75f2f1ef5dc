/*
 * Connects the host's engine interface to the Qt Quick engine layer by forwarding calls to it. The
 * work done here is converting window and monitor handles to the integers that layer takes, and
 * keeping the wrapped objects alive in the right order. A view controller handle owns the real
 * controller and, inside itself, the small wrapper for its engine.
 */
#include "host/QtEngineLibrary.h"

#include "engine/EngineSupport.h"
#include "engine/PluginRegistry.h"
#include "engine/ViewController.h"

namespace nolu::host {

namespace {

// Borrows the engine without owning it, so it must not be used after the view controller that owns
// the engine is gone.
class QtEngineHandle : public EngineHandle {
public:
    explicit QtEngineHandle(engine::Engine *engine) : m_engine(engine) {}
    void setNextFrameCallback(std::function<void()> callback) override
    {
        m_engine->setNextFrameCallback(std::move(callback));
    }
    void reloadSystemFonts() override { m_engine->reloadSystemFonts(); }
    std::unique_ptr<engine::PluginRegistrar> pluginRegistrar(const QString &pluginName) override
    {
        return m_engine->pluginRegistrar(pluginName);
    }

private:
    engine::Engine *m_engine;
};

class QtViewControllerHandle : public ViewControllerHandle {
public:
    QtViewControllerHandle(int width, int height, const engine::EngineProject &project)
        : m_controller(width, height, project)
    {
        // Decided once, at construction: if the controller has no engine now, engine() returns
        // null for the whole life of this handle. Callers test for that instead of catching an
        // error.
        if (m_controller.engine())
            m_engine.emplace(m_controller.engine());
    }
    // Points into this object, so the caller must not delete it or keep it after the handle is
    // released.
    EngineHandle *engine() override { return m_engine ? &*m_engine : nullptr; }
    bool hasView() const override { return m_controller.view() != nullptr; }
    platform::Hwnd viewNativeWindow() const override
    {
        return reinterpret_cast<platform::Hwnd>(m_controller.nativeWindow());
    }
    void forceRedraw() override { m_controller.forceRedraw(); }
    std::optional<platform::LResult> handleTopLevelWindowProc(platform::Hwnd window, platform::UInt message,
                                                              platform::WParam wParam,
                                                              platform::LParam lParam) override
    {
        return m_controller.handleTopLevelWindowProc(reinterpret_cast<quintptr>(window), message, wParam, lParam);
    }

private:
    engine::ViewController m_controller;
    // Declared after m_controller so that it is destroyed first; the wrapper's pointer then never
    // outlives the engine.
    std::optional<QtEngineHandle> m_engine;
};

} // namespace

std::unique_ptr<ViewControllerHandle> QtEngineLibrary::createViewController(int width, int height,
                                                                            const engine::EngineProject &project)
{
    return std::make_unique<QtViewControllerHandle>(width, height, project);
}

int QtEngineLibrary::dpiForMonitor(platform::Monitor monitor)
{
    return engine::dpiForMonitor(reinterpret_cast<quintptr>(monitor));
}

void QtEngineLibrary::resyncOutputStreams()
{
    engine::resyncOutputStreams();
}

} // namespace nolu::host
