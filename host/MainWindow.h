#pragma once

#include "engine/EngineProject.h"
#include "host/EngineLibrary.h"
#include "host/Win32Window.h"

#include <memory>

namespace nolu::host {

// The main window: creates the engine and its view, registers the native
// plug-ins, embeds the view and shows itself once the engine has drawn its
// first frame.
class MainWindow : public Win32Window {
public:
    MainWindow(platform::WinApi &api, EngineLibrary &engineLibrary, engine::EngineProject project);
    ~MainWindow() override;

    // Looks up each native plug-in's registrar on the engine, in the fixed
    // order, and registers the plug-in under its name; its registration
    // entry runs when the app first looks the plug-in up.
    static void RegisterNativePlugins(EngineHandle &engine);
    // The same with the plug-in libraries taken from `pluginFolder`.
    static void RegisterNativePlugins(EngineHandle &engine, const QString &pluginFolder);
    // "plugins" beside the host program.
    static QString NativePluginFolder();

    ViewControllerHandle *viewController() const { return m_viewController.get(); }

protected:
    bool OnCreated() override;
    LResult HandleMessage(Hwnd window, UInt message, WParam wParam, LParam lParam) override;
    void OnDestroying() override;

private:
    engine::EngineProject m_project;
    std::unique_ptr<ViewControllerHandle> m_viewController;
};

} // namespace nolu::host
