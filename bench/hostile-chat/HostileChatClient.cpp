// The hostile-chat benchmark's client, the app module in its view, signed in
// from its stored session. With CONV_ID NEWEST_ID it makes one measured run,
// as the long-text benchmark's client does: once the home screen shows it
// opens one chat (until the frame that shows its newest message), scrolls to
// the top of everything the chat holds, closes it again (until the home
// screen's next frame), and after a settling pause reads its resident memory.
// Writes to stderr:
//   nolu-hostile open_ms=... scroll_ms=... close_ms=... total_ms=... rows=... rss_kib=... download_read=...
// (download_read: the most bytes a failed media download read, as the app
// counted them off the socket). With four ids it runs the idle script
// instead (HostileIdleScript.h).
//   nolu_hostile_chat_client CONV_ID NEWEST_ID
//   nolu_hostile_chat_client DRIP_CONV_ID DRIP_NEWEST_ID IDLE_CONV_ID IDLE_NEWEST_ID

#include "ChatRun.h"
#include "HostileIdleScript.h"

#include <QRegularExpression>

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

namespace {

int runScroll(QGuiApplication &app, nolu::engine::ViewController &c, const QStringList &args)
{
    ChatRun::Hooks hooks;
    hooks.done = [&app](const ChatRunTimes &t) {
        // What the closed chat still holds once its page has gone and the
        // polls that were running have landed.
        QTimer::singleShot(3000, &app, [t] {
            std::fprintf(stderr,
                         "nolu-hostile open_ms=%.1f scroll_ms=%.1f close_ms=%.1f total_ms=%.1f rows=%d "
                         "rss_kib=%ld download_read=%lld\n",
                         t.openMs, t.scrollMs, t.closeMs, t.totalMs, t.rows, residentKib(),
                         static_cast<long long>(g_failedDownloadBytes));
            std::fflush(stderr);
            QCoreApplication::quit();
        });
    };
    const ChatRun run(app, c, args[0], args[1], true, std::move(hooks));
    FramePump pump(app, c, "nolu-hostile", [&run] { return int(run.step()); });
    return app.exec();
}

} // namespace

int main(int argc, char **argv)
{
    return runClient(argc, argv, {2, 4}, [](QGuiApplication &app, nolu::engine::ViewController &c, const QStringList &args) {
        g_previousHandler = qInstallMessageHandler(countFailedDownloads);
        return args.size() == 2 ? runScroll(app, c, args) : runIdleScript(app, c, args);
    });
}
