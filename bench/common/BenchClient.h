#pragma once

// The chat benchmarks' clients: the app module in its view as the host runs
// it (NOLU_APP_MODULE), scripted through expressions on its root item.

#include "engine/ProcessMemory.h"
#include "engine/ViewController.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QQuickStyle>
#include <QQmlContext>
#include <QQmlExpression>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <initializer_list>
#include <memory>

namespace nolu::bench {

inline const QString kPage = QStringLiteral("RootNavigator.currentPage");
inline const QString kRows = kPage + QStringLiteral(".controller.rows");
inline const QString kListView = kPage + QStringLiteral(".messageList.view");

// The value of `js` on the root item; invalid where it fails.
inline QVariant eval(engine::ViewController &c, const QString &js)
{
    auto *root = c.view()->rootObject();
    QQmlExpression e(qmlContext(root), root, js);
    const QVariant v = e.evaluate();
    return e.hasError() ? QVariant() : v;
}

// The app module's view, shown at 1280x720; null where it did not load.
inline std::unique_ptr<engine::ViewController> showAppView()
{
    engine::EngineProject project;
    project.aotLibraryPath = qEnvironmentVariable("NOLU_APP_MODULE");
    auto c = std::make_unique<engine::ViewController>(1280, 720, project);
    if (!c->view() || !c->view()->rootObject())
        return nullptr;
    c->view()->show();
    return c;
}

inline void openChat(engine::ViewController &c, const QString &conv)
{
    eval(c, QStringLiteral("Router.pushPage('/chat/' + encodeURIComponent('%1'), {name: 'Ben'})").arg(conv));
}

// Whether the open chat shows rows and its last one is `newest`.
inline bool showsNewest(engine::ViewController &c, const QString &newest)
{
    const int n = eval(c, kRows + QStringLiteral(".count")).toInt();
    return n > 0 && eval(c, kPage + QStringLiteral(".messageList.visible")).toBool()
           && eval(c, kRows + QStringLiteral(".rowAt(%1).messageId").arg(n - 1)).toString() == newest;
}

// Scrolls the open chat to its oldest message, a step a frame.
class ScriptedScroll {
public:
    // One frame's step; true once the chat has shown its top, with nothing
    // more to load, for a few frames.
    bool step(engine::ViewController &c)
    {
        const bool top = eval(c, kListView + QStringLiteral(".atYBeginning")).toBool();
        const bool more = eval(c, kPage + QStringLiteral(".controller.session.hasMore")).toBool();
        if (top && more) {
            // The list asks for older messages when it is scrolled; one
            // asked for while the chat was still loading is not asked for
            // again at rest, so the script scrolls again as a person would.
            if (++m_idleFrames > 30) {
                m_idleFrames = 0;
                eval(c, kListView + QStringLiteral(".contentY = %1.contentY + 300").arg(kListView));
            }
            return false;
        }
        if (top)
            return ++m_idleFrames > 5;
        m_idleFrames = 0;
        eval(c, kListView + QStringLiteral(".contentY = Math.max(%1.originY - %1.topMargin, %1.contentY - 600)").arg(kListView));
        return false;
    }

private:
    int m_idleFrames = 0;
};

// What every client does first: freed memory handed back and the controls'
// style, as the app's start-up does, the application, its arguments (as
// many as one of `argCounts`) and the app module's view. Returns what `body`
// returns (it runs the event loop), 2 for other arguments, 3 where the view
// did not load.
inline int runClient(int argc, char **argv, std::initializer_list<qsizetype> argCounts,
                     const std::function<int(QGuiApplication &, engine::ViewController &, const QStringList &)> &body)
{
    engine::keepFreedMemoryReturnable();
    QGuiApplication app(argc, argv);
    QQuickStyle::setStyle(QStringLiteral("Basic")); // as the host sets it
    const QStringList args = app.arguments().mid(1);
    if (std::find(argCounts.begin(), argCounts.end(), args.size()) == argCounts.end())
        return 2;
    const auto shown = showAppView();
    if (!shown)
        return 3;
    return body(app, *shown, args);
}

// CPU time this process has used, all threads, user and system, in
// milliseconds (from /proc/self/stat); -1 where /proc does not tell.
inline double processCpuMs()
{
    QFile stat(QStringLiteral("/proc/self/stat"));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray line = stat.readAll();
    // The command name may hold spaces; the fields after it start with the
    // state, so utime and stime are the 12th and 13th after the ')'.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return -1;
    const double ticks = fields[11].toDouble() + fields[12].toDouble();
    return ticks * 1000.0 / double(sysconf(_SC_CLK_TCK));
}

// The share of one core this process used between `start()` and `pct()`.
class CpuWindow {
public:
    void start()
    {
        m_cpuMs = processCpuMs();
        m_wall.start();
    }
    double pct() const
    {
        const double cpu = processCpuMs();
        const double wall = m_wall.nsecsElapsed() / 1e6;
        return cpu < 0 || m_cpuMs < 0 || wall <= 0 ? -1 : 100.0 * (cpu - m_cpuMs) / wall;
    }

private:
    double m_cpuMs = -1;
    QElapsedTimer m_wall;
};

// Keeps frames coming, since a frame that was not drawn (nothing changed)
// would end a script driven by frameSwapped, until `stop()` (for a client
// that measures what the app draws by itself); and, for a run that does not
// end within `timeoutMs`, writes "<tag> stuck ..." with where it stopped and
// exits with 5.
class FramePump {
public:
    FramePump(QCoreApplication &app, engine::ViewController &c, const char *tag, const std::function<int()> &step,
              int timeoutMs = 180000)
    {
        QObject::connect(&m_timer, &QTimer::timeout, &app, [&c] { c.view()->update(); });
        m_timer.start(16);
        QTimer::singleShot(timeoutMs, &app, [&c, tag, step] {
            std::fprintf(stderr, "%s stuck step=%d location=%s rows=%d top=%d more=%d\n", tag, step(),
                         qPrintable(eval(c, QStringLiteral("Router.location")).toString()),
                         eval(c, kRows + QStringLiteral(".count")).toInt(),
                         eval(c, kListView + QStringLiteral(".atYBeginning")).toBool(),
                         eval(c, kPage + QStringLiteral(".controller.session.hasMore")).toBool());
            QCoreApplication::exit(5);
        });
    }
    void start() { m_timer.start(16); }
    void stop() { m_timer.stop(); }
    bool running() const { return m_timer.isActive(); }

private:
    QTimer m_timer;
};

} // namespace nolu::bench
