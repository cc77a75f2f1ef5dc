/*
 * Pins down how loosely typed server JSON and date texts turn into C++ values. In the tables of
 * JSON values each row holds a fragment of JSON source, which the test wraps as the member "v" of
 * an object and parses, so the readers see what Qt's parser really delivers. The date table feeds
 * its strings straight to the timestamp parser and compares milliseconds since the epoch. The
 * tests share no state, so rows can be added or reordered freely.
 */
#include "core/utils/JsonRead.h"
#include "core/utils/Timestamp.h"

#include <QJsonDocument>
#include <QTest>

using namespace nolu;

namespace {
// A literal that does not parse gives an empty object, so a typing error in a test shows up as
// absent keys and not as a parse error.
QJsonObject obj(const char *json)
{
    return QJsonDocument::fromJson(json).object();
}
} // namespace

class TestReaders : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void firstPresentSkipsNullAndMissing()
    {
        const auto o = obj(R"({"a":null,"b":"","c":"x"})");
        // The null under "a" is skipped, but the empty string under "b" ends the search, so the
        // "x" under "c" is not reached.
        QCOMPARE(json::text(o, {"a", "b", "c"}), QString()); // "" is present
        QCOMPARE(json::text(o, {"a", "c"}), QStringLiteral("x"));
        // optText reports that nothing was found, whereas text hides it behind a default; use the
        // former where absent and empty must differ.
        QCOMPARE(json::optText(o, {"a", "z"}), std::nullopt);
        QCOMPARE(json::text(o, {"z"}, QStringLiteral("dflt")), QStringLiteral("dflt"));
    }

    void textForm_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<QString>("expected");
        QTest::newRow("text") << QByteArray(R"("héllo")") << QStringLiteral("héllo");
        QTest::newRow("integer") << QByteArray("42") << QStringLiteral("42");
        // This is 2^53 + 1, the first whole number a double cannot hold. Passing through a double
        // would give 9007199254740992.
        QTest::newRow("big integer") << QByteArray("9007199254740993") << QStringLiteral("9007199254740993");
        QTest::newRow("negative") << QByteArray("-7") << QStringLiteral("-7");
        // Qt's JSON keeps no whole real apart from an integer.
        QTest::newRow("real whole") << QByteArray("3.0") << QStringLiteral("3");
        QTest::newRow("real") << QByteArray("2.5") << QStringLiteral("2.5");
        QTest::newRow("true") << QByteArray("true") << QStringLiteral("true");
        QTest::newRow("false") << QByteArray("false") << QStringLiteral("false");
        // A list is not rejected; its text form is compact JSON without added spaces.
        QTest::newRow("list") << QByteArray(R"([1,"a"])") << QStringLiteral(R"([1,"a"])");
    }
    void textForm()
    {
        QFETCH(QByteArray, value);
        QFETCH(QString, expected);
        // The fragment is spliced in as source, so 42 becomes {"v":42}; text rows must therefore
        // bring their own quotes.
        const auto o = QJsonDocument::fromJson("{\"v\":" + value + "}").object();
        QCOMPARE(json::textOf(o.value(QLatin1String("v"))), std::optional<QString>(expected));
    }

    // True comes from the boolean, the number 1, or the word "true" in any mix of case; the
    // remaining rows show that everything else tried reads as false without an error.
    void looseBool_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<bool>("expected");
        QTest::newRow("true") << QByteArray("true") << true;
        QTest::newRow("false") << QByteArray("false") << false;
        QTest::newRow("TRUE text") << QByteArray(R"("TRUE")") << true;
        QTest::newRow("True text") << QByteArray(R"("True")") << true;
        QTest::newRow("1") << QByteArray("1") << true;
        QTest::newRow("1.0") << QByteArray("1.0") << true;
        QTest::newRow("0") << QByteArray("0") << false;
        // Unlike a C++ conversion, a non-zero number is not enough: 2 is false.
        QTest::newRow("2") << QByteArray("2") << false;
        QTest::newRow("yes") << QByteArray(R"("yes")") << false;
        // The number 1 is true but the text "1" is not, and the padded text below shows that
        // strings are not trimmed.
        QTest::newRow("text 1") << QByteArray(R"("1")") << false;
        QTest::newRow("padded true") << QByteArray(R"(" true")") << false;
        QTest::newRow("null") << QByteArray("null") << false;
        QTest::newRow("object") << QByteArray("{}") << false;
    }
    void looseBool()
    {
        QFETCH(QByteArray, value);
        QFETCH(bool, expected);
        const auto o = QJsonDocument::fromJson("{\"v\":" + value + "}").object();
        QCOMPARE(json::looseBool(o, {"v"}), expected);
        QCOMPARE(json::looseBool(o, {"absent"}), false);
    }

    // The two readers differ in one row only: wholeNumber also accepts digits in a string, while
    // truncatedNumber takes JSON numbers alone.
    void wholeNumber_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<std::optional<qint64>>("whole");
        QTest::addColumn<std::optional<qint64>>("truncated");
        // A typed empty optional is needed, because streaming std::nullopt itself would not match
        // the column type.
        const std::optional<qint64> none;
        QTest::newRow("3") << QByteArray("3") << std::optional<qint64>(3) << std::optional<qint64>(3);
        QTest::newRow("3.0") << QByteArray("3.0") << std::optional<qint64>(3) << std::optional<qint64>(3);
        QTest::newRow("3.9") << QByteArray("3.9") << std::optional<qint64>(3) << std::optional<qint64>(3);
        // The fraction is dropped toward zero, giving -2; rounding down would give -3.
        QTest::newRow("-2.5") << QByteArray("-2.5") << std::optional<qint64>(-2) << std::optional<qint64>(-2);
        QTest::newRow("text 3") << QByteArray(R"("3")") << std::optional<qint64>(3) << none;
        QTest::newRow("text 3.5") << QByteArray(R"("3.5")") << none << none;
        QTest::newRow("text abc") << QByteArray(R"("abc")") << none << none;
        QTest::newRow("empty text") << QByteArray(R"("")") << none << none;
        QTest::newRow("bool") << QByteArray("true") << none << none;
        QTest::newRow("null") << QByteArray("null") << none << none;
        // 1e300 lies far beyond qint64. The readers clamp it to the maximum, since casting such a
        // double directly is undefined behaviour in C++.
        QTest::newRow("huge") << QByteArray("1e300") << std::optional<qint64>(std::numeric_limits<qint64>::max())
                              << std::optional<qint64>(std::numeric_limits<qint64>::max());
    }
    void wholeNumber()
    {
        QFETCH(QByteArray, value);
        QFETCH(std::optional<qint64>, whole);
        QFETCH(std::optional<qint64>, truncated);
        const auto v = QJsonDocument::fromJson("{\"v\":" + value + "}").object().value(QLatin1String("v"));
        QCOMPARE(json::wholeNumber(v), whole);
        QCOMPARE(json::truncatedNumber(v), truncated);
    }

    void timestamp_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("ms"); // -1: not a time
        const qint64 base = QDateTime(QDate(2024, 5, 1), QTime(10, 20, 30), Qt::UTC).toMSecsSinceEpoch();
        QTest::newRow("no zone is UTC") << QStringLiteral("2024-05-01T10:20:30") << base;
        QTest::newRow("Z") << QStringLiteral("2024-05-01T10:20:30Z") << base;
        QTest::newRow("space separator") << QStringLiteral("2024-05-01 10:20:30") << base;
        // Digits past the milliseconds are dropped: .123456 adds 123.
        QTest::newRow("micro seconds") << QStringLiteral("2024-05-01T10:20:30.123456Z") << base + 123;
        // The digits are a fraction and not a count, so .5 adds 500 ms and not 5.
        QTest::newRow("one digit fraction") << QStringLiteral("2024-05-01T10:20:30.5") << base + 500;
        QTest::newRow("plus offset") << QStringLiteral("2024-05-01T12:20:30+02:00") << base;
        // A minus offset is added to reach UTC: 04:50:30 plus 5 h 30 min is 10:20:30.
        QTest::newRow("minus offset no colon") << QStringLiteral("2024-05-01T04:50:30-0530") << base;
        QTest::newRow("hour offset") << QStringLiteral("2024-05-01T11:20:30+01") << base;
        // Seconds left out count as zero, so the result lies 30,000 ms before the base time of
        // 10:20:30.
        QTest::newRow("minutes only") << QStringLiteral("2024-05-01T10:20") << base - 30000;
        QTest::newRow("date only") << QStringLiteral("2024-05-01")
                                   << QDateTime(QDate(2024, 5, 1), QTime(0, 0), Qt::UTC).toMSecsSinceEpoch();
        // 23:30 plus one hour moves the date as well, to 00:30 on 2 May.
        QTest::newRow("offset across midnight") << QStringLiteral("2024-05-01T23:30:00-01:00")
                                                << QDateTime(QDate(2024, 5, 2), QTime(0, 30), Qt::UTC).toMSecsSinceEpoch();
        QTest::newRow("empty") << QString() << qint64(-1);
        QTest::newRow("garbage") << QStringLiteral("yesterday") << qint64(-1);
        QTest::newRow("bad month") << QStringLiteral("2024-13-01T00:00:00Z") << qint64(-1);
        // 2023 is no leap year, so 29 February must be refused and not rolled over to 1 March.
        QTest::newRow("bad day") << QStringLiteral("2023-02-29T00:00:00Z") << qint64(-1);
        QTest::newRow("bad hour") << QStringLiteral("2024-05-01T24:00:00Z") << qint64(-1);
        QTest::newRow("trailing junk") << QStringLiteral("2024-05-01T10:20:30Zx") << qint64(-1);
        QTest::newRow("zone without time") << QStringLiteral("2024-05-01Z") << qint64(-1);
    }
    void timestamp()
    {
        QFETCH(QString, text);
        QFETCH(qint64, ms);
        const auto parsed = Timestamp::parse(text);
        // The sign can mark a failure because the valid rows all lie after 1970 and so have
        // positive values.
        if (ms < 0) {
            QVERIFY(!parsed);
            return;
        }
        QVERIFY(parsed);
        // Texts with an offset must come back converted to UTC, not merely equal in time while
        // still carrying their own offset.
        QCOMPARE(parsed->timeSpec(), Qt::UTC);
        QCOMPARE(parsed->toMSecsSinceEpoch(), ms);
        QCOMPARE(Timestamp::parseMs(text), std::optional<qint64>(ms));
    }
};

QTEST_GUILESS_MAIN(TestReaders)
#include "tst_readers.moc"
