// A chat holding a 1 MB and a 10 MB text against the same chat without
// them: fresh processes, interleaved, against the fake service (the dev
// service's code), each opening the chat from its cache, scrolling to the top
// of everything it holds and closing it. Reports the medians of the whole
// open-scroll-close time and their ratio (target: at most 1.5), and the
// longest gap between two frames.
//   nolu_long_text_bench CLIENT PREPARE RUNS

#include "BenchDriver.h"

#include <QCoreApplication>

#include <algorithm>
#include <cstdio>

using namespace nolu::test;
using namespace nolu::bench;

namespace {

// Short messages in each chat. The chat with the long texts holds two more, 302 in all.
constexpr int kMessages = 300;

// main fills in the rest after setting the flag by position, as in {true}, so withLongTexts has to
// stay the first member.
struct Chat {
    bool withLongTexts = false;
    QString id;
    QString newest;
    QString templateDir;
};

// Figures of one client process. A time of -1 means the client did not report it.
struct Sample {
    double openMs = -1, scrollMs = -1, closeMs = -1, totalMs = -1, maxGapMs = -1;
    int rows = 0;
};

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
    QList<Chat> chats{{false}, {true}};
    const QString oneMb = longText(1024 * 1024, 0);
    const QString tenMb = longText(10 * 1024 * 1024, 400);
    // Far enough back that no message lies in the future: with one a minute from 310 minutes ago,
    // the 302nd message is still 9 minutes old.
    const qint64 start = QDateTime::currentMSecsSinceEpoch() - qint64(kMessages + 10) * 60000;
    for (Chat &chat : chats) {
        chat.id = addPrivateChat(fake, asha, ben);
        // The same messages on the service and in the cache, one a minute;
        // the long texts among the newest page, as they arrive.
        QJsonArray cached;
        qint64 at = start;
        // Each call moves the clock on and overwrites chat.newest, so after the loop that holds
        // the id of the last short message, which the client waits to see. The long texts are
        // never the newest.
        const auto add = [&](const QString &senderId, const QString &content) {
            FakeMessage m;
            m.id = fake::newId();
            m.conversationId = chat.id;
            m.senderId = senderId;
            m.type = QStringLiteral("text");
            m.content = content;
            m.createdAt = QDateTime::fromMSecsSinceEpoch(at, Qt::UTC).toString(Qt::ISODateWithMs);
            at += 60000;
            fake.state().messages.append(m);
            cached.append(cacheEntry(m));
            chat.newest = m.id;
        };
        for (int i = 0; i < kMessages; ++i) {
            // The 10 MB text goes in just before message 285 and the 1 MB text before message 295,
            // so 16 and 5 messages are newer than them.
            if (chat.withLongTexts && i == kMessages - 15)
                add(ben.id, tenMb);
            if (chat.withLongTexts && i == kMessages - 5)
                add(ben.id, oneMb);
            // Every third message, from 0 on, is asha's: 100 of the 300. The rest are ben's.
            add(i % 3 ? ben.id : asha.id,
                QStringLiteral("Message %1 of the chat, with a few words so it wraps like a real one would").arg(i));
        }
        // Each chat gets its own template, made once here and used by all of its runs. The cached
        // messages have to be complete before this step.
        chat.templateDir = work.path() + QStringLiteral("/template-%1").arg(chat.withLongTexts ? "long" : "plain");
        if (!prepareTemplate(prepare, chat.templateDir, fake.origin(), asha, chat.id, cached, 300000, false)) {
            std::fprintf(stderr, "prepare failed\n");
            return 4;
        }
    }

    QHash<bool, QList<Sample>> samples;
    int failedRuns = 0;
    for (int run = 0; run < runs; ++run) {
        // Both chats take a turn in each run, so a machine that slows down over time affects both
        // medians alike.
        for (const Chat &chat : chats) {
            Sample s;
            ClientRun child;
            child.start(client, chat.templateDir, fake.origin(), {chat.id, chat.newest});
            child.wait(240000);
            child.kill();
            child.drain();
            // Fills the sample from the line the client writes to stderr. Keys without a branch,
            // such as frames, are passed over.
            child.forEachFigure("nolu-long-text ", [&](const QByteArray &key, const QByteArray &value) {
                const double v = value.toDouble();
                if (key == "open_ms")
                    s.openMs = v;
                else if (key == "scroll_ms")
                    s.scrollMs = v;
                else if (key == "close_ms")
                    s.closeMs = v;
                else if (key == "total_ms")
                    s.totalMs = v;
                else if (key == "max_gap_ms")
                    s.maxGapMs = v;
                else if (key == "rows")
                    s.rows = int(v);
            });
            // The client writes all its figures in one line at the end, so a missing total means
            // that it never finished. The end of its error output is shown to tell why.
            if (s.totalMs < 0) {
                std::fprintf(stderr, "client exit %d: %s\n", child.process.exitCode(), child.err.right(1500).constData());
                ++failedRuns;
            }
            std::printf("run %d chat=%s open_ms=%.1f scroll_ms=%.1f close_ms=%.1f total_ms=%.1f max_gap_ms=%.1f rows=%d\n",
                        run + 1, chat.withLongTexts ? "long" : "plain", s.openMs, s.scrollMs, s.closeMs, s.totalMs,
                        s.maxGapMs, s.rows);
            std::fflush(stdout);
            // A failed run is printed above with its -1 values but kept out of the medians, which
            // they would pull down.
            if (s.totalMs >= 0)
                samples[chat.withLongTexts] << s;
        }
    }
    // The call has to be qualified: inside its own initializer the plain name would mean this
    // lambda.
    const auto medianOf = [&](bool longTexts, double Sample::*field) { return nolu::bench::medianOf(samples[longTexts], field); };
    for (const auto &[name, field] : {std::pair{"open", &Sample::openMs}, std::pair{"scroll", &Sample::scrollMs},
                                      std::pair{"close", &Sample::closeMs}, std::pair{"total", &Sample::totalMs},
                                      std::pair{"max frame gap", &Sample::maxGapMs}})
        std::printf("%s median: without=%.1f ms with=%.1f ms\n", name, medianOf(false, field), medianOf(true, field));
    // With medians of 200 ms without and 260 ms with the long texts this gives 1.300.
    const double ratio = medianOf(true, &Sample::totalMs) / medianOf(false, &Sample::totalMs);
    std::printf("ratio=%.3f (target <= 1.5)\n", ratio);
    // Only missing figures make the bench fail. A ratio above the target is printed and still
    // exits with 0.
    if (failedRuns > 0) {
        std::printf("FAILED: %d run(s) did not report their figures (see above)\n", failedRuns);
        return 1;
    }
    return 0;
}
