// A chat holding a 1 MB and a 10 MB text against the same chat without
// them: fresh processes, interleaved, against the fake service (the dev
// service's code), each opening the chat from its cache, scrolling to the top
// of everything it holds and closing it. Reports the medians of the whole
// open-scroll-close time and their ratio (target: at most 1.5), and the
// longest gap between two frames.
//   nolu_long_text_bench CLIENT PREPARE RUNS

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

constexpr int kMessages = 300;

struct Chat {
    bool withLongTexts = false;
    QString id;
    QString newest;
    QString templateDir;
};

struct Sample {
    double openMs = -1, scrollMs = -1, closeMs = -1, totalMs = -1, maxGapMs = -1;
    int rows = 0;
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

// Words and, every `lineEvery` characters (0: never), a line break.
QString longText(qsizetype size, int lineEvery)
{
    static const QString words[] = {QStringLiteral("lorem "), QStringLiteral("ipsum "), QStringLiteral("dolor "),
                                    QStringLiteral("sit "), QStringLiteral("amet, "), QStringLiteral("consectetur ")};
    QString text;
    text.reserve(size + 16);
    qsizetype line = 0;
    for (int i = 0; text.size() < size; ++i) {
        const QString &w = words[i % 6];
        text += w;
        line += w.size();
        if (lineEvery > 0 && line >= lineEvery) {
            text.back() = QLatin1Char('\n');
            line = 0;
        }
    }
    return text;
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
    QList<Chat> chats{{false}, {true}};
    const QString oneMb = longText(1024 * 1024, 0);
    const QString tenMb = longText(10 * 1024 * 1024, 400);
    const qint64 start = QDateTime::currentMSecsSinceEpoch() - qint64(kMessages + 10) * 60000;
    for (Chat &chat : chats) {
        FakeConversation c;
        c.id = fake::newId();
        c.type = QStringLiteral("private");
        c.members = {asha.id, ben.id};
        c.createdBy = asha.id;
        fake.state().conversations.insert(c.id, c);
        chat.id = c.id;
        // The same messages on the service and in the cache, one a minute;
        // the long texts among the newest page, as they arrive.
        QJsonArray cached;
        qint64 at = start;
        const auto add = [&](const QString &senderId, const QString &content) {
            FakeMessage m;
            m.id = fake::newId();
            m.conversationId = c.id;
            m.senderId = senderId;
            m.type = QStringLiteral("text");
            m.content = content;
            m.createdAt = QDateTime::fromMSecsSinceEpoch(at, Qt::UTC).toString(Qt::ISODateWithMs);
            at += 60000;
            fake.state().messages.append(m);
            cached.append(QJsonObject{{QStringLiteral("id"), m.id},
                                      {QStringLiteral("conversation_id"), c.id},
                                      {QStringLiteral("type"), m.type},
                                      {QStringLiteral("content"), m.content},
                                      {QStringLiteral("status"), QStringLiteral("read")},
                                      {QStringLiteral("created_at"), m.createdAt},
                                      {QStringLiteral("sender"), QJsonObject{{QStringLiteral("id"), m.senderId}}}});
            chat.newest = m.id;
        };
        for (int i = 0; i < kMessages; ++i) {
            if (chat.withLongTexts && i == kMessages - 15)
                add(ben.id, tenMb);
            if (chat.withLongTexts && i == kMessages - 5)
                add(ben.id, oneMb);
            add(i % 3 ? ben.id : asha.id,
                QStringLiteral("Message %1 of the chat, with a few words so it wraps like a real one would").arg(i));
        }
        chat.templateDir = work.path() + QStringLiteral("/template-%1").arg(chat.withLongTexts ? "long" : "plain");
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
        if (!p.waitForStarted() || !waitProcess(p, 300000) || p.exitCode() != 0) {
            std::fprintf(stderr, "prepare failed\n");
            return 4;
        }
        QFile::remove(messagesFile);
    }

    QHash<bool, QList<Sample>> samples;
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
            while (clock.elapsed() < 240000 && p.state() != QProcess::NotRunning) {
                QTest::qWait(5);
                err += p.readAllStandardError();
            }
            if (p.state() != QProcess::NotRunning) {
                p.kill();
                p.waitForFinished();
            }
            err += p.readAllStandardError();
            const qsizetype found = err.indexOf("nolu-long-text ");
            if (found >= 0) {
                for (const QByteArray &kv : err.mid(found + 15, err.indexOf('\n', found) - found - 15).split(' ')) {
                    const auto parts = kv.split('=');
                    if (parts.size() != 2)
                        continue;
                    const double v = parts[1].toDouble();
                    if (parts[0] == "open_ms")
                        s.openMs = v;
                    else if (parts[0] == "scroll_ms")
                        s.scrollMs = v;
                    else if (parts[0] == "close_ms")
                        s.closeMs = v;
                    else if (parts[0] == "total_ms")
                        s.totalMs = v;
                    else if (parts[0] == "max_gap_ms")
                        s.maxGapMs = v;
                    else if (parts[0] == "rows")
                        s.rows = int(v);
                }
            }
            if (s.totalMs < 0)
                std::fprintf(stderr, "client exit %d: %s\n", p.exitCode(), err.right(1500).constData());
            std::printf("run %d chat=%s open_ms=%.1f scroll_ms=%.1f close_ms=%.1f total_ms=%.1f max_gap_ms=%.1f rows=%d\n",
                        run + 1, chat.withLongTexts ? "long" : "plain", s.openMs, s.scrollMs, s.closeMs, s.totalMs,
                        s.maxGapMs, s.rows);
            std::fflush(stdout);
            samples[chat.withLongTexts] << s;
        }
    }
    const auto medianOf = [&](bool longTexts, double Sample::*field) {
        QList<double> v;
        for (const Sample &s : samples[longTexts])
            v << s.*field;
        return median(v);
    };
    for (const auto &[name, field] : {std::pair{"open", &Sample::openMs}, std::pair{"scroll", &Sample::scrollMs},
                                      std::pair{"close", &Sample::closeMs}, std::pair{"total", &Sample::totalMs},
                                      std::pair{"max frame gap", &Sample::maxGapMs}})
        std::printf("%s median: without=%.1f ms with=%.1f ms\n", name, medianOf(false, field), medianOf(true, field));
    const double ratio = medianOf(true, &Sample::totalMs) / medianOf(false, &Sample::totalMs);
    std::printf("ratio=%.3f (target <= 1.5)\n", ratio);
    return 0;
}
