// Opening a chat whose cache holds 10,000 messages against one holding 50:
// fresh processes, interleaved, against the fake service (the dev service's
// code). Time from exec to the first frame showing the newest message, then
// the mean frame time of scrolling to the top of everything the chat holds.
// The first run of each chat then rests at the chat's first message for 30 s
// and reports the client's CPU time and frames meanwhile.
// Beside the scroll's mean, the frames in which an older page landed and the
// other frames' means with few and with most of the chat's rows held: what
// grows with the rows held shows there, apart from the pages loaded.
// A run that does not reach the chat's first message, or shows a number of
// rows other than the chat's size, fails the benchmark (exit status 1).
//   nolu_chat_open_bench CLIENT PREPARE RUNS

#include "BenchDriver.h"

#include <QCoreApplication>

#include <cstdio>

using namespace nolu::test;
using namespace nolu::bench;

namespace {

struct Chat {
    int size = 0;
    QString id;
    QString newest;
    QString templateDir;
};

struct Sample {
    double firstFrameMs = -1;
    double frameMs = -1;
    int rows = 0;
    int unique = 0;
    bool top = false;
    bool more = true;
    bool loadingMore = false;
    double scrollMs = -1;
    int landingFrames = 0;
    double landingMs = -1;
    double plainFewMs = -1;
    double plainManyMs = -1;
    double restCpuMs = -1;
    int restFrames = -1;
};

constexpr int kRestSeconds = 30;

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 4)
        return 2;
    const QString client = QString::fromLocal8Bit(argv[1]);
    const QString prepare = QString::fromLocal8Bit(argv[2]);
    const int runs = QString::fromLocal8Bit(argv[3]).toInt();

    FakeService fake;
    if (!fake.start())
        return 3;
    const Account asha = fake.addUser({.username = QStringLiteral("asha")});
    const Account ben = fake.addUser({.username = QStringLiteral("ben")});
    QTemporaryDir work;
    QList<Chat> chats{{50}, {10000}};
    const qint64 start = QDateTime::currentMSecsSinceEpoch() - 10000LL * 60000;
    for (Chat &chat : chats) {
        chat.id = addPrivateChat(fake, asha, ben);
        // The same messages on the service and in the cache, one a minute.
        QJsonArray cached;
        for (int i = 0; i < chat.size; ++i) {
            FakeMessage m;
            m.id = fake::newId();
            m.conversationId = chat.id;
            m.senderId = i % 3 ? ben.id : asha.id;
            m.type = QStringLiteral("text");
            m.content = QStringLiteral("Message %1 of the chat, with a few words so it wraps like a real one would").arg(i);
            m.createdAt = QDateTime::fromMSecsSinceEpoch(start + qint64(i) * 60000, Qt::UTC).toString(Qt::ISODateWithMs);
            fake.state().messages.append(m);
            cached.append(cacheEntry(m));
            chat.newest = m.id;
        }
        chat.templateDir = work.path() + QStringLiteral("/template-%1").arg(chat.size);
        if (!prepareTemplate(prepare, chat.templateDir, fake.origin(), asha, chat.id, cached, 120000, true)) {
            std::fprintf(stderr, "prepare failed for %d messages\n", chat.size);
            return 4;
        }
    }

    QHash<int, QList<Sample>> samples;
    bool failed = false;
    for (int run = 0; run < runs; ++run) {
        for (const Chat &chat : chats) {
            Sample s;
            ClientRun child;
            QStringList args{chat.id, chat.newest};
            if (run == 0)
                args << QString::number(kRestSeconds);
            child.start(client, chat.templateDir, fake.origin(), args);
            double restAt = -1;
            child.wait(600000, [&] {
                if (restAt < 0 && child.err.contains("nolu-scroll "))
                    restAt = child.clock.nsecsElapsed() / 1e6;
                if (s.firstFrameMs < 0 && child.err.contains("nolu-chat-frame"))
                    s.firstFrameMs = child.clock.nsecsElapsed() / 1e6;
            });
            child.drain();
            child.forEachFigure("nolu-scroll ", [&](const QByteArray &key, const QByteArray &value) {
                if (key == "mean_ms")
                    s.frameMs = value.toDouble();
                else if (key == "rows")
                    s.rows = value.toInt();
                else if (key == "unique")
                    s.unique = value.toInt();
                else if (key == "top")
                    s.top = value == "1";
                else if (key == "more")
                    s.more = value == "1";
                else if (key == "loading_more")
                    s.loadingMore = value == "1";
                else if (key == "landing_frames")
                    s.landingFrames = value.toInt();
                else if (key == "landing_ms")
                    s.landingMs = value.toDouble();
                else if (key == "plain_few_ms")
                    s.plainFewMs = value.toDouble();
                else if (key == "plain_many_ms")
                    s.plainManyMs = value.toDouble();
            });
            if (s.firstFrameMs < 0)
                std::fprintf(stderr, "client exit %d: %s\n", child.process.exitCode(), child.err.right(1500).constData());
            child.forEachFigure("nolu-rest ", [&](const QByteArray &key, const QByteArray &value) {
                if (key == "cpu_ms")
                    s.restCpuMs = value.toDouble();
                else if (key == "frames")
                    s.restFrames = value.toInt();
            });
            const double endMs = restAt >= 0 ? restAt : child.clock.nsecsElapsed() / 1e6;
            s.scrollMs = s.firstFrameMs < 0 ? -1 : endMs - s.firstFrameMs;
            std::printf("run %d chat=%d first_frame_ms=%.1f scroll_frame_ms=%.3f scroll_total_ms=%.0f rows=%d unique=%d\n",
                        run + 1, chat.size, s.firstFrameMs, s.frameMs, s.scrollMs, s.rows, s.unique);
            std::printf("run %d chat=%d page_landing_frames=%d landing_frame_ms=%.3f other_frame_ms: few_rows_held=%.3f "
                        "most_rows_held=%.3f\n",
                        run + 1, chat.size, s.landingFrames, s.landingMs, s.plainFewMs, s.plainManyMs);
            // A run counts only when it scrolled through the whole chat, once.
            if (!s.top || s.more || s.rows != chat.size || s.unique != chat.size) {
                std::printf("run %d chat=%d FAILED: stopped at %d rows (%d unique) of %d, top=%s, more=%s, "
                            "loading older=%s\n",
                            run + 1, chat.size, s.rows, s.unique, chat.size, s.top ? "yes" : "no",
                            s.more ? "yes" : "no", s.loadingMore ? "yes" : "no");
                failed = true;
            }
            if (run == 0)
                std::printf("rest chat=%d at its first message for %d s: cpu_s=%.3f frames=%d\n", chat.size,
                            kRestSeconds, s.restCpuMs / 1000.0, s.restFrames);
            std::fflush(stdout);
            samples[chat.size] << s;
        }
    }
    QList<double> ff50, ff10k, fr50, fr10k;
    bool twice = false;
    for (const Sample &s : samples[50]) {
        ff50 << s.firstFrameMs;
        fr50 << s.frameMs;
        twice |= s.rows != s.unique;
    }
    for (const Sample &s : samples[10000]) {
        ff10k << s.firstFrameMs;
        fr10k << s.frameMs;
        twice |= s.rows != s.unique;
    }
    const double ratio = median(ff10k) / median(ff50);
    const double scrollRatio = median(fr10k) / median(fr50);
    std::printf("first frame median: 50=%.1f ms 10000=%.1f ms\n", median(ff50), median(ff10k));
    std::printf("scroll frame median: 50=%.3f ms 10000=%.3f ms\n", median(fr50), median(fr10k));
    std::printf("10000: landing frame median %.3f ms; other frames median with few rows held %.3f ms, with most %.3f ms\n",
                medianOf(samples[10000], &Sample::landingMs), medianOf(samples[10000], &Sample::plainFewMs),
                medianOf(samples[10000], &Sample::plainManyMs));
    std::printf("message loaded twice: %s\n", twice ? "yes" : "no");
    std::printf("ratio=%.3f scroll_ratio=%.3f\n", ratio, scrollRatio);
    if (failed) {
        std::printf("FAILED: a run did not scroll through its whole chat (see above)\n");
        return 1;
    }
    return 0;
}
