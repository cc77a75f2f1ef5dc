#pragma once

// The slice of the Windows API the host uses, as an interface of our own so
// the host's logic runs on Windows (Win32WinApi), on Linux with a real window
// (QtWinApi) and in tests (FakeWinApi). Values of constants are the Windows
// ones; UTF-16 text is char16_t.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace nolu::host::platform {

struct NativeWindow;
struct NativeMonitor;
using Hwnd = NativeWindow *;
using Monitor = NativeMonitor *;

using UInt = std::uint32_t;
using WParam = std::uintptr_t;
using LParam = std::intptr_t;
using LResult = std::intptr_t;
using HResult = std::int32_t;

struct Point {
    std::int32_t x = 0;
    std::int32_t y = 0;
    bool operator==(const Point &) const = default;
};

struct Size {
    std::int32_t width = 0;
    std::int32_t height = 0;
    bool operator==(const Size &) const = default;
};

// Same layout as RECT, so WM_DPICHANGED's lParam can be read as one.
struct Rect {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;
    std::int32_t width() const { return right - left; }
    std::int32_t height() const { return bottom - top; }
    bool operator==(const Rect &) const = default;
};

struct Msg {
    Hwnd hwnd = nullptr;
    UInt message = 0;
    WParam wParam = 0;
    LParam lParam = 0;
};

// The leading member of CREATESTRUCTW: WM_NCCREATE's lParam points to one.
struct CreateStruct {
    void *createParams = nullptr;
};

using WindowProc = LResult (*)(Hwnd, UInt, WParam, LParam);

namespace wm {
inline constexpr UInt kCreate = 0x0001;
inline constexpr UInt kDestroy = 0x0002;
inline constexpr UInt kSize = 0x0005;
inline constexpr UInt kActivate = 0x0006;
inline constexpr UInt kClose = 0x0010;
inline constexpr UInt kQuit = 0x0012;
inline constexpr UInt kFontChange = 0x001D;
inline constexpr UInt kNcCreate = 0x0081;
inline constexpr UInt kNcDestroy = 0x0082;
inline constexpr UInt kDpiChanged = 0x02E0;
inline constexpr UInt kDwmColorizationColorChanged = 0x0320;
} // namespace wm

inline constexpr UInt kCsVRedraw = 0x0001;
inline constexpr UInt kCsHRedraw = 0x0002;
inline constexpr UInt kWsOverlappedWindow = 0x00CF0000;
inline constexpr int kSwShowNormal = 1;
inline constexpr UInt kSwpNoZOrder = 0x0004;
inline constexpr UInt kSwpNoActivate = 0x0010;
inline constexpr UInt kCoInitApartmentThreaded = 0x2;
inline constexpr UInt kWaActive = 1;
inline constexpr HResult kSOk = 0;
inline constexpr HResult kENotImpl = static_cast<HResult>(0x80004001u);

// Desktop Window Manager attributes of the title bar.
inline constexpr UInt kDwmwaUseImmersiveDarkMode = 20;
inline constexpr UInt kDwmwaCaptionColor = 35;
inline constexpr UInt kDwmwaTextColor = 36;

inline constexpr int kAppIconResourceId = 101;

struct WindowClass {
    std::u16string className;
    UInt style = 0;
    bool arrowCursor = false;
    int iconResourceId = 0; // of the program's own resources
    WindowProc windowProc = nullptr;
    // No background brush, no menu, no extra bytes.
};

enum class StdStream {
    Output,
    Error
};

class WinApi {
public:
    virtual ~WinApi() = default;

    // Console (AttachConsole(ATTACH_PARENT_PROCESS), IsDebuggerPresent,
    // AllocConsole, freopen_s, _dup2, sync_with_stdio).
    virtual bool attachParentConsole() = 0;
    virtual bool isDebuggerPresent() = 0;
    virtual bool allocConsole() = 0;
    virtual bool reopenStdStream(StdStream stream, const char *path, const char *mode) = 0;
    virtual void duplicateStdoutOnto(int fd) = 0;
    virtual void syncWithStdio() = 0;

    // COM apartment.
    virtual HResult coInitializeEx(void *reserved, UInt coInit) = 0;
    virtual void coUninitialize() = 0;

    // Command line: GetCommandLineW, and CommandLineToArgvW with the array
    // copied out and released (LocalFree); no value when splitting fails.
    virtual std::u16string getCommandLine() = 0;
    virtual std::optional<std::vector<std::u16string>> commandLineToArgv(const std::u16string &commandLine) = 0;
    // WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS): with outSize 0 the
    // size needed; otherwise the bytes written; 0 on failure.
    virtual int wideCharToUtf8(const char16_t *wide, int length, char *out, int outSize) = 0;

    // Window class and windows.
    virtual bool registerClass(const WindowClass &windowClass) = 0;
    virtual void unregisterClass(const std::u16string &className) = 0;
    virtual Monitor monitorFromPointNearest(Point point) = 0;
    // The monitor's work area (without task bars), in the same pixels as window rectangles.
    virtual std::optional<Rect> monitorWorkArea(Monitor monitor) = 0;
    virtual Hwnd createWindowEx(UInt exStyle, const std::u16string &className, const std::u16string &title, UInt style,
                                int x, int y, int width, int height, Hwnd parent, void *createParam) = 0;
    virtual bool destroyWindow(Hwnd window) = 0;
    virtual LResult defWindowProc(Hwnd window, UInt message, WParam wParam, LParam lParam) = 0;
    virtual void setWindowUserData(Hwnd window, void *data) = 0;
    virtual void *windowUserData(Hwnd window) = 0;
    // Loads "User32.dll", calls "EnableNonClientDpiScaling" when present and
    // frees the library; false when the function is absent.
    virtual bool enableNonClientDpiScaling(Hwnd window) = 0;
    // True when the window was visible before.
    virtual bool showWindow(Hwnd window, int command) = 0;
    virtual Rect clientRect(Hwnd window) = 0;
    virtual Hwnd setParent(Hwnd child, Hwnd parent) = 0;
    virtual bool moveWindow(Hwnd window, int x, int y, int width, int height, bool repaint) = 0;
    virtual Hwnd setFocus(Hwnd window) = 0;
    virtual bool setWindowPos(Hwnd window, Hwnd insertAfter, int x, int y, int width, int height, UInt flags) = 0;
    virtual HResult dwmSetWindowAttribute(Hwnd window, UInt attribute, const void *value, UInt size) = 0;

    // Message loop: getMessage returns >0 for a message, 0 for WM_QUIT.
    virtual int getMessage(Msg &msg, Hwnd filter, UInt first, UInt last) = 0;
    virtual bool translateMessage(const Msg &msg) = 0;
    virtual LResult dispatchMessage(const Msg &msg) = 0;
    virtual void postQuitMessage(int exitCode) = 0;
};

} // namespace nolu::host::platform
