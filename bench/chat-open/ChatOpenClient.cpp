// One measured start: the app module in its view as the host runs it, signed
// in from its stored session; it opens one chat at once and writes
// "nolu-chat-frame" to stderr with the first frame that shows the chat's
// newest message. Then it scrolls to the top of everything the chat holds and
// reports the mean frame time and whether any message came twice. With
// REST_S it then leaves the chat at its first message and reports the CPU
// time and the frames of the next REST_S seconds.
// The scroll's frames are also told apart: those in which an older page
// landed, and the others by how many rows the chat held then (the first and
// the last fifth of what it holds at its top), so a cost that grows with the
// rows held shows apart from the pages a longer chat must load.
//   nolu_chat_open_client CONV_ID NEWEST_ID [REST_S]

#include "ChatRun.h"

#include <QAbstractItemModel>
#include <QSet>

#include <cstdio>
#include <utility>

using namespace nolu::bench;

int main(int argc, char **argv)
{
    return runClient(argc, argv, {2, 3}, [](QGuiApplication &app, nolu::engine::ViewController &c, const QStringList &args) {
        const int restSeconds = args.size() > 2 ? args[2].toInt() : 0;
        int restFrames = 0;
        QObject::connect(c.view(), &QQuickWindow::frameSwapped, &app, [&] { ++restFrames; });
        QElapsedTimer frameClock;
        QList<double> frames;
        // Rows held at each frame, and whether that frame brought rows.
        QList<int> heldAt;
        QList<bool> landedAt;
        int held = 0;
        bool landed = false;
        ChatRun::Hooks hooks;
        hooks.opened = [&] {
            held = eval(c, kRows + QStringLiteral(".count")).toInt();
            if (auto *rows = qobject_cast<QAbstractItemModel *>(eval(c, kRows).value<QObject *>())) {
                QObject::connect(rows, &QAbstractItemModel::rowsInserted, &app, [&, rows] {
                    held = rows->property("count").toInt();
                    landed = true;
                });
            }
            // This frame shows the newest message.
            std::fprintf(stderr, "nolu-chat-frame\n");
            std::fflush(stderr);
            frameClock.start();
        };
        hooks.scrolled = [&] {
            frames << frameClock.nsecsElapsed() / 1e6;
            frameClock.restart();
            heldAt << held;
            landedAt << std::exchange(landed, false);
            return frames.size() <= 20000;
        };
        hooks.done = [&](const ChatRunTimes &) {
            double sum = 0;
            for (double f : frames)
                sum += f;
            const int n = eval(c, kRows + QStringLiteral(".count")).toInt();
            // Means of the landing frames and of the others while the chat
            // held up to a fifth of its rows, and from four fifths on.
            struct Mean {
                double sum = 0;
                int count = 0;
                void add(double v)
                {
                    sum += v;
                    ++count;
                }
                double value() const { return count ? sum / count : -1; }
            } landing, plainFew, plainMany;
            for (qsizetype i = 0; i < frames.size(); ++i) {
                if (landedAt[i])
                    landing.add(frames[i]);
                else if (heldAt[i] * 5 <= n)
                    plainFew.add(frames[i]);
                else if (heldAt[i] * 5 >= n * 4)
                    plainMany.add(frames[i]);
            }
            QSet<QString> ids;
            for (int i = 0; i < n; ++i)
                ids.insert(eval(c, kRows + QStringLiteral(".rowAt(%1).messageId").arg(i)).toString());
            // Where the run stopped, for a run that did not reach the top.
            const bool top = eval(c, kListView + QStringLiteral(".atYBeginning")).toBool();
            const bool more = eval(c, kPage + QStringLiteral(".controller.session.hasMore")).toBool();
            const bool loadingMore = eval(c, kPage + QStringLiteral(".controller.session.loadingMore")).toBool();
            std::fprintf(stderr,
                         "nolu-scroll frames=%lld mean_ms=%.3f rows=%d unique=%lld top=%d more=%d "
                         "loading_more=%d landing_frames=%d landing_ms=%.3f plain_few_ms=%.3f plain_many_ms=%.3f\n",
                         static_cast<long long>(frames.size()), frames.isEmpty() ? 0.0 : sum / frames.size(), n,
                         static_cast<long long>(ids.size()), top ? 1 : 0, more ? 1 : 0, loadingMore ? 1 : 0, landing.count,
                         landing.value(), plainFew.value(), plainMany.value());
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
