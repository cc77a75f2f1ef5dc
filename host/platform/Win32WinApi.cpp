/*
 * Forwards each call of the host's interface to the matching Windows function, converting handles,
 * strings and structures at the border. Most conversions are bare casts, which the static
 * assertions below justify at compile time. Window messages take a longer path: registerClass
 * gives the system one shared procedure and records the host's own under the class atom, and that
 * shared procedure looks it up for each message. The message loop keeps the last native message in
 * m_last, so getMessage, translateMessage and dispatchMessage belong together on one thread. A
 * class must be registered before createWindowEx uses it, because messages arrive while the window
 * is still being created.
 */
#include "host/platform/Win32WinApi.h"

#include <windows.h>
#include <dwmapi.h>
#include <objbase.h>
#include <shellapi.h>

#include <cstddef>
#include <cstdio>
#include <io.h>
#include <iostream>

namespace nolu::host::platform {

// Our constants and layouts are the Windows ones.
static_assert(sizeof(Rect) == sizeof(RECT) && offsetof(Rect, left) == offsetof(RECT, left)
              && offsetof(Rect, bottom) == offsetof(RECT, bottom));
// A window procedure reads the lParam of WM_NCCREATE as a CreateStruct, though the system passes a
// CREATESTRUCTW.
static_assert(offsetof(CREATESTRUCTW, lpCreateParams) == offsetof(CreateStruct, createParams));
static_assert(sizeof(WParam) == sizeof(WPARAM) && sizeof(LParam) == sizeof(LPARAM) && sizeof(LResult) == sizeof(LRESULT));
// The string casts in this file depend on both character types having the same size.
static_assert(sizeof(HResult) == sizeof(HRESULT) && sizeof(char16_t) == sizeof(wchar_t));
// Message numbers pass through in both directions untranslated, so a wrong constant would silently
// select another message.
static_assert(wm::kCreate == WM_CREATE && wm::kDestroy == WM_DESTROY && wm::kSize == WM_SIZE
              && wm::kActivate == WM_ACTIVATE && wm::kClose == WM_CLOSE && wm::kQuit == WM_QUIT
              && wm::kFontChange == WM_FONTCHANGE && wm::kNcCreate == WM_NCCREATE && wm::kNcDestroy == WM_NCDESTROY
              && wm::kDpiChanged == WM_DPICHANGED && wm::kDwmColorizationColorChanged == WM_DWMCOLORIZATIONCOLORCHANGED);
static_assert(kCsVRedraw == CS_VREDRAW && kCsHRedraw == CS_HREDRAW && kWsOverlappedWindow == WS_OVERLAPPEDWINDOW
              && kSwShowNormal == SW_SHOWNORMAL && kSwpNoZOrder == SWP_NOZORDER && kSwpNoActivate == SWP_NOACTIVATE
              && kCoInitApartmentThreaded == COINIT_APARTMENTTHREADED && kWaActive == WA_ACTIVE
              && kSOk == S_OK && kENotImpl == E_NOTIMPL);

// Defined here so that the header needs no MSG and therefore no windows.h.
struct Win32WinApi::LastMessage {
    MSG msg{};
};

namespace {

// Hwnd is a pointer to a type that is only declared, so it serves as an opaque handle: cast it,
// never dereference it. Null stays null.
HWND native(Hwnd window)
{
    return reinterpret_cast<HWND>(window);
}

Hwnd ours(HWND window)
{
    return reinterpret_cast<Hwnd>(window);
}

// The pointer belongs to text and is good only while that string lives unchanged.
const wchar_t *wide(const std::u16string &text)
{
    return reinterpret_cast<const wchar_t *>(text.c_str());
}

// Our window procedures are plain functions; the system calls this one and
// it finds the class's procedure by the class atom. Classes, windows and
// their messages all live on the UI thread, so no lock.
std::map<ATOM, WindowProc> g_procs;

// A class atom without an entry falls back to the system's default handling, so a message is still
// answered when no host procedure is known.
LRESULT CALLBACK dispatchToClassProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    const auto atom = static_cast<ATOM>(GetClassWord(window, GCW_ATOM));
    const auto it = g_procs.find(atom);
    const WindowProc proc = it != g_procs.end() ? it->second : nullptr;
    if (!proc)
        return DefWindowProcW(window, message, wParam, lParam);
    return proc(ours(window), message, wParam, static_cast<LParam>(lParam));
}

// The time and cursor position stay zero, since Msg does not carry them.
MSG toNative(const Msg &msg)
{
    MSG m{};
    m.hwnd = native(msg.hwnd);
    m.message = msg.message;
    m.wParam = msg.wParam;
    m.lParam = msg.lParam;
    return m;
}

// Compares the four fields that Msg has, to tell whether the caller passes back the message
// getMessage last delivered.
bool sameMessage(const MSG &m, const Msg &msg)
{
    return m.hwnd == native(msg.hwnd) && m.message == msg.message && m.wParam == msg.wParam && m.lParam == msg.lParam;
}

} // namespace

Win32WinApi::Win32WinApi() : m_last(std::make_unique<LastMessage>()) {}

// Must stay in this file after LastMessage is defined: unique_ptr needs the complete type to
// delete it.
Win32WinApi::~Win32WinApi() = default;

bool Win32WinApi::attachParentConsole()
{
    return AttachConsole(ATTACH_PARENT_PROCESS) != 0;
}

bool Win32WinApi::isDebuggerPresent()
{
    return IsDebuggerPresent() != 0;
}

bool Win32WinApi::allocConsole()
{
    return AllocConsole() != 0;
}

bool Win32WinApi::reopenStdStream(StdStream stream, const char *path, const char *mode)
{
    // freopen_s requires a place for the resulting stream; only its error code is used, where 0
    // means success.
    FILE *reopened = nullptr;
    return freopen_s(&reopened, path, mode, stream == StdStream::Output ? stdout : stderr) == 0;
}

void Win32WinApi::duplicateStdoutOnto(int fd)
{
    // Whatever fd referred to before is closed, and afterwards it shares the file behind stdout.
    _dup2(_fileno(stdout), fd);
}

void Win32WinApi::syncWithStdio()
{
    std::ios::sync_with_stdio(true);
}

HResult Win32WinApi::coInitializeEx(void *reserved, UInt coInit)
{
    // Each successful call needs its own coUninitialize on the same thread.
    return CoInitializeEx(reserved, coInit);
}

void Win32WinApi::coUninitialize()
{
    CoUninitialize();
}

std::u16string Win32WinApi::getCommandLine()
{
    const wchar_t *line = GetCommandLineW();
    return line ? std::u16string(reinterpret_cast<const char16_t *>(line)) : std::u16string();
}

std::optional<std::vector<std::u16string>> Win32WinApi::commandLineToArgv(const std::u16string &commandLine)
{
    int count = 0;
    LPWSTR *argv = CommandLineToArgvW(wide(commandLine), &count);
    if (!argv)
        return std::nullopt;
    std::vector<std::u16string> arguments;
    arguments.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        arguments.emplace_back(reinterpret_cast<const char16_t *>(argv[i]));
    // The array and its strings are one allocation, so a single LocalFree releases them, and only
    // after the strings have been copied.
    LocalFree(argv);
    return arguments;
}

int Win32WinApi::wideCharToUtf8(const char16_t *text, int length, char *out, int outSize)
{
    // A length of -1 means null-terminated text here and counts the terminator in the result,
    // whereas utf16ToUtf8Strict returns 0 for it.
    return WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, reinterpret_cast<LPCWCH>(text), length, out, outSize,
                               nullptr, nullptr);
}

bool Win32WinApi::registerClass(const WindowClass &windowClass)
{
    HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.style = windowClass.style;
    // Every class gets the shared procedure; the host's own is found through g_procs.
    wc.lpfnWndProc = dispatchToClassProc;
    wc.cbClsExtra = 0;
    wc.cbWndExtra = 0;
    wc.hInstance = instance;
    wc.hIcon = windowClass.iconResourceId ? LoadIconW(instance, MAKEINTRESOURCEW(windowClass.iconResourceId)) : nullptr;
    wc.hCursor = windowClass.arrowCursor ? LoadCursorW(nullptr, IDC_ARROW) : nullptr;
    // Without a brush the system does not erase the background, so the content has to paint the
    // whole client area.
    wc.hbrBackground = nullptr;
    wc.lpszMenuName = nullptr;
    wc.lpszClassName = wide(windowClass.className);
    const ATOM atom = RegisterClassExW(&wc);
    // A name that is already registered fails here, leaving both maps as they were.
    if (!atom)
        return false;
    g_procs[atom] = windowClass.windowProc;
    m_atoms[windowClass.className] = atom;
    return true;
}

// Destroy the class's windows first: once the entry is gone, their messages would go to
// DefWindowProcW instead of the host's procedure.
void Win32WinApi::unregisterClass(const std::u16string &className)
{
    UnregisterClassW(wide(className), GetModuleHandleW(nullptr));
    const auto it = m_atoms.find(className);
    if (it == m_atoms.end())
        return;
    g_procs.erase(it->second);
    m_atoms.erase(it);
}

std::optional<Rect> Win32WinApi::monitorWorkArea(Monitor monitor)
{
    MONITORINFO info{};
    // GetMonitorInfoW fails unless the size is filled in beforehand.
    info.cbSize = sizeof info;
    if (!monitor || !GetMonitorInfoW(reinterpret_cast<HMONITOR>(monitor), &info))
        return std::nullopt;
    return Rect{info.rcWork.left, info.rcWork.top, info.rcWork.right, info.rcWork.bottom};
}

Monitor Win32WinApi::monitorFromPointNearest(Point point)
{
    return reinterpret_cast<Monitor>(MonitorFromPoint(POINT{point.x, point.y}, MONITOR_DEFAULTTONEAREST));
}

// The class's procedure runs before this returns, so the host cannot rely on the returned handle
// while handling creation messages; createParam reaches it through WM_NCCREATE.
Hwnd Win32WinApi::createWindowEx(UInt exStyle, const std::u16string &className, const std::u16string &title,
                                 UInt style, int x, int y, int width, int height, Hwnd parent, void *createParam)
{
    return ours(CreateWindowExW(exStyle, wide(className), wide(title), style, x, y, width, height, native(parent),
                                nullptr, GetModuleHandleW(nullptr), createParam));
}

bool Win32WinApi::destroyWindow(Hwnd window)
{
    return DestroyWindow(native(window)) != 0;
}

LResult Win32WinApi::defWindowProc(Hwnd window, UInt message, WParam wParam, LParam lParam)
{
    return DefWindowProcW(native(window), message, wParam, lParam);
}

// Only the pointer is stored; the caller keeps ownership and must keep the object alive while the
// procedure may read it.
void Win32WinApi::setWindowUserData(Hwnd window, void *data)
{
    SetWindowLongPtrW(native(window), GWLP_USERDATA, reinterpret_cast<LONG_PTR>(data));
}

void *Win32WinApi::windowUserData(Hwnd window)
{
    return reinterpret_cast<void *>(GetWindowLongPtrW(native(window), GWLP_USERDATA));
}

bool Win32WinApi::enableNonClientDpiScaling(Hwnd window)
{
    HMODULE user32 = LoadLibraryW(L"User32.dll");
    if (!user32)
        return false;
    using EnableFn = BOOL(WINAPI *)(HWND);
    // Through a generic function pointer: GetProcAddress's type is not the callee's.
    const auto proc = reinterpret_cast<void (*)()>(GetProcAddress(user32, "EnableNonClientDpiScaling"));
    if (proc)
        reinterpret_cast<EnableFn>(proc)(native(window));
    // Comes after the call, because the function pointer is only good while the library is loaded.
    // The result tells whether the function exists, not whether it succeeded.
    FreeLibrary(user32);
    return proc != nullptr;
}

bool Win32WinApi::showWindow(Hwnd window, int command)
{
    return ShowWindow(native(window), command) != 0;
}

Rect Win32WinApi::clientRect(Hwnd window)
{
    // Starts at zero, so a failed call yields an empty rectangle. Client coordinates begin at 0,0,
    // which makes right and bottom the width and height.
    RECT r{};
    GetClientRect(native(window), &r);
    return Rect{r.left, r.top, r.right, r.bottom};
}

Hwnd Win32WinApi::setParent(Hwnd child, Hwnd parent)
{
    return ours(SetParent(native(child), native(parent)));
}

bool Win32WinApi::moveWindow(Hwnd window, int x, int y, int width, int height, bool repaint)
{
    return MoveWindow(native(window), x, y, width, height, repaint ? TRUE : FALSE) != 0;
}

Hwnd Win32WinApi::setFocus(Hwnd window)
{
    return ours(SetFocus(native(window)));
}

bool Win32WinApi::setWindowPos(Hwnd window, Hwnd insertAfter, int x, int y, int width, int height, UInt flags)
{
    return SetWindowPos(native(window), native(insertAfter), x, y, width, height, flags) != 0;
}

HResult Win32WinApi::dwmSetWindowAttribute(Hwnd window, UInt attribute, const void *value, UInt size)
{
    return DwmSetWindowAttribute(native(window), attribute, value, size);
}

int Win32WinApi::getMessage(Msg &msg, Hwnd filter, UInt first, UInt last)
{
    // The result is passed on unchanged: besides 0 for WM_QUIT it can be -1 on an error, so a loop
    // must not treat every nonzero value as a message.
    const BOOL result = GetMessageW(&m_last->msg, native(filter), first, last);
    msg.hwnd = ours(m_last->msg.hwnd);
    msg.message = m_last->msg.message;
    msg.wParam = m_last->msg.wParam;
    msg.lParam = m_last->msg.lParam;
    return result;
}

bool Win32WinApi::translateMessage(const Msg &msg)
{
    // The stored message is preferred because it still has its time and cursor position. One the
    // caller built or altered is converted from its four fields.
    const MSG m = sameMessage(m_last->msg, msg) ? m_last->msg : toNative(msg);
    return TranslateMessage(&m) != 0;
}

LResult Win32WinApi::dispatchMessage(const Msg &msg)
{
    // A copy, so a nested message loop started by the window procedure can overwrite m_last
    // without changing the message being dispatched.
    const MSG m = sameMessage(m_last->msg, msg) ? m_last->msg : toNative(msg);
    return DispatchMessageW(&m);
}

void Win32WinApi::postQuitMessage(int exitCode)
{
    // Makes a later getMessage return 0, with exitCode in the message's wParam.
    PostQuitMessage(exitCode);
}

} // namespace nolu::host::platform
