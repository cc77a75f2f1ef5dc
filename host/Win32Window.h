#pragma once

#include "host/platform/WinApi.h"

#include <string>

namespace nolu::host {

class EngineLibrary;

// A top-level native window that hosts one child as its content: registers
// the window class once, creates the window scaled for the monitor's DPI,
// keeps the child sized and focused and keeps a dark title bar.
class Win32Window {
public:
    using Hwnd = platform::Hwnd;
    using UInt = platform::UInt;
    using WParam = platform::WParam;
    using LParam = platform::LParam;
    using LResult = platform::LResult;

    static constexpr const char16_t *kWindowClassName = u"NOLU_APP_MAIN_WINDOW";

    // The engine library tells the DPI of a monitor.
    Win32Window(platform::WinApi &api, EngineLibrary &engineLibrary);
    virtual ~Win32Window();
    Win32Window(const Win32Window &) = delete;
    Win32Window &operator=(const Win32Window &) = delete;

    // Origin and size in logical units (96 DPI). The window is not shown.
    bool Open(const std::u16string &title, platform::Point origin, platform::Size size);
    // True when the window was visible before.
    bool ShowNormal();
    void DestroyNativeWindow();
    void AttachContent(Hwnd content);
    platform::Rect ClientRect();
    void SetQuitWhenClosed(bool quitWhenClosed) { m_quitWhenClosed = quitWhenClosed; }

    Hwnd windowHandle() const { return m_window; }
    Hwnd childContent() const { return m_childContent; }

    static LResult WindowProcedure(Hwnd window, UInt message, WParam wParam, LParam lParam);
    void ApplyTitleBarTheme(Hwnd window);

    static int liveWindowCount();
    static bool windowClassRegistered();

protected:
    virtual LResult HandleMessage(Hwnd window, UInt message, WParam wParam, LParam lParam);
    virtual bool OnCreated();
    virtual void OnDestroying();

    platform::WinApi &api() const { return m_api; }
    EngineLibrary &engineLibrary() const { return m_engineLibrary; }

private:
    platform::WinApi &m_api;
    EngineLibrary &m_engineLibrary;
    bool m_quitWhenClosed = false;
    Hwnd m_window = nullptr;
    Hwnd m_childContent = nullptr;
};

// Logical rectangle scaled by dpi / 96, each value truncated toward zero.
platform::Rect scaleToDpi(platform::Point origin, platform::Size size, int dpi);
// `r` moved, and where it is larger than `work` shrunk, so that all of it lies
// within `work`; unchanged when it already does.
platform::Rect fitIntoWorkArea(platform::Rect r, platform::Rect work);

} // namespace nolu::host
