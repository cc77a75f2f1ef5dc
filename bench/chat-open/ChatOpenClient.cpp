// One measured start: the app module in its view as the host runs it, signed
// in from its stored session; it opens one chat at once and writes
// "nolu-chat-frame" to stderr with the first frame that shows the chat's
// newest message. Then it scrolls to the top of everything the chat holds and
// reports the mean frame time and whether any message came twice.
//   nolu_chat_open_client CONV_ID NEWEST_ID

#include "engine/ViewController.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlContext>
#include <QQmlExpression>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSet>
#include <QTimer>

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
        Done
    } step = Step::Home;
    const QString page = QStringLiteral("RootNavigator.currentPage");
    const QString rows = page + QStringLiteral(".controller.rows");
    QElapsedTimer frameClock;
    QList<double> frames;
    int idleFrames = 0;
    QObject::connect(c.view(), &QQuickWindow::frameSwapped, &app, [&] {
        switch (step) {
        case Step::Home:
            if (eval(c, QStringLiteral("Router.location")).toString() == u"/home") {
                eval(c, QStringLiteral("Router.pushPage('/chat/' + encodeURIComponent('%1'), {name: 'Ben'})").arg(conv));
                step = Step::Chat;
            }
            break;
        case Step::Chat: {
            const int n = eval(c, rows + QStringLiteral(".count")).toInt();
            const bool shown = n > 0 && eval(c, page + QStringLiteral(".messageList.visible")).toBool()
                               && eval(c, rows + QStringLiteral(".rowAt(%1).messageId").arg(n - 1)).toString() == newest;
            if (shown) {
                // This frame shows the newest message.
                std::fprintf(stderr, "nolu-chat-frame\n");
                std::fflush(stderr);
                step = Step::Scroll;
                frameClock.start();
            }
            break;
        }
        case Step::Scroll: {
            frames << frameClock.nsecsElapsed() / 1e6;
            frameClock.restart();
            const QString view = page + QStringLiteral(".messageList.view");
            const bool top = eval(c, view + QStringLiteral(".atYBeginning")).toBool();
            const bool more = eval(c, page + QStringLiteral(".controller.session.hasMore")).toBool();
            if (top && !more) {
                if (++idleFrames > 5)
                    step = Step::Done;
            } else {
                idleFrames = 0;
                eval(c, view + QStringLiteral(".contentY = Math.max(%1.originY - %1.topMargin, %1.contentY - 600)").arg(view));
            }
            if (step == Step::Done || frames.size() > 20000) {
                double sum = 0;
                for (double f : frames)
                    sum += f;
                const int n = eval(c, rows + QStringLiteral(".count")).toInt();
                QSet<QString> ids;
                for (int i = 0; i < n; ++i)
                    ids.insert(eval(c, rows + QStringLiteral(".rowAt(%1).messageId").arg(i)).toString());
                // Where the run stopped, for a run that did not reach the top.
                const bool loadingMore = eval(c, page + QStringLiteral(".controller.session.loadingMore")).toBool();
                std::fprintf(stderr,
                             "nolu-scroll frames=%lld mean_ms=%.3f rows=%d unique=%lld top=%d more=%d loading_more=%d\n",
                             static_cast<long long>(frames.size()), frames.isEmpty() ? 0.0 : sum / frames.size(), n,
                             static_cast<long long>(ids.size()), top ? 1 : 0, more ? 1 : 0, loadingMore ? 1 : 0);
                std::fflush(stderr);
                QTimer::singleShot(0, &app, &QCoreApplication::quit);
                step = Step::Done;
            }
            break;
        }
        case Step::Done:
            break;
        }
        c.view()->update(); // keep frames coming while scripted
    });
    return app.exec();
}
