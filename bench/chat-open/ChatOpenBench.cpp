// Opening a chat whose cache holds 10,000 messages against one holding 50:
// fresh processes, interleaved, against the fake service (the dev service's
// code). Time from exec to the first frame showing the newest message, then
// the mean frame time of scrolling to the top of everything the chat holds.
// A run that does not reach the chat's first message, or shows a number of
// rows other than the chat's size, fails the benchmark (exit status 1).
//   nolu_chat_open_bench CLIENT PREPARE RUNS

#include "fake/FakeService.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstdio>

using namespace nolu::test;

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
};

double median(QList<double> v)
{
    v.removeIf([](double x) { return x < 0; });
    if (v.isEmpty())
        return -1;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

bool waitProcess(QProcess &p, int ms)
{
    QElapsedTimer t;
    t.start();
    while (p.state() != QProcess::NotRunning && t.elapsed() < ms)
        QTest::qWait(20);
    return p.state() == QProcess::NotRunning;
}

QString writeConfig(const QString &dir, const QString &origin)
{
    const QJsonObject config{{QStringLiteral("api_origin"), origin},
                             {QStringLiteral("app_data_dir"), dir + QStringLiteral("/data")},
                             {QStringLiteral("documents_dir"), dir + QStringLiteral("/documents")}};
    QFile f(dir + QStringLiteral("/config.json"));
    f.open(QIODevice::WriteOnly);
    f.write(QJsonDocument(config).toJson());
    return f.fileName();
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

    FakeService fake;
    if (!fake.start())
        return 3;
    const Account asha = fake.addUser({.username = QStringLiteral("asha")});
    const Account ben = fake.addUser({.username = QStringLiteral("ben")});
    QTemporaryDir work;
    QList<Chat> chats{{50}, {10000}};
    const qint64 start = QDateTime::currentMSecsSinceEpoch() - 10000LL * 60000;
    for (Chat &chat : chats) {
        FakeConversation c;
        c.id = fake::newId();
        c.type = QStringLiteral("private");
        c.members = {asha.id, ben.id};
        c.createdBy = asha.id;
        fake.state().conversations.insert(c.id, c);
        chat.id = c.id;
        // The same messages on the service and in the cache, one a minute.
        QJsonArray cached;
        for (int i = 0; i < chat.size; ++i) {
            FakeMessage m;
            m.id = fake::newId();
            m.conversationId = c.id;
            m.senderId = i % 3 ? ben.id : asha.id;
            m.type = QStringLiteral("text");
            m.content = QStringLiteral("Message %1 of the chat, with a few words so it wraps like a real one would").arg(i);
            m.createdAt = QDateTime::fromMSecsSinceEpoch(start + qint64(i) * 60000, Qt::UTC).toString(Qt::ISODateWithMs);
            fake.state().messages.append(m);
            cached.append(QJsonObject{{QStringLiteral("id"), m.id},
                                      {QStringLiteral("conversation_id"), c.id},
                                      {QStringLiteral("type"), m.type},
                                      {QStringLiteral("content"), m.content},
                                      {QStringLiteral("status"), QStringLiteral("read")},
                                      {QStringLiteral("created_at"), m.createdAt},
                                      {QStringLiteral("sender"), QJsonObject{{QStringLiteral("id"), m.senderId}}}});
            chat.newest = m.id;
        }
        chat.templateDir = work.path() + QStringLiteral("/template-%1").arg(chat.size);
        QDir().mkpath(chat.templateDir);
        const QString messagesFile = chat.templateDir + QStringLiteral("/messages.json");
        QFile f(messagesFile);
        f.open(QIODevice::WriteOnly);
        f.write(QJsonDocument(cached).toJson(QJsonDocument::Compact));
        f.close();
        QProcess p;
        QProcessEnvironment penv = QProcessEnvironment::systemEnvironment();
        penv.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        p.setProcessEnvironment(penv);
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p.start(prepare, {writeConfig(chat.templateDir, fake.origin()), asha.token, asha.id, chat.id, messagesFile});
        if (!p.waitForStarted() || !waitProcess(p, 120000) || p.exitCode() != 0) {
            std::fprintf(stderr, "prepare failed for %d messages\n", chat.size);
            return 4;
        }
    }

    QHash<int, QList<Sample>> samples;
    bool failed = false;
    for (int run = 0; run < runs; ++run) {
        for (const Chat &chat : chats) {
            QTemporaryDir dir;
            QProcess copy;
            copy.start(QStringLiteral("cp"), {QStringLiteral("-a"), chat.templateDir + QStringLiteral("/."), dir.path()});
            copy.waitForFinished();
            const QString config = writeConfig(dir.path(), fake.origin());
            QProcess p;
            auto env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("NOLU_CONFIG"), config);
            env.insert(QStringLiteral("XDG_CACHE_HOME"), dir.path() + QStringLiteral("/xdg-cache"));
            p.setProcessEnvironment(env);
            p.setProcessChannelMode(QProcess::SeparateChannels);
            p.setStandardOutputFile(QProcess::nullDevice());
            Sample s;
            QElapsedTimer clock;
            clock.start();
            p.start(client, {chat.id, chat.newest});
            QByteArray err;
            while (clock.elapsed() < 600000 && p.state() != QProcess::NotRunning) {
                QTest::qWait(5);
                err += p.readAllStandardError();
                if (s.firstFrameMs < 0 && err.contains("nolu-chat-frame"))
                    s.firstFrameMs = clock.nsecsElapsed() / 1e6;
            }
            err += p.readAllStandardError();
            const qsizetype at = err.indexOf("nolu-scroll ");
            if (at >= 0) {
                for (const QByteArray &kv : err.mid(at + 12, err.indexOf('\n', at) - at - 12).split(' ')) {
                    const auto parts = kv.split('=');
                    if (parts.size() != 2)
                        continue;
                    if (parts[0] == "mean_ms")
                        s.frameMs = parts[1].toDouble();
                    else if (parts[0] == "rows")
                        s.rows = parts[1].toInt();
                    else if (parts[0] == "unique")
                        s.unique = parts[1].toInt();
                    else if (parts[0] == "top")
                        s.top = parts[1] == "1";
                    else if (parts[0] == "more")
                        s.more = parts[1] == "1";
                    else if (parts[0] == "loading_more")
                        s.loadingMore = parts[1] == "1";
                }
            }
            if (s.firstFrameMs < 0)
                std::fprintf(stderr, "client exit %d: %s\n", p.exitCode(), err.right(1500).constData());
            s.scrollMs = s.firstFrameMs < 0 ? -1 : clock.nsecsElapsed() / 1e6 - s.firstFrameMs;
            std::printf("run %d chat=%d first_frame_ms=%.1f scroll_frame_ms=%.3f scroll_total_ms=%.0f rows=%d unique=%d\n",
                        run + 1, chat.size, s.firstFrameMs, s.frameMs, s.scrollMs, s.rows, s.unique);
            // A run counts only when it scrolled through the whole chat, once.
            if (!s.top || s.more || s.rows != chat.size || s.unique != chat.size) {
                std::printf("run %d chat=%d FAILED: stopped at %d rows (%d unique) of %d, top=%s, more=%s, "
                            "loading older=%s\n",
                            run + 1, chat.size, s.rows, s.unique, chat.size, s.top ? "yes" : "no",
                            s.more ? "yes" : "no", s.loadingMore ? "yes" : "no");
                failed = true;
            }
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
    std::printf("message loaded twice: %s\n", twice ? "yes" : "no");
    std::printf("ratio=%.3f scroll_ratio=%.3f\n", ratio, scrollRatio);
    if (failed) {
        std::printf("FAILED: a run did not scroll through its whole chat (see above)\n");
        return 1;
    }
    return 0;
}
