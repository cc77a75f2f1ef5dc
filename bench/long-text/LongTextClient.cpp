// One measured run: the app module in its view as the host runs it, signed
// in from its stored session. Once the home screen shows it opens one chat
// (until the frame that shows its newest message), scrolls to the top of
// everything the chat holds, and closes it again (until the home screen's
// next frame); then writes the three times, the frames and the longest gap
// between two frames to stderr:
//   nolu-long-text open_ms=... scroll_ms=... close_ms=... total_ms=... frames=... max_gap_ms=... rows=...
//   nolu_long_text_client CONV_ID NEWEST_ID

#include "engine/ViewController.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlContext>
#include <QQmlExpression>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>

#include <algorithm>
#include <cstdio>

namespace {
QVariant eval(nolu::engine::ViewController &c, const QString &js)
{
    auto *root = c.view()->rootObject();
    QQmlExpression e(qmlContext(root), root, js);
    const QVariant v = e.evaluate();
    return e.hasError() ? QVariant() : v;
}
} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    if (argc != 3)
        return 2;
    const QString conv = QString::fromLocal8Bit(argv[1]);
    const QString newest = QString::fromLocal8Bit(argv[2]);
    nolu::engine::EngineProject project;
    project.aotLibraryPath = qEnvironmentVariable("NOLU_APP_MODULE");
    nolu::engine::ViewController c(1280, 720, project);
    if (!c.view() || !c.view()->rootObject())
        return 3;
    c.view()->show();

    enum class Step {
        Home,
        Chat,
        Scroll,
        Close,
        Done
    } step = Step::Home;
    const QString page = QStringLiteral("RootNavigator.currentPage");
    const QString rows = page + QStringLiteral(".controller.rows");
    const QString view = page + QStringLiteral(".messageList.view");
    QElapsedTimer clock;
    QElapsedTimer sinceFrame;
    double openMs = 0, scrollMs = 0, closeMs = 0, maxGapMs = 0;
    int frames = 0, idleFrames = 0, rowCount = 0;
    QObject::connect(c.view(), &QQuickWindow::frameSwapped, &app, [&] {
        if (step != Step::Home) {
            ++frames;
            maxGapMs = std::max(maxGapMs, sinceFrame.nsecsElapsed() / 1e6);
        }
        sinceFrame.restart();
        switch (step) {
        case Step::Home:
            if (eval(c, QStringLiteral("Router.location")).toString() == u"/home") {
                clock.start();
                eval(c, QStringLiteral("Router.pushPage('/chat/' + encodeURIComponent('%1'), {name: 'Ben'})").arg(conv));
                step = Step::Chat;
            }
            break;
        case Step::Chat: {
            const int n = eval(c, rows + QStringLiteral(".count")).toInt();
            if (n > 0 && eval(c, page + QStringLiteral(".messageList.visible")).toBool()
                && eval(c, rows + QStringLiteral(".rowAt(%1).messageId").arg(n - 1)).toString() == newest) {
                openMs = clock.nsecsElapsed() / 1e6;
                step = Step::Scroll;
            }
            break;
        }
        case Step::Scroll: {
            const bool top = eval(c, view + QStringLiteral(".atYBeginning")).toBool();
            const bool more = eval(c, page + QStringLiteral(".controller.session.hasMore")).toBool();
            if (top && !more) {
                if (++idleFrames > 5) {
                    scrollMs = clock.nsecsElapsed() / 1e6 - openMs;
                    rowCount = eval(c, rows + QStringLiteral(".count")).toInt();
                    eval(c, QStringLiteral("Router.popPage()"));
                    step = Step::Close;
                }
            } else {
                idleFrames = 0;
                eval(c, view + QStringLiteral(".contentY = Math.max(%1.originY - %1.topMargin, %1.contentY - 600)").arg(view));
            }
            break;
        }
        case Step::Close:
            if (eval(c, QStringLiteral("Router.location")).toString() == u"/home"
                && eval(c, page + QStringLiteral(".objectName")).toString() != u"ChatScreen") {
                const double total = clock.nsecsElapsed() / 1e6;
                closeMs = total - openMs - scrollMs;
                std::fprintf(stderr,
                             "nolu-long-text open_ms=%.1f scroll_ms=%.1f close_ms=%.1f total_ms=%.1f frames=%d "
                             "max_gap_ms=%.1f rows=%d\n",
                             openMs, scrollMs, closeMs, total, frames, maxGapMs, rowCount);
                std::fflush(stderr);
                QTimer::singleShot(0, &app, &QCoreApplication::quit);
                step = Step::Done;
            }
            break;
        case Step::Done:
            break;
        }
        c.view()->update(); // keep frames coming while scripted
    });
    // A frame that was not drawn (nothing changed) would end the chain above.
    QTimer pump;
    QObject::connect(&pump, &QTimer::timeout, &app, [&] { c.view()->update(); });
    pump.start(16);
    // A run that does not end says where it stopped.
    QTimer::singleShot(180000, &app, [&] {
        std::fprintf(stderr, "nolu-long-text stuck step=%d location=%s rows=%d top=%d more=%d\n", int(step),
                     qPrintable(eval(c, QStringLiteral("Router.location")).toString()),
                     eval(c, rows + QStringLiteral(".count")).toInt(),
                     eval(c, view + QStringLiteral(".atYBeginning")).toBool(),
                     eval(c, page + QStringLiteral(".controller.session.hasMore")).toBool());
        QCoreApplication::exit(5);
    });
    return app.exec();
}
