/*
 * Ties the engine's lifetime to the main window's. OnCreated builds the view controller at the
 * client area's size, registers the plug-ins, embeds the view and leaves the window hidden until a
 * frame is drawn. Messages then go to the view before the base class, until OnDestroying releases
 * the controller.
 */
#include "host/MainWindow.h"

namespace nolu::host {

using namespace platform;

MainWindow::MainWindow(WinApi &api, EngineLibrary &engineLibrary, engine::EngineProject project)
    : Win32Window(api, engineLibrary), m_project(std::move(project))
{
}

MainWindow::~MainWindow()
{
    m_viewController.reset();
}

bool MainWindow::OnCreated()
{
    if (!Win32Window::OnCreated())
        return false;

    const Rect frame = ClientRect();
    m_viewController.reset();
    m_viewController = engineLibrary().createViewController(frame.width(), frame.height(), m_project);
    // The plug-ins and the view are touched only after this check, so the code below can use the
    // engine and the view window without testing them again.
    if (!m_viewController || !m_viewController->engine() || !m_viewController->hasView())
        return false;

    RegisterNativePlugins(*m_viewController->engine());
    AttachContent(m_viewController->viewNativeWindow());

    m_viewController->engine()->setNextFrameCallback([this] { ShowNormal(); });
    // A frame must be pending even when the first one was drawn before the
    // callback was set.
    m_viewController->forceRedraw();
    return true;
}

LResult MainWindow::HandleMessage(Hwnd window, UInt message, WParam wParam, LParam lParam)
{
    if (m_viewController) {
        // A result from the view ends the handling here: neither the font reload nor the base
        // class sees that message.
        if (auto result = m_viewController->handleTopLevelWindowProc(window, message, wParam, lParam))
            return *result;
    }
    if (message == wm::kFontChange && m_viewController && m_viewController->engine())
        m_viewController->engine()->reloadSystemFonts();
    return Win32Window::HandleMessage(window, message, wParam, lParam);
}

void MainWindow::OnDestroying()
{
    if (m_viewController) {
        // Cleared first so nothing reaches a controller that is going away.
        auto controller = std::move(m_viewController);
        controller.reset();
    }
    Win32Window::OnDestroying();
}

} // namespace nolu::host
