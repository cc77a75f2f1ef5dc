// One measured start: the app module in its view as the host runs it, signed
// in from its stored session; it opens one chat at once and writes
// "nolu-chat-frame" to stderr with the first frame that shows the chat's
// newest message. Then it scrolls to the top of everything the chat holds and
// reports the mean frame time and whether any message came twice. With
// REST_S it then leaves the chat at its first message and reports the CPU
// time and the frames of the next REST_S seconds.
//   nolu_chat_open_client CONV_ID NEWEST_ID [REST_S]

#include "ChatRun.h"

#include <QSet>

#include <cstdio>

using namespace nolu::bench;

int main(int argc, char **argv)
{
    return runClient(argc, argv, {2, 3}, [](QGuiApplication &app, nolu::engine::ViewController &c, const QStringList &args) {
        const int restSeconds = args.size() > 2 ? args[2].toInt() : 0;
        int restFrames = 0;
        QObject::connect(c.view(), &QQuickWindow::frameSwapped, &app, [&] { ++restFrames; });
        QElapsedTimer frameClock;
        QList<double> frames;
        ChatRun::Hooks hooks;
        hooks.opened = [&] {
            // This frame shows the newest message.
            std::fprintf(stderr, "nolu-chat-frame\n");
            std::fflush(stderr);
            frameClock.start();
        };
        hooks.scrolled = [&] {
            frames << frameClock.nsecsElapsed() / 1e6;
            frameClock.restart();
            return frames.size() <= 20000;
        };
        hooks.done = [&](const ChatRunTimes &) {
            double sum = 0;
            for (double f : frames)
                sum += f;
            const int n = eval(c, kRows + QStringLiteral(".count")).toInt();
            QSet<QString> ids;
            for (int i = 0; i < n; ++i)
                ids.insert(eval(c, kRows + QStringLiteral(".rowAt(%1).messageId").arg(i)).toString());
            // Where the run stopped, for a run that did not reach the top.
            const bool top = eval(c, kListView + QStringLiteral(".atYBeginning")).toBool();
            const bool more = eval(c, kPage + QStringLiteral(".controller.session.hasMore")).toBool();
            const bool loadingMore = eval(c, kPage + QStringLiteral(".controller.session.loadingMore")).toBool();
            std::fprintf(stderr,
                         "nolu-scroll frames=%lld mean_ms=%.3f rows=%d unique=%lld top=%d more=%d "
                         "loading_more=%d\n",
                         static_cast<long long>(frames.size()), frames.isEmpty() ? 0.0 : sum / frames.size(), n,
                         static_cast<long long>(ids.size()), top ? 1 : 0, more ? 1 : 0, loadingMore ? 1 : 0);
            std::fflush(stderr);
            if (restSeconds <= 0) {
                QTimer::singleShot(0, &app, &QCoreApplication::quit);
                return;
            }
            // A moment for the last page's layout and the place to settle,
            // then nothing but the app's own work.
            QTimer::singleShot(2000, &app, [&app, &restFrames, restSeconds] {
                restFrames = 0;
                const double cpuBefore = processCpuMs();
                QTimer::singleShot(restSeconds * 1000, &app, [&app, &restFrames, cpuBefore] {
                    std::fprintf(stderr, "nolu-rest cpu_ms=%.1f frames=%d\n", processCpuMs() - cpuBefore, restFrames);
                    std::fflush(stderr);
                    QTimer::singleShot(0, &app, &QCoreApplication::quit);
                });
            });
        };
        const ChatRun run(app, c, args[0], args[1], false, std::move(hooks));
        return app.exec();
    });
}
