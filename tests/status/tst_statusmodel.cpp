// The status readers: items and groups from the service's JSON, the
// background colours, and the time text in a zone 5 h 30 min ahead of UTC.

#include "features/status/data/StatusApi.h"
#include "features/status/models/StatusModels.h"

#include "core/config/AppConfig.h"
#include "core/utils/JsonRead.h"

#include <QJsonDocument>
#include <QTest>

#include <ctime>

using namespace nolu;

namespace {
// JSON written with single quotes.
QJsonObject obj(const char *text)
{
    // Every single quote becomes a double one, so a case's text cannot hold an apostrophe as data.
    // Text that does not parse, or whose top level is not an object, gives an empty object and so
    // reads just like "{}".
    return QJsonDocument::fromJson(QByteArray(text).replace('\'', '"')).object();
}

// HexArgb keeps the alpha byte in the text, so an opaque #1a237e comes out as "#FF1A237E" and a
// half-transparent one as "#801A237E". A failed comparison then shows readable colours.
QStringList argb(const QList<QColor> &colours)
{
    QStringList out;
    for (const QColor &c : colours)
        out << c.name(QColor::HexArgb).toUpper();
    return out;
}

// Does for plain strings what obj() does for JSON. Expected values must go through it, because the
// readers and writers under test use double quotes.
QString dq(QString text)
{
    return text.replace(QLatin1Char('\''), QLatin1Char('"'));
}

// A local time in the test's zone.
QDateTime local(int y, int mo, int d, int h, int mi, int s = 0, int ms = 0)
{
    // Qt::LocalTime follows the process's time zone, so the result is right only once main() has
    // set TZ.
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), Qt::LocalTime);
}
} // namespace

// QtTest pairs each slot with the one of the same name ending in _data and runs it once per row.
// The rows write colour lists with single quotes and the test slots convert them with dq(), so a
// new row must keep to that form.
class TestStatusModel : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Runs once before the other slots. Relative media ids are expected to turn into URLs under
    // this origin, so it has to be set before item() runs.
    void initTestCase()
    {
        AppConfig config;
        config.apiOrigin = QStringLiteral("https://api.example.test");
        AppConfig::setCurrent(config);
        // Stops early if the zone did not take effect: 5 * 3600 + 1800 is 19800 seconds. Without
        // that offset the expected times in pinpointTime would be off.
        QCOMPARE(local(2024, 3, 5, 14, 7).offsetFromUtc(), 5 * 3600 + 1800);
    }

    void item_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("id");
        QTest::addColumn<bool>("hasMedia");
        QTest::addColumn<QString>("mediaUrl");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<qint64>("views");
        QTest::addColumn<QString>("bg");
        const QString media = QStringLiteral("https://api.example.test/api/v1/media/");
        // clang-format off: one case a line
        QTest::newRow("uuid when no id") << QByteArray("{'uuid':'u1','text_content':'hi'}") << "u1" << false << ""
                                         << "text" << 0LL << "#1A237E";
        // A numeric id is accepted and read as text, and it wins over a uuid that is also present.
        QTest::newRow("id before uuid") << QByteArray("{'id':7,'uuid':'u1'}") << "7" << false << ""
                                        << "text" << 0LL << "#1A237E";
        // An object with no fields is valid: the id is empty, the count is 0 and the background
        // falls back to the default navy.
        QTest::newRow("neither") << QByteArray("{}") << "" << false << ""
                                 << "text" << 0LL << "#1A237E";
        // An empty media_id counts as no media at all, so the video type beside it is ignored and
        // the item is shown as text.
        QTest::newRow("empty media id, video type") << QByteArray("{'id':'a','media_id':'','media_type':'video'}") << "a" << false << ""
                                                    << "text" << 0LL << "#1A237E";
        // Only a truly empty id means no media. Two blanks still count as media, but they give no
        // URL, so the item falls back to being shown as text.
        QTest::newRow("blank media id") << QByteArray("{'id':'a','media_id':'  '}") << "a" << true << ""
                                        << "text" << 0LL << "#1A237E";
        // Media without a media_type is shown as a photo, and a count sent as 2.0 reads as 2.
        QTest::newRow("photo") << QByteArray("{'id':'a','media_id':'m1','views_count':2.0}") << "a" << true << media + "m1"
                               << "photo" << 2LL << "#1A237E";
        // A fractional count is cut, not rounded: 3.9 gives 3.
        QTest::newRow("video") << QByteArray("{'id':'a','media_id':'m1','media_type':'video','views_count':3.9}") << "a" << true << media + "m1"
                               << "video" << 3LL << "#1A237E";
        // A media_id that is already a full URL is used as it stands, without the API's prefix.
        QTest::newRow("absolute media") << QByteArray("{'id':'a','media_id':'https://cdn.example/x.jpg'}") << "a" << true << "https://cdn.example/x.jpg"
                                        << "photo" << 0LL << "#1A237E";
        // After obj() swaps the quotes, each backslash and quote pair becomes an escaped double
        // quote, so bg_color is one string that itself holds a JSON list. It is kept as text and
        // not parsed here. A null views_count reads as 0.
        QTest::newRow("background kept") << QByteArray("{'id':'a','bg_color':'[\\'#b71c1c\\',\\'#d81b60\\']','views_count':null}") << "a" << false << ""
                                         << "text" << 0LL << "['#b71c1c','#d81b60']";
        // clang-format on
    }
    void item()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, id);
        QFETCH(bool, hasMedia);
        QFETCH(QString, mediaUrl);
        QFETCH(QString, shown);
        QFETCH(qint64, views);
        QFETCH(QString, bg);
        const auto s = StatusItemModel::fromJson(obj(json.constData()));
        QCOMPARE(s.id, id);
        QCOMPARE(s.hasMedia(), hasMedia);
        // With value_or, a missing URL and an empty one look the same, which is why the rows
        // without media simply expect "".
        QCOMPARE(s.mediaUrl().value_or(QString()), mediaUrl);
        // Indexed by the enum's integer value, so the order here must match its declaration: 0 is
        // text, 1 photo, 2 video. Reordering the enum means reordering this array.
        const char *names[] = {"text", "photo", "video"};
        QCOMPARE(QString::fromLatin1(names[int(s.shownAs())]), shown);
        QCOMPARE(s.viewsCount, views);
        QCOMPARE(s.bgColor, dq(bg));
    }

    void groupDefaults()
    {
        // Without a "user" object the group still loads: the user gets an empty id and the name
        // "User". The statuses keep the order of the list.
        const auto g = UserStatusGroupModel::fromJson(obj("{'statuses':[{'id':'1'},{'id':'2'}]}"));
        QCOMPARE(g.user.id, QString());
        QCOMPARE(g.user.displayName, QStringLiteral("User"));
        QCOMPARE(g.statuses.size(), 2);
        QCOMPARE(g.statuses[1].id, QStringLiteral("2"));
        QVERIFY(!g.allViewed);
        QVERIFY(UserStatusGroupModel::fromJson(obj("{'all_viewed':true}")).allViewed);
    }

    // Missing fields get defaults, but a field that is present with the wrong type must throw. The
    // last row shows that one bad count deep inside a status fails the whole group: "2" as text is
    // refused although it looks like a number.
    void groupTypeErrors_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::newRow("user not object") << QByteArray("{'user':'asha'}");
        QTest::newRow("statuses not list") << QByteArray("{'statuses':{}}");
        QTest::newRow("status not object") << QByteArray("{'statuses':['x']}");
        QTest::newRow("all_viewed not bool") << QByteArray("{'all_viewed':'true'}");
        QTest::newRow("views_count text") << QByteArray("{'statuses':[{'id':'1','views_count':'2'}]}");
    }
    void groupTypeErrors()
    {
        QFETCH(QByteArray, json);
        // Built outside the macro, so the exception it expects can come only from fromJson.
        const QJsonObject bad = obj(json.constData());
        using Bad = nolu::json::FormatError;
        QVERIFY_THROWS_EXCEPTION(Bad, UserStatusGroupModel::fromJson(bad));
    }

    void colours_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("colours");
        // This navy is also what unreadable text falls back to. The rows that expect other colours
        // are the ones that show a value was really read.
        const QStringList navy{QStringLiteral("#FF1A237E")};
        QTest::newRow("hash") << "#1a237e" << navy;
        QTest::newRow("bare") << "1a237e" << navy;
        QTest::newRow("default upper") << "#1A237E" << navy;
        QTest::newRow("list of one") << "['#1a237e']" << navy;
        QTest::newRow("list of two") << "['#1a237e','#283593']" << QStringList{"#FF1A237E", "#FF283593"};
        // Blanks around the list and after its comma are ignored.
        QTest::newRow("blanks around list") << "  ['#b71c1c', '#d81b60'] " << QStringList{"#FFB71C1C", "#FFD81B60"};
        QTest::newRow("empty list") << "[]" << navy;
        // Eight digits are read with the alpha first: 80 is the alpha and 1a237e the colour.
        QTest::newRow("alpha") << "801a237e" << QStringList{"#801A237E"};
        QTest::newRow("quoted") << "'#283593'" << QStringList{"#FF283593"};
        QTest::newRow("garbage") << "teal" << navy;
        // A list without its closing bracket is not read in part; the whole text falls back to the
        // default.
        QTest::newRow("broken list") << "['#1a237e'" << navy;
        QTest::newRow("signed") << "-1a237e" << navy;
    }
    void colours()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, colours);
        QCOMPARE(argb(status_background::parseColors(dq(text))), colours);
    }

    void writerRoundTrips()
    {
        QCOMPARE(status_gradients::background(0), dq(QStringLiteral("['#1a237e','#283593']")));
        QCOMPARE(status_gradients::background(2), dq(QStringLiteral("['#b71c1c','#d81b60']")));
        // fromRgba keeps the alpha 0x80 in the colour, so it is the writer that drops it: only
        // "#112233" is written.
        QCOMPARE(status_background::write({QColor::fromRgba(0x80112233)}), dq(QStringLiteral("['#112233']")));
        // Each gradient must survive being written and read back. As the writer drops alpha and
        // six digits read as opaque, the comparison holds only while the table's colours are
        // opaque.
        for (int i = 0; i < 12; ++i) {
            const auto &g = status_gradients::all()[i];
            QCOMPARE(status_background::parseColors(status_gradients::background(i)), (QList<QColor>{g.from, g.to}));
        }
    }

    void pinpointTime_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<QString>("expected");
        // Text without a zone is taken as UTC: 08:37 plus 5:30 is 14:07 local time.
        const QString at = QStringLiteral("2024-03-05 08:37:00"); // 2:07 PM here
        QTest::newRow("3 min") << at << local(2024, 3, 5, 14, 10) << "3m ago \u2022 2:07 PM";
        QTest::newRow("T form") << "2024-03-05T08:37:00" << local(2024, 3, 5, 14, 10) << "3m ago \u2022 2:07 PM";
        QTest::newRow("Z form") << "2024-03-05T08:37:00Z" << local(2024, 3, 5, 14, 10) << "3m ago \u2022 2:07 PM";
        QTest::newRow("explicit offset") << "2024-03-05T14:07:00+05:30" << local(2024, 3, 5, 14, 10) << "3m ago \u2022 2:07 PM";
        // The fraction is accepted: from 14:07:00.250 to 14:07:30 is 29.75 seconds, less than a
        // minute, hence "Just now".
        QTest::newRow("fraction") << "2024-03-05T08:37:00.250Z" << local(2024, 3, 5, 14, 7, 30) << "Just now \u2022 2:07 PM";
        QTest::newRow("today") << at << local(2024, 3, 5, 17, 0) << "Today at 2:07 PM";
        // The minute form stops at exactly 60 minutes. The next row is one second short of that
        // and still gives 59m, so minutes are cut, not rounded.
        QTest::newRow("60 min") << at << local(2024, 3, 5, 15, 7) << "Today at 2:07 PM";
        QTest::newRow("59 min") << at << local(2024, 3, 5, 15, 6, 59) << "59m ago \u2022 2:07 PM";
        // "Yesterday" goes by the calendar day, not by 24 hours: only 19 h 53 min have passed
        // here.
        QTest::newRow("yesterday") << at << local(2024, 3, 6, 10, 0) << "Yesterday at 2:07 PM";
        // Older dates are written day first, so 5 March is "5/3".
        QTest::newRow("later") << at << local(2024, 3, 8, 10, 0) << "5/3 at 2:07 PM";
        // Half a second ahead of now still counts as "Just now", while the next row, seven minutes
        // ahead, gets the plain "Today at" form.
        QTest::newRow("under a second ahead") << at << local(2024, 3, 5, 14, 6, 59, 500) << "Just now \u2022 2:07 PM";
        QTest::newRow("minutes ahead") << at << local(2024, 3, 5, 14, 0) << "Today at 2:07 PM";
        // 18:00 UTC is 23:30 local time on 31 December, so the day before is found across the
        // change of year.
        QTest::newRow("new year") << "2023-12-31T18:00:00Z" << local(2024, 1, 1, 9, 0) << "Yesterday at 11:30 PM";
        // 18:37 UTC on the 4th is 00:07 on the 5th here. Hour 0 must print as 12 AM, and in the
        // next row hour 12 as 12 PM.
        QTest::newRow("midnight hour") << "2024-03-04T18:37:00Z" << local(2024, 3, 5, 0, 7, 10) << "Just now \u2022 12:07 AM";
        QTest::newRow("noon") << "2024-03-05T06:30:00Z" << local(2024, 3, 5, 12, 0, 20) << "Just now \u2022 12:00 PM";
        QTest::newRow("empty") << "" << local(2024, 3, 5, 14, 10) << "";
        // Text that is not a time comes back unchanged, and the next row shows that even its outer
        // blanks are kept.
        QTest::newRow("word") << "yesterday" << local(2024, 3, 5, 14, 10) << "yesterday";
        QTest::newRow("untrimmed word") << " soon " << local(2024, 3, 5, 14, 10) << " soon ";
    }
    void pinpointTime()
    {
        QFETCH(QString, input);
        QFETCH(QDateTime, now);
        QFETCH(QString, expected);
        // The current time is passed in, so the result does not depend on the clock.
        QCOMPARE(status_time::formatPinpointTime(input, now), expected);
    }

    // The name is the display name, then the username, then "User". In the chip each reaction
    // appears once, in order of first use, and empty or missing ones are skipped: four viewers
    // give two emoji.
    void viewerReading()
    {
        const QList<QJsonObject> viewers{
            obj("{'user':{'display_name':'Ravi','username':'ravi'},'reaction':'🔥'}"),
            obj("{'user':{'username':'meera'},'reaction':''}"),
            obj("{'reaction':'😂'}"),
            obj("{'user':{},'reaction':'🔥'}"),
        };
        QCOMPARE(status_viewer::name(viewers[0]), QStringLiteral("Ravi"));
        QCOMPARE(status_viewer::name(viewers[1]), QStringLiteral("meera"));
        QCOMPARE(status_viewer::name(viewers[2]), QStringLiteral("User"));
        QCOMPARE(status_viewer::reactionsChip(viewers), QStringLiteral("🔥 😂"));
        QCOMPARE(status_viewer::viewsText(1), QStringLiteral("1 view"));
        QCOMPARE(status_viewer::viewsText(0), QStringLiteral("0 views"));
    }
};

int main(int argc, char **argv)
{
    // The zone must be set before anything reads local time, and tzset() makes the C library take
    // up the new value. That is why this file has its own main() instead of a QTEST_MAIN line.
    qputenv("TZ", "Asia/Kolkata");
    tzset();
    QCoreApplication app(argc, argv);
    TestStatusModel test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_statusmodel.moc"
