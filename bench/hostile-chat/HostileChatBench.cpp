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
// server got out is printed beside them.
// Then one more client runs the idle script (HostileIdleScript.h) on two
// more chats: a photo whose address sends a byte a second, on screen for its
// first 20 s (drip_cpu_pct, the client's CPU in percent of one core; target:
// at most 10), and a chat holding the 10 MB text whose newest message is a
// video whose address streams without end, played once (video_requests, how
// often that address was asked; target: 1), then left open for 30 s
// (idle_cpu_pct; target: at most 2). Last line:
//   ratio=... rss_mib=... bytes=... requests=... video_requests=... drip_cpu_pct=... idle_cpu_pct=...
//   nolu_hostile_chat_bench CLIENT PREPARE RUNS

#include "BenchDriver.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <limits>
#include <cstdio>

using namespace nolu::test;
using namespace nolu::bench;

namespace {

constexpr int kMessages = 300;
constexpr int kReactions = 3000;

// An answer that never ends: a header of the kind and then bytes for as
// long as the client reads them. Counts the requests and what it got out.
struct EndlessBody {
    QByteArray contentType;
    QByteArray start;
    qint64 bytes = 0;
    int requests = 0;

    void serve(QTcpSocket *socket)
    {
        ++requests;
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: " + contentType + "\r\nConnection: close\r\n\r\n");
        socket->write(start);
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

// A photo that says it has 2 MB and sends one byte a second.
struct DripPhoto {
    int requests = 0;

    void serve(QTcpSocket *socket)
    {
        ++requests;
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: image/jpeg\r\nContent-Length: 2097152\r\n"
                      "Connection: close\r\n\r\n");
        auto *drip = new QTimer(socket);
        QObject::connect(drip, &QTimer::timeout, socket, [socket, sent = 0]() mutable {
            static const QByteArray jpeg = QByteArray::fromHex("ffd8ffe000104a46494600010100000100010000");
            if (socket->state() == QAbstractSocket::ConnectedState)
                socket->write(jpeg.mid(sent++ % jpeg.size(), 1));
        });
        drip->start(1000);
    }
};

enum class Kind {
    Plain,
    Hostile,
    Drip, // the drip photo as the newest message
    Idle  // the 10 MB text, and the endless video as the newest message
};

struct Chat {
    Kind kind = Kind::Plain;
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
    EndlessBody photo{"image/jpeg", QByteArray::fromHex("ffd8ffe000104a46494600010100000100010000")};
    EndlessBody video{"video/mp4", QByteArray::fromHex("000000186674797069736f6d0000020069736f6d6d703432")};
    DripPhoto drip;
    if (!fake.start())
        return 3;
    const QString photoId = fake::newId();
    const QString videoId = fake::newId();
    const QString dripId = fake::newId();
    fake.overrideRoute("GET", QStringLiteral("/media/") + photoId,
                       Override::socket([&photo](QTcpSocket *socket) { photo.serve(socket); }));
    fake.overrideRoute("GET", QStringLiteral("/media/") + videoId,
                       Override::socket([&video](QTcpSocket *socket) { video.serve(socket); }));
    fake.overrideRoute("GET", QStringLiteral("/media/") + dripId,
                       Override::socket([&drip](QTcpSocket *socket) { drip.serve(socket); }));
    const Account asha = fake.addUser({.username = QStringLiteral("asha")});
    const Account ben = fake.addUser({.username = QStringLiteral("ben")});
    QTemporaryDir work;
    QList<Chat> chats{{Kind::Plain}, {Kind::Hostile}, {Kind::Drip}, {Kind::Idle}};
    const QString tenMb = longText(10 * 1024 * 1024, 400);
    const qint64 start = QDateTime::currentMSecsSinceEpoch() - qint64(kMessages + 10) * 60000;
    for (Chat &chat : chats) {
        chat.id = addPrivateChat(fake, asha, ben);
        const bool hostile = chat.kind == Kind::Hostile;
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
            if ((hostile || chat.kind == Kind::Idle) && i == kMessages - 15)
                add(ben.id, QStringLiteral("text"), tenMb);
            if (hostile && withPhoto && i == kMessages - 8)
                add(ben.id, QStringLiteral("image"), QStringLiteral("📷 Photo"), photoId);
            if (hostile && i == kMessages - 4)
                add(ben.id, QStringLiteral("text"), QStringLiteral("Everyone reacted to this"), {}, manyReactions());
            add(i % 3 ? ben.id : asha.id, QStringLiteral("text"),
                QStringLiteral("Message %1 of the chat, with a few words so it wraps like a real one would").arg(i));
        }
        if (chat.kind == Kind::Drip)
            add(ben.id, QStringLiteral("image"), QStringLiteral("📷 Photo"), dripId);
        if (chat.kind == Kind::Idle)
            add(ben.id, QStringLiteral("video"), QStringLiteral("🎬 Video"), videoId);
        // The idle script's two chats share one cache, as one client uses both.
        const bool idleScript = chat.kind == Kind::Drip || chat.kind == Kind::Idle;
        chat.templateDir = work.path() + QStringLiteral("/template-%1").arg(idleScript ? "idle" : hostile ? "hostile"
                                                                                                          : "plain");
        if (!prepareTemplate(prepare, chat.templateDir, fake.origin(), asha, chat.id, cached, 300000, false)) {
            std::fprintf(stderr, "prepare failed\n");
            return 4;
        }
    }

    QHash<bool, QList<Sample>> samples;
    int failedRuns = 0;
    for (int run = 0; run < runs; ++run) {
        for (const Chat &chat : chats.mid(0, 2)) {
            const bool hostile = chat.kind == Kind::Hostile;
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
                        run + 1, hostile ? "hostile" : "plain", s.totalMs, s.openMs, s.scrollMs, s.closeMs,
                        s.rssKib / 1024.0, s.rows, static_cast<long long>(s.photoRead),
                        static_cast<long long>(s.photoBytes), s.photoRequests);
            std::fflush(stdout);
            if (s.totalMs >= 0)
                samples[hostile] << s;
        }
    }

    // The idle script, once: its figures are rates over fixed windows.
    double dripPct = -1, idlePct = -1;
    int videoRequests = 0;
    {
        const Chat &dripChat = chats[2];
        const Chat &idleChat = chats[3];
        ClientRun child;
        child.start(client, dripChat.templateDir, fake.origin(),
                    {dripChat.id, dripChat.newest, idleChat.id, idleChat.newest});
        child.wait(300000);
        child.kill();
        child.drain();
        QTest::qWait(200);
        videoRequests = video.requests;
        QByteArray shown;
        child.forEachFigure("nolu-hostile-idle ", [&](const QByteArray &key, const QByteArray &value) {
            if (key == "drip_cpu_pct")
                dripPct = value.toDouble();
            else if (key == "idle_cpu_pct")
                idlePct = value.toDouble();
            shown += " " + key + "=" + value;
        });
        // What kept drawing in each window, as the client found it.
        for (const QByteArray &line : child.err.split('\n'))
            if (line.startsWith("nolu-hostile-running "))
                std::printf("%s\n", line.constData());
        if (shown.isEmpty() || !shown.contains("video_found=1")) {
            std::fprintf(stderr, "idle client exit %d: %s\n", child.process.exitCode(),
                         child.err.right(1500).constData());
            ++failedRuns;
        }
        std::printf("idle run:%s video_sent=%lld video_requests=%d drip_requests=%d\n", shown.constData(),
                    static_cast<long long>(video.bytes), video.requests, drip.requests);
        std::fflush(stdout);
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
    std::printf("targets: ratio <= 1.5, rss_mib <= 100, bytes <= download cap + 1 MiB, requests = 1 (worst open), "
                "video_requests = 1, drip_cpu_pct <= 10, idle_cpu_pct <= 2\n");
    const double ratio = medianOf(true, &Sample::totalMs) / medianOf(false, &Sample::totalMs);
    const double rssMib = (medianOf(true, &Sample::rssKib) - medianOf(false, &Sample::rssKib)) / 1024.0;
    std::printf("ratio=%.3f rss_mib=%.1f bytes=%lld requests=%d video_requests=%d drip_cpu_pct=%.1f idle_cpu_pct=%.1f\n",
                ratio, rssMib, static_cast<long long>(worstBytes), worstRequests, videoRequests, dripPct, idlePct);
    if (failedRuns > 0) {
        std::printf("FAILED: %d run(s) did not report their figures (see above)\n", failedRuns);
        return 1;
    }
    return 0;
}
