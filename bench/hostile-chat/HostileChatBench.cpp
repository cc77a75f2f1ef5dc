// A chat holding a message with 3,000 reactions, a 10 MB text and a photo
// whose address streams without end, against the same chat without them:
// fresh processes, interleaved, against the fake service (the dev service's
// code), each opening the chat from its cache, scrolling to the top of
// everything it holds and closing it. The photo's address on the fake service
// answers with bytes that never end, counted here.
// Reports the medians of the whole open-scroll-close time and their ratio
// (target: at most 1.5), the resident memory after the close beside the plain
// chat's (target: at most 100 MiB more), and, per open of the chat with them,
// the bytes the photo's server got out and how often it was asked (targets:
// at most the download cap and 1 MiB, and one request). The bytes are those
// the client read off the socket, as its media cache reports them; what the
// server got out is printed beside them. Last line:
//   ratio=... rss_mib=... bytes=... requests=...
//   nolu_hostile_chat_bench CLIENT PREPARE RUNS

#include "BenchDriver.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTcpSocket>

#include <algorithm>
#include <limits>
#include <cstdio>

using namespace nolu::test;
using namespace nolu::bench;

namespace {

constexpr int kMessages = 300;
constexpr int kReactions = 3000;

// The photo's answer: a JPEG header and then bytes for as long as the client
// reads them, never an end. Counts the requests and what it got out.
struct EndlessPhoto {
    qint64 bytes = 0;
    int requests = 0;

    void serve(QTcpSocket *socket)
    {
        ++requests;
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: image/jpeg\r\nConnection: close\r\n\r\n");
        socket->write(QByteArray::fromHex("ffd8ffe000104a46494600010100000100010000"));
        QObject::connect(socket, &QTcpSocket::bytesWritten, socket, [this, socket] { feed(socket); });
        feed(socket);
    }
    void feed(QTcpSocket *socket)
    {
        static const QByteArray chunk(64 * 1024, '\x55');
        // What the kernel took counts as sent: a few socket buffers at most
        // beyond what the client read.
        while (socket->state() == QAbstractSocket::ConnectedState && socket->bytesToWrite() < 256 * 1024) {
            socket->write(chunk);
            bytes += chunk.size();
        }
    }
};

struct Chat {
    bool hostile = false;
    QString id;
    QString newest;
    QString templateDir;
};

struct Sample {
    double totalMs = -1;
    double rssKib = -1;
    double openMs = -1, scrollMs = -1, closeMs = -1;
    qint64 photoBytes = 0;
    qint64 photoRead = -1;
    int photoRequests = 0;
    int rows = 0;
};

// 3,000 distinct reactions, each given by another user.
QHash<QString, QString> manyReactions()
{
    QHash<QString, QString> byUser;
    for (int i = 0; i < kReactions; ++i) {
        const char32_t emoji = U'\U0001F300' + char32_t(i % 750);
        byUser.insert(QStringLiteral("reactor-%1").arg(i), QString::fromUcs4(&emoji, 1) + QString::number(i / 750));
    }
    return byUser;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 4)
        return 2;
    const QString client = QString::fromLocal8Bit(argv[1]);
    const QString prepare = QString::fromLocal8Bit(argv[2]);
    const int runs = QString::fromLocal8Bit(argv[3]).toInt();
    // NOLU_HOSTILE_PHOTO=0 leaves the endless photo out, to tell its share
    // of the figures from the rest's.
    const bool withPhoto = qEnvironmentVariable("NOLU_HOSTILE_PHOTO") != u"0";

    FakeService fake;
    EndlessPhoto photo;
    if (!fake.start())
        return 3;
    const QString photoId = fake::newId();
    fake.overrideRoute("GET", QStringLiteral("/media/") + photoId,
                       Override::socket([&photo](QTcpSocket *socket) { photo.serve(socket); }));
    const Account asha = fake.addUser({.username = QStringLiteral("asha")});
    const Account ben = fake.addUser({.username = QStringLiteral("ben")});
    QTemporaryDir work;
    QList<Chat> chats{{false}, {true}};
    const QString tenMb = longText(10 * 1024 * 1024, 400);
    const qint64 start = QDateTime::currentMSecsSinceEpoch() - qint64(kMessages + 10) * 60000;
    for (Chat &chat : chats) {
        chat.id = addPrivateChat(fake, asha, ben);
        // The same messages on the service and in the cache, one a minute;
        // the hostile ones among the newest page, as they arrive.
        QJsonArray cached;
        qint64 at = start;
        const auto add = [&](const QString &senderId, const QString &type, const QString &content,
                             const QString &mediaId = {}, const QHash<QString, QString> &reactions = {}) {
            FakeMessage m;
            m.id = fake::newId();
            m.conversationId = chat.id;
            m.senderId = senderId;
            m.type = type;
            m.content = content;
            m.mediaId = mediaId;
            m.reactions = reactions;
            m.createdAt = QDateTime::fromMSecsSinceEpoch(at, Qt::UTC).toString(Qt::ISODateWithMs);
            at += 60000;
            fake.state().messages.append(m);
            cached.append(cacheEntry(m));
            chat.newest = m.id;
        };
        for (int i = 0; i < kMessages; ++i) {
            if (chat.hostile && i == kMessages - 15)
                add(ben.id, QStringLiteral("text"), tenMb);
            if (chat.hostile && withPhoto && i == kMessages - 8)
                add(ben.id, QStringLiteral("image"), QStringLiteral("📷 Photo"), photoId);
            if (chat.hostile && i == kMessages - 4)
                add(ben.id, QStringLiteral("text"), QStringLiteral("Everyone reacted to this"), {}, manyReactions());
            add(i % 3 ? ben.id : asha.id, QStringLiteral("text"),
                QStringLiteral("Message %1 of the chat, with a few words so it wraps like a real one would").arg(i));
        }
        chat.templateDir = work.path() + QStringLiteral("/template-%1").arg(chat.hostile ? "hostile" : "plain");
        if (!prepareTemplate(prepare, chat.templateDir, fake.origin(), asha, chat.id, cached, 300000, false)) {
            std::fprintf(stderr, "prepare failed\n");
            return 4;
        }
    }

    QHash<bool, QList<Sample>> samples;
    int failedRuns = 0;
    for (int run = 0; run < runs; ++run) {
        for (const Chat &chat : chats) {
            Sample s;
            const qint64 bytesBefore = photo.bytes;
            const int requestsBefore = photo.requests;
            ClientRun child;
            child.start(client, chat.templateDir, fake.origin(), {chat.id, chat.newest});
            child.wait(240000);
            child.kill();
            child.drain();
            QTest::qWait(200); // the photo's connection closes with the process
            s.photoBytes = photo.bytes - bytesBefore;
            s.photoRequests = photo.requests - requestsBefore;
            child.forEachFigure("nolu-hostile ", [&](const QByteArray &key, const QByteArray &value) {
                const double v = value.toDouble();
                if (key == "total_ms")
                    s.totalMs = v;
                else if (key == "rss_kib")
                    s.rssKib = v;
                else if (key == "open_ms")
                    s.openMs = v;
                else if (key == "scroll_ms")
                    s.scrollMs = v;
                else if (key == "close_ms")
                    s.closeMs = v;
                else if (key == "download_read")
                    s.photoRead = value.toLongLong();
                else if (key == "rows")
                    s.rows = int(v);
            });
            if (s.totalMs < 0) {
                std::fprintf(stderr, "client exit %d: %s\n", child.process.exitCode(), child.err.right(1500).constData());
                ++failedRuns;
            }
            std::printf("run %d chat=%s total_ms=%.1f (open %.1f scroll %.1f close %.1f) rss_mib=%.1f rows=%d "
                        "photo_read=%lld photo_sent=%lld photo_requests=%d\n",
                        run + 1, chat.hostile ? "hostile" : "plain", s.totalMs, s.openMs, s.scrollMs, s.closeMs,
                        s.rssKib / 1024.0, s.rows, static_cast<long long>(s.photoRead),
                        static_cast<long long>(s.photoBytes), s.photoRequests);
            std::fflush(stdout);
            if (s.totalMs >= 0)
                samples[chat.hostile] << s;
        }
    }
    const auto medianOf = [&](bool hostile, auto field) { return nolu::bench::medianOf(samples[hostile], field); };
    qint64 worstBytes = 0;
    qint64 worstSent = 0;
    int worstRequests = 0;
    for (const Sample &s : samples[true]) {
        // A run whose client did not report counts as over the cap.
        worstBytes = std::max(worstBytes, s.photoRead < 0 ? std::numeric_limits<qint64>::max() : s.photoRead);
        worstSent = std::max(worstSent, s.photoBytes);
        worstRequests = std::max(worstRequests, s.photoRequests);
    }
    std::printf("total median: without=%.1f ms with=%.1f ms\n", medianOf(false, &Sample::totalMs),
                medianOf(true, &Sample::totalMs));
    std::printf("rss after close median: without=%.1f MiB with=%.1f MiB\n", medianOf(false, &Sample::rssKib) / 1024.0,
                medianOf(true, &Sample::rssKib) / 1024.0);
    std::printf("photo: at most %lld bytes sent by the server (the client's read count plus what the socket "
                "buffers on both ends took)\n",
                static_cast<long long>(worstSent));
    std::printf("targets: ratio <= 1.5, rss_mib <= 100, bytes <= download cap + 1 MiB, requests = 1 (worst open)\n");
    const double ratio = medianOf(true, &Sample::totalMs) / medianOf(false, &Sample::totalMs);
    const double rssMib = (medianOf(true, &Sample::rssKib) - medianOf(false, &Sample::rssKib)) / 1024.0;
    std::printf("ratio=%.3f rss_mib=%.1f bytes=%lld requests=%d\n", ratio, rssMib, static_cast<long long>(worstBytes),
                worstRequests);
    if (failedRuns > 0) {
        std::printf("FAILED: %d run(s) did not report their figures (see above)\n", failedRuns);
        return 1;
    }
    return 0;
}
