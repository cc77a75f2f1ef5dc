/*
 * Carries out the host's window calls on top of Qt. A host window here is just a record with a
 * rectangle, a title and a procedure; what appears on screen is the QWindow attached to it through
 * setParent. Qt events on that content pass through eventFilter, become queued messages, and reach
 * the window procedure when the host's loop calls getMessage and dispatchMessage. Records hold
 * physical pixels while Qt works in logical ones, so sizes are divided by the device pixel ratio
 * on the way in and multiplied on the way out.
 */
#include "host/platform/QtWinApi.h"

#include "host/platform/Utf16.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QResizeEvent>
#include <QScreen>
#include <QStringList>
#include <cstdio>
#include <iostream>
#include <unistd.h>

namespace nolu::host::platform {

namespace {
// Falls back to 1 for a missing window or a ratio that is not positive, so callers can divide by
// the result.
qreal ratioOf(const QWindow *window)
{
    const qreal r = window ? window->devicePixelRatio() : 1.0;
    return r > 0 ? r : 1.0;
}

LParam sizeParam(int width, int height)
{
    // Height goes in the high 16 bits and width in the low 16, as WM_SIZE has it: 1264 by 681
    // gives 0x02A904F0. The masks keep a value from spilling into the other half.
    return LParam((std::uint32_t(height & 0xFFFF) << 16) | std::uint32_t(width & 0xFFFF));
}
} // namespace

QtWinApi::QtWinApi()
{
    // The application object must exist before this one; otherwise neither the quit setting nor
    // the font signal is set up.
    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        // The host ends the program when its window is destroyed, not Qt.
        app->setQuitOnLastWindowClosed(false);
        // The message is queued, not delivered at once, so the host handles the change from its
        // own loop and not inside Qt's signal.
        connect(app, &QGuiApplication::fontDatabaseChanged, this, [this] {
            for (const auto &w : m_windows)
                if (!w->destroyed)
                    postMessage(handleOf(w.get()), wm::kFontChange, 0, 0);
        });
    }
}

QtWinApi::~QtWinApi()
{
    // The content windows are not owned here and may live on, so they must stop calling this
    // filter.
    for (const auto &w : m_windows)
        if (w->content)
            w->content->removeEventFilter(this);
}

// A process started from a terminal already shares it; there is nothing to attach.
bool QtWinApi::attachParentConsole()
{
    return true;
}

bool QtWinApi::isDebuggerPresent()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("TracerPid:"))
            return line.mid(10).trimmed() != "0";
    return false;
}

bool QtWinApi::allocConsole()
{
    // There is no console to create here, so the caller is told it failed.
    return false;
}

bool QtWinApi::reopenStdStream(StdStream stream, const char *path, const char *mode)
{
    return std::freopen(path, mode, stream == StdStream::Output ? stdout : stderr) != nullptr;
}

void QtWinApi::duplicateStdoutOnto(int fd)
{
    ::dup2(::fileno(stdout), fd);
}

void QtWinApi::syncWithStdio()
{
    std::ios::sync_with_stdio(true);
}

// Qt's platform code sets up what it needs itself.
HResult QtWinApi::coInitializeEx(void *, UInt)
{
    return kSOk;
}

void QtWinApi::coUninitialize() {}

std::u16string QtWinApi::getCommandLine()
{
    std::vector<std::u16string> args;
    // Qt holds the arguments as a list. They are joined into one line because the host expects the
    // Windows form, which commandLineToArgv splits again.
    for (const QString &a : QCoreApplication::arguments())
        args.emplace_back(reinterpret_cast<const char16_t *>(a.utf16()), std::size_t(a.size()));
    return joinCommandLine(args);
}

std::optional<std::vector<std::u16string>> QtWinApi::commandLineToArgv(const std::u16string &commandLine)
{
    return splitCommandLine(commandLine);
}

int QtWinApi::wideCharToUtf8(const char16_t *wide, int length, char *out, int outSize)
{
    return utf16ToUtf8Strict(wide, length, out, outSize);
}

bool QtWinApi::registerClass(const WindowClass &windowClass)
{
    // A name already taken is refused and the first registration stays, as on Windows.
    if (m_classes.count(windowClass.className))
        return false;
    m_classes[windowClass.className] = windowClass;
    return true;
}

void QtWinApi::unregisterClass(const std::u16string &className)
{
    m_classes.erase(className);
}

Monitor QtWinApi::monitorFromPointNearest(Point point)
{
    // Stays the answer when the list of screens is empty, and may then be null.
    QScreen *best = QGuiApplication::primaryScreen();
    qint64 bestDistance = -1;
    for (QScreen *screen : QGuiApplication::screens()) {
        const qreal r = screen->devicePixelRatio() > 0 ? screen->devicePixelRatio() : 1.0;
        const QRect g = screen->geometry();
        // The point is in physical pixels, so each screen's rectangle is scaled by its own ratio
        // before the two are compared.
        const QRect physical(QPoint(qRound(g.x() * r), qRound(g.y() * r)), g.size() * r);
        // Zero when the point lies within the screen's columns. For x 4000 and two screens 1920
        // wide side by side, the right edges are 1919 and 3839, so the distances are 2081 and 161
        // and the second screen wins.
        const int dx = point.x < physical.left()    ? physical.left() - point.x
                       : point.x > physical.right() ? point.x - physical.right()
                                                    : 0;
        const int dy = point.y < physical.top()      ? physical.top() - point.y
                       : point.y > physical.bottom() ? point.y - physical.bottom()
                                                     : 0;
        // Computed in 64 bits, since the square of a distance above 46340 no longer fits in an
        // int.
        const qint64 distance = qint64(dx) * dx + qint64(dy) * dy;
        // A negative value means no screen has been measured yet. On equal distances the earlier
        // screen stays.
        if (bestDistance < 0 || distance < bestDistance) {
            best = screen;
            bestDistance = distance;
        }
    }
    return reinterpret_cast<Monitor>(best);
}

std::optional<Rect> QtWinApi::monitorWorkArea(Monitor monitor)
{
    auto *screen = reinterpret_cast<QScreen *>(monitor);
    // The screen may have been unplugged since the handle was handed out. The list is searched by
    // address, so a stale pointer is not followed.
    if (!screen || !QGuiApplication::screens().contains(screen))
        return std::nullopt;
    const qreal r = screen->devicePixelRatio() > 0 ? screen->devicePixelRatio() : 1.0;
    const QRect a = screen->availableGeometry();
    // Edges are scaled, not the size: at ratio 1.5 an available area at (0, 20) of 1280 by 700
    // becomes left 0, top 30, right 1920, bottom 1080.
    return Rect{qRound(a.x() * r), qRound(a.y() * r), qRound((a.x() + a.width()) * r), qRound((a.y() + a.height()) * r)};
}

Hwnd QtWinApi::createWindowEx(UInt, const std::u16string &className, const std::u16string &title, UInt, int x, int y,
                              int width, int height, Hwnd, void *createParam)
{
    auto cls = m_classes.find(className);
    if (cls == m_classes.end() || !cls->second.windowProc)
        return nullptr;
    auto window = std::make_unique<Window>();
    window->className = className;
    window->title = title;
    // No QWindow is made here. The rectangle and the title wait in the record until setParent
    // brings the content.
    window->rect = Rect{x, y, x + width, y + height};
    window->proc = cls->second.windowProc;
    Window *raw = window.get();
    // Stored before the first message, because the procedure sets its user data through a lookup
    // in this list.
    m_windows.push_back(std::move(window));
    const Hwnd hwnd = handleOf(raw);

    CreateStruct create{createParam};
    // Creation is refused by zero from kNcCreate or by -1 from kCreate; the second message is not
    // sent when the first one fails.
    if (!raw->proc(hwnd, wm::kNcCreate, 0, reinterpret_cast<LParam>(&create))
        || raw->proc(hwnd, wm::kCreate, 0, reinterpret_cast<LParam>(&create)) == -1) {
        // The window has already seen at least one message, so it also gets kDestroy and
        // kNcDestroy to undo what it set up.
        destroyWindow(hwnd);
        return nullptr;
    }
    return hwnd;
}

bool QtWinApi::destroyWindow(Hwnd hwnd)
{
    Window *w = record(hwnd);
    if (!w || w->destroyed)
        return false;
    // Set before kDestroy goes out: the handler may call destroyWindow again, and that call must
    // return false rather than start over.
    w->destroyed = true;
    w->proc(hwnd, wm::kDestroy, 0, 0);
    // Children go with their parent.
    if (w->content) {
        // Removed before hiding, so the events that hiding causes do not come back through this
        // filter.
        w->content->removeEventFilter(this);
        w->content->hide();
    }
    w->proc(hwnd, wm::kNcDestroy, 0, 0);
    w->visible = false;
    return true;
}

LResult QtWinApi::defWindowProc(Hwnd window, UInt message, WParam, LParam)
{
    switch (message) {
    case wm::kNcCreate:
        // Nonzero tells createWindowEx to continue.
        return 1;
    case wm::kClose:
        // A close request that the host does not handle itself ends in destruction, as on Windows.
        destroyWindow(window);
        return 0;
    default:
        return 0;
    }
}

void QtWinApi::setWindowUserData(Hwnd window, void *data)
{
    if (Window *w = record(window))
        w->userData = data;
}

void *QtWinApi::windowUserData(Hwnd window)
{
    Window *w = record(window);
    return w ? w->userData : nullptr;
}

// Qt scales the non-client area itself.
bool QtWinApi::enableNonClientDpiScaling(Hwnd)
{
    return false;
}

bool QtWinApi::showWindow(Hwnd window, int)
{
    Window *w = record(window);
    if (!w || w->destroyed)
        return false;
    const bool wasVisible = w->visible;
    w->visible = true;
    if (w->content) {
        // Undoes the transparency setParent may have given the content while the window was not
        // yet shown.
        w->content->setOpacity(1.0);
        w->content->showNormal();
    }
    return wasVisible;
}

Rect QtWinApi::clientRect(Hwnd window)
{
    // Qt sizes the client area; the frame is the window manager's.
    Window *w = record(window);
    if (!w)
        return {};
    // The record's rectangle is taken as the client area itself, so no frame is subtracted.
    return Rect{0, 0, w->rect.width(), w->rect.height()};
}

Hwnd QtWinApi::setParent(Hwnd child, Hwnd parent)
{
    Window *w = record(parent);
    QWindow *content = qtWindow(child);
    if (!w || !content)
        return nullptr;
    // Recorded first, because applyGeometry does nothing without content and eventFilter finds the
    // window by its content.
    w->content = content;
    content->installEventFilter(this);
    applyGeometry(*w);
    content->setTitle(QString::fromUtf16(w->title.data(), qsizetype(w->title.size())));
    if (!w->visible) {
        // A view draws only into a mapped surface: map it transparent until
        // the parent is shown.
        content->setOpacity(0.0);
        content->show();
    }
    // Returned on success too, so the result does not tell whether the content was attached.
    return nullptr;
}

bool QtWinApi::moveWindow(Hwnd window, int x, int y, int width, int height, bool)
{
    // The handle may name a host window or a Qt window. A host window takes the whole rectangle
    // and passes it on to its content.
    if (Window *w = record(window)) {
        w->rect = Rect{x, y, x + width, y + height};
        applyGeometry(*w);
        return true;
    }
    QWindow *content = qtWindow(window);
    if (!content)
        return false;
    const qreal r = ratioOf(content);
    // Content fills its window, so x and y are not used for it. At ratio 2 a width of 1264
    // physical pixels becomes 632 logical ones.
    const QSize size(qRound(width / r), qRound(height / r));
    if (content->size() != size)
        content->resize(size);
    return true;
}

Hwnd QtWinApi::setFocus(Hwnd window)
{
    // An active window is left alone. FocusIn queues kActivate, whose handler calls setFocus
    // again, and without this test the two could keep triggering each other.
    if (QWindow *content = qtWindow(window); content && content->isVisible() && !content->isActive())
        content->requestActivate();
    return nullptr;
}

bool QtWinApi::setWindowPos(Hwnd window, Hwnd, int x, int y, int width, int height, UInt)
{
    Window *w = record(window);
    if (!w)
        return false;
    w->rect = Rect{x, y, x + width, y + height};
    applyGeometry(*w);
    return true;
}

// No Desktop Window Manager here; the window manager draws the title bar.
HResult QtWinApi::dwmSetWindowAttribute(Hwnd, UInt, const void *, UInt)
{
    return kENotImpl;
}

int QtWinApi::getMessage(Msg &msg, Hwnd, UInt, UInt)
{
    while (m_queue.empty()) {
        QEventLoop loop;
        // Published while the loop runs, so that postMessage and postQuitMessage can wake it.
        m_loop = &loop;
        // Qt's events are handled in here, including those eventFilter turns into messages. It
        // returns when a post calls quit.
        const int code = loop.exec();
        // Cleared before the local loop goes out of scope, so a later post does not call into a
        // dead object.
        m_loop = nullptr;
        // Woken with nothing queued: the application asked Qt to exit, and
        // every loop started from now on would return at once. Its exit is
        // the host's quit message.
        if (m_queue.empty())
            m_queue.push_back(Msg{nullptr, wm::kQuit, WParam(code < 0 ? 0 : code), 0});
    }
    msg = m_queue.front();
    m_queue.pop_front();
    // Zero ends the host's loop, following GetMessage; the exit code travels in wParam.
    return msg.message == wm::kQuit ? 0 : 1;
}

bool QtWinApi::translateMessage(const Msg &)
{
    return false;
}

LResult QtWinApi::dispatchMessage(const Msg &msg)
{
    Window *w = record(msg.hwnd);
    // A message can outlive its window in the queue, and is dropped here.
    if (!w || w->destroyed)
        return 0;
    return w->proc(msg.hwnd, msg.message, msg.wParam, msg.lParam);
}

void QtWinApi::postQuitMessage(int exitCode)
{
    // Queued behind what is already waiting, so earlier messages are still delivered.
    m_queue.push_back(Msg{nullptr, wm::kQuit, WParam(exitCode), 0});
    if (m_loop)
        m_loop->quit();
}

void QtWinApi::postMessage(Hwnd window, UInt message, WParam wParam, LParam lParam)
{
    m_queue.push_back(Msg{window, message, wParam, lParam});
    // Without this a message posted from a Qt event would sit in the queue while getMessage keeps
    // waiting.
    if (m_loop)
        m_loop->quit();
}

bool QtWinApi::isWindowVisible(Hwnd window) const
{
    const Window *w = record(window);
    return w && w->visible;
}

QWindow *QtWinApi::contentOf(Hwnd window) const
{
    const Window *w = record(window);
    return w ? w->content.data() : nullptr;
}

bool QtWinApi::eventFilter(QObject *watched, QEvent *event)
{
    Window *w = ownerOf(watched);
    // Returning false lets Qt go on handling the event as usual.
    if (!w || w->destroyed)
        return false;
    const Hwnd hwnd = handleOf(w);
    switch (event->type()) {
    case QEvent::Close:
        // Closing goes through the host: WM_CLOSE, then destruction.
        event->ignore();
        postMessage(hwnd, wm::kClose, 0, 0);
        // True stops the event here, so Qt does not close the content before the host has handled
        // kClose.
        return true;
    case QEvent::Resize: {
        const QSize s = static_cast<QResizeEvent *>(event)->size() * ratioOf(w->content);
        // A resize that applyGeometry caused matches the record and posts nothing. Rounding can
        // differ once: a record of 1001 at ratio 2 gives 501 logical, which comes back as 1002.
        // The record takes 1002, and resizing the content to that gives 501 again, so it settles.
        if (s.width() != w->rect.width() || s.height() != w->rect.height()) {
            w->rect.right = w->rect.left + s.width();
            w->rect.bottom = w->rect.top + s.height();
            postMessage(hwnd, wm::kSize, 0, sizeParam(s.width(), s.height()));
        }
        return false;
    }
    case QEvent::FocusIn:
        // Gaining focus counts as activation, so the host can pass the focus on to its child.
        postMessage(hwnd, wm::kActivate, kWaActive, 0);
        return false;
    default:
        return false;
    }
}

QtWinApi::Window *QtWinApi::record(Hwnd window) const
{
    // Compares addresses without following the handle, so a foreign or null one gives nullptr.
    // Destroyed windows are found as well, and callers that care must test the flag.
    for (const auto &w : m_windows)
        if (handleOf(w.get()) == window)
            return w.get();
    return nullptr;
}

QWindow *QtWinApi::qtWindow(Hwnd nativeId)
{
    if (!nativeId)
        return nullptr;
    for (QWindow *window : QGuiApplication::allWindows())
        if (window->handle() && window->winId() == WId(reinterpret_cast<std::uintptr_t>(nativeId)))
            return window;
    return nullptr;
}

QtWinApi::Window *QtWinApi::ownerOf(QObject *content) const
{
    for (const auto &w : m_windows)
        if (w->content == content)
            return w.get();
    return nullptr;
}

void QtWinApi::applyGeometry(Window &w)
{
    // Before setParent there is nothing to place; the record keeps the rectangle, and attaching
    // content applies it.
    if (!w.content)
        return;
    const qreal r = ratioOf(w.content);
    // The position is that of the outer frame, while the size below is that of the content without
    // its frame.
    w.content->setFramePosition(QPoint(qRound(w.rect.left / r), qRound(w.rect.top / r)));
    const QSize size(qRound(w.rect.width() / r), qRound(w.rect.height() / r));
    // Skipped when nothing changes, which avoids needless resize requests.
    if (w.content->size() != size)
        w.content->resize(size);
}

} // namespace nolu::host::platform
