#include "HostileIdleScript.h"

#include <QPointer>

#include <cstdio>

namespace nolu::bench {

namespace {

constexpr int kDripMs = 20000;
constexpr int kSettleMs = 5000;
constexpr int kIdleMs = 30000;
constexpr int kVideoWaitMs = 90000;

// The player of the first video bubble in the view (its "videoBox"'s item
// holds the controller); null where none is made.
QObject *findVideoPlayer(QQuickItem *item)
{
    if (item->objectName() == u"videoBox" && item->parentItem())
        return item->parentItem()->property("controller").value<QObject *>();
    for (QQuickItem *child : item->childItems())
        if (QObject *found = findVideoPlayer(child))
            return found;
    return nullptr;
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
    QPointer<QObject> video;
    QElapsedTimer videoClock;
    QTimer videoPoll;
    videoPoll.setInterval(100);

    const auto report = [&] {
        std::fprintf(stderr,
                     "nolu-hostile-idle drip_cpu_pct=%.2f idle_cpu_pct=%.2f video_error=%d video_ready=%d "
                     "video_wait_ms=%.0f\n",
                     dripPct, idlePct, video && video->property("error").toBool() ? 1 : 0,
                     video && video->property("ready").toBool() ? 1 : 0, videoWaitMs);
        std::fflush(stderr);
        QCoreApplication::quit();
    };
    const auto measureIdle = [&] {
        step = Step::Idle;
        QTimer::singleShot(kSettleMs, &app, [&] {
            cpu.start();
            QTimer::singleShot(kIdleMs, &app, [&] {
                idlePct = cpu.pct();
                step = Step::Done;
                report();
            });
        });
    };
    QObject::connect(&videoPoll, &QTimer::timeout, &app, [&] {
        const bool settled = !video || video->property("error").toBool() || video->property("ready").toBool();
        if (!settled && videoClock.elapsed() < kVideoWaitMs)
            return;
        videoPoll.stop();
        videoWaitMs = videoClock.nsecsElapsed() / 1e6;
        measureIdle();
    });

    QObject::connect(c.view(), &QQuickWindow::frameSwapped, &app, [&] {
        switch (step) {
        case Step::Home:
            if (eval(c, QStringLiteral("Router.location")).toString() == u"/home") {
                openChat(c, dripConv);
                step = Step::DripChat;
            }
            break;
        case Step::DripChat:
            if (showsNewest(c, dripNewest)) {
                pump.stop();
                step = Step::Drip;
                cpu.start();
                QTimer::singleShot(kDripMs, &app, [&] {
                    dripPct = cpu.pct();
                    pump.start();
                    eval(c, QStringLiteral("Router.popPage()"));
                    step = Step::DripClose;
                });
            }
            break;
        case Step::DripClose:
            if (eval(c, QStringLiteral("Router.location")).toString() == u"/home"
                && eval(c, kPage + QStringLiteral(".objectName")).toString() != u"ChatScreen") {
                openChat(c, idleConv);
                step = Step::IdleChat;
            }
            break;
        case Step::IdleChat:
            if (showsNewest(c, idleNewest)) {
                pump.stop();
                step = Step::Video;
                video = findVideoPlayer(c.view()->contentItem());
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
        if (pump.running())
            c.view()->update(); // keep frames coming while scripted
    });
    return app.exec();
}

} // namespace nolu::bench
