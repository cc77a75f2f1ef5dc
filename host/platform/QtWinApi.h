#pragma once

#include "host/platform/WinApi.h"

#include <QObject>
#include <QPointer>
#include <QWindow>
#include <deque>
#include <map>
#include <memory>
#include <vector>

class QEventLoop;

namespace nolu::host::platform {

// Runs the host's Windows logic on Qt's platforms. The top-level window is
// a record of ours; the engine's view that becomes its child content is
// what appears on screen, with the record's title and geometry. Qt events
// of that view come back to the host as the matching window messages
// (close, size, activation, font change), through a message queue that the
// host's loop drains while Qt's event loop runs.
class QtWinApi : public QObject, public WinApi {
    Q_OBJECT
public:
    QtWinApi();
    ~QtWinApi() override;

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

    void postMessage(Hwnd window, UInt message, WParam wParam, LParam lParam);
    // What the host made of a top-level window (for tests and diagnostics).
    bool isWindowVisible(Hwnd window) const;
    QWindow *contentOf(Hwnd window) const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Window {
        std::u16string className;
        std::u16string title;
        Rect rect;
        WindowProc proc = nullptr;
        void *userData = nullptr;
        bool visible = false;
        bool destroyed = false;
        QPointer<QWindow> content;
    };

    Window *record(Hwnd window) const;
    Hwnd handleOf(const Window *window) const { return reinterpret_cast<Hwnd>(const_cast<Window *>(window)); }
    static QWindow *qtWindow(Hwnd nativeId);
    Window *ownerOf(QObject *content) const;
    void applyGeometry(Window &window);

    std::map<std::u16string, WindowClass> m_classes;
    std::vector<std::unique_ptr<Window>> m_windows;
    std::deque<Msg> m_queue;
    QEventLoop *m_loop = nullptr;
};

} // namespace nolu::host::platform
