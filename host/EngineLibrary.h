#pragma once

// What the host needs of the UI engine's embedding library, as an interface
// so the host's logic can run over the real engine or over a fake in tests.

#include "engine/EngineProject.h"
#include "host/platform/WinApi.h"

#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace nolu::engine {
class PluginRegistrar;
}

namespace nolu::host {

class EngineHandle {
public:
    virtual ~EngineHandle() = default;
    // Called once, on the UI thread, after the engine has drawn its next frame.
    virtual void setNextFrameCallback(std::function<void()> callback) = 0;
    virtual void reloadSystemFonts() = 0;
    // No registrar (and the engine's message on stderr) when the engine is not running.
    virtual std::unique_ptr<engine::PluginRegistrar> pluginRegistrar(const QString &pluginName) = 0;
};

// Owns the engine and its view; releasing it destroys both.
class ViewControllerHandle {
public:
    virtual ~ViewControllerHandle() = default;
    virtual EngineHandle *engine() = 0;
    virtual bool hasView() const = 0;
    virtual platform::Hwnd viewNativeWindow() const = 0;
    virtual void forceRedraw() = 0;
    // A top-level window message offered to the view first; a value when it
    // was handled.
    virtual std::optional<platform::LResult> handleTopLevelWindowProc(platform::Hwnd window, platform::UInt message,
                                                                      platform::WParam wParam,
                                                                      platform::LParam lParam) = 0;
};

class EngineLibrary {
public:
    virtual ~EngineLibrary() = default;
    // Creates an engine from the project and a view controller of the given
    // size in physical pixels over it, which also starts the engine.
    virtual std::unique_ptr<ViewControllerHandle> createViewController(int width, int height,
                                                                       const engine::EngineProject &project) = 0;
    virtual int dpiForMonitor(platform::Monitor monitor) = 0;
    virtual void resyncOutputStreams() = 0;
};

} // namespace nolu::host
