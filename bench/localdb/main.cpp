// Times the local cache on a conversation of 10,000 messages: the open and
// decode of its box after a restart, and one upsertMessage into it.

#include "core/async/Async.h"
#include "core/config/AppConfig.h"
#include "core/database/Box.h"
#include "core/database/BoxDatabase.h"
#include "core/database/Crc32.h"
#include "core/database/LocalDb.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <malloc.h>
#include <sys/resource.h>
#include <cstdio>
#include <cstdlib>
#include <vector>

using nolu::LocalDb;

namespace {
constexpr int kMessages = 10000;
constexpr int kFreshRuns = 7;
const QString kConversation = QStringLiteral("5f0c2b1e-8a41-4c3d-9e7a-2b6d8f1a0c93");

template <typename T> T run(QCoro::Task<T> task)
{
    return nolu::async::waitFor(std::move(task));
}

// A message in the shape of the cached message maps: about twenty fields,
// some nested, texts of varying length.
QVariantMap message(int i)
{
    const QString id = QStringLiteral("7a1d%1-3c2b-4f6e-8d9a-0b1c2d3e4f5a").arg(i, 4, 10, QLatin1Char('0'));
    QVariantMap m{
        {"id", id},
        {"conversation_id", kConversation},
        {"sender_id", i % 2 ? QStringLiteral("u-1001") : QStringLiteral("u-2002")},
        {"sender_name", i % 2 ? QStringLiteral("Asha Rao") : QStringLiteral("Kim Lee")},
        {"content", QStringLiteral("Message number %1: ").arg(i) + QString(20 + i % 120, QLatin1Char('x'))},
        {"type", QStringLiteral("text")},
        {"status", QStringLiteral("read")},
        {"created_at", QStringLiteral("2026-12-01T10:%1:00Z").arg(i % 60, 2, 10, QLatin1Char('0'))},
        {"updated_at", QVariant::fromValue(nullptr)},
        {"is_edited", false},
        {"is_deleted", false},
        {"is_encrypted", true},
        {"reply_to_id", QVariant::fromValue(nullptr)},
        {"media_url", QVariant::fromValue(nullptr)},
        {"media_type", QVariant::fromValue(nullptr)},
        {"file_name", QVariant::fromValue(nullptr)},
        {"file_size", QVariant::fromValue(nullptr)},
        {"duration", QVariant::fromValue(nullptr)},
        {"local_timestamp", qlonglong(1764583200000) + i},
        {"reactions", i % 10 == 0 ? QVariantList{QVariantMap{{"emoji", QStringLiteral("👍")}, {"user_ids", QVariantList{"u-1001"}}}}
                                  : QVariantList{}},
    };
    if (i % 7 == 0)
        m.insert("reply_to", QVariantMap{{"id", "r" + QString::number(i)}, {"content", "earlier text"}, {"sender_name", "Kim Lee"}});
    return m;
}

double cpuMs()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

long minorFaults()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_minflt;
}

double msSince(const QElapsedTimer &t)
{
    return double(t.nsecsElapsed()) / 1e6;
}
} // namespace

int reopen(const QString &folder, bool openOnly);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("nolu.database.debug=false"));
    if (argc == 3 && qstrcmp(argv[1], "--reopen") == 0)
        return reopen(QString::fromLocal8Bit(argv[2]), false);
    // "--open DIR" prints only the milliseconds of the open and decode.
    if (argc == 3 && qstrcmp(argv[1], "--open") == 0)
        return reopen(QString::fromLocal8Bit(argv[2]), true);
    // "--save DIR" leaves the cache as a run leaves it for the new process
    // (the list and one upsert), for runs of "--reopen DIR".
    const bool saveOnly = argc == 3 && qstrcmp(argv[1], "--save") == 0;
    QTemporaryDir temp;
    const QDir dir(saveOnly ? QString::fromLocal8Bit(argv[2]) : temp.path());
    nolu::AppConfig config;
    config.documentsDir = dir.path();
    nolu::AppConfig::setCurrent(config);

    run(LocalDb::init());
    QVariantList list;
    list.reserve(kMessages);
    for (int i = 0; i < kMessages; ++i)
        list.append(message(i));
    QElapsedTimer t;
    t.start();
    run(LocalDb::saveMessages(kConversation, list));
    const double saveMs = msSince(t);
    const QString file = dir.filePath(QStringLiteral("messages_") + kConversation + nolu::db::kBoxDataExtension);
    const qint64 bytes = QFileInfo(file).size();

    std::printf("messages: %d, box file: %.2f MB\n", kMessages, double(bytes) / 1e6);
    std::printf("save of the whole list: %.1f ms\n", saveMs);
    std::fflush(stdout);
    // The box closed and opened again in this process: the allocator reuses
    // the memory the saved list freed.
    list.clear();
    LocalDb::resetForTesting();
    run(LocalDb::init());
    t.restart();
    QVariantList read = run(LocalDb::getMessages(kConversation));
    const double warmOpenMs = msSince(t);
    QVariantMap changed = read.at(kMessages / 3).toMap();
    changed.insert("status", "delivered");
    t.restart();
    run(LocalDb::upsertMessage(kConversation, changed));
    const double warmUpsertMs = msSince(t);
    std::printf("reopen in the same process: open and decode %.1f ms, one upsertMessage %.1f ms\n", warmOpenMs,
                warmUpsertMs);
    if (saveOnly)
        return 0;
    read.clear();
    LocalDb::resetForTesting();

    // A real restart: new processes open the cache the first one left. The
    // open alone in several, as one run on a busy machine says little; then
    // one that goes on to the upserts (and so changes the file) last.
    const QString self = QCoreApplication::applicationFilePath();
    auto openTimes = [&] {
        QList<double> times;
        for (int i = 0; i < kFreshRuns; ++i) {
            QProcess child;
            child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            child.start(self, {QStringLiteral("--open"), dir.path()});
            child.waitForFinished(-1);
            bool ok = false;
            const double ms = child.readAllStandardOutput().trimmed().toDouble(&ok);
            if (child.exitCode() != 0 || !ok)
                return QList<double>{};
            times << ms;
        }
        std::sort(times.begin(), times.end());
        return times;
    };
    const QList<double> fresh = openTimes();
    if (fresh.isEmpty()) {
        std::fprintf(stderr, "a reopen in a new process failed\n");
        return 1;
    }
    std::printf("reopen in a new process, open and decode over %d runs: median %.1f ms (min %.1f, max %.1f)\n",
                kFreshRuns, fresh.at(kFreshRuns / 2), fresh.first(), fresh.last());
    std::printf("one more new process in detail:\n");
    std::fflush(stdout);
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.start(self, {QStringLiteral("--reopen"), dir.path()});
    child.waitForFinished(-1);
    return child.exitCode();
}

int reopen(const QString &folder, bool openOnly)
{
    nolu::AppConfig config;
    config.documentsDir = folder;
    nolu::AppConfig::setCurrent(config);
    QElapsedTimer t;
    t.start();
    run(LocalDb::init());
    const double initMs = msSince(t);
    const long faultsBefore = minorFaults();
    const double cpuBefore = cpuMs();
    t.restart();
    const QVariantList read = run(LocalDb::getMessages(kConversation));
    const double openMs = msSince(t);
    const double openCpuMs = cpuMs() - cpuBefore;
    const long openFaults = minorFaults() - faultsBefore;
    if (read.size() != kMessages) {
        std::fprintf(stderr, "read %lld messages, expected %d\n", qlonglong(read.size()), kMessages);
        return 1;
    }
    if (openOnly) {
        std::printf("%.2f\n", openMs);
        return 0;
    }
    const auto heap = mallinfo2();
    // One upsert replacing a message in the middle, then more to see the spread
    // (alternating replace and append, as sends and receipts do).
    QVariantMap changed = read.at(kMessages / 2).toMap();
    changed.insert("status", "delivered");
    t.restart();
    run(LocalDb::upsertMessage(kConversation, changed));
    const double firstUpsertMs = msSince(t);
    QList<double> upserts;
    // 70 writes of the list: the 61st overwrite after the reopen compacts.
    for (int i = 0; i < 70; ++i) {
        const QVariantMap m = i % 2 ? message(kMessages + i) : changed;
        t.restart();
        run(LocalDb::upsertMessage(kConversation, m));
        upserts << msSince(t);
    }
    std::sort(upserts.begin(), upserts.end());

    // Where an upsert's time goes.
    const QVariant stored = nolu::db::BoxDatabase::box(QStringLiteral("messages_") + kConversation)->get(QStringLiteral("list"));
    t.restart();
    const QVariant canonical = nolu::db::BoxCodec::canonical(stored);
    const double canonMs = msSince(t);
    // Encoded in pieces through a window, as the box writes, into nowhere.
    QByteArray window;
    window.reserve(nolu::db::Box::kWriteWindow);
    t.restart();
    nolu::db::BoxCodec::streamFrame(window, nolu::db::BoxKey::text(QStringLiteral("list")), canonical,
                                    [](const char *, qsizetype) {});
    const double encodeMs = msSince(t);
    QByteArray frame;
    nolu::db::BoxCodec::encodeFrameInto(frame, nolu::db::BoxKey::text(QStringLiteral("list")), canonical);
    t.restart();
    volatile quint32 crc = nolu::db::crc32(frame.constData(), frame.size());
    Q_UNUSED(crc);
    const double crcMs = msSince(t);
    QFile out(folder + QStringLiteral("/raw-write"));
    out.open(QIODevice::WriteOnly | QIODevice::Unbuffered);
    t.restart();
    out.write(frame);
    const double writeMs = msSince(t);

    std::printf("  init (three start-up boxes): %.1f ms\n", initMs);
    std::printf("  open and decode of the conversation: %.1f ms (%.1f ms of processor time), %ld page faults\n", openMs,
                openCpuMs, openFaults);
    std::printf("  heap in use after the open: %.1f MB\n", double(heap.uordblks) / 1e6);
    std::printf("  one upsertMessage: %.1f ms; over 70 more: median %.1f ms, max %.1f ms with one compaction\n",
                firstUpsertMs, upserts.at(upserts.size() / 2), upserts.last());
    std::printf("  upsert parts: canonical check %.1f ms, encode with checksum %.1f ms (checksum alone %.1f ms),"
                " plain write of the frame %.1f ms\n",
                canonMs, encodeMs, crcMs, writeMs);
    return 0;
}
