/*
 * Declares the implementation of the host's interface that calls Windows itself. Its own state is
 * small: the last message taken, which links getMessage to the two calls after it, and the atoms
 * of the classes it registered. The Windows types behind both are kept out of the declarations, so
 * code including this header does not pull in windows.h.
 */
#pragma once

// The host's slice of the Windows API over the real calls. Free of Qt, so it
// compiles on its own with a Windows tool chain.

#include "host/platform/WinApi.h"

#include <map>
#include <memory>
#include <string>

namespace nolu::host::platform {

class Win32WinApi : public WinApi {
public:
    Win32WinApi();
    ~Win32WinApi() override;
    // Not copyable: the stored message has one owner, and two objects with the same atoms could
    // both unregister a class.
    Win32WinApi(const Win32WinApi &) = delete;
    Win32WinApi &operator=(const Win32WinApi &) = delete;

    bool attachParentConsole() override;
    bool isDebuggerPresent() override;
    bool allocConsole() override;
    bool reopenStdStream(StdStream stream, const char *path, const char *mode) override;
    void duplicateStdoutOnto(int fd) override;
    void syncWithStdio() override;

    HResult coInitializeEx(void *reserved, UInt coInit) override;
    void coUninitialize() override;

    std::u16string getCommandLine() override;
    std::optional<std::vector<std::u16string>> commandLineToArgv(const std::u16string &commandLine) override;
    int wideCharToUtf8(const char16_t *wide, int length, char *out, int outSize) override;

    bool registerClass(const WindowClass &windowClass) override;
    void unregisterClass(const std::u16string &className) override;
    Monitor monitorFromPointNearest(Point point) override;
    std::optional<Rect> monitorWorkArea(Monitor monitor) override;
    Hwnd createWindowEx(UInt exStyle, const std::u16string &className, const std::u16string &title, UInt style, int x,
                        int y, int width, int height, Hwnd parent, void *createParam) override;
    bool destroyWindow(Hwnd window) override;
    LResult defWindowProc(Hwnd window, UInt message, WParam wParam, LParam lParam) override;
    void setWindowUserData(Hwnd window, void *data) override;
    void *windowUserData(Hwnd window) override;
    bool enableNonClientDpiScaling(Hwnd window) override;
    bool showWindow(Hwnd window, int command) override;
    Rect clientRect(Hwnd window) override;
    Hwnd setParent(Hwnd child, Hwnd parent) override;
    bool moveWindow(Hwnd window, int x, int y, int width, int height, bool repaint) override;
    Hwnd setFocus(Hwnd window) override;
    bool setWindowPos(Hwnd window, Hwnd insertAfter, int x, int y, int width, int height, UInt flags) override;
    HResult dwmSetWindowAttribute(Hwnd window, UInt attribute, const void *value, UInt size) override;

    // Overwrites the stored message on each call, so translate and dispatch a message before
    // taking the next.
    int getMessage(Msg &msg, Hwnd filter, UInt first, UInt last) override;
    bool translateMessage(const Msg &msg) override;
    LResult dispatchMessage(const Msg &msg) override;
    void postQuitMessage(int exitCode) override;

private:
    // The last message taken, whole (time and cursor position), handed back
    // to TranslateMessage and DispatchMessageW.
    struct LastMessage;
    // The type is incomplete here, which is why the constructor and destructor are defined in the
    // source file.
    std::unique_ptr<LastMessage> m_last;
    // Class name to the atom from registration, which unregisterClass needs to find the entry of
    // the window procedure. The element type matches ATOM without naming it.
    std::map<std::u16string, unsigned short> m_atoms;
};

} // namespace nolu::host::platform
