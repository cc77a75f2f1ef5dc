// The decisions of the people screens as tables: the contacts filter and its
// privacy hint, the numbers sent for matching, the phone keys, the search
// candidates and hints, the last-seen text, the shared photos of a chat, the
// user lists of an answer and the avatar's file name.

#include "api/ApiTestEnv.h"

#include "features/contacts/ui/PeopleRules.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QTest>

using namespace nolu;
using namespace nolu::people;

// Feeds literal inputs to the free functions of the people rules and compares what they return,
// with no window and no fake service. The larger rules are tables: a slot ending in _data fills
// the rows, and the slot of the same name runs once for each row. Times are handed in as
// arguments, so the expected texts stay fixed. Only the chat link test sets up an environment,
// because the link starts with the configured service address.
class TestPeopleRules : public QObject {
    Q_OBJECT

    static QString utcText(const QDateTime &local) { return local.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")); }

private Q_SLOTS:
    void query_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QVariant>("phone"); // null: absent
        QTest::addColumn<bool>("matches");
        QTest::addColumn<QString>("hint");
        const QString none;
        // clang-format off: one case a line
        QTest::newRow("ten digits with blanks, phone with country code") << "98765 43210"
                                                                         << "Ravi" << QVariant("+91 98765 43210") << true << none;
        // The name contains the query word for word and still must not match: a query of ten
        // digits looks at the phone alone.
        QTest::newRow("digits in the name do not match a phone query") << "98765 43210"
                                                                       << "98765 43210 Ravi" << QVariant("9123456789") << false << none;
        // The query's digits are 919876543210; their last ten, 9876543210, equal the stored phone.
        QTest::newRow("plus, code, parentheses: twelve digits, last ten compared") << "+91 (98765) 43210"
                                                                                   << "Ravi" << QVariant("9876543210") << true << none;
        // Both the name and the phone contain 9876, yet nobody is listed: a partial number must
        // not reveal whom it belongs to.
        QTest::newRow("four digits: no match, hint 4") << "9876"
                                                       << "9876 fan" << QVariant("9876543210") << false
                                                       << "For user privacy, enter complete 10-digit number to find user (4/10 digits entered)";
        // The letters make this a name query, matched without regard to case. The hint counts
        // digits independently of that, so one digit shows 1/10 although the row matches.
        QTest::newRow("letters and a digit: name query, hint 1") << "ravi1"
                                                                 << "Ravi1 Kumar" << QVariant("9876543210") << true
                                                                 << "For user privacy, enter complete 10-digit number to find user (1/10 digits entered)";
        QTest::newRow("empty lists everything") << ""
                                                << "Anyone" << QVariant() << true << none;
        // The query has ten digits and its last nine are this phone, so a mere suffix comparison
        // would match. The phone itself needs ten digits.
        QTest::newRow("nine-digit phone never matches") << "0987654321"
                                                        << "Short" << QVariant("987654321") << false << none;
        QTest::newRow("absent phone never matches") << "9876543210"
                                                    << "Nobody" << QVariant() << false << none;
        QTest::newRow("name contains the query") << "kum"
                                                 << "Ravi Kumar" << QVariant() << true << none;
        QTest::newRow("name query misses") << "meera"
                                           << "Ravi Kumar" << QVariant("9876543210") << false << none;
        // clang-format on
    }
    void query()
    {
        QFETCH(QString, query);
        QFETCH(QString, name);
        QFETCH(QVariant, phone);
        QFETCH(bool, matches);
        QFETCH(QString, hint);
        // A null variant stands for a user without a phone and becomes nullopt, which is kept
        // apart from a phone with text in it.
        const auto p = phone.isNull() ? std::nullopt : std::optional<QString>(phone.toString());
        QCOMPARE(matchesQuery(query, name, p), matches);
        QCOMPARE(privacyHint(query), hint);
    }

    void numbersSentForMatching()
    {
        // Both numbers of A come to +919876543210 and are sent once. For B, 12345 is too short and
        // is dropped, while +4412 is kept as it is because it already has a plus. C's empty entry
        // is skipped and its ten digits get +91. The result keeps the order of the book.
        const QList<AddressBookContact> book{
            {"A", {"09876543210", "+91 98765 43210"}},
            {"B", {"12345", "+4412"}},
            {"C", {"", "9876500001"}},
        };
        QCOMPARE(numbersForMatching(book), (QStringList{"+919876543210", "+4412", "+919876500001"}));
    }

    void phoneKeysOfTenDigits()
    {
        // The last ten digits are taken and written in four ways: bare, with +91, with 91 and with
        // 0. The comparison covers the order too.
        QCOMPARE(phoneKeys(QString("+91 98765-43210")), (QStringList{"9876543210", "+919876543210", "919876543210", "09876543210"}));
        // Fewer than ten digits give no key at all, so short numbers cannot be mistaken for one
        // another.
        QVERIFY(phoneKeys(QString("98765")).isEmpty());
        QVERIFY(phoneKeys(std::nullopt).isEmpty());
    }

    void candidatesAndHints_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("candidates");
        QTest::addColumn<QString>("hint");
        // The list is the bare ten digits, the +91 form and the text as typed. Here the typed text
        // equals the bare form, so it appears twice; duplicates are not removed.
        QTest::newRow("ten digits") << "9876543210" << QStringList{"9876543210", "+919876543210", "9876543210"}
                                    << "Searching for +919876543210...";
        // The third candidate keeps its blanks, because it is the typed text unchanged.
        QTest::newRow("+91 twelve digits") << "+91 98765 43210" << QStringList{"9876543210", "+919876543210", "+91 98765 43210"}
                                           << "Searching for +919876543210...";
        // The two functions differ here: the hint is built from the last ten digits, while the
        // only candidate is the text as typed.
        QTest::newRow("leading 0, eleven digits") << "09876543210" << QStringList{"09876543210"} << "Searching for +919876543210...";
        // A short number still yields itself as a candidate, so holding back the request is left
        // to the caller. The hint's count is 10 - 9 = 1.
        QTest::newRow("nine digits") << "987654321" << QStringList{"987654321"} << "1 more digits needed (10-digit number required)";
        QTest::newRow("empty") << "" << QStringList{""} << "Enter complete 10-digit mobile number";
    }
    void candidatesAndHints()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, candidates);
        QFETCH(QString, hint);
        QCOMPARE(searchCandidates(text), candidates);
        QCOMPARE(searchHint(text), hint);
    }

    void lastSeen_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        // Must be the same moment as the one passed in lastSeen(). The rows are built in local
        // time and then turned into UTC text, so the expected clock times do not depend on the
        // machine's zone.
        const QDateTime now(QDate(2025, 3, 10), QTime(15, 30), Qt::LocalTime);
        // clang-format off: one case a line
        QTest::newRow("30 s ago, blank and no zone read as UTC") << utcText(now.addSecs(-30)) << "Just now";
        // A negative age counts as just now, which covers a service clock running ahead of the
        // device.
        QTest::newRow("in the future") << utcText(now.addSecs(600)) << "Just now";
        // Too old for "Just now", and zero whole minutes for the "m ago" form, so the clock time
        // is shown: 15:30:00 less 50 s is 15:29:10.
        QTest::newRow("50 s: no whole minute yet") << utcText(now.addSecs(-50)) << "Today at 3:29 PM";
        QTest::newRow("5 minutes") << utcText(now.addSecs(-300)) << "5m ago";
        QTest::newRow("59 minutes") << utcText(now.addSecs(-59 * 60)) << "59m ago";
        // The hour after midnight reads 12 AM, not 0, and the minute keeps its leading zero.
        QTest::newRow("00:07 today") << utcText(QDateTime(now.date(), QTime(0, 7), Qt::LocalTime)) << "Today at 12:07 AM";
        // Only 16 h 25 min before now, so "Yesterday" goes by the calendar date and not by 24
        // hours having passed.
        QTest::newRow("23:05 yesterday") << utcText(QDateTime(now.date().addDays(-1), QTime(23, 5), Qt::LocalTime))
                                         << "Yesterday at 11:05 PM";
        QTest::newRow("noon two days ago") << utcText(QDateTime(now.date().addDays(-2), QTime(12, 0), Qt::LocalTime))
                                           << "8 Mar at 12:00 PM";
        // The year is left out even when it is not the current one.
        QTest::newRow("3 March of an earlier year, ISO with Z")
            << QDateTime(QDate(2023, 3, 3), QTime(14, 0), Qt::LocalTime).toUTC().toString(Qt::ISODate) << "3 Mar at 2:00 PM";
        // The offset is 5 h 30 min. If it were ignored, the time would lie 5 h 28 min in the
        // future and show "Just now" instead.
        QTest::newRow("zone designator honoured") << now.addSecs(-120).toUTC().toOffsetFromUtc(5 * 3600 + 1800).toString(Qt::ISODate)
                                                  << "2m ago";
        // Text that cannot be read as a time is shown unchanged.
        QTest::newRow("not a time") << "yesterday-ish"
                                    << "yesterday-ish";
        // clang-format on
    }
    void lastSeen()
    {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        QCOMPARE(formatLastSeen(text, QDateTime(QDate(2025, 3, 10), QTime(15, 30), Qt::LocalTime)), shown);
    }

    void sharedPhotos_data()
    {
        QTest::addColumn<QJsonValue>("data");
        QTest::addColumn<QStringList>("photos");
        const QString base = "https://api.example.com/api/v1";
        // The first two entries are the photos: one with message_type and media_uuid, one with the
        // alternative keys type and media_id, the latter a number. The others must drop out: a
        // text message, an empty uuid, an image without media and an entry that is no object.
        const QJsonArray messages{
            QJsonObject{{"message_type", "image"}, {"media_uuid", "m1"}},
            QJsonObject{{"type", "image"}, {"media_id", 42}},
            QJsonObject{{"message_type", "text"}, {"media_uuid", "t1"}},
            QJsonObject{{"message_type", "image"}, {"media_uuid", ""}},
            QJsonObject{{"message_type", "image"}},
            "not an object",
        };
        const QStringList expected{base + "/media/m1", base + "/media/42"};
        QTest::newRow("list") << QJsonValue(messages) << expected;
        QTest::newRow("object with messages") << QJsonValue(QJsonObject{{"messages", messages}}) << expected;
        QTest::newRow("object with data") << QJsonValue(QJsonObject{{"data", messages}}) << expected;
        // The service's own page shape.
        QTest::newRow("object with items") << QJsonValue(QJsonObject{{"items", messages}}) << expected;
        // An empty items list beside messages must not win, so this row fixes which key is looked
        // at first.
        QTest::newRow("messages before items")
            << QJsonValue(QJsonObject{{"messages", messages}, {"items", QJsonArray{}}}) << expected;
        QTest::newRow("object with none of them") << QJsonValue(QJsonObject{{"rows", messages}}) << QStringList{};
        QTest::newRow("null") << QJsonValue() << QStringList{};
    }
    void sharedPhotos()
    {
        QFETCH(QJsonValue, data);
        QFETCH(QStringList, photos);
        QCOMPARE(people::sharedPhotos(data, "https://api.example.com/api/v1"), photos);
    }

    void userLists()
    {
        const QJsonArray list{QJsonObject{{"id", "a"}}, 5, QJsonObject{{"uuid", "b"}}, QJsonObject{{"display_name", "No id"}}};
        // The same array gives one user with the flag true and two with it false.
        QCOMPARE(usersFromData(list, "users", true).size(), 1);
        const auto all = usersFromData(QJsonObject{{"contacts", list}}, "contacts", false);
        // The number 5 and the entry without an id are dropped, leaving a and b.
        QCOMPARE(all.size(), 2);
        // Where id is absent, uuid takes its place.
        QCOMPARE(all.at(1).id, QString("b"));
        // Only the key asked for is read: a list under "users" does not count when "contacts" is
        // wanted.
        QVERIFY(usersFromData(QJsonObject{{"users", list}}, "contacts", false).isEmpty());
        QVERIFY(usersFromData("text", "users", false).isEmpty());
    }

    void avatarName_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("name");
        // clang-format off: one case a line
        QTest::newRow("windows path") << "C:\\Users\\asha\\Pictures\\me.jpg"
                                      << "me.jpg";
        QTest::newRow("linux path") << "/tmp/nolu/picked_1.jpg"
                                    << "picked_1.jpg";
        // Nothing follows the last separator, so a name is made from the time handed in.
        QTest::newRow("trailing backslash") << "C:\\Users\\asha\\"
                                            << "avatar_1700000000000.jpg";
        // clang-format on
    }
    void avatarName()
    {
        QFETCH(QString, path);
        QFETCH(QString, name);
        QCOMPARE(avatarFileName(path, 1700000000000), name);
    }

    void chatLinkEncodesTheId()
    {
        test::ApiTestEnv env(QStringLiteral("https://api.nolu.test"));
        QCOMPARE(chatLinkFor("u-42"), QString("https://api.nolu.test/chat?to=u-42"));
        // Unencoded, the id would end at the ampersand: to would be "a", and b a parameter of its
        // own.
        QCOMPARE(chatLinkFor("a&b=c"), QString("https://api.nolu.test/chat?to=a%26b%3Dc"));
    }
};

// Runs with a QCoreApplication, so these tests need no display.
QTEST_GUILESS_MAIN(TestPeopleRules)
#include "tst_peoplerules.moc"
