/*
 * A state machine runs the script: the window's frameSwapped handler moves it through the chats,
 * while timers take over for the measured windows and the wait on the video, when frames may stop
 * coming. The frame pump runs only in the steps that wait for a page to appear or go. Both windows
 * share one set of counters, which startWindow resets and endWindow reads, so they must never
 * overlap. At a window's end the item tree is searched for running timers and animations, and the
 * last report ends the event loop.
 */
#include "HostileIdleScript.h"

#include <QPointer>

#include <cstdio>

namespace nolu::bench {

using namespace Qt::StringLiterals;

namespace {

constexpr int kDripMs = 20000;
constexpr int kSettleMs = 5000;
constexpr int kIdleMs = 30000;
// These two are upper limits and not fixed waits: the script goes on as soon as the player is
// found or has settled, and goes on without it when the time is up.
constexpr int kVideoWaitMs = 90000;
constexpr int kFindVideoMs = 30000;

// The player of the first video bubble in the view (its "videoBox"'s item
// holds the controller); null where none is made.
QObject *findVideoPlayer(QQuickItem *item)
{
    // The controller is read from the box's parent item. If it is null there, the callers higher
    // up go on to the next siblings.
    if (item->objectName() == u"videoBox" && item->parentItem())
        return item->parentItem()->property("controller").value<QObject *>();
    for (QQuickItem *child : item->childItems())
        if (QObject *found = findVideoPlayer(child))
            return found;
    return nullptr;
}

// What keeps drawing: the timers and animations running under `item`,
// hidden items included (their changes ask for frames too), each named by
// its class and its nearest named items.
void findRunning(QQuickItem *item, QStringList &found)
{
    for (QObject *child : item->children()) {
        // Items are left to the recursion over childItems below, which follows the visual tree;
        // here only non-visual children are searched, with everything nested in them.
        if (qobject_cast<QQuickItem *>(child))
            continue;
        QList<QObject *> objects = child->findChildren<QObject *>();
        objects.prepend(child);
        for (QObject *o : objects) {
            // An object without a "running" property gives an invalid QVariant, which reads as
            // false, so no check of its type is needed.
            if (!o->property("running").toBool())
                continue;
            // At most three names, nearest first, with unnamed items skipped: a timer in "row"
            // inside "list" gives Class@row<list.
            QStringList names;
            for (QQuickItem *at = item; at && names.size() < 3; at = at->parentItem())
                if (!at->objectName().isEmpty())
                    names << at->objectName();
            found << QString::fromLatin1(o->metaObject()->className()) + u'@' + names.join(u'<')
                         + (item->isVisible() ? u""_s : u" (hidden)"_s);
        }
    }
    for (QQuickItem *child : item->childItems())
        findRunning(child, found);
}

// The frames and the CPU milliseconds of each second of a window, and what
// was running at its end.
void reportRunning(engine::ViewController &c, const char *phase, const QList<int> &framesPerSecond,
                   const QList<double> &cpuMsPerSecond)
{
    QStringList found;
    findRunning(c.view()->contentItem(), found);
    // Many delegates can give the same text, so an entry tells that something of this kind runs,
    // not how many do.
    found.removeDuplicates();
    QStringList perSecond;
    for (int n : framesPerSecond)
        perSecond << QString::number(n);
    QStringList cpu;
    for (double ms : cpuMsPerSecond)
        cpu << QString::number(qRound(ms));
    std::fprintf(stderr, "nolu-hostile-running %s frames_per_s=%s cpu_ms_per_s=%s running=%s\n", phase,
                 qPrintable(perSecond.join(u',')), qPrintable(cpu.join(u',')), qPrintable(found.join(u' ')));
}

} // namespace

int runIdleScript(QGuiApplication &app, engine::ViewController &c, const QStringList &args)
{
    const QString dripConv = args[0];
    const QString dripNewest = args[1];
    const QString idleConv = args[2];
    const QString idleNewest = args[3];
    enum class Step {
        Home,
        DripChat,
        Drip,
        DripClose,
        IdleChat,
        Video,
        Idle,
        Done
    } step = Step::Home;
    FramePump pump(
        app, c, "nolu-hostile-idle", [&step] { return int(step); }, 240000);
    CpuWindow cpu;
    double dripPct = -1, idlePct = -1, videoWaitMs = -1;
    int frames = 0, dripFrames = -1, idleFrames = -1;
    QList<int> framesPerSecond;
    QList<double> cpuMsPerSecond;
    double lastCpuMs = 0;
    QElapsedTimer window;
    QTimer everySecond;
    everySecond.setInterval(1000);
    // processCpuMs is a running total, so each tick stores the difference: readings of 1200 and
    // then 1450 give 250 for that second.
    QObject::connect(&everySecond, &QTimer::timeout, &app, [&] {
        const double now = processCpuMs();
        cpuMsPerSecond << now - lastCpuMs;
        lastCpuMs = now;
    });
    // The CPU baseline is taken just before the timer starts, so the first entry holds nothing
    // from before the window.
    const auto startWindow = [&] {
        cpu.start();
        frames = 0;
        framesPerSecond.clear();
        cpuMsPerSecond.clear();
        lastCpuMs = processCpuMs();
        window.start();
        everySecond.start();
    };
    // Ends a measured window: its CPU share and frames, and what drew in it.
    const auto endWindow = [&](const char *phase, double &pct, int &windowFrames) {
        // The figures are taken before reportRunning walks the item tree, which keeps the cost of
        // that walk out of them.
        pct = cpu.pct();
        windowFrames = frames;
        everySecond.stop();
        reportRunning(c, phase, framesPerSecond, cpuMsPerSecond);
    };
    // Turns null if the player is destroyed meanwhile; the poll then counts it as settled and the
    // report gives video_found=0.
    QPointer<QObject> video;
    QElapsedTimer videoClock;
    QTimer videoPoll;
    videoPoll.setInterval(100);

    const auto report = [&] {
        std::fprintf(stderr,
                     "nolu-hostile-idle drip_cpu_pct=%.2f idle_cpu_pct=%.2f drip_frames=%d idle_frames=%d "
                     "video_found=%d video_error=%d video_ready=%d video_wait_ms=%.0f\n",
                     dripPct, idlePct, dripFrames, idleFrames, video ? 1 : 0,
                     video && video->property("error").toBool() ? 1 : 0,
                     video && video->property("ready").toBool() ? 1 : 0, videoWaitMs);
        std::fflush(stderr);
        QCoreApplication::quit();
    };
    const auto measureIdle = [&] {
        // Set before the settling pause, so frames in the pause are already sorted into seconds by
        // the old window's clock; startWindow throws those counts away.
        step = Step::Idle;
        QTimer::singleShot(kSettleMs, &app, [&] {
            startWindow();
            QTimer::singleShot(kIdleMs, &app, [&] {
                endWindow("idle", idlePct, idleFrames);
                step = Step::Done;
                report();
            });
        });
    };
    QObject::connect(&videoPoll, &QTimer::timeout, &app, [&] {
        // Without a player this is true at the first poll, so the idle window is still measured.
        const bool settled = !video || video->property("error").toBool() || video->property("ready").toBool();
        if (!settled && videoClock.elapsed() < kVideoWaitMs)
            return;
        videoPoll.stop();
        videoWaitMs = videoClock.nsecsElapsed() / 1e6;
        measureIdle();
    });

    QObject::connect(c.view(), &QQuickWindow::frameSwapped, &app, [&] {
        ++frames;
        if (step == Step::Drip || step == Step::Idle) {
            const qsizetype second = window.elapsed() / 1000;
            // Seconds without a frame are filled with 0 when the next frame comes: with two
            // entries and a frame at 3400 ms the list grows to four and the last becomes 1. Quiet
            // seconds at the end of a window get no entry.
            while (framesPerSecond.size() <= second)
                framesPerSecond << 0;
            ++framesPerSecond[second];
        }
        switch (step) {
        case Step::Home:
            if (eval(c, QStringLiteral("Router.location")).toString() == u"/home") {
                openChat(c, dripConv);
                step = Step::DripChat;
            }
            break;
        case Step::DripChat:
            if (showsNewest(c, dripNewest)) {
                // The pump must stop before the window starts, or the frames it asks for would be
                // counted as the app's own.
                pump.stop();
                step = Step::Drip;
                startWindow();
                // A timer ends the window, as no further frame may come to do it.
                QTimer::singleShot(kDripMs, &app, [&] {
                    endWindow("drip", dripPct, dripFrames);
                    // DripClose is left only from the frame handler, so frames must be kept coming
                    // again.
                    pump.start();
                    eval(c, QStringLiteral("Router.popPage()"));
                    step = Step::DripClose;
                });
            }
            break;
        case Step::DripClose:
            // The route alone is not enough: the next chat is opened only once the page object is
            // no longer the chat's either.
            if (eval(c, QStringLiteral("Router.location")).toString() == u"/home"
                && eval(c, kPage + QStringLiteral(".objectName")).toString() != u"ChatScreen") {
                openChat(c, idleConv);
                step = Step::IdleChat;
                // Times the search for the player first; it is started again at the tap, so the
                // reported wait leaves the search out.
                videoClock.start();
            }
            break;
        case Step::IdleChat:
            // The video's player is made with its bubble, a few frames after
            // the newest row shows.
            if (showsNewest(c, idleNewest))
                video = findVideoPlayer(c.view()->contentItem());
            // The time limit also covers a chat whose newest message never shows.
            if (video || videoClock.elapsed() > kFindVideoMs) {
                pump.stop();
                step = Step::Video;
                // The tap on the placeholder.
                if (video)
                    QMetaObject::invokeMethod(video, "load");
                videoClock.start();
                videoPoll.start();
            }
            break;
        case Step::Drip:
        case Step::Video:
        case Step::Idle:
        case Step::Done:
            break;
        }
        // Checked after the switch, so a step that has just stopped the pump asks for no further
        // frame.
        if (pump.running())
            c.view()->update(); // keep frames coming while scripted
    });
    // The handlers hold references to this function's locals, which stay alive as long as the
    // event loop runs here.
    return app.exec();
}

} // namespace nolu::bench
