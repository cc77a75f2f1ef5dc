#pragma once

// The chat benchmarks' drivers: a private chat on the fake service with the
// same messages in a prepared cache, fresh client processes started from a
// copy of that cache, the figures of a client's stderr line, and medians.

#include "fake/FakeService.h"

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
#include <functional>

namespace nolu::bench {

// The median of the values that were measured (negative: not measured); -1
// when none was.
inline double median(QList<double> v)
{
    v.removeIf([](double x) { return x < 0; });
    if (v.isEmpty())
        return -1;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

template <class S, class F>
double medianOf(const QList<S> &samples, F S::*field)
{
    QList<double> v;
    for (const S &s : samples)
        v << double(s.*field);
    return median(v);
}

// Waits while the event loop runs, so the fake service keeps answering.
inline bool waitProcess(QProcess &p, int ms)
{
    QElapsedTimer t;
    t.start();
    while (p.state() != QProcess::NotRunning && t.elapsed() < ms)
        QTest::qWait(20);
    return p.state() == QProcess::NotRunning;
}

inline QString writeConfig(const QString &dir, const QString &origin)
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
inline QString longText(qsizetype size, int lineEvery)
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

// A private chat of the two on the fake service; its id.
inline QString addPrivateChat(test::FakeService &fake, const test::Account &creator, const test::Account &other)
{
    test::FakeConversation c;
    c.id = test::fake::newId();
    c.type = QStringLiteral("private");
    c.members = {creator.id, other.id};
    c.createdBy = creator.id;
    fake.state().conversations.insert(c.id, c);
    return c.id;
}

// A message as the cache holds it, read.
inline QJsonObject cacheEntry(const test::FakeMessage &m)
{
    QJsonObject entry{{QStringLiteral("id"), m.id},
                      {QStringLiteral("conversation_id"), m.conversationId},
                      {QStringLiteral("type"), m.type},
                      {QStringLiteral("content"), m.content},
                      {QStringLiteral("status"), QStringLiteral("read")},
                      {QStringLiteral("created_at"), m.createdAt},
                      {QStringLiteral("sender"), QJsonObject{{QStringLiteral("id"), m.senderId}}}};
    if (!m.mediaId.isEmpty())
        entry.insert(QStringLiteral("media_uuid"), m.mediaId);
    return entry;
}

// Writes `cached` to templateDir/messages.json and runs PREPARE on it, which
// signs the user in and fills the cache under templateDir. The messages file
// is removed afterwards unless `keepMessages`.
inline bool prepareTemplate(const QString &prepare, const QString &templateDir, const QString &origin,
                            const test::Account &user, const QString &chatId, const QJsonArray &cached, int timeoutMs,
                            bool keepMessages)
{
    QDir().mkpath(templateDir);
    const QString messagesFile = templateDir + QStringLiteral("/messages.json");
    QFile f(messagesFile);
    f.open(QIODevice::WriteOnly);
    f.write(QJsonDocument(cached).toJson(QJsonDocument::Compact));
    f.close();
    QProcess p;
    QProcessEnvironment penv = QProcessEnvironment::systemEnvironment();
    penv.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    p.setProcessEnvironment(penv);
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(prepare, {writeConfig(templateDir, origin), user.token, user.id, chatId, messagesFile});
    if (!p.waitForStarted() || !waitProcess(p, timeoutMs) || p.exitCode() != 0)
        return false;
    if (!keepMessages)
        QFile::remove(messagesFile);
    return true;
}

// One client process, started in a fresh copy of a prepared cache; its
// stderr collects in `err`, `clock` runs from the start.
struct ClientRun {
    QTemporaryDir dir;
    QProcess process;
    QElapsedTimer clock;
    QByteArray err;

    void start(const QString &client, const QString &templateDir, const QString &origin, const QStringList &args)
    {
        QProcess copy;
        copy.start(QStringLiteral("cp"), {QStringLiteral("-a"), templateDir + QStringLiteral("/."), dir.path()});
        copy.waitForFinished();
        const QString config = writeConfig(dir.path(), origin);
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("NOLU_CONFIG"), config);
        env.insert(QStringLiteral("XDG_CACHE_HOME"), dir.path() + QStringLiteral("/xdg-cache"));
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::SeparateChannels);
        process.setStandardOutputFile(QProcess::nullDevice());
        clock.start();
        process.start(client, args);
    }

    // Reads stderr until the client ends or `ms` have passed since its
    // start, calling `onRead` after each read.
    void wait(int ms, const std::function<void()> &onRead = {})
    {
        while (clock.elapsed() < ms && process.state() != QProcess::NotRunning) {
            QTest::qWait(5);
            err += process.readAllStandardError();
            if (onRead)
                onRead();
        }
    }

    void kill()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished();
        }
    }

    // The rest of stderr, once the client has ended.
    void drain() { err += process.readAllStandardError(); }

    // Each key=value of the first stderr line that starts with `tag` (with
    // its trailing space).
    void forEachFigure(const QByteArray &tag,
                       const std::function<void(const QByteArray &key, const QByteArray &value)> &f) const
    {
        const qsizetype at = err.indexOf(tag);
        if (at < 0)
            return;
        const qsizetype n = tag.size();
        for (const QByteArray &kv : err.mid(at + n, err.indexOf('\n', at) - at - n).split(' ')) {
            const auto parts = kv.split('=');
            if (parts.size() != 2)
                continue;
            f(parts[0], parts[1]);
        }
    }
};

} // namespace nolu::bench
