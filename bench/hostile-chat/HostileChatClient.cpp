// One measured run, as the long-text benchmark's client does it: the app
// module in its view, signed in from its stored session; once the home screen
// shows it opens one chat (until the frame that shows its newest message),
// scrolls to the top of everything the chat holds, closes it again (until the
// home screen's next frame), and after a settling pause reads its resident
// memory. Writes to stderr:
//   nolu-hostile open_ms=... scroll_ms=... close_ms=... total_ms=... rows=... rss_kib=... download_read=...
// (download_read: the most bytes a failed media download read, as the app
// counted them off the socket).
//   nolu_hostile_chat_client CONV_ID NEWEST_ID

#include "BenchClient.h"
#include "engine/ProcessMemory.h"

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QQmlContext>
#include <QQmlExpression>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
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

// The most bytes a failed media download read, from the media cache's own
// report ("... (N bytes read)").
qint64 g_failedDownloadBytes = 0;
QtMessageHandler g_previousHandler = nullptr;
void countFailedDownloads(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    static const QRegularExpression read(QStringLiteral("download failed for .*\\((\\d+) bytes read\\)$"));
    if (const auto m = read.match(message); m.hasMatch())
        g_failedDownloadBytes = std::max(g_failedDownloadBytes, m.captured(1).toLongLong());
    if (g_previousHandler)
        g_previousHandler(type, context, message);
}

} // namespace

using namespace nolu::bench;

int main(int argc, char **argv)
{
    nolu::engine::keepFreedMemoryReturnable(); // as the app's start-up does
    QGuiApplication app(argc, argv);
    if (argc != 3)
        return 2;
    g_previousHandler = qInstallMessageHandler(countFailedDownloads);
    const QString conv = QString::fromLocal8Bit(argv[1]);
    const QString newest = QString::fromLocal8Bit(argv[2]);
    const auto shown = showAppView();
    if (!shown)
        return 3;
    auto &c = *shown;

    enum class Step {
        Home,
        Chat,
        Scroll,
        Close,
        Done
    } step = Step::Home;
    QElapsedTimer clock;
    double openMs = 0, scrollMs = 0, closeMs = 0;
    int idleFrames = 0, rowCount = 0;
    QObject::connect(c.view(), &QQuickWindow::frameSwapped, &app, [&] {
        switch (step) {
        case Step::Home:
            if (eval(c, QStringLiteral("Router.location")).toString() == u"/home") {
                clock.start();
                openChat(c, conv);
                step = Step::Chat;
            }
            break;
        case Step::Chat: {
            if (showsNewest(c, newest)) {
                openMs = clock.nsecsElapsed() / 1e6;
                step = Step::Scroll;
            }
            break;
        }
        case Step::Scroll: {
            const bool top = eval(c, kListView + QStringLiteral(".atYBeginning")).toBool();
            const bool more = eval(c, kPage + QStringLiteral(".controller.session.hasMore")).toBool();
            if (top && more) {
                // The list asks for older messages when it is scrolled; one
                // asked for while the chat was still loading is not asked for
                // again at rest, so the script scrolls again as a person would.
                if (++idleFrames > 30) {
                    idleFrames = 0;
                    eval(c, kListView + QStringLiteral(".contentY = %1.contentY + 300").arg(kListView));
                }
            } else if (top && !more) {
                if (++idleFrames > 5) {
                    scrollMs = clock.nsecsElapsed() / 1e6 - openMs;
                    rowCount = eval(c, kRows + QStringLiteral(".count")).toInt();
                    eval(c, QStringLiteral("Router.popPage()"));
                    step = Step::Close;
                }
            } else {
                idleFrames = 0;
                scrollUp(c);
            }
            break;
        }
        case Step::Close:
            if (eval(c, QStringLiteral("Router.location")).toString() == u"/home"
                && eval(c, kPage + QStringLiteral(".objectName")).toString() != u"ChatScreen") {
                const double total = clock.nsecsElapsed() / 1e6;
                closeMs = total - openMs - scrollMs;
                step = Step::Done;
                // What the closed chat still holds once its page has gone and
                // the polls that were running have landed.
                QTimer::singleShot(3000, &app, [=, &app] {
                    std::fprintf(stderr,
                                 "nolu-hostile open_ms=%.1f scroll_ms=%.1f close_ms=%.1f total_ms=%.1f rows=%d "
                                 "rss_kib=%ld download_read=%lld\n",
                                 openMs, scrollMs, closeMs, total, rowCount, residentKib(),
                                 static_cast<long long>(g_failedDownloadBytes));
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
    keepRunning(app, c, "nolu-hostile", [&step] { return int(step); });
    return app.exec();
}
