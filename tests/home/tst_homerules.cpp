/*
 * Checks the plain rules behind the home screen and its chat list: layout width, whether an
 * incoming call rings, the short times on rows, which chats are listed, and what a chat's route
 * carries. The rules are static functions that get the current time, the call service and the lock
 * and archive tests as arguments, so every case runs with fixed input and no controller. Small
 * builders make the conversations. The larger rule sets are tables, where a _data function
 * supplies rows to the test of the same name and the columns must match by name and type what that
 * test fetches.
 */
#include "core/services/placeholders/ShellServices.h"
#include "features/conversations/models/ChatRoute.h"
#include "features/conversations/ui/ChatListRules.h"
#include "features/conversations/ui/HomeRules.h"

#include <QTest>

using namespace nolu;

namespace {
// The other user's id differs from the chat's, u-a for chat a, so a test notices if one is used in
// place of the other. The type stays at the model's default, and a chat given no last message has
// none set, rather than an empty one.
ConversationModel privateChat(const QString &id, const QString &name, const QString &last = {})
{
    ConversationModel c;
    c.id = id;
    UserModel u;
    u.id = QStringLiteral("u-") + id;
    u.displayName = name;
    u.username = name.toLower();
    c.otherUser = u;
    if (!last.isEmpty())
        c.lastMessage = last;
    return c;
}

// Has neither another user nor a group, so rules that read either must cope with its absence.
ConversationModel savedChat(const QString &id)
{
    ConversationModel c;
    c.id = id;
    c.type = QStringLiteral("saved_messages");
    return c;
}

// The group's id equals the conversation's id.
ConversationModel groupChat(const QString &id, const QString &name)
{
    ConversationModel c;
    c.id = id;
    c.type = QStringLiteral("group");
    GroupInfo g;
    g.id = id;
    g.name = name;
    c.group = g;
    return c;
}

// Keeps the order, so comparing the result also checks how the rows are sorted.
QStringList ids(const QList<ConversationModel> &list)
{
    QStringList out;
    for (const auto &c : list)
        out << c.id;
    return out;
}

// A call service whose answers are set by each row. It refuses an empty id even when accept is
// true, which is what makes the row without a call id come out as refused.
class ScriptedCalls : public CallServicePort {
public:
    QString callId() const override { return held; }
    bool isCaller() const override { return caller; }
    bool canAcceptIncomingCall(const QString &id) const override { return accept && !id.isEmpty(); }
    void markIncomingCallRinging(const QString &) override {}
    QString held;
    bool caller = false;
    bool accept = true;
};
} // namespace

class TestHomeRules : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void layoutAndPane()
    {
        QVERIFY(HomeRules::isWide(800));
        QVERIFY(!HomeRules::isWide(799));
        // A fractional width is compared as it is: 799.5 is not rounded up to 800.
        QVERIFY(!HomeRules::isWide(799.5));
        // The second argument is an offset, not a new width: 360 - 5000 stops at 280 and 360 +
        // 5000 at 520, while 360 + 15.5 lies between and is kept exactly.
        QCOMPARE(HomeRules::dragPane(360, -5000), 280.0);
        QCOMPARE(HomeRules::dragPane(360, 5000), 520.0);
        QCOMPARE(HomeRules::dragPane(360, 15.5), 375.5);
        QCOMPARE(HomeRules::dragPane(280, -1), 280.0);
    }

    void incomingCall_data()
    {
        QTest::addColumn<QVariantMap>("call");
        QTest::addColumn<QString>("held");
        QTest::addColumn<bool>("isCaller");
        QTest::addColumn<bool>("accept");
        QTest::addColumn<bool>("askCallService");
        QTest::addColumn<int>("verdict");

        // Times are counted back from the same 12:00:00 the test passes as now, so the two must
        // change together. A negative argument gives a time ahead: at(-120) is 12:02:00.
        const auto at = [](int secondsAgo) {
            return QDateTime(QDate(2024, 5, 1), QTime(12, 0), Qt::UTC).addSecs(-secondsAgo).toString(Qt::ISODate);
        };
        const QVariantMap base{{"call_id", "c1"}, {"caller_id", "peer"}};
        // Copies the base call and replaces or adds one key, so each row differs from an ordinary
        // ringing call in just that respect.
        auto with = [&](const char *key, const QVariant &v) {
            QVariantMap m = base;
            m.insert(QLatin1String(key), v);
            return m;
        };
        using V = HomeRules::CallVerdict;
        QTest::newRow("own caller") << with("caller_id", "me") << "" << false << true << true << int(V::OwnCall);
        // Differs from the next row only in isCaller: holding the same call id is not enough, the
        // user must also have placed the call.
        QTest::newRow("own outgoing call") << base << "c1" << true << true << true << int(V::OwnOutgoingCall);
        QTest::newRow("held but accepted, not placed") << base << "c1" << false << true << true << int(V::Ring);
        QTest::newRow("31 s old") << with("created_at", at(31)) << "" << false << true << true << int(V::Expired);
        // The limit itself still rings; a call is expired only from 31 whole seconds on.
        QTest::newRow("30 s old") << with("created_at", at(30)) << "" << false << true << true << int(V::Ring);
        // 11:59:29.100 is 30.9 s before noon. Counted in whole seconds that is 30, still within
        // the limit; rounding would make it 31 and expire the call.
        QTest::newRow("30.9 s old truncates") << with("created_at", QDateTime(QDate(2024, 5, 1), QTime(11, 59, 29, 100), Qt::UTC).toString(Qt::ISODateWithMs))
                                              << "" << false << true << true << int(V::Ring);
        // No zone designator: UTC, the app's one reading of service times.
        QTest::newRow("zone-less 31 s old") << with("created_at", "2024-05-01T11:59:29") << "" << false << true << true << int(V::Expired);
        // Its age is negative, so it is never over the limit. A caller's clock running ahead does
        // not silence the call.
        QTest::newRow("in the future") << with("created_at", at(-120)) << "" << false << true << true << int(V::Ring);
        QTest::newRow("no time") << base << "" << false << true << true << int(V::Ring);
        // A time that cannot be read counts as no time at all, so the call rings.
        QTest::newRow("unparsable time") << with("created_at", "yesterday") << "" << false << true << true << int(V::Ring);
        QTest::newRow("cannot accept") << base << "" << false << false << true << int(V::Refused);
        // The same refusing service as in the row above, but with askCallService off it is not
        // asked, so the call rings. A pending call needs this, since a notification may already
        // have marked it as ringing.
        QTest::newRow("pending call is not offered") << base << "" << false << false << false << int(V::Ring);
        QTest::newRow("no call id") << QVariantMap{{"caller_id", "peer"}} << "" << false << true << true << int(V::Refused);
    }
    void incomingCall()
    {
        QFETCH(QVariantMap, call);
        QFETCH(QString, held);
        QFETCH(bool, isCaller);
        QFETCH(bool, accept);
        QFETCH(bool, askCallService);
        QFETCH(int, verdict);
        ScriptedCalls calls;
        calls.held = held;
        calls.caller = isCaller;
        calls.accept = accept;
        const QDateTime now(QDate(2024, 5, 1), QTime(12, 0), Qt::UTC);
        const auto check = HomeRules::checkIncomingCall(call, QStringLiteral("me"), calls, now, askCallService);
        // The verdict travels through the table as an int, which needs no meta type for the enum.
        QCOMPARE(int(check.verdict), verdict);
    }

    void tileTime_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        const QDateTime now(QDate(2024, 5, 10), QTime(12, 0), Qt::UTC);
        const auto ago = [&](qint64 s) { return now.addSecs(-s).toString(Qt::ISODate); };
        // clang-format off: one case a line
        QTest::newRow("44 s") << ago(44) << "now";
        // 45 s is the first age shown as a minute; 44 s is still "now".
        QTest::newRow("45 s") << ago(45) << "1m";
        // Minutes are rounded, not cut: 1.5 becomes 2.
        QTest::newRow("90 s") << ago(90) << "2m";
        QTest::newRow("44 min") << ago(44 * 60) << "44m";
        // The tilde marks the vague step into a new unit, about an hour, day, month or year.
        // Counted amounts such as 23h go without it.
        QTest::newRow("60 min") << ago(60 * 60) << "~1h";
        QTest::newRow("23 h") << ago(23 * 3600) << "23h";
        // A day and a half still falls under "about a day"; it is not rounded up to 2d.
        QTest::newRow("36 h") << ago(36 * 3600) << "~1d";
        QTest::newRow("29 d") << ago(29 * 86400) << "29d";
        QTest::newRow("45 d") << ago(45 * 86400) << "~1mo";
        // Months are counted as whole ones: 100 days make a little over three.
        QTest::newRow("100 d") << ago(100 * 86400) << "3mo";
        QTest::newRow("400 d") << ago(400 * 86400) << "~1y";
        // About 2.7 years, shown rounded as 3.
        QTest::newRow("1000 d") << ago(1000 * 86400) << "3y";
        // Only the distance from now counts, so five minutes ahead reads like five minutes ago.
        QTest::newRow("5 min in the future") << now.addSecs(300).toString(Qt::ISODate) << "5m";
        // So far ahead the row shows a date instead of a distance. The date is in the local zone,
        // so the expected text is converted too and holds wherever the test runs.
        QTest::newRow("72 years in the future") << "2096-05-10T12:00:00Z"
                                                << QDateTime(QDate(2096, 5, 10), QTime(12, 0), Qt::UTC).toLocalTime().date().toString(QStringLiteral("d/M/yyyy"));
        QTest::newRow("space, no zone, is UTC") << "2024-05-10 09:00:00"
                                                << "3h";
        QTest::newRow("same with Z") << "2024-05-10T09:00:00Z"
                                     << "3h";
        // 14:00 at +05:00 is 09:00 UTC, three hours before now. The next row reaches the same
        // moment from the other side, 04:00 at -05:00.
        QTest::newRow("offset") << "2024-05-10T14:00:00+05:00"
                                << "3h";
        QTest::newRow("negative offset") << "2024-05-10T04:00:00-05:00"
                                         << "3h";
        // Without its fraction the time is 11:59:15, 45 s before now, which gives "1m". Counting
        // the .999 would leave about 44 s and show "now".
        QTest::newRow("fraction dropped") << "2024-05-10 11:59:15.999"
                                          << "1m";
        // Text that cannot be read, like empty text, leaves the time blank instead of showing an
        // error.
        QTest::newRow("garbage") << "soon"
                                 << "";
        QTest::newRow("empty") << ""
                               << "";
        // clang-format on
    }
    void tileTime()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        // Must be the same moment as now in the _data function, since the rows' times are counted
        // from that one.
        const QDateTime now(QDate(2024, 5, 10), QTime(12, 0), Qt::UTC);
        QCOMPARE(ChatListRules::formatTime(text, now), expected);
    }

    void tileTimeIgnoresLocalZone()
    {
        // The local zone changes nothing: the text is read as UTC and compared with now.
        const QByteArray before = qgetenv("TZ");
        // A zone five and a half hours ahead of UTC: if 11:00 were read as local time it would be
        // 05:30 UTC, more than six hours ago, and not "~1h".
        qputenv("TZ", "Asia/Kolkata");
        // Makes the C library read the changed TZ; setting the variable alone may leave the old
        // zone in use.
        tzset();
        const QDateTime now(QDate(2024, 5, 10), QTime(12, 0), Qt::UTC);
        QCOMPARE(ChatListRules::formatTime(QStringLiteral("2024-05-10 11:00:00"), now), QStringLiteral("~1h"));
        qputenv("TZ", before);
        tzset();
    }

    void rowTimeFallsBackToUpdateTime()
    {
        const QDateTime now(QDate(2024, 5, 10), QTime(12, 0), Qt::UTC);
        ConversationModel c;
        // With neither time set the row shows nothing.
        QCOMPARE(ChatListRules::rowTime(c, now), QString());
        c.updatedAt = QStringLiteral("2024-05-10T10:00:00Z");
        QCOMPARE(ChatListRules::rowTime(c, now), QStringLiteral("2h"));
        // Once there is a last message its time wins over updatedAt: 30 minutes, not two hours.
        c.lastMessageAt = QStringLiteral("2024-05-10T11:30:00Z");
        QCOMPARE(ChatListRules::rowTime(c, now), QStringLiteral("30m"));
    }

    void badgesAndTexts()
    {
        QCOMPARE(ChatListRules::badgeText(0), QString());
        QCOMPARE(ChatListRules::badgeText(99), QStringLiteral("99"));
        // Above 99 the count is no longer exact, which keeps the badge to three characters.
        QCOMPARE(ChatListRules::badgeText(100), QStringLiteral("99+"));
        QCOMPARE(ChatListRules::stripErrorPrefix(QStringLiteral("Network down")), QStringLiteral("Network down"));
        // Cuts up to the first colon followed by a space and no further, so a message with a colon
        // of its own stays whole. The next case has no space after its colon and is left alone.
        QCOMPARE(ChatListRules::stripErrorPrefix(QStringLiteral("ApiException(500): boom: again")), QStringLiteral("boom: again"));
        QCOMPARE(ChatListRules::stripErrorPrefix(QStringLiteral("a:b")), QStringLiteral("a:b"));
        QCOMPARE(ChatListRules::loadErrorMessage(std::nullopt), QStringLiteral("Failed to load chats. Please try again."));
        QCOMPARE(ChatListRules::unlockReason(QStringLiteral("Ravi")), QStringLiteral("Unlock \"Ravi\" to open chat"));
        // A passcode is accepted with 4 to 8 digits; both limits are tested from either side. An
        // empty answer means there is no problem.
        QCOMPARE(ChatListRules::passcodeProblem(QStringLiteral("123")).isEmpty(), false);
        QCOMPARE(ChatListRules::passcodeProblem(QStringLiteral("1234")), QString());
        QCOMPARE(ChatListRules::passcodeProblem(QStringLiteral("12345678")), QString());
        QCOMPARE(ChatListRules::passcodeProblem(QStringLiteral("123456789")).isEmpty(), false);
    }

    void onlineMark()
    {
        auto c = privateChat("a", "Asha");
        QVERIFY(!ChatListRules::isOnline(c));
        c.otherUser->isOnline = true;
        QVERIFY(ChatListRules::isOnline(c));
        // The user is still flagged online here; the username alone takes the mark away.
        c.otherUser->username = QStringLiteral("saved_messages"); // the user's own notes
        QVERIFY(!ChatListRules::isOnline(c));
    }

    void listBuilding_data()
    {
        QTest::addColumn<QList<ConversationModel>>("all");
        QTest::addColumn<QStringList>("locked");
        QTest::addColumn<QStringList>("archived");
        QTest::addColumn<QString>("query");
        QTest::addColumn<int>("body");
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<bool>("savedTile");
        QTest::addColumn<bool>("archivedRow");
        QTest::addColumn<bool>("noRowsLine");
        using B = ChatListView::Body;
        // Each name and message matches a different query, and the group has no last message, so a
        // search also passes over a chat without one.
        const QList<ConversationModel> mixed{privateChat("a", "Asha", "see you"), groupChat("g", "Team"),
                                             privateChat("r", "Ravi", "Lunch at noon")};
        QTest::newRow("empty list") << QList<ConversationModel>{} << QStringList{} << QStringList{} << ""
                                    << int(B::EmptyChats) << QStringList{} << false << false << false;
        // Chats exist but all are archived, so the body stays a list with a line saying there are
        // no rows. EmptyChats is kept for having no conversations at all.
        QTest::newRow("only archived") << mixed << QStringList{} << QStringList{"a", "g", "r"} << ""
                                       << int(B::List) << QStringList{} << true << true << true;
        // A locked chat vanishes from the rows and, unlike an archived one, brings up no extra
        // row.
        QTest::newRow("locked hidden") << mixed << QStringList{"g"} << QStringList{} << ""
                                       << int(B::List) << QStringList{"a", "r"} << true << false << false;
        // The saved chat moves ahead of the others, and only the first of two is kept. Its real
        // row makes the saved tile unnecessary; in the rows without a saved chat and without a
        // search the tile is shown.
        QTest::newRow("saved first, second dropped")
            << QList<ConversationModel>{privateChat("a", "Asha"), savedChat("s1"), savedChat("s2")} << QStringList{}
            << QStringList{} << "" << int(B::List) << QStringList{"s1", "a"} << false << false << false;
        QTest::newRow("Unknown never shows") << QList<ConversationModel>{groupChat("u", "Unknown"), privateChat("a", "Asha")}
                                             << QStringList{} << QStringList{} << "" << int(B::List) << QStringList{"a"}
                                             << true << false << false;
        // The name would match "unk", so this shows that the chat is left out before the search
        // and not only from the plain list.
        QTest::newRow("Unknown not found by search") << QList<ConversationModel>{groupChat("u", "Unknown")}
                                                     << QStringList{} << QStringList{} << "unk" << int(B::NoResults)
                                                     << QStringList{} << false << false << false;
        // During a search both the saved tile and the archived row are gone, even though g is
        // archived.
        QTest::newRow("search hides extra rows") << mixed << QStringList{} << QStringList{"g"} << "asha"
                                                 << int(B::List) << QStringList{"a"} << false << false << false;
        // The query is trimmed and compared without regard to case, so "  LUNCH " finds "Lunch at
        // noon".
        QTest::newRow("search in last message") << mixed << QStringList{} << QStringList{} << "  LUNCH "
                                                << int(B::List) << QStringList{"r"} << false << false << false;
        // Trimmed to nothing, the query counts as absent, so all rows and the saved tile are back.
        QTest::newRow("spaces only is no search") << mixed << QStringList{} << QStringList{} << "   "
                                                  << int(B::List) << QStringList{"a", "g", "r"} << true << false << false;
        QTest::newRow("nothing matches") << mixed << QStringList{} << QStringList{} << "zzz" << int(B::NoResults)
                                         << QStringList{} << false << false << false;
    }
    void listBuilding()
    {
        QFETCH(QList<ConversationModel>, all);
        QFETCH(QStringList, locked);
        QFETCH(QStringList, archived);
        QFETCH(QString, query);
        QFETCH(int, body);
        QFETCH(QStringList, rows);
        QFETCH(bool, savedTile);
        QFETCH(bool, archivedRow);
        QFETCH(bool, noRowsLine);
        // Locking and archiving reach the rule as questions about one id, so it depends on neither
        // store.
        const auto view = ChatListRules::build(
            all, [&](const QString &id) { return locked.contains(id); },
            [&](const QString &id) { return archived.contains(id); }, query);
        QCOMPARE(int(view.body), body);
        QCOMPARE(ids(view.rows), rows);
        QCOMPARE(view.showSavedTile, savedTile);
        QCOMPARE(view.showArchivedRow, archivedRow);
        QCOMPARE(view.showNoRowsLine, noRowsLine);
        // The archived chats are reported in full even when a search hides their row.
        QCOMPARE(view.archived.size(), archived.size());
    }

    // The same chat gets different arguments when opened as a page from its tile and when shown
    // beside the list, so each type is checked both ways where they differ.
    void routeExtras()
    {
        auto p = privateChat("a", "Asha");
        auto tile = ChatRoute::tileExtras(p);
        QCOMPARE(tile.value("groupId").toString(), QStringLiteral("a")); // every type
        QCOMPARE(tile.value("otherUserId").toString(), QStringLiteral("u-a"));
        QCOMPARE(tile.value("isGroup").toBool(), false);

        const auto embeddedPrivate = ChatRoute::embeddedArguments(p);
        // Beside the list only a group carries a groupId, while the tile's extras carry the chat's
        // id there for every type.
        QVERIFY(embeddedPrivate.value("groupId").isNull());
        QCOMPARE(embeddedPrivate.value("embedded").toBool(), true);
        QCOMPARE(embeddedPrivate.value("conversationId").toString(), QStringLiteral("a"));

        const auto embeddedSaved = ChatRoute::embeddedArguments(savedChat("s"));
        // The embedded arguments do not flag saved messages; the tile's extras for the same chat
        // do, two checks further down.
        QCOMPARE(embeddedSaved.value("isSavedMessages").toBool(), false);
        QVERIFY(embeddedSaved.value("otherUserId").isNull());
        QCOMPARE(ChatRoute::tileExtras(savedChat("s")).value("isSavedMessages").toBool(), true);
        QCOMPARE(ChatRoute::tileExtras(savedChat("s")).value("otherUserId").toString(), QString());

        const auto embeddedGroup = ChatRoute::embeddedArguments(groupChat("g", "Team"));
        QCOMPARE(embeddedGroup.value("groupId").toString(), QStringLiteral("g"));
        QCOMPARE(embeddedGroup.value("name").toString(), QStringLiteral("Team"));
        QCOMPARE(embeddedGroup.value("isGroup").toBool(), true);
    }
};

// These rules need no window, so the test runs without a GUI application.
QTEST_GUILESS_MAIN(TestHomeRules)
#include "tst_homerules.moc"
