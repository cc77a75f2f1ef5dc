/*
 * Simulates windows, classes and a message queue in memory so that host code can run in tests.
 * createWindowEx adds a record and calls its window procedure directly; send does the same for a
 * single message, while post queues one for getMessage and dispatchMessage. Many calls append to
 * the log, and others fill their own lists, so a test can check order and arguments afterwards.
 * Window records stay after destruction, which keeps their handles unique and their final state
 * readable.
 */
#include "host/platform/FakeWinApi.h"

#include "host/platform/Utf16.h"

#include <cstring>

namespace nolu::host::platform {

// The log reference is bound once, to the caller's vector or to this object's own. A shared vector
// must outlive the object.
FakeWinApi::FakeWinApi(std::vector<std::string> *sharedLog) : log(sharedLog ? *sharedLog : ownLog) {}

FakeWinApi::Window *FakeWinApi::window(Hwnd hwnd)
{
    // The handle is compared as an address and not dereferenced, so an unknown or null one gives
    // nullptr. Destroyed windows are still found.
    for (const auto &w : m_windows)
        if (handle(w.get()) == hwnd)
            return w.get();
    return nullptr;
}

LResult FakeWinApi::send(Hwnd hwnd, UInt message, WParam wParam, LParam lParam)
{
    // A destroyed window gets no more messages from here; destroyWindow calls the procedure
    // directly to deliver the last two.
    Window *w = window(hwnd);
    if (!w || w->destroyed)
        return 0;
    return w->proc(hwnd, message, wParam, lParam);
}

void FakeWinApi::post(Hwnd hwnd, UInt message, WParam wParam, LParam lParam)
{
    m_queue.push_back(Msg{hwnd, message, wParam, lParam});
}

bool FakeWinApi::attachParentConsole()
{
    log.push_back("AttachConsole");
    return attachResult;
}

bool FakeWinApi::isDebuggerPresent()
{
    log.push_back("IsDebuggerPresent");
    return debuggerPresent;
}

bool FakeWinApi::allocConsole()
{
    log.push_back("AllocConsole");
    return allocResult;
}

bool FakeWinApi::reopenStdStream(StdStream stream, const char *path, const char *mode)
{
    const bool out = stream == StdStream::Output;
    // Path and mode follow the name: path "out.txt" with mode "w" logs "ReopenStdout out.txt w".
    log.push_back(std::string(out ? "ReopenStdout " : "ReopenStderr ") + path + " " + mode);
    return out ? reopenOutputResult : reopenErrorResult;
}

void FakeWinApi::duplicateStdoutOnto(int fd)
{
    log.push_back("DupStdoutOnto " + std::to_string(fd));
}

void FakeWinApi::syncWithStdio()
{
    log.push_back("SyncWithStdio");
}

HResult FakeWinApi::coInitializeEx(void *, UInt coInit)
{
    log.push_back("CoInitializeEx " + std::to_string(coInit));
    return kSOk;
}

void FakeWinApi::coUninitialize()
{
    log.push_back("CoUninitialize");
}

std::u16string FakeWinApi::getCommandLine()
{
    return commandLine;
}

std::optional<std::vector<std::u16string>> FakeWinApi::commandLineToArgv(const std::u16string &line)
{
    if (splitFails)
        return std::nullopt;
    // Uses the same splitter as the Qt layer, so tests exercise the real parsing.
    return splitCommandLine(line);
}

int FakeWinApi::wideCharToUtf8(const char16_t *wide, int length, char *out, int outSize)
{
    return utf16ToUtf8Strict(wide, length, out, outSize);
}

bool FakeWinApi::registerClass(const WindowClass &windowClass)
{
    log.push_back("RegisterClass");
    // Counts calls, not classes: a second registration under one name replaces the entry but still
    // raises the count.
    ++registeredClasses;
    m_classes[windowClass.className] = windowClass;
    return true;
}

void FakeWinApi::unregisterClass(const std::u16string &className)
{
    log.push_back("UnregisterClass");
    m_classes.erase(className);
}

Monitor FakeWinApi::monitorFromPointNearest(Point)
{
    // The same non-null handle for any point; no call here looks behind it.
    return reinterpret_cast<Monitor>(std::uintptr_t(0x4D4F4E));
}

std::optional<Rect> FakeWinApi::monitorWorkArea(Monitor)
{
    return workArea;
}

Hwnd FakeWinApi::createWindowEx(UInt, const std::u16string &className, const std::u16string &title, UInt style, int x,
                                int y, int width, int height, Hwnd, void *createParam)
{
    // Logged before the checks, so a failed attempt shows up too. An unregistered class fails just
    // as createFails does.
    log.push_back("CreateWindowEx");
    auto cls = m_classes.find(className);
    if (createFails || cls == m_classes.end())
        return nullptr;
    auto w = std::make_unique<Window>();
    w->className = className;
    w->title = title;
    w->style = style;
    w->rect = Rect{x, y, x + width, y + height};
    w->proc = cls->second.windowProc;
    // The record lives on the heap, so this pointer stays valid when the vector grows during a
    // nested creation.
    Window *raw = w.get();
    // Must come before kNcCreate: the procedure stores its user data through a lookup in this
    // list.
    m_windows.push_back(std::move(w));
    CreateStruct create{createParam};
    // A zero answer to kNcCreate cancels the creation, as on Windows. The record stays, marked
    // destroyed.
    if (!raw->proc(handle(raw), wm::kNcCreate, 0, reinterpret_cast<LParam>(&create))) {
        raw->destroyed = true;
        return nullptr;
    }
    raw->proc(handle(raw), wm::kCreate, 0, reinterpret_cast<LParam>(&create));
    return handle(raw);
}

bool FakeWinApi::destroyWindow(Hwnd hwnd)
{
    Window *w = window(hwnd);
    if (!w || w->destroyed)
        return false;
    log.push_back("DestroyWindow");
    // Set before the messages go out, so a destroyWindow call made while handling kDestroy returns
    // false instead of recursing.
    w->destroyed = true;
    w->proc(hwnd, wm::kDestroy, 0, 0);
    w->proc(hwnd, wm::kNcDestroy, 0, 0);
    w->visible = false;
    // Together with the "DestroyWindow" entry this brackets whatever the handlers logged, so a
    // test can tell what happened during destruction.
    log.push_back("WindowGone");
    return true;
}

LResult FakeWinApi::defWindowProc(Hwnd hwnd, UInt message, WParam, LParam)
{
    defaultHandled.push_back(message);
    // Nonzero lets the creation go on; zero would make createWindowEx fail.
    if (message == wm::kNcCreate)
        return 1;
    if (message == wm::kClose)
        destroyWindow(hwnd);
    return 0;
}

void FakeWinApi::setWindowUserData(Hwnd hwnd, void *data)
{
    if (Window *w = window(hwnd))
        w->userData = data;
}

void *FakeWinApi::windowUserData(Hwnd hwnd)
{
    Window *w = window(hwnd);
    return w ? w->userData : nullptr;
}

bool FakeWinApi::enableNonClientDpiScaling(Hwnd)
{
    log.push_back("EnableNonClientDpiScaling");
    return nonClientScalingPresent;
}

bool FakeWinApi::showWindow(Hwnd hwnd, int command)
{
    log.push_back("ShowWindow " + std::to_string(command));
    Window *w = window(hwnd);
    if (!w)
        return false;
    // Like ShowWindow, the result tells whether the window was visible before the call.
    const bool was = w->visible;
    w->visible = true;
    ++w->showCalls;
    return was;
}

Rect FakeWinApi::clientRect(Hwnd hwnd)
{
    Window *w = window(hwnd);
    if (!w)
        return {};
    // With the default frame of 8, 31, 8 and 8, a window of 1280 by 720 has a client area of 1264
    // by 681.
    return Rect{0, 0, w->rect.width() - frame.left - frame.right, w->rect.height() - frame.top - frame.bottom};
}

Hwnd FakeWinApi::setParent(Hwnd child, Hwnd parent)
{
    log.push_back("SetParent");
    parents.emplace_back(child, parent);
    return nullptr;
}

bool FakeWinApi::moveWindow(Hwnd hwnd, int x, int y, int width, int height, bool repaint)
{
    // The move is just recorded; a window's own rectangle changes through setWindowPos, not here.
    moves.push_back(Move{hwnd, Rect{x, y, x + width, y + height}, repaint});
    return true;
}

Hwnd FakeWinApi::setFocus(Hwnd hwnd)
{
    focused.push_back(hwnd);
    return nullptr;
}

bool FakeWinApi::setWindowPos(Hwnd hwnd, Hwnd, int x, int y, int width, int height, UInt flags)
{
    placements.push_back(Placement{hwnd, Rect{x, y, x + width, y + height}, flags});
    if (Window *w = window(hwnd))
        w->rect = Rect{x, y, x + width, y + height};
    return true;
}

HResult FakeWinApi::dwmSetWindowAttribute(Hwnd hwnd, UInt attribute, const void *value, UInt size)
{
    std::uint32_t v = 0;
    // Four bytes are copied out at once, since the caller's value may be a local. Another size is
    // not read and is recorded as 0xFFFFFFFF.
    if (size == sizeof v)
        std::memcpy(&v, value, sizeof v);
    attributes.push_back(Attribute{hwnd, attribute, size == sizeof v ? v : 0xFFFFFFFFu});
    return kSOk;
}

int FakeWinApi::getMessage(Msg &msg, Hwnd, UInt, UInt)
{
    // The callback gets one chance per call to post something, and the queue is tested again
    // below.
    if (m_queue.empty() && onIdle)
        onIdle();
    if (m_queue.empty()) {
        starved = true;
        // An artificial quit message ends the loop, so a test that runs out of messages does not
        // hang.
        msg = Msg{nullptr, wm::kQuit, 0, 0};
        return 0;
    }
    msg = m_queue.front();
    m_queue.pop_front();
    return msg.message == wm::kQuit ? 0 : 1;
}

bool FakeWinApi::translateMessage(const Msg &)
{
    return false;
}

LResult FakeWinApi::dispatchMessage(const Msg &msg)
{
    return send(msg.hwnd, msg.message, msg.wParam, msg.lParam);
}

void FakeWinApi::postQuitMessage(int exitCode)
{
    log.push_back("PostQuitMessage " + std::to_string(exitCode));
    // Goes to the back of the queue, so messages posted earlier are delivered first.
    m_queue.push_back(Msg{nullptr, wm::kQuit, WParam(exitCode), 0});
}

} // namespace nolu::host::platform
