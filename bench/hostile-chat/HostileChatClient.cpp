// One measured run, as the long-text benchmark's client does it: the app
// module in its view, signed in from its stored session; once the home screen
// shows it opens one chat (until the frame that shows its newest message),
// scrolls to the top of everything the chat holds, closes it again (until the
// home screen's next frame), and after a settling pause reads its resident
// memory. Writes to stderr:
//   nolu-hostile open_ms=... scroll_ms=... close_ms=... total_ms=... rows=... rss_kib=...
//   nolu_hostile_chat_client CONV_ID NEWEST_ID

#include "engine/ViewController.h"

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QQmlContext>
#include <QQmlExpression>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>

#include <algorithm>
#include <cstdio>

namespace {
// VmRSS of this process, in KiB; -1 where /proc does not tell.
long residentKib()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return -1;
}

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
    double openMs = 0, scrollMs = 0, closeMs = 0;
    int idleFrames = 0, rowCount = 0;
    QObject::connect(c.view(), &QQuickWindow::frameSwapped, &app, [&] {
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
            if (top && more) {
                // The list asks for older messages when it is scrolled; one
                // asked for while the chat was still loading is not asked for
                // again at rest, so the script scrolls again as a person would.
                if (++idleFrames > 30) {
                    idleFrames = 0;
                    eval(c, view + QStringLiteral(".contentY = %1.contentY + 300").arg(view));
                }
            } else if (top && !more) {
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
                step = Step::Done;
                // What the closed chat still holds once its page has gone and
                // the polls that were running have landed.
                QTimer::singleShot(3000, &app, [=, &app] {
                    std::fprintf(stderr,
                                 "nolu-hostile open_ms=%.1f scroll_ms=%.1f close_ms=%.1f total_ms=%.1f rows=%d "
                                 "rss_kib=%ld\n",
                                 openMs, scrollMs, closeMs, total, rowCount, residentKib());
                    std::fflush(stderr);
                    QCoreApplication::quit();
                });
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
        std::fprintf(stderr, "nolu-hostile stuck step=%d location=%s rows=%d top=%d more=%d\n", int(step),
                     qPrintable(eval(c, QStringLiteral("Router.location")).toString()),
                     eval(c, rows + QStringLiteral(".count")).toInt(),
                     eval(c, view + QStringLiteral(".atYBeginning")).toBool(),
                     eval(c, page + QStringLiteral(".controller.session.hasMore")).toBool());
        QCoreApplication::exit(5);
    });
    return app.exec();
}
