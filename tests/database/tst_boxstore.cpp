/*
 * Exercises the box file format and its database from both ends: values written through a Box are
 * compared byte for byte with known frames, and prepared or damaged files are opened and read
 * back. Each test gets a temporary directory from init, and cleanup tears it down. The registry of
 * open boxes and the write-fault hook belong to the process, so cleanup resets them too. Closing
 * and opening a box again is how a test proves that a value is on disk and not just in memory. The
 * program also acts as the second process of the lock test.
 */
#include "BoxTestUtil.h"

#include "core/async/Async.h"
#include "core/database/Box.h"
#include "core/database/BoxDatabase.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QtEndian>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <sys/resource.h>

using namespace nolu::db;
using namespace boxtest;

Q_DECLARE_METATYPE(BoxKey)

namespace {
// Frames computed from the layout by hand and by a short script.
const char *kNullFrame = "0f 00 00 00 01 04 6c 69 73 74 00 b6 44 91 c2";
// The length 0x0e is 14 and covers the whole frame: 4 length bytes, 2 for key type and key size, 4
// for the key and 4 for the checksum. Nothing is left for a value, and that absence marks a
// deletion; the null frame is one byte longer.
const char *kDeleteListFrame = "0e 00 00 00 01 04 6c 69 73 74 a4 0a 13 a6";
// A list holding one map, in which 12 is stored as a double; many tests use it as a known good
// frame under the key list.
const char *kListFrame = "35 00 00 00 01 04 6c 69 73 74 0a 01 00 00 00 0b 02 00 00 00 04 02 00 00 00 69 64 04 02 00 00 00"
                         " 6d 31 04 01 00 00 00 6e 01 00 00 00 00 00 00 28 40 d7 b6 9d 6d";

// The entries of fixtures/written-before.box, a file written by an earlier
// build whose checksum code was its own: the same values must read back.
QMap<QString, QVariant> legacyEntries()
{
    // These expressions mirror a file that does not change, so altering one breaks the comparison.
    // For i = 8 the text is repeated twice with 8 filled into both copies, status is read, and
    // score is the double 1.0, which must not come back as a whole number.
    QVariantList messages;
    for (int i = 0; i < 40; ++i) {
        messages.append(QVariantMap{
            {"id", QStringLiteral("m-%1").arg(i)},
            {"conversation_id", "c-1"},
            {"text", QStringLiteral("Hallo \u00e9 \U0001F600 %1 ").repeated(1 + i % 7).arg(i)},
            {"status", i % 3 ? "read" : "sent"},
            {"seq", qlonglong(i * 1000003)},
            {"score", i / 8.0},
            {"mine", i % 2 == 0},
            {"reply_to", i % 5 ? QVariant::fromValue(nullptr) : QVariant(QVariantMap{{"id", "m-0"}})},
            {"reactions", QVariantList{"+1", qlonglong(-i)}},
        });
    }
    // The last number is -2^53, which a double holds exactly.
    return {{"list", messages}, {"9876543210", "Asha"}, {"long", QString(5000, QLatin1Char('z'))}, {"n", qlonglong(-9007199254740992)}};
}

// On Linux this is the highest resident size so far, in kilobytes. It does not fall again, so the
// difference of two readings shows how far the peak rose, even if the memory was freed in between.
long maxRssKb()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}
} // namespace

class TestBoxStore : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;

    QString path(const QString &file) const { return m_dir->filePath(file); }
    QString dataFile(const QString &box) const { return path(box + kBoxDataExtension); }

    // Closing first matters: opening a name that is still open returns the same object, and its
    // values could come from memory and not from the file. Box pointers taken before the call
    // belong to the closed box, so callers go on with the returned one.
    std::shared_ptr<Box> reopen(const QString &name)
    {
        BoxDatabase::close(name);
        return BoxDatabase::openNow(name);
    }

private Q_SLOTS:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        BoxDatabase::initialise(m_dir->path());
    }
    void cleanup()
    {
        // The hook is static and would outlive a test that stopped early, so it is cleared before
        // the boxes close. The directory goes last, once the boxes have let go of their files and
        // locks in it.
        Box::setWriteFaultForTesting({});
        BoxDatabase::closeAll();
        m_dir.reset();
    }

    // A file written by the earlier checksum code opens whole, and frames the
    // present code adds after it are read with it.
    void fileWrittenBeforeReadsUnchanged()
    {
        const QString fixture = QStringLiteral(NOLU_TESTS_SOURCE_DIR "/database/fixtures/written-before.box");
        QVERIFY(QFile::copy(fixture, dataFile("legacy")));
        const auto entries = legacyEntries();
        {
            auto box = BoxDatabase::openNow("legacy");
            QCOMPARE(box->size(), entries.size());
            // One frame in the fixture is dead; it counts here but not in size().
            QCOMPARE(box->deletedCount(), 1);
            QCOMPARE(box->fileSize(), QFileInfo(fixture).size()); // nothing cut off as damaged
            for (auto it = entries.cbegin(); it != entries.cend(); ++it)
                QVERIFY2(strictEqual(box->get(it.key()), it.value()), qPrintable(it.key()));
            box->write("added", "after");
        }
        auto again = reopen("legacy");
        QCOMPARE(again->get("added"), QVariant("after"));
        QVERIFY(strictEqual(again->get("list"), entries.value("list")));
    }

    // The standard check value, and a checksum carried across pieces (frames
    // are written in pieces) equals the one over the whole.
    void checksum()
    {
        QCOMPARE(crc32("123456789", 9), 0xCBF43926u);
        QCOMPARE(crc32("", 0), 0u);
        const QByteArray data = QByteArray("frame bytes in pieces ").repeated(1000);
        quint32 crc = 0;
        // 22,000 bytes in steps of 777 give 28 full pieces and a last one of 244, so an uneven end
        // is covered too.
        for (qsizetype at = 0; at < data.size(); at += 777)
            crc = crc32Extend(crc, data.constData() + at, qMin<qsizetype>(777, data.size() - at));
        QCOMPARE(crc, crc32(data.constData(), data.size()));
    }

    void goldenFrames_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QByteArray>("frame");
        QVariantMap message{{"id", "m1"}, {"n", qlonglong(12)}};
        // A QVariantMap keeps its keys sorted, so the expected frame lists id, n, no, ok, r, sub,
        // tags and not the order written here.
        QVariantMap nested{{"id", "m1"},
                           {"n", qlonglong(-3)},
                           {"r", 0.5},
                           {"ok", true},
                           {"no", null()},
                           {"tags", QVariantList{"a", QVariantList{qlonglong(1)}}},
                           {"sub", QVariantMap{{"x", "y"}}}};
        QTest::newRow("null") << "list" << null() << hex(kNullFrame);
        // Whole numbers and reals both hold an eight-byte double and differ in the type byte, 01
        // or 02; that byte is what brings 12 back as a whole number.
        QTest::newRow("whole 12 as double") << "k" << QVariant(qlonglong(12))
                                            << hex("14 00 00 00 01 01 6b 01 00 00 00 00 00 00 28 40 1d ae 7b 91");
        QTest::newRow("real") << "k" << QVariant(2.5) << hex("14 00 00 00 01 01 6b 02 00 00 00 00 00 00 04 40 76 f9 c7 91");
        QTest::newRow("true") << "k" << QVariant(true) << hex("0d 00 00 00 01 01 6b 03 01 b8 fa 32 8a");
        QTest::newRow("false") << "k" << QVariant(false) << hex("0d 00 00 00 01 01 6b 03 00 2e ca 35 fd");
        // The count in front of a text is in UTF-8 bytes, not characters: two characters here,
        // three bytes.
        QTest::newRow("utf-8 text") << "k" << QVariant(QStringLiteral("h\u00e9"))
                                    << hex("13 00 00 00 01 01 6b 04 03 00 00 00 68 c3 a9 68 4c 0d ce");
        // Digits in a text key stay text; a number key has another key type.
        QTest::newRow("phone key") << "9876543210" << QVariant("Asha")
                                   << hex("1d 00 00 00 01 0a 39 38 37 36 35 34 33 32 31 30 04 04 00 00 00 41 73 68 61 82 cf 36 8a");
        QTest::newRow("empty list") << "k" << QVariant(QVariantList{}) << hex("10 00 00 00 01 01 6b 0a 00 00 00 00 81 c7 93 35");
        QTest::newRow("empty map") << "k" << QVariant(QVariantMap{}) << hex("10 00 00 00 01 01 6b 0b 00 00 00 00 31 ee f3 08");
        QTest::newRow("list of a map") << "list" << QVariant(QVariantList{message}) << hex(kListFrame);
        QTest::newRow("nested every kind") << "list" << QVariant(QVariantList{nested})
                                           << hex("90 00 00 00 01 04 6c 69 73 74 0a 01 00 00 00 0b 07 00 00 00 04 02 00 00 00 69 64 04 02 00 00 00 6d 31"
                                                  " 04 01 00 00 00 6e 01 00 00 00 00 00 00 08 c0 04 02 00 00 00 6e 6f 00 04 02 00 00 00 6f 6b 03 01"
                                                  " 04 01 00 00 00 72 02 00 00 00 00 00 00 e0 3f 04 03 00 00 00 73 75 62 0b 01 00 00 00 04 01 00 00 00"
                                                  " 78 04 01 00 00 00 79 04 04 00 00 00 74 61 67 73 0a 02 00 00 00 04 01 00 00 00 61 0a 01 00 00 00"
                                                  " 01 00 00 00 00 00 00 f0 3f 04 9d 82 9a");
    }
    void goldenFrames()
    {
        QFETCH(QString, key);
        QFETCH(QVariant, value);
        QFETCH(QByteArray, frame);
        QCOMPARE(BoxCodec::encodeFrame(BoxKey::text(key), value).toHex(' '), frame.toHex(' '));
        // The box writes the same bytes, and reads the fixture back with its types.
        auto box = BoxDatabase::openNow("golden");
        box->write(key, value);
        // Read while the box is open, so the bytes must be in the file by the time write returns.
        QCOMPARE(readFile(dataFile("golden")).toHex(' '), frame.toHex(' '));
        BoxDatabase::close("golden");
        // A second box name makes the value come from the given bytes and not from what the first
        // box held in memory.
        QVERIFY(writeFile(dataFile("fixture"), frame));
        const QVariant read = BoxDatabase::openNow("fixture")->get(key);
        QVERIFY2(strictEqual(read, value), qPrintable(QDebug::toString(read)));
    }

    // Kinds the application never writes but must read, and maps whose keys
    // are not texts or not in order.
    void readOnlyKinds_data()
    {
        QTest::addColumn<QByteArray>("frame");
        QTest::addColumn<QVariant>("value");
        const qint64 ms = 1700000000000;
        QTest::newRow("bytes") << hex("13 00 00 00 01 01 6b 05 03 00 00 00 00 ff 10 b9 a4 2d 85")
                               << QVariant(QByteArray("\x00\xff\x10", 3));
        // The second number is stored as -2.9 and comes back as -2: the fraction is cut off toward
        // zero, not rounded to -3.
        QTest::newRow("whole numbers, truncated")
            << hex("20 00 00 00 01 01 6b 06 02 00 00 00 00 00 00 00 00 00 1c 40 33 33 33 33 33 33 07 c0 20 74 b0 57")
            << QVariant(QVariantList{qlonglong(7), qlonglong(-2)});
        QTest::newRow("reals") << hex("18 00 00 00 01 01 6b 07 01 00 00 00 00 00 00 00 00 00 d0 3f b2 ba 36 77")
                               << QVariant(QVariantList{0.25});
        QTest::newRow("booleans, non-zero is true") << hex("13 00 00 00 01 01 6b 08 03 00 00 00 01 00 07 ea a3 1d 0f")
                                                    << QVariant(QVariantList{true, false, true});
        QTest::newRow("texts") << hex("19 00 00 00 01 01 6b 09 02 00 00 00 01 00 00 00 61 00 00 00 00 f5 e4 ef 78")
                               << QVariant(QVariantList{"a", ""});
        QTest::newRow("date-time") << hex("14 00 00 00 01 01 6b 10 00 00 80 56 fe bc 78 42 04 8c 6b 7d")
                                   << QVariant(QDateTime::fromMSecsSinceEpoch(ms));
        // Stored as a text of three characters, -42, and returned as a plain whole number.
        QTest::newRow("big integer") << hex("10 00 00 00 01 01 6b 11 03 2d 34 32 38 b9 7e 73") << QVariant(qlonglong(-42));
        QTest::newRow("utc date-time") << hex("15 00 00 00 01 01 6b 12 00 00 80 56 fe bc 78 42 01 f0 6b 46 21")
                                       << QVariant(QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC));
        // The number key 5 comes back as the text 5, because a QVariantMap can hold nothing but
        // text keys.
        QTest::newRow("map keys as text")
            << hex("2a 00 00 00 01 01 6b 0b 02 00 00 00 04 01 00 00 00 7a 01 00 00 00 00 00 00 f0 3f 01 00 00 00 00 00 00"
                   " 14 40 03 01 ab 10 73 79")
            << QVariant(QVariantMap{{"z", qlonglong(1)}, {"5", true}});
        // Whole numbers beyond the 64-bit range, as an earlier writer stored 2^63 - 1.
        QTest::newRow("whole number 2^63") << frameAround(hex("01 01 6b 01 00 00 00 00 00 00 e0 43"))
                                           << QVariant(9223372036854775808.0);
        // The expected value is built from the same eight bytes, so no decimal literal has to
        // round to them.
        QTest::newRow("whole number 1e300") << frameAround(hex("01 01 6b 01 9c 75 88 3c e4 ab 20 7e"))
                                            << QVariant(qFromLittleEndian<double>(hex("9c 75 88 3c e4 ab 20 7e").constData()));
    }
    void readOnlyKinds()
    {
        QFETCH(QByteArray, frame);
        QFETCH(QVariant, value);
        QVERIFY(writeFile(dataFile("kinds"), frame));
        const QVariant read = BoxDatabase::openNow("kinds")->get("k");
        QVERIFY2(strictEqual(read, value), qPrintable(QDebug::toString(read)));
    }

    // What get() returns after a write is what the next start reads, for
    // values a server's JSON can carry, and one of them never costs the box.
    void valuesReadBackAfterARestart_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QVariant>("expected");
        // One half of a surrogate pair has no UTF-8 form, so it comes back as U+FFFD.
        const QString lone = QStringLiteral("a") + QChar(0xD83D) + QStringLiteral("b");
        const QString mended = QStringLiteral("a\uFFFDb");
        const qlonglong max = std::numeric_limits<qlonglong>::max();
        // A double cannot hold 2^63 - 1 and rounds it up to 2^63. That no longer fits 64 signed
        // bits, so the value comes back as a double.
        QTest::newRow("2^63 - 1") << QVariant(max) << QVariant(9223372036854775808.0);
        // Doubles just below 2^63 are 1024 apart. 2^63 - 512 lies halfway and rounds to the even
        // neighbour, 2^63.
        QTest::newRow("2^63 - 512") << QVariant(max - 511) << QVariant(9223372036854775808.0);
        // One below the representable 2^63 - 1024, so it rounds to that and stays a whole number.
        QTest::newRow("2^63 - 1025") << QVariant(max - 1024) << QVariant(qlonglong(max - 1023));
        QTest::newRow("-2^63") << QVariant(std::numeric_limits<qlonglong>::min())
                               << QVariant(std::numeric_limits<qlonglong>::min());
        // Above 2^53 doubles are 2 apart: the halfway value 2^53 + 1 goes to 2^53.
        QTest::newRow("2^53 + 1") << QVariant(qlonglong(9007199254740993)) << QVariant(qlonglong(9007199254740992));
        QTest::newRow("2^53 exact") << QVariant(qlonglong(9007199254740992)) << QVariant(qlonglong(9007199254740992));
        QTest::newRow("int from JSON") << QJsonDocument::fromJson("[9223372036854775807]").array().at(0).toVariant()
                                       << QVariant(9223372036854775808.0);
        QTest::newRow("lone high surrogate") << QVariant(lone) << QVariant(mended);
        QTest::newRow("lone low surrogate at the end") << QVariant(QStringLiteral("x") + QChar(0xDC00))
                                                       << QVariant(QStringLiteral("x\uFFFD"));
        QTest::newRow("a pair stays") << QVariant(QStringLiteral("\U0001F600")) << QVariant(QStringLiteral("\U0001F600"));
        // Long texts are converted in pieces: pairs that straddle where one
        // piece would end stay whole, whatever the offset.
        for (const int lead : {16383, 16384}) {
            // A pair takes two UTF-16 units. With one odd and one even lead, a cut at a fixed
            // offset among the pairs falls between the halves of a pair in one of the two rows.
            const QString long_ = QString(lead, QLatin1Char('a')) + QStringLiteral("\U0001F600").repeated(20000)
                                  + QString(3000, QChar(0xE9));
            QTest::newRow(qPrintable(QStringLiteral("pairs across pieces after %1").arg(lead))) << QVariant(long_)
                                                                                                << QVariant(long_);
        }
        // Conversion reaches into lists and maps, including the map key, and the QStringList
        // becomes a QVariantList.
        QTest::newRow("nested in a message")
            << QVariant(QVariantList{QVariantMap{{"id", "m1"}, {"seq", max}, {lone, QStringList{lone}}}})
            << QVariant(QVariantList{QVariantMap{{"id", "m1"}, {"seq", 9223372036854775808.0}, {mended, QVariantList{mended}}}});
    }
    void valuesReadBackAfterARestart()
    {
        QFETCH(QVariant, value);
        QFETCH(QVariant, expected);
        auto box = BoxDatabase::openNow("restart");
        // Written first so that it shares the file with the value under test: a frame that could
        // not be read back would fail the whole open, not just its own key.
        box->write("other", "kept");
        box->write("v", value);
        // get must already return the converted value, so that memory and file agree before the
        // restart.
        QVERIFY2(strictEqual(box->get("v"), expected), qPrintable(QDebug::toString(box->get("v"))));
        auto again = reopen("restart");
        QVERIFY2(strictEqual(again->get("v"), expected), qPrintable(QDebug::toString(again->get("v"))));
        QCOMPARE(again->get("other"), QVariant("kept"));
    }

    // A text promised to be in box form but holding half a pair fails the
    // write; it never writes a frame that reads back otherwise.
    void lonePromisedCanonicalFails()
    {
        auto box = BoxDatabase::openNow("promise");
        const QString lone = QStringLiteral("a") + QChar(0xD800);
        // Without the promise this text would be stored with U+FFFD in place of the half pair, as
        // a plain write does.
        QVERIFY_THROWS_EXCEPTION(BoxError, box->update(
                                               "t", [&](const QVariant &) { return std::optional<QVariant>(lone); },
                                               Box::Form::Canonical));
        QVERIFY(!box->contains("t"));
        QCOMPARE(box->fileSize(), 0);
    }

    void numberKeysAndDeletionFrames()
    {
        // Key type 00 is followed by the number in four bytes, without a size byte.
        const QByteArray numberKey = hex("13 00 00 00 00 07 00 00 00 04 01 00 00 00 78 00 7f 3f 98");
        QVERIFY(writeFile(dataFile("mixed"), numberKey + hex(kNullFrame) + hex(kListFrame) + hex(kDeleteListFrame)));
        auto box = BoxDatabase::openNow("mixed");
        QCOMPARE(box->get(BoxKey::number(7)), QVariant("x"));
        QVERIFY(!box->contains("list"));
        // Of four frames one is live, the number key. The null was overwritten by the list, which
        // the deletion frame then removed.
        QCOMPARE(box->size(), 1);
        QCOMPARE(box->deletedCount(), 2); // one overwrite, one deletion
        QCOMPARE(box->fileSize(), readFile(dataFile("mixed")).size());
    }

    void emptyAndLargeValues()
    {
        auto box = BoxDatabase::openNow("big");
        QCOMPARE(box->size(), 0);
        QVERIFY(QFileInfo::exists(dataFile("big")));
        // A new box is an empty file: the format has no header, so the first frame starts at
        // offset 0.
        QCOMPARE(QFileInfo(dataFile("big")).size(), 0);
        const QString text(70000, QLatin1Char('x'));
        box->write("t", text);
        const QByteArray file = readFile(dataFile("big"));
        // Offset 7 passes the length (4), key type, key size and the one-byte key. Then come the
        // text type and 70,000 = 0x11170 with its low byte first.
        QCOMPARE(file.mid(7, 5).toHex(' '), QByteArray("04 70 11 01 00")); // a four-byte count: 70,000
        QCOMPARE(reopen("big")->get("t").toString(), text);
    }

    void refusedWrites_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("value");
        // Wraps a list in lists until it is deeper than the reader accepts; the writer has to
        // refuse it, or the box could not be opened again.
        QVariant deep = QVariantList{};
        for (int i = 0; i < BoxCodec::kMaxDepth + 5; ++i)
            deep = QVariantList{deep};
        // The key size takes one byte, so 255 is the longest that fits.
        QTest::newRow("key of 256 bytes") << QString(256, QLatin1Char('k')) << QVariant(1);
        QTest::newRow("type without a box form") << "k" << QVariant(QDateTime::currentDateTime());
        QTest::newRow("nested too deep to read back") << "k" << deep;
    }
    void refusedWrites()
    {
        QFETCH(QString, key);
        QFETCH(QVariant, value);
        auto box = BoxDatabase::openNow("refuse");
        box->write("keep", 1);
        const QByteArray before = readFile(dataFile("refuse"));
        QVERIFY_THROWS_EXCEPTION(BoxError, box->write(key, value));
        QCOMPARE(readFile(dataFile("refuse")), before);
        // A refused write must leave the write position where it was, or this next frame would not
        // be found on reopening.
        box->write("after", 2);
        QCOMPARE(reopen("refuse")->get("after"), QVariant(qlonglong(2)));
    }

    void updateWritesOnlyWhatTheChangeReturns()
    {
        auto box = BoxDatabase::openNow("update");
        // A missing key reaches the change as an invalid QVariant. Here that gives the int 1,
        // which is stored and returned as a qlonglong.
        QVERIFY(box->update("n", [](const QVariant &v) -> std::optional<QVariant> { return v.isValid() ? v : QVariant(1); }));
        QCOMPARE(box->get("n"), QVariant(qlonglong(1))); // made canonical
        const QByteArray before = readFile(dataFile("update"));
        // An empty optional means no change: update returns false and the file stays as it is.
        QVERIFY(!box->update("n", [](const QVariant &) { return std::optional<QVariant>(); }));
        // A value promised canonical that is not fails instead of writing.
        QVERIFY_THROWS_EXCEPTION(BoxError, box->update(
                                               "n", [](const QVariant &) { return std::optional<QVariant>(QVariant(7)); },
                                               Box::Form::Canonical));
        QCOMPARE(readFile(dataFile("update")), before);
        QCOMPARE(box->get("n"), QVariant(qlonglong(1)));
    }

    // Frames whose checksum is right but whose content is not. As the live
    // entry, or with a key that cannot be read, the frame fails the open and
    // the file is left alone. A value that a later frame of its key replaced
    // is never decoded, so it neither fails nor slows the open; its checksum
    // still counts.
    void unreadableFrames_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("keyReadable");
        QByteArray deep;
        for (int i = 0; i < 2000; ++i)
            deep += hex("0a 01 00 00 00");
        // 2,000 lists of one element around a null: a reader that recursed without a limit would
        // go 2,000 levels down.
        deep += hex("00");
        QTest::newRow("no key") << QByteArray() << false;
        QTest::newRow("key type 2") << hex("02 00") << false;
        QTest::newRow("text key past the frame") << hex("01 09 61") << false;
        QTest::newRow("links type") << hex("01 01 6b 0c 00 00 00 00") << true;
        QTest::newRow("unknown type") << hex("01 01 6b 63") << true;
        QTest::newRow("list count beyond the frame") << hex("01 01 6b 0a ff ff ff ff 00") << true;
        QTest::newRow("map count beyond the frame") << hex("01 01 6b 0b ff ff ff 7f 00 00") << true;
        QTest::newRow("text length beyond the frame") << hex("01 01 6b 04 ff ff ff ff 61") << true;
        QTest::newRow("byte count beyond the frame") << hex("01 01 6b 05 10 00 00 00 61") << true;
        // 0x20000000 elements of 8 bytes are 2^32 bytes, which wraps to 0 in 32-bit arithmetic and
        // would seem to fit the frame.
        QTest::newRow("number list beyond the frame") << hex("01 01 6b 06 00 00 00 20 00 00 00 00 00 00 00 00") << true;
        QTest::newRow("text list beyond the frame") << hex("01 01 6b 09 ff ff ff ff 00 00 00 00") << true;
        // The null is complete after its type byte, so one byte too many is left before the
        // checksum.
        QTest::newRow("value ends before the checksum") << hex("01 01 6b 00 00") << true;
        QTest::newRow("double cut short") << hex("01 01 6b 02 00 00 00") << true;
        QTest::newRow("whole number NaN") << hex("01 01 6b 01 00 00 00 00 00 00 f8 7f") << true;
        QTest::newRow("whole number infinite") << hex("01 01 6b 01 00 00 00 00 00 00 f0 7f") << true;
        QTest::newRow("list as a map key") << hex("01 01 6b 0b 01 00 00 00 0a 00 00 00 00 00") << true;
        QTest::newRow("big integer of letters") << hex("01 01 6b 11 02 61 62") << true;
        QTest::newRow("nested 2000 deep") << QByteArray(hex("01 01 6b") + deep) << true;
    }
    void unreadableFrames()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, keyReadable);
        const QByteArray bad = frameAround(body);
        // A failed check in a lambda leaves just the lambda, which is why the caller asks
        // currentTestFailed after the first call. The file must stay byte for byte the same and
        // the lock file must be gone, so that a refused open leaves nothing behind.
        auto refused = [&](const QByteArray &bytes) {
            QVERIFY(writeFile(dataFile("bad"), bytes));
            QVERIFY_THROWS_EXCEPTION(BoxError, BoxDatabase::openNow("bad"));
            QVERIFY(!BoxDatabase::isOpen("bad"));
            QCOMPARE(readFile(dataFile("bad")), bytes);
            QVERIFY(!QFileInfo::exists(path("bad.lock")));
        };
        refused(hex(kNullFrame) + bad);
        if (QTest::currentTestFailed())
            return;

        // Replaced by a value of its key, or deleted.
        const QByteArray laterValue = frameAround(hex("01 01 6b 00"));
        const QByteArray laterDeletion = frameAround(hex("01 01 6b"));
        for (const QByteArray &later : {laterValue, laterDeletion}) {
            // A good frame comes last, to show that reading went on past the replaced one.
            const QByteArray bytes = bad + later + hex(kListFrame);
            // With no readable key, nothing can tell that the later frame replaces this one, so
            // the open fails as before.
            if (!keyReadable) {
                refused(bytes);
                continue;
            }
            QVERIFY(writeFile(dataFile("bad"), bytes));
            auto box = BoxDatabase::openNow("bad");
            QCOMPARE(box->contains("k"), later == laterValue);
            QVERIFY(strictEqual(box->get("k"), later == laterValue ? null() : QVariant()));
            QVERIFY(box->contains("list"));
            // The one dead frame is the bad one; a deletion frame does not count itself.
            QCOMPARE(box->deletedCount(), 1);
            QCOMPARE(readFile(dataFile("bad")), bytes);
            BoxDatabase::close("bad");

            // The replaced frame's checksum is still checked: damage there
            // ends the file before it, as anywhere else.
            QByteArray damaged = bytes;
            // Flips one bit in the last checksum byte of the first frame. Recovery cuts at the
            // first bad checksum, so the good frames behind it go too and the file ends up empty.
            damaged[bad.size() - 1] = char(damaged[bad.size() - 1] ^ 0x01);
            QVERIFY(writeFile(dataFile("bad"), damaged));
            QTest::ignoreMessage(QtDebugMsg, "Recovering corrupted box.");
            box = BoxDatabase::openNow("bad");
            QCOMPARE(box->size(), 0);
            QCOMPARE(QFileInfo(dataFile("bad")).size(), 0);
            BoxDatabase::close("bad");
        }
    }

    void recoveryAtEveryCutOfTheLastFrame()
    {
        const QByteArray first = BoxCodec::encodeFrame(BoxKey::text("a"), QVariant("one"));
        const QByteArray second = hex(kListFrame);
        const QByteArray last = BoxCodec::encodeFrame(BoxKey::text("c"), QVariantMap{{"deep", QVariantList{1.5, true}}});
        const QByteArray whole = first + second + last;
        const qsizetype good = first.size() + second.size();
        // Starts one byte past the good frames: a cut exactly at their end is a complete file with
        // nothing to recover.
        for (qsizetype cut = good + 1; cut < whole.size(); ++cut) {
            QVERIFY(writeFile(dataFile("cut"), whole.left(cut)));
            QTest::ignoreMessage(QtDebugMsg, "Recovering corrupted box.");
            auto box = BoxDatabase::openNow("cut");
            QCOMPARE(box->get("a"), QVariant("one"));
            QVERIFY(box->contains("list"));
            QVERIFY(!box->contains("c"));
            // The damaged tail is removed from the file, so the next write starts on a frame
            // boundary.
            QCOMPARE(QFileInfo(dataFile("cut")).size(), good);
            box->write("d", cut);
            QCOMPARE(reopen("cut")->get("d"), QVariant(qlonglong(cut)));
            BoxDatabase::close("cut");
        }
    }

    void flippedChecksumLosesThatFrameAndLater_data()
    {
        QTest::addColumn<int>("damaged");
        for (int k = 0; k < 4; ++k)
            QTest::addRow("frame %d of 4", k) << k;
    }
    void flippedChecksumLosesThatFrameAndLater()
    {
        QFETCH(int, damaged);
        QByteArray bytes;
        QList<qsizetype> starts;
        for (int k = 0; k < 4; ++k) {
            starts << bytes.size();
            bytes += BoxCodec::encodeFrame(BoxKey::text(QString::number(k)), QVariant(qlonglong(k)));
        }
        // The start of the next frame, or the end of the file, minus 2 lies inside this frame's
        // four-byte checksum. With 20-byte frames and damaged = 1 that is 40 - 2 = 38, and
        // recovery leaves frame 0 alone in a file of 20 bytes.
        const qsizetype crcAt = (damaged + 1 < 4 ? starts[damaged + 1] : bytes.size()) - 2;
        bytes[crcAt] = char(bytes[crcAt] ^ 0x40);
        QVERIFY(writeFile(dataFile("crc"), bytes));
        QTest::ignoreMessage(QtDebugMsg, "Recovering corrupted box.");
        auto box = BoxDatabase::openNow("crc");
        QCOMPARE(box->size(), damaged);
        for (int k = 0; k < damaged; ++k)
            QCOMPARE(box->get(QString::number(k)), QVariant(qlonglong(k)));
        QCOMPARE(QFileInfo(dataFile("crc")).size(), starts[damaged]);
    }

    // Mutated files never crash and never make the reader allocate by what a
    // count claims: an open either works or fails with BoxError. Half of the
    // cases get their checksums repaired so the value decoder sees the damage.
    void fuzzedFilesNeverCrash()
    {
        // The key list is written, overwritten and deleted, so damage to a later frame can turn an
        // older, dead frame into the live one.
        QByteArray seed;
        seed += hex(kListFrame);
        seed += BoxCodec::encodeFrame(BoxKey::text("9876543210"), QVariant("Asha"));
        seed += BoxCodec::encodeFrame(
            BoxKey::text("list"),
            QVariantList{QVariantMap{{"id", "m2"},
                                     {"tags", QVariantList{"x", 2.5, null(), false}},
                                     {"nested", QVariantMap{{"a", QVariantMap{{"b", QVariantList{}}}}}}}});
        seed += hex("13 00 00 00 01 01 6b 05 03 00 00 00 00 ff 10 b9 a4 2d 85");
        seed += hex(kDeleteListFrame);
        QRandomGenerator gen(20261215); // fixed, so a failure repeats
        const long rssBefore = maxRssKb();
        int opened = 0, refused = 0;
        QtMessageHandler old = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
        for (int round = 0; round < 3000; ++round) {
            QByteArray bytes = seed;
            const int edits = 1 + int(gen.bounded(6));
            for (int e = 0; e < edits; ++e) {
                const qsizetype at = gen.bounded(int(bytes.size()));
                switch (gen.bounded(4)) {
                case 0: bytes[at] = char(gen.bounded(256)); break;
                case 1: bytes[at] = char(bytes[at] ^ (1 << gen.bounded(8))); break;
                case 2: bytes.insert(at, char(gen.bounded(256))); break;
                default: bytes.truncate(qMax<qsizetype>(at, 1)); break;
                }
            }
            // Even rounds walk the frames by their length fields and write fresh checksums, so the
            // damage passes the checksum test and reaches the decoder. The walk stops at a length
            // below 8 (length field plus checksum) or past the end, where the frame boundary is
            // lost. Odd rounds leave the checksums as the edits made them and mostly exercise
            // recovery.
            if (round % 2 == 0) {
                for (qsizetype pos = 0; bytes.size() - pos >= 8;) {
                    const quint32 len = BoxCodec::readU32(bytes.constData() + pos);
                    if (len < 8 || len > bytes.size() - pos)
                        break;
                    BoxCodec::writeU32(bytes.data() + pos + len - 4, crc32(bytes.constData() + pos, len - 4));
                    pos += len;
                }
            }
            QVERIFY(writeFile(dataFile("fuzz"), bytes));
            try {
                auto box = BoxDatabase::openNow("fuzz");
                // Recovery and compaction can shorten a file; opening must not lengthen it.
                QVERIFY(box->fileSize() <= bytes.size());
                box->write("after", round);
                QCOMPARE(reopen("fuzz")->get("after"), QVariant(qlonglong(round)));
                ++opened;
            } catch (const BoxError &) {
                ++refused;
            }
            BoxDatabase::close("fuzz");
        }
        qInstallMessageHandler(old);
        // Both outcomes must be frequent, or the edits are testing just one path.
        QVERIFY(opened > 100);
        QVERIFY(refused > 100);
#ifndef __SANITIZE_ADDRESS__ // its quarantine keeps freed memory resident
        // A count of 0xffffffff taken at its word would ask for gigabytes; 64 MiB leaves room for
        // normal growth.
        QVERIFY2(maxRssKb() - rssBefore < 64 * 1024, "the reader allocated by a claimed count");
#else
        Q_UNUSED(rssBefore);
#endif
    }

    void compactionOnThe62ndWriteOfOneKey()
    {
        auto box = BoxDatabase::openNow("compact");
        // A whole number takes eight bytes whatever its value, so the frame size does not depend
        // on i.
        const auto frameSize = BoxCodec::encodeFrame(BoxKey::text("list"), QVariant(qlonglong(0))).size();
        for (int i = 1; i <= 61; ++i)
            box->write("list", i);
        // 61 writes of one key leave 60 dead frames, exactly the threshold; the 62nd makes 61 and
        // sets off compaction, which leaves the one live frame.
        QCOMPARE(box->deletedCount(), 60);
        QCOMPARE(QFileInfo(dataFile("compact")).size(), 61 * frameSize);
        box->write("list", 62);
        QCOMPARE(box->deletedCount(), 0);
        QCOMPARE(readFile(dataFile("compact")), BoxCodec::encodeFrame(BoxKey::text("list"), QVariant(qlonglong(62))));
        QVERIFY(!QFileInfo::exists(dataFile("compact") + "c"));
        box->write("list", 63); // the write position follows the compacted file
        box = reopen("compact");
        QCOMPARE(box->get("list"), QVariant(qlonglong(63)));
        QCOMPARE(QFileInfo(dataFile("compact")).size(), 2 * frameSize);
    }

    // A large entry rewritten a few times: the entry-count rule alone would
    // keep every old copy on disk until the 62nd write.
    void largeRewritesCompactByBytes()
    {
        // These letters take one byte each, so an entry is about 1.5 MiB; the letter changes from
        // a to d so that a stale copy would show.
        const auto text = [](int round) { return QString(1536 * 1024, QChar(u'a' + round)); };
        auto box = BoxDatabase::openNow("large-rewrite");
        box->write("small", 1);
        for (int round = 0; round < 4; ++round)
            box->write("list", text(round)); // the entry and three rewrites
        const qint64 live = BoxCodec::encodeFrame(BoxKey::text("list"), text(3)).size()
                            + BoxCodec::encodeFrame(BoxKey::text("small"), QVariant(qlonglong(1))).size();
        // At most three frames have died, far below the count rule's 60, yet the file holds
        // nothing but live bytes: the amount of dead data sets off compaction here.
        QCOMPARE(box->liveBytes(), live);
        QCOMPARE(QFileInfo(dataFile("large-rewrite")).size(), live);
        box = reopen("large-rewrite");
        QCOMPARE(box->get("list").toString(), text(3));
        QCOMPARE(box->get("small"), QVariant(qlonglong(1)));

        // The same value again writes nothing.
        QVERIFY(!box->update("list", [&](const QVariant &) { return std::optional<QVariant>(text(3)); }));
        QCOMPARE(QFileInfo(dataFile("large-rewrite")).size(), live);

        // A file that grew under the old rule is compacted when it opens; its
        // frames are copied unchanged.
        BoxDatabase::close("large-rewrite");
        QByteArray grown;
        for (int round = 0; round < 4; ++round)
            grown += BoxCodec::encodeFrame(BoxKey::text("list"), text(round));
        // Written directly, since writing through a box would have compacted along the way.
        QVERIFY(writeFile(dataFile("grown"), grown));
        box = BoxDatabase::openNow("grown");
        QCOMPARE(readFile(dataFile("grown")), BoxCodec::encodeFrame(BoxKey::text("list"), text(3)));
        QCOMPARE(box->get("list").toString(), text(3));
    }

    void compactionKeepsEveryLiveEntry()
    {
        auto box = BoxDatabase::openNow("many");
        // Seven keys take turns, with texts of varying length: i = 299 writes 299 * 37 % 5000 =
        // 1,063 letters f under the key 5.
        for (int i = 0; i < 300; ++i)
            box->write(QString::number(i % 7), QString(i * 37 % 5000, QLatin1Char('a' + i % 7)));
        // At most 60 dead frames and the 7 live ones remain of about 300.
        QVERIFY(box->deletedCount() <= Box::kCompactionMinDeleted);
        // No text reaches 5,000 characters, so 5,100 bytes bounds a frame including its key,
        // length fields and checksum.
        QVERIFY(QFileInfo(dataFile("many")).size() < (Box::kCompactionMinDeleted + 7) * 5100);
        box = reopen("many");
        QCOMPARE(box->size(), 7);
        // The last seven rounds hold the final value of each key.
        for (int i = 293; i < 300; ++i)
            QCOMPARE(box->get(QString::number(i % 7)).toString(), QString(i * 37 % 5000, QLatin1Char('a' + i % 7)));
    }

    void compactionFileRules()
    {
        // Without a data file the compaction file becomes it.
        QVERIFY(writeFile(dataFile("restore") + "c", hex(kListFrame)));
        QTest::ignoreMessage(QtDebugMsg, "Restoring compacted file.");
        auto restored = BoxDatabase::openNow("restore");
        QVERIFY(restored->contains("list"));
        QVERIFY(!QFileInfo::exists(dataFile("restore") + "c"));
        QCOMPARE(readFile(dataFile("restore")), hex(kListFrame));
        // Beside a data file it is a leftover and goes.
        QVERIFY(writeFile(dataFile("both"), hex(kNullFrame)));
        QVERIFY(writeFile(dataFile("both") + "c", hex(kListFrame)));
        auto both = BoxDatabase::openNow("both");
        // The null comes from the data file; the list in the leftover must not win.
        QVERIFY(strictEqual(both->get("list"), null()));
        QVERIFY(!QFileInfo::exists(dataFile("both") + "c"));
    }

    void compactionStopsAtUnexpectedEof()
    {
        auto box = BoxDatabase::openNow("eof");
        box->write("a", QString(100, 'a'));
        box->write("b", QString(100, 'b'));
        // Shortens the file behind the box's back, so the place it remembers for b now runs past
        // the end.
        QFile other(dataFile("eof"));
        QVERIFY(other.open(QIODevice::ReadWrite));
        QVERIFY(other.resize(other.size() - 10));
        other.close();
        const QByteArray cut = readFile(dataFile("eof"));
        try {
            box->compact();
            QFAIL("compaction went on past the end of the file");
        } catch (const BoxError &e) {
            QCOMPARE(e.message(), QStringLiteral("Could not compact box: Unexpected EOF."));
        }
        QCOMPARE(readFile(dataFile("eof")), cut);
    }

    void failedCompactionWriteLeavesTheBoxWorking()
    {
        auto box = BoxDatabase::openNow("cfail");
        // The hook sees the file, position and size of a write; returning size / 2 makes the write
        // fail partway, and -1 leaves it alone. Matching the trailing c hits the compaction file
        // and spares the data file.
        Box::setWriteFaultForTesting([](const QString &file, qint64, qint64 size) -> qint64 {
            return file.endsWith(QLatin1String("c")) ? size / 2 : -1;
        });
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Could not compact box"));
        for (int i = 1; i <= 62; ++i)
            box->write("list", i);
        // The 62nd write itself went through; its failed compaction is logged and not thrown, and
        // the 61 dead frames remain.
        QCOMPARE(box->deletedCount(), 61);
        Box::setWriteFaultForTesting({});
        box->write("list", 63);
        QCOMPARE(box->deletedCount(), 0);
        QCOMPARE(reopen("cfail")->get("list"), QVariant(qlonglong(63)));
    }

    // Frames larger than the write window go out in pieces: the file holds
    // exactly the frame's bytes, and a failure in a later piece cuts the
    // earlier ones back off.
    void largeFramesWrittenInPieces()
    {
        QVariantList big;
        for (int i = 0; i < 3000; ++i)
            big.append(QVariantMap{{"id", QString::number(i)},
                                   {"text", QString(40 + i % 50, QChar(0xE9))},
                                   {"emoji", QStringLiteral("\U0001F44D x")},
                                   {"n", qlonglong(i)},
                                   {"no", null()}});
        big.append(QString(Box::kWriteWindow, QChar(0x20AC))); // one text three windows long
        // Halves of surrogate pairs on their own, which the box replaces.
        const QString odd = QString(QChar(0xD83D)) + "a" + QChar(0xDC4D) + QChar(0xD83D);
        auto box = BoxDatabase::openNow("large");
        box->write("big", big);
        box->write("odd", odd);
        const QByteArray expected = BoxCodec::encodeFrame(BoxKey::text("big"), BoxCodec::canonical(big))
                                    + BoxCodec::encodeFrame(BoxKey::text("odd"), BoxCodec::canonical(odd));
        QVERIFY(expected.size() > 3 * Box::kWriteWindow);
        QCOMPARE(readFile(dataFile("large")), expected);
        box = reopen("large");
        QVERIFY(strictEqual(box->get("big"), BoxCodec::canonical(big)));
        // A low half followed by a high half is in the wrong order for a pair, so both are
        // replaced, which makes three replacements with the first one.
        QCOMPARE(box->get("odd"), QVariant(QStringLiteral("\uFFFDa\uFFFD\uFFFD")));

        const qint64 end = expected.size();
        // Fails a piece that starts more than two windows past the old end, so earlier pieces of
        // the frame are in the file by then and have to be removed.
        Box::setWriteFaultForTesting([end](const QString &, qint64 pos, qint64 size) -> qint64 {
            return pos > end + 2 * Box::kWriteWindow ? size / 2 : -1;
        });
        big.append("one more");
        QVERIFY_THROWS_EXCEPTION(BoxError, box->write("big", big));
        Box::setWriteFaultForTesting({});
        QCOMPARE(readFile(dataFile("large")), expected);
        // Memory keeps the old list as well, one element shorter than the one that failed.
        QCOMPARE(box->get("big").toList().size(), big.size() - 1);
    }

    void injectedWriteFailureKeepsTheOldValue()
    {
        auto box = BoxDatabase::openNow("fault");
        box->write("list", "old");
        const QByteArray before = readFile(dataFile("fault"));
        Box::setWriteFaultForTesting([](const QString &, qint64, qint64 size) { return size / 2; });
        QVERIFY_THROWS_EXCEPTION(BoxError, box->write("list", "new value"));
        Box::setWriteFaultForTesting({});
        QCOMPARE(box->get("list"), QVariant("old"));
        QCOMPARE(readFile(dataFile("fault")), before); // the partial frame is cut back off
        box = reopen("fault");
        QCOMPARE(box->get("list"), QVariant("old"));
        // A later write lands right after the last good frame and survives a reopen.
        box->write("list", "newer");
        box->write("other", 1);
        box = reopen("fault");
        QCOMPARE(box->get("list"), QVariant("newer"));
        QCOMPARE(box->get("other"), QVariant(qlonglong(1)));
    }

    void lockedBoxFailsInAnotherProcess()
    {
        auto box = BoxDatabase::openNow("shared");
        QVERIFY(QFileInfo::exists(path("shared.lock")));
        // Starts this same program in the child mode of main. Exit code 0 means the box opened, 2
        // that BoxError was thrown, and -1 here that the child did not end within 10 seconds.
        auto tryOpen = [this] {
            QProcess child;
            child.start(QCoreApplication::applicationFilePath(), {"--open-box", m_dir->path(), "shared"});
            if (!child.waitForFinished(10000))
                return -1;
            return child.exitCode();
        };
        QCOMPARE(tryOpen(), 2);
        QCOMPARE(readFile(dataFile("shared")), QByteArray()); // the failed open touched nothing
        box->write("k", 1);
        // Closing removes the lock file, which lets the second child in.
        BoxDatabase::close("shared");
        QVERIFY(!QFileInfo::exists(path("shared.lock")));
        QCOMPARE(tryOpen(), 0);
    }

    void registryLowerCasesAndChecksNames()
    {
        auto a = nolu::async::waitFor(BoxDatabase::open("Mixed_Case"));
        auto b = nolu::async::waitFor(BoxDatabase::open("mixed_case"));
        // Both spellings share one object; two separate boxes on one file would overwrite each
        // other's frames.
        QCOMPARE(a.get(), b.get());
        QVERIFY(QFileInfo::exists(dataFile("mixed_case")));
        QVERIFY(BoxDatabase::isOpen("MIXED_CASE"));
        QVERIFY_THROWS_EXCEPTION(BoxError, BoxDatabase::box("never_opened"));
        for (const char *bad : {"", "../up", "a/b", "a.b", "sp ace"})
            QVERIFY_THROWS_EXCEPTION(BoxError, BoxDatabase::openNow(QString::fromLatin1(bad)));
        // One box gives two files, so the refused names created nothing.
        QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::NoDotAndDotDot).size(), 2); // data and lock
    }

    void deleteFromDiskRemovesTheFiles()
    {
        BoxDatabase::openNow("gone")->write("k", 1);
        // Put there directly, to show that a box this process has not opened is listed and can be
        // deleted too.
        QVERIFY(writeFile(dataFile("closed"), hex(kNullFrame)));
        QStringList stored = BoxDatabase::storedBoxNames();
        stored.sort();
        QCOMPARE(stored, (QStringList{"closed", "gone"}));
        BoxDatabase::deleteFromDisk("gone");
        BoxDatabase::deleteFromDisk("closed");
        QVERIFY(!BoxDatabase::isOpen("gone"));
        // The lock file of the open box must be gone as well.
        QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files).size(), 0);
        QCOMPARE(BoxDatabase::openNow("gone")->size(), 0);
    }
};

// A main of its own is needed because the child arguments must be handled before qExec, which
// would reject them as unknown test options. The child opens one box and reports the outcome
// through its exit code.
int main(int argc, char **argv)
{
    // Child mode of the lock test: try to open a box another process holds.
    if (argc == 4 && qstrcmp(argv[1], "--open-box") == 0) {
        QCoreApplication app(argc, argv);
        BoxDatabase::initialise(QString::fromLocal8Bit(argv[2]));
        try {
            BoxDatabase::openNow(QString::fromLocal8Bit(argv[3]));
            return 0;
        } catch (const BoxError &) {
            return 2;
        }
    }
    QCoreApplication app(argc, argv);
    TestBoxStore test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_boxstore.moc"
