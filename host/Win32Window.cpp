/*
 * Owns one native top-level window per object and routes that window's messages back to the
 * object. Open registers the shared window class, scales and fits the rectangle, then creates the
 * window. During creation, kNcCreate ties the handle to the object through the window's user data,
 * and later messages reach HandleMessage that way. Destruction can begin in DestroyNativeWindow or
 * with a kDestroy message, and each leads into the other, so m_window is cleared to end the
 * recursion. A count of live objects decides when the class is unregistered.
 */
#include "host/Win32Window.h"

#include "host/EngineLibrary.h"

#include <algorithm>
#include <cstdint>
#include <optional>

namespace nolu::host {

using namespace platform;

namespace {

// Counts Win32Window objects, not native windows: an object counts from its constructor on, before
// Open. It is a plain int without a lock, so objects must be made and destroyed on one thread.
int g_liveWindows = 0;

// Registers the window class once and unregisters it with the last window.
class WindowClassRegistrar {
public:
    static WindowClassRegistrar &instance()
    {
        // Allocated once and not deleted, so it stays usable for a window object destroyed during
        // static destruction.
        static WindowClassRegistrar *registrar = new WindowClassRegistrar;
        return *registrar;
    }

    void ensureRegistered(WinApi &api)
    {
        if (m_registered)
            return;
        WindowClass wc;
        wc.className = Win32Window::kWindowClassName;
        wc.style = kCsHRedraw | kCsVRedraw;
        wc.arrowCursor = true;
        wc.iconResourceId = kAppIconResourceId;
        wc.windowProc = &Win32Window::WindowProcedure;
        api.registerClass(wc);
        // Kept for WindowProcedure, which is static and has no object to ask for an API.
        m_api = &api;
        m_registered = true;
    }

    void unregister(WinApi &api)
    {
        if (!m_registered)
            return;
        api.unregisterClass(Win32Window::kWindowClassName);
        // Clearing the flag lets a later Open register the class again.
        m_registered = false;
        m_api = nullptr;
    }

    bool registered() const { return m_registered; }
    WinApi *api() const { return m_api; }

private:
    bool m_registered = false;
    WinApi *m_api = nullptr;
};

// The API that owns the window procedure's user data: the one the class was
// registered with, or the window's own while it is being created.
thread_local WinApi *t_creatingApi = nullptr;

} // namespace

Rect scaleToDpi(Point origin, Size size, int dpi)
{
    const double scale = dpi / 96.0;
    // The cast drops the fraction: 11 at 120 DPI is 13.75 and becomes 13.
    auto scaled = [scale](std::int32_t v) { return static_cast<std::int32_t>(v * scale); };
    const std::int32_t x = scaled(origin.x);
    const std::int32_t y = scaled(origin.y);
    // The far edges are built from the scaled size, so the size does not depend on the origin. At
    // 120 DPI, x 11 and width 101 give 13 + 126 = 139, while scaling the edge 112 itself would
    // give 140.
    return Rect{x, y, x + scaled(size.width), y + scaled(size.height)};
}

Rect fitIntoWorkArea(Rect r, Rect work)
{
    // Shrinking comes first: with width no larger than the work area, the upper bound of the clamp
    // below cannot fall under its lower bound, which std::clamp requires.
    const std::int32_t width = std::min(r.width(), work.width());
    const std::int32_t height = std::min(r.height(), work.height());
    // In a work area 3840 wide starting at 0, a window 1600 wide at x 3000 is moved to 3840 - 1600
    // = 2240.
    const std::int32_t left = std::clamp(r.left, work.left, work.right - width);
    const std::int32_t top = std::clamp(r.top, work.top, work.bottom - height);
    return Rect{left, top, left + width, top + height};
}

Win32Window::Win32Window(WinApi &api, EngineLibrary &engineLibrary) : m_api(api), m_engineLibrary(engineLibrary)
{
    ++g_liveWindows;
}

Win32Window::~Win32Window()
{
    // Lowered before the window goes, so that DestroyNativeWindow sees zero for the last object
    // and unregisters the class.
    --g_liveWindows;
    // The derived part is already gone here, so OnDestroying resolves to this class's empty
    // version. A derived class that needs its own hook must destroy the window in its own
    // destructor.
    DestroyNativeWindow();
}

int Win32Window::liveWindowCount()
{
    return g_liveWindows;
}

bool Win32Window::windowClassRegistered()
{
    return WindowClassRegistrar::instance().registered();
}

bool Win32Window::Open(const std::u16string &title, Point origin, Size size)
{
    // Opening again replaces the earlier window. This object is still counted, so the class stays
    // registered.
    DestroyNativeWindow();
    WindowClassRegistrar::instance().ensureRegistered(m_api);

    // The monitor is picked with the unscaled origin, because the DPI needed for scaling comes
    // from that monitor.
    const Monitor monitor = m_api.monitorFromPointNearest(origin);
    const int dpi = m_engineLibrary.dpiForMonitor(monitor);
    Rect r = scaleToDpi(origin, size, dpi);
    // A screen smaller than the window (1280 wide, say) gets it whole, never
    // with an edge out of reach.
    if (const std::optional<Rect> work = m_api.monitorWorkArea(monitor); work && work->width() > 0 && work->height() > 0)
        r = fitIntoWorkArea(r, *work);

    // Saved and put back, so that an Open nested inside another window's creation leaves the outer
    // one's API in place.
    WinApi *previous = t_creatingApi;
    t_creatingApi = &m_api;
    const Hwnd window = m_api.createWindowEx(0, kWindowClassName, title, kWsOverlappedWindow, r.left, r.top,
                                             r.width(), r.height(), nullptr, this);
    t_creatingApi = previous;
    if (!window)
        return false;

    ApplyTitleBarTheme(window);
    // kNcCreate has already stored m_window, so an override can use ClientRect and AttachContent.
    // Its result becomes the result of Open.
    return OnCreated();
}

bool Win32Window::ShowNormal()
{
    return m_api.showWindow(m_window, kSwShowNormal);
}

void Win32Window::DestroyNativeWindow()
{
    // Runs while the handle still exists, so an override can release its content first. It runs
    // again when destroyWindow delivers kDestroy, so an override must tolerate repeated calls.
    OnDestroying();
    if (m_window) {
        m_api.destroyWindow(m_window);
        m_window = nullptr;
    }
    if (g_liveWindows == 0)
        WindowClassRegistrar::instance().unregister(m_api);
}

void Win32Window::AttachContent(Hwnd content)
{
    // Recorded so that later kSize and kActivate messages resize and focus this child.
    m_childContent = content;
    m_api.setParent(content, m_window);
    const Rect frame = ClientRect();
    m_api.moveWindow(content, frame.left, frame.top, frame.width(), frame.height(), true);
    m_api.setFocus(content);
}

Rect Win32Window::ClientRect()
{
    return m_api.clientRect(m_window);
}

void Win32Window::ApplyTitleBarTheme(Hwnd window)
{
    // Always dark; the system's light or dark setting is not read.
    const std::uint32_t darkMode = 1;
    // The value is laid out as 0x00BBGGRR, with red in the lowest byte: 0x11 is 17, 0x1B is 27 and
    // 0x21 is 33.
    const std::uint32_t captionColor = 0x00211B11; // red 17, green 27, blue 33
    const std::uint32_t textColor = 0x00EFEDE9;    // red 233, green 237, blue 239
    // The results are ignored: where an attribute is not supported, the title bar keeps the look
    // the system gives it.
    m_api.dwmSetWindowAttribute(window, kDwmwaUseImmersiveDarkMode, &darkMode, sizeof darkMode);
    m_api.dwmSetWindowAttribute(window, kDwmwaCaptionColor, &captionColor, sizeof captionColor);
    m_api.dwmSetWindowAttribute(window, kDwmwaTextColor, &textColor, sizeof textColor);
}

LResult Win32Window::WindowProcedure(Hwnd window, UInt message, WParam wParam, LParam lParam)
{
    // While a window is being created its own API comes first, since the registrar knows just the
    // one the class was registered with.
    WinApi *api = t_creatingApi ? t_creatingApi : WindowClassRegistrar::instance().api();
    if (!api)
        return 0;
    // This message carries the `this` pointer given to createWindowEx. A message arriving before
    // it finds no user data and gets default handling.
    if (message == wm::kNcCreate) {
        auto *create = reinterpret_cast<CreateStruct *>(lParam);
        auto *self = static_cast<Win32Window *>(create->createParams);
        api->setWindowUserData(window, self);
        api->enableNonClientDpiScaling(window);
        if (self)
            self->m_window = window;
        return api->defWindowProc(window, message, wParam, lParam);
    }
    if (auto *self = static_cast<Win32Window *>(api->windowUserData(window)))
        return self->HandleMessage(window, message, wParam, lParam);
    return api->defWindowProc(window, message, wParam, lParam);
}

LResult Win32Window::HandleMessage(Hwnd window, UInt message, WParam wParam, LParam lParam)
{
    switch (message) {
    case wm::kDestroy:
        // The handle is already being destroyed. Clearing it first keeps DestroyNativeWindow from
        // calling destroyWindow on it again.
        m_window = nullptr;
        DestroyNativeWindow();
        if (m_quitWhenClosed)
            m_api.postQuitMessage(0);
        return 0;
    case wm::kSize: {
        // The size is read from the window rather than unpacked from lParam, so a queued message
        // still applies the current size.
        const Rect frame = ClientRect();
        if (m_childContent)
            m_api.moveWindow(m_childContent, frame.left, frame.top, frame.width(), frame.height(), true);
        return 0;
    }
    case wm::kActivate:
        if (m_childContent)
            m_api.setFocus(m_childContent);
        return 0;
    case wm::kDpiChanged: {
        // Windows passes a rectangle already scaled for the new DPI; it is taken as given, without
        // another scaling.
        const auto *suggested = reinterpret_cast<const Rect *>(lParam);
        m_api.setWindowPos(window, nullptr, suggested->left, suggested->top, suggested->width(),
                           suggested->height(), kSwpNoZOrder | kSwpNoActivate);
        return 0;
    }
    case wm::kDwmColorizationColorChanged:
        ApplyTitleBarTheme(window);
        return 0;
    default:
        return m_api.defWindowProc(window, message, wParam, lParam);
    }
}

bool Win32Window::OnCreated()
{
    return true;
}

void Win32Window::OnDestroying()
{
}

} // namespace nolu::host
