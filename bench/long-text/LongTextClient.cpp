// One measured run: the app module in its view as the host runs it, signed
// in from its stored session. Once the home screen shows it opens one chat
// (until the frame that shows its newest message), scrolls to the top of
// everything the chat holds, and closes it again (until the home screen's
// next frame); then writes the three times, the frames and the longest gap
// between two frames to stderr:
//   nolu-long-text open_ms=... scroll_ms=... close_ms=... total_ms=... frames=... max_gap_ms=... rows=...
//   nolu_long_text_client CONV_ID NEWEST_ID

#include "BenchClient.h"

#include <algorithm>
#include <cstdio>

using namespace nolu::bench;

int main(int argc, char **argv)
{
    return runClient(argc, argv, {2}, [](QGuiApplication &app, nolu::engine::ViewController &c, const QStringList &args) {
        const QString conv = args[0];
        const QString newest = args[1];
        enum class Step {
            Home,
            Chat,
            Scroll,
            Close,
            Done
        } step = Step::Home;
        QElapsedTimer clock;
        QElapsedTimer sinceFrame;
        ScriptedScroll scroll;
        double openMs = 0, scrollMs = 0, closeMs = 0, maxGapMs = 0;
        int frames = 0, rowCount = 0;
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
                    openChat(c, conv);
                    step = Step::Chat;
                }
                break;
            case Step::Chat:
                if (showsNewest(c, newest)) {
                    openMs = clock.nsecsElapsed() / 1e6;
                    step = Step::Scroll;
                }
                break;
            case Step::Scroll:
                if (scroll.step(c)) {
                    scrollMs = clock.nsecsElapsed() / 1e6 - openMs;
                    rowCount = eval(c, kRows + QStringLiteral(".count")).toInt();
                    eval(c, QStringLiteral("Router.popPage()"));
                    step = Step::Close;
                }
                break;
            case Step::Close:
                if (eval(c, QStringLiteral("Router.location")).toString() == u"/home"
                    && eval(c, kPage + QStringLiteral(".objectName")).toString() != u"ChatScreen") {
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
        FramePump pump(app, c, "nolu-long-text", [&step] { return int(step); });
        return app.exec();
    });
}
