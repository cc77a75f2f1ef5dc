/*
 * Checks the rules behind chat bubbles as plain input and output: call labels, clock times, link
 * splitting, sizes, text cutting, file names and status signs. A function ending in _data fills a
 * table, and the test of the same name runs once for each of its rows, so the column names used by
 * the two must agree. QFETCH reads a column into a variable, while QTEST compares a result
 * directly with the column it names. The tests need no order among themselves; the only state they
 * leave behind is the application configuration set by the media address test.
 */
#include "core/config/AppConfig.h"
#include "features/chat/ui/bubbles/BubbleRules.h"
#include "features/chat/ui/bubbles/BubbleSupport.h"
#include "shared/ui/VideoMessagePlayer.h"

#include <QCryptographicHash>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

// Test tables store their values by meta type, so linkSplit needs this declaration to keep its
// expected pieces in a column. The macro specialises a template in the global namespace, which is
// why it stands outside any namespace and spells the type in full.
Q_DECLARE_METATYPE(QList<nolu::bubbles::TextPiece>)

using namespace nolu;
using namespace nolu::bubbles;

// Qt Test finds the tests through the meta-object: each private slot is run as a test, except the
// _data ones, which are called first to fill the table of their partner. A renamed test therefore
// needs its _data slot renamed with it.
class TestBubbleRules : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The rows fix which rule wins when several could apply: a known word or a duration replaces
    // the text, otherwise the text is stripped of signs and shown as it is, and "Call" stands in
    // when nothing remains.
    void statusText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("isMissed");
        QTest::addColumn<QString>("status");
        QTest::newRow("missed") << QStringLiteral("📞 Missed voice call") << true << QStringLiteral("Missed");
        // The flag is false here, so the word alone, in any case, is enough to give the status.
        QTest::newRow("missed lower") << QStringLiteral("missed call") << false << QStringLiteral("Missed");
        QTest::newRow("canceled") << QStringLiteral("Call canceled") << false << QStringLiteral("Cancelled");
        QTest::newRow("cancelled") << QStringLiteral("CANCELLED") << false << QStringLiteral("Cancelled");
        QTest::newRow("rejected") << QStringLiteral("Call rejected") << false << QStringLiteral("Declined");
        QTest::newRow("busy") << QStringLiteral("User busy") << false << QStringLiteral("Line Busy");
        QTest::newRow("started lower") << QStringLiteral("group call started") << false << QStringLiteral("Started");
        QTest::newRow("duration m s") << QStringLiteral("📹 • 2m 15s") << false << QStringLiteral("2m 15s");
        // A duration wins over the word "ended": this text gives 45s, while "Call ended" without a
        // duration gives Ended.
        QTest::newRow("duration s") << QStringLiteral("Call ended • 45s") << false << QStringLiteral("45s");
        QTest::newRow("duration clock") << QStringLiteral("Voice call 3:07") << false << QStringLiteral("3:07");
        QTest::newRow("ended") << QStringLiteral("Call ended") << false << QStringLiteral("Ended");
        // The telephone sign takes two UTF-16 units. Removing just one of them would leave half a
        // character in front of "voice call".
        QTest::newRow("emoji removed whole") << QStringLiteral("📞 voice call") << false << QStringLiteral("voice call");
        QTest::newRow("bullets and dashes") << QStringLiteral("📹 • – — - hello") << false << QStringLiteral("hello");
        QTest::newRow("replacement chars") << QStringLiteral("\uFFFD\uFFFD 📞 x") << false << QStringLiteral("x");
        QTest::newRow("empty") << QString() << false << QStringLiteral("Call");
        // Nothing is left once the sign is gone, so the result rests on the flag: Missed here, and
        // the plain fallback Call in the next row where the flag is false.
        QTest::newRow("only emoji missed") << QStringLiteral("📞") << true << QStringLiteral("Missed");
        QTest::newRow("only emoji") << QStringLiteral("📹 •") << false << QStringLiteral("Call");
    }
    void statusText()
    {
        QFETCH(QString, text);
        QFETCH(bool, isMissed);
        QFETCH(QString, status);
        QCOMPARE(callStatusText(text, isMissed), status);
    }

    void callRecord_data()
    {
        // The text column is a QVariant so that a row can pass no value at all, which differs from
        // an empty string. Both must give the same record.
        QTest::addColumn<QVariant>("text");
        QTest::addColumn<bool>("group");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("missed");
        QTest::addColumn<bool>("join");
        QTest::addColumn<bool>("callBack");
        QTest::newRow("private missed") << QVariant(QStringLiteral("Missed voice call")) << false
                                        << QStringLiteral("Voice Call") << QStringLiteral("Missed") << true << false << true;
        // The camera sign alone makes this a video call, as the text has no word for it. The
        // status is still the duration.
        QTest::newRow("private video") << QVariant(QStringLiteral("📹 • 2m 15s")) << false << QStringLiteral("Video Call")
                                       << QStringLiteral("2m 15s") << false << false << true;
        // A declined call counts as missed although its status text stays Declined, so the two
        // results cannot be derived from each other.
        QTest::newRow("declined is missed") << QVariant(QStringLiteral("Declined")) << false << QStringLiteral("Voice Call")
                                            << QStringLiteral("Declined") << true << false << true;
        QTest::newRow("empty") << QVariant(QString()) << false << QStringLiteral("Voice Call") << QStringLiteral("Call")
                               << false << false << true;
        QTest::newRow("absent") << QVariant() << false << QStringLiteral("Voice Call") << QStringLiteral("Call") << false
                                << false << true;
        // The flag alone adds "Group" to the title. Lower-case "started" is enough for the status
        // but does not offer joining, and a group call is not offered for calling back.
        QTest::newRow("group lower started") << QVariant(QStringLiteral("call started")) << true
                                             << QStringLiteral("Group Voice Call") << QStringLiteral("Started") << false
                                             << false << false;
        // The reverse case: the flag is false and the text itself makes it a group call. With the
        // capital S in "Started" the call can be joined.
        QTest::newRow("group Started") << QVariant(QStringLiteral("Group Video Call Started")) << false
                                       << QStringLiteral("Group Video Call") << QStringLiteral("Started") << false << true
                                       << false;
        // Lower-case "video" does not select the video title. As the text holds no known status
        // word and no duration, the text itself becomes the status.
        QTest::newRow("case-sensitive video") << QVariant(QStringLiteral("video call")) << false
                                              << QStringLiteral("Voice Call") << QStringLiteral("video call") << false
                                              << false << true;
    }
    void callRecord()
    {
        QFETCH(QVariant, text);
        QFETCH(bool, group);
        BubbleSupport support;
        // The map keys and the column names differ for the flags: "isMissed" is compared with the
        // column "missed", "canJoin" with "join" and "canCallBack" with "callBack".
        const QVariantMap info = support.callInfo(text, group);
        QTEST(info.value("title").toString(), "title");
        QTEST(info.value("status").toString(), "status");
        QTEST(info.value("isMissed").toBool(), "missed");
        QTEST(info.value("canJoin").toBool(), "join");
        QTEST(info.value("canCallBack").toBool(), "callBack");
    }

    void formatTime_data()
    {
        // Each input is formatted for two zones one hour apart, which shows that the zone passed
        // in is used and not the one of the machine running the test.
        QTest::addColumn<QString>("createdAt");
        QTest::addColumn<QString>("utc");
        QTest::addColumn<QString>("utcPlusOne");
        // A time without a zone is read as UTC: 18:05 stays 6:05 PM in UTC and becomes 7:05 PM one
        // hour to the east.
        QTest::newRow("no zone, space") << QStringLiteral("2024-05-01 18:05") << QStringLiteral("6:05 PM")
                                        << QStringLiteral("7:05 PM");
        QTest::newRow("T and Z") << QStringLiteral("2024-05-01T18:05:00Z") << QStringLiteral("6:05 PM")
                                 << QStringLiteral("7:05 PM");
        QTest::newRow("fraction") << QStringLiteral("2024-05-01 18:05:09.123456") << QStringLiteral("6:05 PM")
                                  << QStringLiteral("7:05 PM");
        // Hour 0 is written as 12 AM and hour 12 as 12 PM. A plain remainder of twelve would print
        // 0:30 here.
        QTest::newRow("half past midnight") << QStringLiteral("2024-05-01T00:30:00Z") << QStringLiteral("12:30 AM")
                                            << QStringLiteral("1:30 AM");
        QTest::newRow("noon") << QStringLiteral("2024-05-01T12:00:00Z") << QStringLiteral("12:00 PM")
                              << QStringLiteral("1:00 PM");
        // Only the time is shown, so crossing midnight leaves no trace of the date: 23:59 UTC is
        // 00:59 on the next day one hour to the east, printed as 12:59 AM.
        QTest::newRow("23:59 crosses the day") << QStringLiteral("2024-05-01T23:59:00Z") << QStringLiteral("11:59 PM")
                                               << QStringLiteral("12:59 AM");
        // An offset in the text is honoured: 20:05 at +02:00 is 18:05 UTC, hence 6:05 PM.
        QTest::newRow("offset") << QStringLiteral("2024-05-01T20:05:00+02:00") << QStringLiteral("6:05 PM")
                                << QStringLiteral("7:05 PM");
        QTest::newRow("empty") << QString() << QString() << QString();
        // Text that is no date gives an empty string, the same as empty input, so a caller gets
        // nothing to show and no error.
        QTest::newRow("garbage") << QStringLiteral("yesterday") << QString() << QString();
    }
    void formatTime()
    {
        QFETCH(QString, createdAt);
        // The namespace must be written out: inside the class the bare name would find this test
        // slot first and hide the free function.
        QTEST(bubbles::formatTime(createdAt, QTimeZone::utc()), "utc");
        // A zone built from 3600 seconds is a fixed offset, with no daylight saving that could
        // shift the expected hours.
        QTEST(bubbles::formatTime(createdAt, QTimeZone(3600)), "utcPlusOne");
    }

    void linkSplit_data()
    {
        using Pieces = QList<TextPiece>;
        // The pieces of a row, joined in order, give back the text unchanged, and the flag marks
        // the links. The preview column holds the address of the first link, ready to open, or
        // nothing.
        QTest::addColumn<QString>("text");
        QTest::addColumn<Pieces>("pieces");
        QTest::addColumn<QString>("preview");
        QTest::newRow("none") << QStringLiteral("hello there") << Pieces{{QStringLiteral("hello there"), false}}
                              << QString();
        QTest::newRow("www in the middle")
            << QStringLiteral("see www.x.org now")
            << Pieces{{QStringLiteral("see "), false}, {QStringLiteral("www.x.org"), true}, {QStringLiteral(" now"), false}}
            << QStringLiteral("https://www.x.org");
        QTest::newRow("two links")
            << QStringLiteral("https://a.io/p?q=1 and http://b.io")
            << Pieces{{QStringLiteral("https://a.io/p?q=1"), true}, {QStringLiteral(" and "), false}, {QStringLiteral("http://b.io"), true}}
            << QStringLiteral("https://a.io/p?q=1");
        QTest::newRow("upper-case scheme kept")
            << QStringLiteral("HTTPS://X.ORG") << Pieces{{QStringLiteral("HTTPS://X.ORG"), true}}
            << QStringLiteral("HTTPS://X.ORG");
        // The www prefix is recognised in upper case as well, and the added scheme leaves the rest
        // of the address as typed.
        QTest::newRow("WWW upper case") << QStringLiteral("WWW.X.ORG") << Pieces{{QStringLiteral("WWW.X.ORG"), true}}
                                        << QStringLiteral("https://WWW.X.ORG");
        // The single quote ends the link. Otherwise the closing quote and the tag after it would
        // become part of the address.
        QTest::newRow("pasted tag: the address alone")
            << QStringLiteral("<a href='https://x.io/a?b=1'>click</a>")
            << Pieces{{QStringLiteral("<a href='"), false}, {QStringLiteral("https://x.io/a?b=1"), true}, {QStringLiteral("'>click</a>"), false}}
            << QStringLiteral("https://x.io/a?b=1");
        QTest::newRow("double quotes and angle brackets end a link")
            << QStringLiteral("\"www.x.org\" <http://y.io>")
            << Pieces{{QStringLiteral("\""), false},
                      {QStringLiteral("www.x.org"), true},
                      {QStringLiteral("\" <"), false},
                      {QStringLiteral("http://y.io"), true},
                      {QStringLiteral(">"), false}}
            << QStringLiteral("https://www.x.org");
        // With no http, https or www start the whole text stays one plain piece, so there is
        // nothing to tap and no preview.
        QTest::newRow("other schemes are text")
            << QStringLiteral("javascript:alert(1) ftp://x.org") << Pieces{{QStringLiteral("javascript:alert(1) ftp://x.org"), false}}
            << QString();
    }
    void linkSplit()
    {
        QFETCH(QString, text);
        QFETCH(QList<TextPiece>, pieces);
        QCOMPARE(splitLinks(text), pieces);
        QTEST(firstLinkAddress(text), "preview");
    }

    // One text mixes markup, a bare ampersand, quotes and a link, so that escaping is checked both
    // in the plain parts and inside the address.
    void richParagraphEscapes()
    {
        const QString html = richParagraph(QStringLiteral("<b>hi</b> & <img src=x> www.x.org/?a=1&b=2 \"q\""),
                                           QStringLiteral("#0284c7"));
        QVERIFY(!html.contains(QLatin1String("<b>")));
        QVERIFY(!html.contains(QLatin1String("<img")));
        QVERIFY(html.contains(QLatin1String("&lt;b&gt;hi&lt;/b&gt; &amp; &lt;img src=x&gt; ")));
        // The address gets its scheme and is escaped for the attribute too: the "&" between the
        // two parameters becomes "&amp;", which a reader of the HTML turns back into "&".
        QVERIFY(html.contains(QLatin1String("<a href=\"https://www.x.org/?a=1&amp;b=2\"")));
        QVERIFY(html.contains(QLatin1String("</a> &quot;q&quot;")));
        QVERIFY(html.contains(QLatin1String("color:#0284c7")));
        // Exactly one anchor is expected, the one made for the www address. None may come from the
        // text itself.
        QCOMPARE(html.count(QLatin1String("<a ")), 1);
    }

    void linkColours()
    {
        // With the first flag set and the second clear the first colour applies; with the first
        // clear, the second flag chooses between the other two. Both flags set together is not
        // covered here.
        QCOMPARE(BubbleSupport::linkColor(true, false), QColor(0x67, 0xE8, 0xF9));
        QCOMPARE(BubbleSupport::linkColor(false, true), QColor(0x38, 0xBD, 0xF8));
        QCOMPARE(BubbleSupport::linkColor(false, false), QColor(0x02, 0x84, 0xC7));
    }

    // Up to a window width of 700 the bubble takes 72 percent: 700 gives 504 and 600 gives 432.
    // Above that it is a fixed 520, and the image limit goes from 280 to 380 at the same point.
    // The rows 700 and 701 hold that edge on both sides.
    void widths_data()
    {
        QTest::addColumn<double>("window");
        QTest::addColumn<double>("bubble");
        QTest::addColumn<double>("image");
        QTest::newRow("1000") << 1000.0 << 520.0 << 380.0;
        QTest::newRow("701") << 701.0 << 520.0 << 380.0;
        QTest::newRow("700") << 700.0 << 504.0 << 280.0;
        QTest::newRow("600") << 600.0 << 432.0 << 280.0;
    }
    void widths()
    {
        QFETCH(double, window);
        QTEST(bubbleMaxWidth(window), "bubble");
        QTEST(imageMaxSide(window), "image");
    }

    // The height is 220 divided by the aspect, kept between 80 and 440: an aspect of 2 gives 110,
    // 20 would give 11 and is raised to 80, and 0.1 would give 2200 and is lowered to 440. Zero or
    // a negative aspect means unknown and gives 130.
    void videoHeights_data()
    {
        QTest::addColumn<double>("aspect");
        QTest::addColumn<double>("height");
        QTest::newRow("wide 2") << 2.0 << 110.0;
        QTest::newRow("16:9") << 16.0 / 9.0 << 123.75;
        QTest::newRow("unknown") << 0.0 << 130.0;
        QTest::newRow("negative") << -1.0 << 130.0;
        QTest::newRow("very flat") << 20.0 << 80.0;
        QTest::newRow("very tall") << 0.1 << 440.0;
    }
    void videoHeights()
    {
        QFETCH(double, aspect);
        QTEST(VideoMessageController::heightFor(aspect), "height");
    }

    // What a bubble shows of a text: all of a short one; of a long one the
    // beginning up to a space or line break near the limit, never half a
    // character, with "…".
    void shownText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown"); // without the "…" when cut
        QTest::addColumn<bool>("cut");
        const QString words = QStringLiteral("abcd ").repeated(30); // 150 characters
        QTest::newRow("short") << QStringLiteral("hello there") << QStringLiteral("hello there") << false;
        // The limit itself still fits: 100 characters are shown whole and get no ellipsis.
        QTest::newRow("exactly the limit") << QString(100, QLatin1Char('x')) << QString(100, QLatin1Char('x')) << false;
        // Twenty words of five characters fill the limit exactly. The space at the end is dropped
        // before the ellipsis, which leaves 99 characters.
        QTest::newRow("cut after the last word that fits") << words << QStringLiteral("abcd ").repeated(20).trimmed() << true;
        QTest::newRow("no space: cut at the limit") << QString(150, QLatin1Char('x')) << QString(100, QLatin1Char('x')) << true;
        // The first pair occupies positions 99 and 100, so a cut at 100 would go through its
        // middle. The cut moves back to 99 and drops the whole character.
        QTest::newRow("a pair of surrogates stays whole")
            << QString(99, QLatin1Char('x')) + QStringLiteral("😀😀") << QString(99, QLatin1Char('x')) << true;
        // The same holds for a combining mark: the letter sits at position 99 and its accent at
        // 100, so both are left out together.
        QTest::newRow("a letter keeps its mark")
            << QString(99, QLatin1Char('x')) + QStringLiteral("e\u0301yyy") << QString(99, QLatin1Char('x')) << true;
        // Twenty characters are far below the length limit, so only the limit of five lines acts
        // here. The break after the fifth line is not kept.
        QTest::newRow("line limit") << QStringLiteral("l\n").repeated(10) << QStringLiteral("l\nl\nl\nl\nl") << true;
        QTest::newRow("lines within the limit") << QStringLiteral("l\nl\nl") << QStringLiteral("l\nl\nl") << false;
    }
    void shownText()
    {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        QFETCH(bool, cut);
        // The limits of 100 characters and 5 lines are the ones that the rows are built around;
        // changing either means working out the table again.
        const ShownText result = bubbles::shownText(text, 100, 5);
        QCOMPARE(result.cut, cut);
        // The ellipsis is added on top of the kept text, so a cut text may be one character longer
        // than the limit.
        QCOMPARE(result.text, cut ? shown + QStringLiteral("…") : shown);
    }

    // The pieces of the full-text view put together are the text; each is
    // about the piece length and none splits a character.
    void pieceStartsCoverTheText()
    {
        QString text;
        // Every seventh round adds a surrogate pair and a line break, the others a word and a
        // space. The growing numbers vary the word lengths, so the piece borders fall at changing
        // places.
        for (int i = 0; text.size() < 50000; ++i)
            text += i % 7 == 0 ? QStringLiteral("😀\n") : QStringLiteral("word%1 ").arg(i);
        text += QString(5000, QLatin1Char('z')); // no break at all
        const QList<qsizetype> starts = pieceStarts(text, 1000);
        QCOMPARE(starts.value(0), 0);
        for (int i = 0; i < starts.size(); ++i) {
            // A piece runs up to the start of the next one and the last up to the end of the text.
            // Together with a first start of 0, this leaves no gap and no overlap.
            const qsizetype end = i + 1 < starts.size() ? starts[i + 1] : text.size();
            QVERIFY(end > starts[i]);
            QVERIFY(end - starts[i] <= 1000);
            // Every piece but the last holds 750 to 1000 units, so a break found earlier than that
            // must not be used. In the long run of z there is no break at all and the same bounds
            // still apply.
            QVERIFY(end == text.size() || end - starts[i] >= 750);
            // A start on a low surrogate would mean that the piece before it ended in the middle
            // of a character.
            QVERIFY(!text.at(starts[i]).isLowSurrogate());
        }
        // Empty text has no pieces, not one empty piece, while a short text has a single piece
        // starting at 0.
        QVERIFY(pieceStarts(QString(), 1000).isEmpty());
        QCOMPARE(pieceStarts(QStringLiteral("short"), 1000), QList<qsizetype>{0});
    }

    void audioHash_data()
    {
        // The expected numbers are fixed because earlier file names were built from them: if the
        // hash changed, voice notes stored under those names would no longer be found.
        QTest::addColumn<QString>("address");
        QTest::addColumn<quint32>("hash");
        QTest::newRow("empty") << QString() << 1u;
        QTest::newRow("a") << QStringLiteral("a") << 170824770u;
        QTest::newRow("address") << QStringLiteral("https://api.example.com/api/v1/media/abc123") << 457402330u;
        QTest::newRow("surrogates") << QStringLiteral("é😀") << 214628987u;
    }
    void audioHash()
    {
        QFETCH(QString, address);
        QFETCH(quint32, hash);
        QCOMPARE(audioFileHash(address), hash);
        QCOMPARE(legacyAudioFileName(address), QStringLiteral("audio_%1.m4a").arg(hash));
    }

    // Two notes whose addresses share the 30-bit hash (and so the earlier
    // file name) are kept apart under the digest name.
    void audioNamesOfHashTwinsDiffer()
    {
        // Remembers the first address for each hash until a second address arrives at the same
        // one. With 30 bits spread evenly, that takes about 41,000 addresses on average, so the
        // bound of two million is only there to end the loop.
        QHash<quint32, QString> seen;
        QString a, b;
        for (int i = 0; i < 2000000 && a.isEmpty(); ++i) {
            const QString address = QStringLiteral("https://api.example.com/api/v1/media/%1").arg(i);
            const quint32 h = audioFileHash(address);
            if (seen.contains(h)) {
                a = seen.value(h);
                b = address;
            }
            seen.insert(h, address);
        }
        // Without a pair the checks below would compare empty strings, so a search that found
        // nothing must fail here.
        QVERIFY(!a.isEmpty());
        QCOMPARE(legacyAudioFileName(a), legacyAudioFileName(b));
        QVERIFY(audioFileName(a) != audioFileName(b));
        // The name is built from the SHA-256 of the UTF-8 address as 64 hex digits, which makes it
        // 74 characters with its prefix and ending.
        QCOMPARE(audioFileName(a),
                 QStringLiteral("audio_") + QString::fromLatin1(QCryptographicHash::hash(a.toUtf8(), QCryptographicHash::Sha256).toHex())
                     + QStringLiteral(".m4a"));
    }

    void documentName_data()
    {
        QTest::addColumn<QVariant>("text");
        QTest::addColumn<QString>("name");
        QTest::newRow("with extension") << QVariant(QStringLiteral(" report.pdf ")) << QStringLiteral("report.pdf");
        // A name without a dot gets ".bin", the ending that typedDocumentName may later replace by
        // looking at the bytes.
        QTest::newRow("no dot") << QVariant(QStringLiteral("notes")) << QStringLiteral("notes.bin");
        // The bare label is no file name. Like blank or absent text, it gives a name made from the
        // message id.
        QTest::newRow("label") << QVariant(QStringLiteral("📄 Document")) << QStringLiteral("document_m1.bin");
        QTest::newRow("empty") << QVariant(QStringLiteral("  ")) << QStringLiteral("document_m1.bin");
        QTest::newRow("absent") << QVariant() << QStringLiteral("document_m1.bin");
        QTest::newRow("slash and colon") << QVariant(QStringLiteral("a/b:c.txt")) << QStringLiteral("a_b_c.txt");
        // Each of the seven forbidden characters becomes one underscore, so the length of the name
        // does not change.
        QTest::newRow("all forbidden") << QVariant(QStringLiteral("\\*?\"<>|.x")) << QStringLiteral("_______.x");
        // As a path, ".." would mean the folder above, so it falls back to the name made from the
        // id.
        QTest::newRow("parent") << QVariant(QStringLiteral("..")) << QStringLiteral("document_m1.bin");
        // With the slashes replaced, the dots are ordinary characters of one single name and no
        // longer lead out of the folder.
        QTest::newRow("traversal") << QVariant(QStringLiteral("../../.bashrc")) << QStringLiteral(".._.._.bashrc");
        QTest::newRow("control char") << QVariant(QStringLiteral("a\nb.txt")) << QStringLiteral("a_b.txt");
        // Windows reserves CON as a device name even with an extension. The underscore in front
        // makes it an ordinary name.
        QTest::newRow("device name") << QVariant(QStringLiteral("CON.txt")) << QStringLiteral("_CON.txt");
        QTest::newRow("trailing dot") << QVariant(QStringLiteral("x.pdf.")) << QStringLiteral("x.pdf");
    }
    void documentName()
    {
        QFETCH(QVariant, text);
        // An invalid QVariant becomes an empty optional, which keeps "no text" apart from "text
        // that is empty".
        const std::optional<QString> t = text.isValid() ? std::optional(text.toString()) : std::nullopt;
        QTEST(documentFileName(t, QStringLiteral("m1")), "name");
    }

    // A document's text: its file name, then the caption it was sent with.
    void documentTextSplitsNameAndCaption_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("caption");
        QTest::newRow("name alone") << "doc.pdf"
                                    << "doc.pdf"
                                    << "";
        QTest::newRow("name and caption") << "doc.pdf\nQ3 report, please read"
                                          << "doc.pdf"
                                          << "Q3 report, please read";
        // Only the first line break separates the name from the caption; later breaks belong to
        // the caption. A space in the name is allowed.
        QTest::newRow("caption of lines") << "Q3 figures.xlsx\nSee sheet 2.\nThanks"
                                          << "Q3 figures.xlsx"
                                          << "See sheet 2.\nThanks";
        QTest::newRow("a caption alone") << "Q3 report, please read."
                                         << "Q3 report, please read."
                                         << "";
        // The text is split only when its first line could be a file name. This one ends in a dot
        // with no extension after it, so the whole text stays in the name part.
        QTest::newRow("first line no file name") << "See the figures.\nThanks"
                                                 << "See the figures.\nThanks"
                                                 << "";
        // A slash also rules out the first line as a file name, even though it ends in ".pdf".
        QTest::newRow("first line a path") << "a/b.pdf\nx"
                                           << "a/b.pdf\nx"
                                           << "";
    }
    void documentTextSplitsNameAndCaption()
    {
        QFETCH(QString, text);
        const DocumentText parts = splitDocumentText(text);
        QTEST(parts.name, "name");
        QTEST(parts.caption, "caption");
        // Joining the parts and splitting them again must give the same name. This also covers the
        // rows that were not split, where the caption is empty.
        QCOMPARE(splitDocumentText(documentMessageText(parts.name, parts.caption)).name, parts.name);
    }

    void documentNameLengthKeepsExtension()
    {
        // The input has 304 characters. The limit of 180 is met by shortening the part before the
        // extension, to 176 characters, because cutting the end would lose ".pdf" and with it the
        // type.
        const QString name = documentFileName(QString(300, QLatin1Char('n')) + QStringLiteral(".pdf"), QStringLiteral("m"));
        QCOMPARE(name.size(), 180);
        QVERIFY(name.endsWith(QLatin1String(".pdf")));
    }

    // A name without a usable extension takes the one its bytes call for.
    void documentTypedByItsBytes_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("typed");
        const QByteArray pdf = "%PDF-1.4\n1 0 obj << >> endobj\n%%EOF\n";
        const QByteArray png = QByteArray::fromHex("89504e470d0a1a0a0000000d49484452");
        QTest::newRow("caption, PDF bytes") << "the report.bin" << pdf << "the report.pdf";
        QTest::newRow("caption, PNG bytes") << "holiday.bin" << png << "holiday.png";
        // A known extension is kept even if the bytes say otherwise: these are PNG bytes and the
        // name stays "scan.pdf".
        QTest::newRow("usable extension kept") << "scan.pdf" << png << "scan.pdf";
        // An extension that is not known counts as part of the name, so the new one is added after
        // it, whereas ".bin" is replaced.
        QTest::newRow("unknown extension, PDF") << "v2.final" << pdf << "v2.final.pdf";
        QTest::newRow("bytes say nothing") << "blob.bin" << QByteArray("\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b", 11)
                                           << "blob.bin";
        QTest::newRow("a script stays a script") << "run.bin" << QByteArray("#!/bin/sh\necho hi\n") << "run.sh";
    }
    void documentTypedByItsBytes()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, typed);
        QTemporaryDir dir;
        QFile file(dir.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        // Closing writes out the buffered bytes. The function reads the file by its path, so they
        // must be on disk before the call.
        file.close();
        QCOMPARE(typedDocumentName(name, file.fileName()), typed);
    }

    void clock_data()
    {
        QTest::addColumn<qint64>("ms");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << qint64(0) << QStringLiteral("00:00");
        QTest::newRow("42 s") << qint64(42000) << QStringLiteral("00:42");
        // Parts of a second are cut off, not rounded: 65,900 ms are 65 whole seconds, shown as
        // 01:05.
        QTest::newRow("1:05.9") << qint64(65900) << QStringLiteral("01:05");
        // Minutes wrap at sixty and no hour is shown: 3903 seconds are 65 minutes and 3 seconds,
        // printed as 05:03.
        QTest::newRow("65 min 3 s") << qint64((65 * 60 + 3) * 1000) << QStringLiteral("05:03");
    }
    void clock()
    {
        QFETCH(qint64, ms);
        QTEST(formatClock(ms), "text");
    }

    void mediaAddressEncodesTheId()
    {
        AppConfig config;
        config.apiOrigin = QStringLiteral("https://api.example.com");
        // The address is built from the current configuration, which is shared by the whole
        // process, so the origin has to be set before the calls below.
        AppConfig::setCurrent(config);
        QCOMPARE(mediaAddress(QStringLiteral("abc")), QStringLiteral("https://api.example.com/api/v1/media/abc"));
        QVERIFY(mediaAddress(QStringLiteral("../x")).startsWith(QLatin1String("https://api.example.com/api/v1/media/")));
        // A slash inside an id must be encoded. Left as it is, it would add a path segment and
        // address something other than this medium.
        QVERIFY(!mediaAddress(QStringLiteral("a/b")).endsWith(QLatin1String("/a/b")));
    }

    void statusSigns_data()
    {
        // Read and delivered share an icon and differ only in tone. Sending has no icon and is
        // told apart by the tone "busy", and an unknown status looks the same as "sent".
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("icon");
        QTest::addColumn<QString>("tone");
        QTest::newRow("read") << QStringLiteral("read") << QStringLiteral("done_all") << QStringLiteral("read");
        QTest::newRow("delivered") << QStringLiteral("delivered") << QStringLiteral("done_all") << QStringLiteral("muted");
        QTest::newRow("pending") << QStringLiteral("pending") << QStringLiteral("schedule") << QStringLiteral("muted");
        QTest::newRow("sending") << QStringLiteral("sending") << QString() << QStringLiteral("busy");
        QTest::newRow("failed") << QStringLiteral("failed") << QStringLiteral("error_outline") << QStringLiteral("error");
        QTest::newRow("sent") << QStringLiteral("sent") << QStringLiteral("done") << QStringLiteral("muted");
        QTest::newRow("other") << QStringLiteral("whatever") << QStringLiteral("done") << QStringLiteral("muted");
    }
    void statusSigns()
    {
        QFETCH(QString, status);
        BubbleSupport support;
        const QVariantMap sign = support.statusSign(status);
        QTEST(sign.value("icon").toString(), "icon");
        QTEST(sign.value("tone").toString(), "tone");
    }
};

// Runs with a core application only, so these tests need no display. The .moc include that follows
// is required because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestBubbleRules)
#include "tst_bubblerules.moc"
