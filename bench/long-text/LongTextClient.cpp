// One measured run: the app module in its view as the host runs it, signed
// in from its stored session. Once the home screen shows it opens one chat
// (until the frame that shows its newest message), scrolls to the top of
// everything the chat holds, and closes it again (until the home screen's
// next frame); then writes the three times, the frames and the longest gap
// between two frames to stderr:
//   nolu-long-text open_ms=... scroll_ms=... close_ms=... total_ms=... frames=... max_gap_ms=... rows=...
//   nolu_long_text_client CONV_ID NEWEST_ID

#include "ChatRun.h"

#include <algorithm>
#include <cstdio>

using namespace nolu::bench;

int main(int argc, char **argv)
{
    return runClient(argc, argv, {2}, [](QGuiApplication &app, nolu::engine::ViewController &c, const QStringList &args) {
        QElapsedTimer sinceFrame;
        double maxGapMs = 0;
        int frames = 0;
        const ChatRun *run = nullptr;
        // Connected before the run, so each frame is counted by the step it ended.
        QObject::connect(c.view(), &QQuickWindow::frameSwapped, &app, [&] {
            if (run->step() != ChatRun::Step::Home) {
                ++frames;
                maxGapMs = std::max(maxGapMs, sinceFrame.nsecsElapsed() / 1e6);
            }
            sinceFrame.restart();
        });
        ChatRun::Hooks hooks;
        hooks.done = [&](const ChatRunTimes &t) {
            std::fprintf(stderr,
                         "nolu-long-text open_ms=%.1f scroll_ms=%.1f close_ms=%.1f total_ms=%.1f frames=%d "
                         "max_gap_ms=%.1f rows=%d\n",
                         t.openMs, t.scrollMs, t.closeMs, t.totalMs, frames, maxGapMs, t.rows);
            std::fflush(stderr);
            QTimer::singleShot(0, &app, &QCoreApplication::quit);
        };
        const ChatRun chatRun(app, c, args[0], args[1], true, std::move(hooks));
        run = &chatRun;
        FramePump pump(app, c, "nolu-long-text", [&chatRun] { return int(chatRun.step()); });
        return app.exec();
    });
}
