/*
 * Declares the test double and the state a test works with. A test sets the scripted answers, runs
 * host code against the object, then reads the recorded lists and the window records. A handle is
 * simply the address of its record, which is why the records are heap objects and are kept.
 */
#pragma once

#include "host/platform/WinApi.h"

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace nolu::host::platform {

// A Windows API for tests: records every call in `log` (shared with a fake
// engine library when given), answers from scripted values and delivers
// window messages synchronously, as Windows does for sent messages.
class FakeWinApi : public WinApi {
public:
    // One simulated window. Its style, title and rectangle are those passed at creation;
    // setWindowPos replaces the rectangle.
    struct Window {
        std::u16string className;
        std::u16string title;
        UInt style = 0;
        Rect rect;
        WindowProc proc = nullptr;
        // Set by the window procedure during kNcCreate and read back for later messages; not owned
        // here.
        void *userData = nullptr;
        bool visible = false;
        // Set before kDestroy is delivered, and also when the creation is refused.
        bool destroyed = false;
        int showCalls = 0;
    };
    struct Attribute {
        Hwnd window;
        UInt attribute;
        // The attribute's four bytes, or 0xFFFFFFFF when the caller passed another size.
        std::uint32_t value;
    };
    struct Move {
        Hwnd window;
        // Holds edges, not a size: x 10 with width 100 is stored as left 10, right 110.
        Rect rect;
        bool repaint;
    };
    struct Placement {
        Hwnd window;
        Rect rect;
        UInt flags;
    };

    explicit FakeWinApi(std::vector<std::string> *sharedLog = nullptr);

    // Scripted answers.
    bool attachResult = false;
    bool debuggerPresent = false;
    // True by default while attachResult is false, so the default script is a start without a
    // parent console in which a new one can be made.
    bool allocResult = true;
    bool reopenOutputResult = true;
    bool reopenErrorResult = true;
    std::u16string commandLine = u"C:\\nolu\\nolu_app.exe";
    // Makes commandLineToArgv return no list at all, which differs from an empty list.
    bool splitFails = false;
    bool createFails = false;
    bool nonClientScalingPresent = true;
    // The monitor's work area; none answers as a failed query.
    std::optional<Rect> workArea = Rect{0, 0, 3840, 2160};
    // Frame thickness around the client area: left, top (title bar), right, bottom.
    Rect frame{8, 31, 8, 8};
    // Runs when the message loop finds the queue empty; when it posts
    // nothing, the loop is reported starved and ends.
    std::function<void()> onIdle;

    // What happened.
    std::vector<std::string> ownLog;
    // Refers to ownLog or to the vector given to the constructor. Tests should read this one,
    // since ownLog stays empty when a vector is shared.
    std::vector<std::string> &log;
    std::vector<Attribute> attributes;
    std::vector<Move> moves;
    // One entry per setFocus call, in order, repeats included.
    std::vector<Hwnd> focused;
    std::vector<Placement> placements;
    std::vector<std::pair<Hwnd, Hwnd>> parents; // child, parent
    // Messages that reached defWindowProc, so a test can see what the host left to default
    // handling.
    std::vector<UInt> defaultHandled;
    // Grows with each registerClass call and is not lowered by unregisterClass; classRegistered
    // tells the present state.
    int registeredClasses = 0;
    // Set when getMessage had to end the loop itself, which tells a test that no real quit message
    // came.
    bool starved = false;

    Window *window(Hwnd hwnd);
    // Gives the newest record even if that window was destroyed or its creation was refused.
    Hwnd lastCreated() const { return m_windows.empty() ? nullptr : handle(m_windows.back().get()); }
    // Calls the window procedure before returning and hands back its result, without touching the
    // queue.
    LResult send(Hwnd hwnd, UInt message, WParam wParam = 0, LParam lParam = 0);
    // Only queues the message; nothing is handled until a loop fetches and dispatches it.
    void post(Hwnd hwnd, UInt message, WParam wParam = 0, LParam lParam = 0);
    bool classRegistered(const std::u16string &name) const { return m_classes.count(name) > 0; }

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
    int getMessage(Msg &msg, Hwnd filter, UInt first, UInt last) override;
    bool translateMessage(const Msg &msg) override;
    LResult dispatchMessage(const Msg &msg) override;
    void postQuitMessage(int exitCode) override;

private:
    // The cast drops const because a handle is an opaque pointer; window() finds the record again
    // by comparing addresses.
    static Hwnd handle(const Window *w) { return reinterpret_cast<Hwnd>(const_cast<Window *>(w)); }

    std::map<std::u16string, WindowClass> m_classes;
    // Entries are added and not removed, so a handle is not reused and a destroyed window can
    // still be inspected.
    std::vector<std::unique_ptr<Window>> m_windows;
    std::deque<Msg> m_queue;
};

} // namespace nolu::host::platform
