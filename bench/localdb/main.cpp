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

using nolu::LocalDb;

namespace {
constexpr int kMessages = 10000;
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

int reopen(const QString &folder);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("nolu.database.debug=false"));
    if (argc == 3 && qstrcmp(argv[1], "--reopen") == 0)
        return reopen(QString::fromLocal8Bit(argv[2]));
    // "--save DIR" only writes the conversation, for runs of "--reopen DIR".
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
    if (saveOnly)
        return 0;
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
    std::printf("reopen in a new process:\n");
    std::fflush(stdout);
    read.clear();
    LocalDb::resetForTesting();

    // A real restart: a new process opens the cache the first one left.
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--reopen"), dir.path()});
    child.waitForFinished(-1);
    return child.exitCode();
}

int reopen(const QString &folder)
{
    nolu::AppConfig config;
    config.documentsDir = folder;
    nolu::AppConfig::setCurrent(config);
    QElapsedTimer t;
    t.start();
    run(LocalDb::init());
    const double initMs = msSince(t);
    const long faultsBefore = minorFaults();
    t.restart();
    const QVariantList read = run(LocalDb::getMessages(kConversation));
    const double openMs = msSince(t);
    const long openFaults = minorFaults() - faultsBefore;
    if (qEnvironmentVariableIsSet("BENCH_OPEN_ONLY")) { // for profiling the open alone
        std::printf("  open and decode: %.1f ms, %ld page faults\n", openMs, openFaults);
        return 0;
    }
    const auto heap = mallinfo2();
    std::printf("  heap in use after the open: %.1f MB (mmapped %.1f MB)\n", double(heap.uordblks) / 1e6, double(heap.hblkhd) / 1e6);
    if (read.size() != kMessages) {
        std::fprintf(stderr, "read %lld messages, expected %d\n", qlonglong(read.size()), kMessages);
        return 1;
    }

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
    QByteArray frame;
    // Second run on the same buffer, as the box reuses one.
    nolu::db::BoxCodec::encodeFrameInto(frame, nolu::db::BoxKey::text(QStringLiteral("list")), canonical);
    t.restart();
    nolu::db::BoxCodec::encodeFrameInto(frame, nolu::db::BoxKey::text(QStringLiteral("list")), canonical);
    const double encodeMs = msSince(t);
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
    std::printf("  open and decode of the conversation: %.1f ms (target < 60 ms), %ld page faults\n", openMs, openFaults);
    std::printf("  one upsertMessage: %.1f ms; over 70 more: median %.1f ms, max %.1f ms with one compaction (target < 25 ms)\n",
                firstUpsertMs, upserts.at(upserts.size() / 2), upserts.last());
    std::printf("  upsert parts: canonical check %.1f ms, encode with checksum %.1f ms (checksum alone %.1f ms),"
                " plain write of the frame %.1f ms\n", canonMs, encodeMs, crcMs, writeMs);
    return 0;
}
