/*
 * Checks the on-disk cache of conversations, messages and contact names that LocalDb keeps per
 * account. A typical test signs in with useAccount, saves through LocalDb, then reads back, often
 * after a reset so that the second read comes from the files. LocalDb, BoxDatabase and AppConfig
 * hold process-wide state, so init gives each test a fresh Documents folder and a reset cache, and
 * cleanup undoes both before the folder goes. Where LocalDb's own calls cannot produce a state,
 * tests write boxes or raw files directly, or hold a box open to play another window.
 */
#include "BoxTestUtil.h"

#include "app/AppStartup.h"
#include "core/async/Async.h"
#include "core/config/AppConfig.h"
#include "core/database/BoxDatabase.h"
#include "core/database/LocalDb.h"
#include "core/services/AccountSession.h"
#include "core/storage/SettingsStore.h"
#include "core/storage/StorageProblems.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

using nolu::LocalDb;
using namespace nolu::db;
using namespace boxtest;

namespace {
// Never QCoro::waitFor: it hangs when the task throws.
template <typename T> T run(QCoro::Task<T> task)
{
    // The task is moved in, so a task kept in a variable is spent once it has been run. An
    // exception thrown inside it comes out here, which initFailureReachesTheCaller relies on.
    return nolu::async::waitFor(std::move(task));
}

QVariant json(const char *text)
{
    QJsonParseError error{};
    const auto doc = QJsonDocument::fromJson(QByteArray(text), &error);
    // A typo in a fixture stops the whole run. Otherwise it would parse to a null document and
    // then an empty list, and the cases that expect an empty list would pass for the wrong reason.
    if (error.error != QJsonParseError::NoError)
        qFatal("bad fixture: %s", text);
    return doc.toVariant();
}

QVariantList jsonList(const char *text)
{
    return json(text).toList();
}

QStringList ids(const QVariantList &list)
{
    // Gives one entry per element: an element that is no map, or has no id, adds an empty string.
    // A comparison therefore also checks the length and order of the list.
    QStringList out;
    for (const auto &e : list)
        out << e.toMap().value("id").toString();
    return out;
}

// How often each of the held cache's log lines was written.
int s_waitStarted = 0;
int s_waitEnded = 0;
// A Qt message handler is a plain function without captured state, so the counters and the
// previous handler live at file scope. Lines are passed on to the previous handler and still reach
// the test log.
QtMessageHandler s_previousHandler = nullptr;

void countHeldCacheLines(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    // Matches part of the line, so text around it may vary. Rewording these phrases where they are
    // logged leaves the counters at 0 and fails the waiting test.
    if (text.contains(QLatin1String("account cache in use by another window")))
        ++s_waitStarted;
    if (text.contains(QLatin1String("account cache taken over from the other window")))
        ++s_waitEnded;
    if (s_previousHandler)
        s_previousHandler(type, context, text);
}

QVariantMap message(const QString &id, const QString &status = "sent")
{
    // The content follows from the id, so two rows with one id differ only in status.
    // message("m2", "read") is id m2, content "text of m2", status read, which lets tests compare
    // whole rows.
    return QVariantMap{{"id", id}, {"content", "text of " + id}, {"status", status}};
}
} // namespace

class TestLocalDb : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;

    // The account the cache tests sign in with.
    static inline const QString kUser = QStringLiteral("user-a");

    // The account folder lies below the configured Documents folder, so this path is only
    // meaningful once init has set the config.
    QString file(const QString &box) const { return LocalDb::accountFolder(kUser) + u'/' + box + kBoxDataExtension; }
    // QDir sorts by name by default, so listings taken before and after a call can be compared
    // directly.
    QStringList filesInFolder() const { return QDir(LocalDb::accountFolder(kUser)).entryList(QDir::Files); }

    // A failed QVERIFY returns from this helper only: the test is marked as failed, but its body
    // runs on.
    void open() { QVERIFY(run(LocalDb::useAccount(kUser))); }
    void restart()
    {
        // Plays an app restart. The reset lets go of the open boxes and what was held in memory,
        // so later reads show what really reached the files.
        LocalDb::resetForTesting();
        open();
    }

private Q_SLOTS:
    void init()
    {
        // QtTest calls this before each test and before each data row, so no row sees files left
        // by another.
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        nolu::AppConfig config;
        config.documentsDir = m_dir->path();
        nolu::AppConfig::setCurrent(config);
        LocalDb::resetForTesting();
    }
    void cleanup()
    {
        // The boxes are closed first, while their folder still exists. Deleting the folder with
        // files still open would fail on Windows and leave it behind. QtTest runs this after a
        // failed test too.
        LocalDb::resetForTesting();
        nolu::AppConfig::setCurrent({});
        m_dir.reset();
    }

    // A start with nobody signed in, as the start runs it: the cache reads
    // as empty, and nothing of it is written into the Documents folder.
    void signedOutStartWritesNothing()
    {
        // Uses the real default steps, so a start-up step that began to open boxes before sign-in
        // would be caught here.
        const nolu::StartupSteps start = nolu::StartupSteps::defaults();
        run(start.localDb());
        run(start.chatLock()); // no stored session: nobody enters
        run(LocalDb::ensureInitialized());
        QVERIFY(!LocalDb::initialized());
        QCOMPARE(LocalDb::getContactName("9876543210"), std::nullopt);
        QCOMPARE(LocalDb::getConversations(), QVariantList{});
        QCOMPARE(run(LocalDb::getMessages("c1")), QVariantList{});
        run(LocalDb::saveMessages("c1", {message("m1")}));
        run(LocalDb::saveConversations(jsonList(R"([{"id":"c1"}])")));
        run(LocalDb::upsertMessage("c1", message("m2")));
        run(LocalDb::saveContactName("9876543210", "Asha"));
        // Folders and hidden entries count too, so even creating an empty account folder while
        // signed out fails the test.
        QCOMPARE(QDir(m_dir->path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{});
        // After a sign-out the same holds.
        open();
        LocalDb::leaveAccount();
        const QString accountFiles = LocalDb::accountFolder(kUser);
        // Here the account folder already exists, so the test compares listings instead of
        // expecting none. The first is taken after leaveAccount, so whatever leaving does to the
        // files is not counted.
        const QStringList before = QDir(accountFiles).entryList(QDir::Files);
        run(LocalDb::init());
        run(LocalDb::saveContactName("9876543210", "Asha"));
        QVERIFY(!LocalDb::initialized());
        QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden), QStringList{});
        QCOMPARE(QDir(accountFiles).entryList(QDir::Files), before);
    }

    void theAccountOpensTheStartupBoxes()
    {
        open();
        QVERIFY(LocalDb::initialized());
        // These boxes are opened by the sign-in itself. Both halves matter: the file must exist in
        // the account's folder, and BoxDatabase must hold it open.
        for (const char *box : {"conversations", "contacts", "local_contact_names"})
            QVERIFY2(QFileInfo::exists(file(box)) && BoxDatabase::isOpen(box), box);
        QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden), QStringList{});
        run(LocalDb::init()); // a second init changes nothing
        // A closed start-up box is opened again.
        BoxDatabase::close("contacts");
        run(LocalDb::ensureInitialized());
        QVERIFY(BoxDatabase::isOpen("contacts"));
    }

    void initFailureReachesTheCaller()
    {
        // A folder cannot be created below a regular file, whatever rights the user has, so this
        // failure needs no permission changes.
        QVERIFY(writeFile(m_dir->filePath("plain-file"), "x"));
        nolu::AppConfig config;
        config.documentsDir = m_dir->filePath("plain-file/Documents");
        nolu::AppConfig::setCurrent(config);
        QVERIFY(!run(LocalDb::useAccount(kUser)));
        // One failure, three ways of telling it: useAccount returns false, init throws BoxError,
        // and ensureInitialized returns normally. A caller of the last must ask initialized() to
        // learn whether the cache is usable.
        QVERIFY_THROWS_EXCEPTION(BoxError, run(LocalDb::init()));
        QVERIFY(!LocalDb::initialized());
        run(LocalDb::ensureInitialized()); // swallows the same failure
        QVERIFY(!LocalDb::initialized());
    }

    void conversationFilter_data()
    {
        QTest::addColumn<QVariantList>("stored");
        QTest::addColumn<QStringList>("expected");
        // The first saved_messages entry wins: s1 stays, s2 is dropped, and a keeps its place.
        QTest::newRow("saved messages only once")
            << jsonList(R"([{"id":"s1","type":"saved_messages"},{"id":"a"},{"id":"s2","type":"saved_messages"}])")
            << QStringList{"s1", "a"};
        // u goes because of its name. s has the same name but stays, since its type marks it as
        // the user's own chat.
        QTest::newRow("Unknown dropped unless self")
            << jsonList(R"([{"id":"u","other_user":{"display_name":"Unknown"}},
                           {"id":"s","type":"saved_messages","other_user":{"display_name":"Unknown"}},
                           {"id":"k","other_user":{"display_name":"Kim"}}])")
            << QStringList{"s", "k"};
        // The string "true" and the number 1 would both pass QVariant::toBool, so the filter must
        // test the type as well: x and y are dropped. t2 has no name to object to, but is_self
        // makes it a second own chat after t, so it goes as in the first case.
        QTest::newRow("is_self must be the boolean true")
            << jsonList(R"([{"id":"t","other_user":{"display_name":"Unknown","is_self":true}},
                           {"id":"x","other_user":{"display_name":"Unknown","is_self":"true"}},
                           {"id":"y","other_user":{"display_name":"Unknown","is_self":1}},
                           {"id":"t2","other_user":{"is_self":true}}])")
            << QStringList{"t"};
        // The display name comes first and the group name is the fallback. g1 falls back to
        // "Unknown" and goes, g2 has a null display name and falls back to "Team", g3 is "Ann"
        // whatever its group is called. n has no name at all, which is not the same as "Unknown",
        // so it stays.
        QTest::newRow("group name when there is no display name")
            << jsonList(R"([{"id":"g1","group":{"name":"Unknown"}},
                           {"id":"g2","other_user":{"display_name":null},"group":{"name":"Team"}},
                           {"id":"g3","group":{"name":"Unknown"},"other_user":{"display_name":"Ann"}},
                           {"id":"n"}])")
            << QStringList{"g2", "g3", "n"};
        // One bad element costs the whole list, the good entry a included; it is not merely
        // skipped.
        QTest::newRow("an element that is not a map empties the list")
            << jsonList(R"([{"id":"a"},"b"])") << QStringList{};
        QTest::newRow("other_user not a map empties the list")
            << jsonList(R"([{"id":"a"},{"id":"b","other_user":"Bob"}])") << QStringList{};
        // b has no display name, so the filter has to look at its group and finds an array there.
        QTest::newRow("group not a map, when consulted, empties the list")
            << jsonList(R"([{"id":"a"},{"id":"b","group":["x"]}])") << QStringList{};
    }
    void conversationFilter()
    {
        QFETCH(QVariantList, stored);
        QFETCH(QStringList, expected);
        open();
        run(LocalDb::saveConversations(stored));
        // Checked once in the running session and once from the file, so both paths must give the
        // same filtered list.
        QCOMPARE(ids(LocalDb::getConversations()), expected);
        restart();
        QCOMPARE(ids(LocalDb::getConversations()), expected);
    }

    void nestedValuesReadBackAfterRestart()
    {
        open();
        QVariantList conversations = jsonList(R"([
            {"id":"c1","type":"group","unread_count":3,"muted":false,"avatar":null,
             "group":{"name":"Team","members":[{"id":"u1","roles":["admin"]},{"id":"u2","roles":[]}]}},
            {"id":"c2","other_user":{"display_name":"Kim","is_online":true,"last_seen":"2026-12-01T10:00:00Z"}}])");
        // The emoji lies outside the basic plane, a surrogate pair in UTF-16, so it tests the text
        // encoding. 0.5 is exact in binary, so rounding cannot blur the comparison.
        const QVariantList messages = jsonList(R"([
            {"id":"m1","reply_to":{"id":"m0","sender":{"name":"Ann"}},"reactions":[{"emoji":"👍","users":["u1"]}],
             "created_at":"2026-12-01T10:00:00Z","size":1048576,"ratio":0.5}])");
        // A real with a whole value (Qt's JSON reader would make "3.0" whole).
        QVariantMap first = conversations.at(0).toMap();
        // toMap gives a copy, so the changed map has to be put back into the list to take effect.
        first.insert("score", 3.0);
        conversations[0] = first;
        run(LocalDb::saveConversations(conversations));
        run(LocalDb::saveMessages("c1", messages));
        restart();
        const QVariantList readConversations = LocalDb::getConversations();
        QVERIFY2(strictEqual(readConversations, conversations), qPrintable(QDebug::toString(readConversations)));
        const QVariantList readMessages = run(LocalDb::getMessages("c1"));
        QVERIFY2(strictEqual(readMessages, messages), qPrintable(QDebug::toString(readMessages)));
        // Whole and real numbers keep their kinds through the file.
        const QVariantMap c1 = readConversations.at(0).toMap();
        // The JSON reader made the 3 of unread_count a LongLong, while score was put in as the
        // double 3.0. A store that wrote whole-valued reals as integers would bring score back as
        // a LongLong.
        QCOMPARE(c1.value("unread_count").metaType().id(), QMetaType::LongLong);
        QCOMPARE(c1.value("score").metaType().id(), QMetaType::Double);
        QCOMPARE(QJsonDocument::fromVariant(readMessages).toJson(QJsonDocument::Compact),
                 QJsonDocument::fromVariant(messages).toJson(QJsonDocument::Compact));
    }

    void upsertReplacesInPlaceOrAppends()
    {
        open();
        run(LocalDb::saveMessages("c1", {message("m1"), message("m2"), message("m3")}));
        run(LocalDb::upsertMessage("c1", message("m2", "read")));
        QVariantList list = run(LocalDb::getMessages("c1"));
        // m2 keeps index 1 although its row was replaced. An upsert that removed and appended
        // would give m1, m3, m2.
        QCOMPARE(ids(list), (QStringList{"m1", "m2", "m3"}));
        QCOMPARE(list.at(1).toMap().value("status"), QVariant("read"));
        run(LocalDb::upsertMessage("c1", message("m4")));
        QCOMPARE(ids(run(LocalDb::getMessages("c1"))), (QStringList{"m1", "m2", "m3", "m4"}));
        // Updates started together, none awaited before the next starts, all land.
        auto a = LocalDb::upsertMessage("c1", message("m5"));
        // Each call reads the list, changes it and writes it back. If two of them worked from the
        // same old list, the later write would erase the earlier change, so they have to take
        // turns.
        auto b = LocalDb::upsertMessage("c1", message("m6"));
        auto c = LocalDb::updateMessageStatus("c1", "m1", "delivered");
        auto d = LocalDb::upsertMessage("c1", message("m3", "failed"));
        run(std::move(a));
        run(std::move(b));
        run(std::move(c));
        run(std::move(d));
        restart();
        list = run(LocalDb::getMessages("c1"));
        // m5 and m6 follow in the order they were started, and the status changes to m1 and m3
        // moved nothing.
        QCOMPARE(ids(list), (QStringList{"m1", "m2", "m3", "m4", "m5", "m6"}));
        QCOMPARE(list.at(0).toMap().value("status"), QVariant("delivered"));
        QCOMPARE(list.at(2).toMap().value("status"), QVariant("failed"));
    }

    void unusableStoredListStartsFromEmpty()
    {
        open();
        run(LocalDb::saveMessages("c1", {message("m1")}));
        // Written past LocalDb, to get a list that holds a string among its rows. The good row m1
        // is not rescued from it.
        BoxDatabase::box("messages_c1")->write("list", QVariantList{message("m1"), "not a map"});
        QCOMPARE(run(LocalDb::getMessages("c1")), QVariantList{});
        // A status change has no row to change in an unusable list, so it must leave the file byte
        // for byte alone. An upsert does have a row to store: it starts from an empty list and
        // replaces the stored one, leaving m2 alone.
        const QByteArray before = readFile(file("messages_c1"));
        run(LocalDb::updateMessageStatus("c1", "m1", "read"));
        QCOMPARE(readFile(file("messages_c1")), before);
        run(LocalDb::upsertMessage("c1", message("m2")));
        QCOMPARE(ids(run(LocalDb::getMessages("c1"))), QStringList{"m2"});
    }

    void statusUpdate()
    {
        open();
        run(LocalDb::saveMessages("c1", {message("m1"), message("m2")}));
        // Bytes are compared rather than rows, because a needless rewrite could leave the rows
        // equal and go unnoticed.
        const QByteArray before = readFile(file("messages_c1"));
        run(LocalDb::updateMessageStatus("c1", "nope", "read"));
        QCOMPARE(readFile(file("messages_c1")), before);
        run(LocalDb::updateMessageStatus("c1", "m2", "read"));
        const QVariantList list = run(LocalDb::getMessages("c1"));
        // Whole rows are compared, so the update may change nothing but the status of m2.
        QCOMPARE(list.at(1).toMap(), message("m2", "read"));
        QCOMPARE(list.at(0).toMap(), message("m1"));
    }

    void upperCaseIdUsesTheLowerCaseBox()
    {
        open();
        // Four spellings of one id are used in this test. All must lead to the box
        // messages_abc-def_9, on file systems that tell case apart as well as on those that do
        // not.
        run(LocalDb::saveMessages("ABC-Def_9", {message("m1")}));
        QCOMPARE(ids(run(LocalDb::getMessages("abc-def_9"))), QStringList{"m1"});
        run(LocalDb::upsertMessage("abc-DEF_9", message("m2")));
        restart();
        QCOMPARE(ids(run(LocalDb::getMessages("ABC-DEF_9"))), (QStringList{"m1", "m2"}));
        QVERIFY(filesInFolder().contains("messages_abc-def_9" + QString(kBoxDataExtension)));
        // The filter ignores case, so a second box such as messages_ABC-Def_9 would raise the
        // count above the one data file and its lock.
        QCOMPARE(filesInFolder().filter("messages_", Qt::CaseInsensitive).size(), 2); // data and lock
    }

    void idsThatCannotNameAFileSkipTheCache_data()
    {
        QTest::addColumn<QString>("id");
        QTest::newRow("parent folder") << "../conversations";
        QTest::newRow("separator") << "a/b";
        QTest::newRow("backslash") << "a\\b";
        QTest::newRow("empty") << "";
        QTest::newRow("space") << "a b";
        QTest::newRow("dot") << "a.b";
        QTest::newRow("non-ASCII letter") << QStringLiteral("caf\u00e9");
        // One past the limit: 200 characters are accepted at the end of the test, 201 are not.
        QTest::newRow("201 characters") << QString(201, QLatin1Char('a'));
    }
    void idsThatCannotNameAFileSkipTheCache()
    {
        QFETCH(QString, id);
        open();
        // Taken after the sign-in, so the start-up boxes are part of it and only files added for
        // the bad id would show.
        const QStringList before = filesInFolder();
        run(LocalDb::saveMessages(id, {message("m1")}));
        run(LocalDb::upsertMessage(id, message("m2")));
        QCOMPARE(run(LocalDb::getMessages(id)), QVariantList{});
        QCOMPARE(filesInFolder(), before);
        // The account folder's listing cannot show a file that "../" led elsewhere, so this looks
        // above the Documents folder too.
        QCOMPARE(QDir(m_dir->filePath("..")).entryList(QDir::Files).filter("conversations"), QStringList{});
        // The longest id that may name a box still does.
        run(LocalDb::saveMessages(QString(200, QLatin1Char('a')), {message("m1")}));
        // Saved under 200 small letters and read under 200 capitals, so the limit is inclusive and
        // holds together with the folding to lower case.
        QCOMPARE(run(LocalDb::getMessages(QString(200, QLatin1Char('A')))).size(), 1);
    }

    void unreadableMessageBoxGivesEmptyAndDropsWrites()
    {
        open();
        const QByteArray bad = frameAround(hex("01 04 6c 69 73 74 63"));
        // The damaged file is in place before any call opens this box, so the first read meets it.
        // Neither the save nor the upsert may replace it.
        QVERIFY(writeFile(file("messages_c9"), bad));
        QCOMPARE(run(LocalDb::getMessages("c9")), QVariantList{});
        run(LocalDb::saveMessages("c9", {message("m1")}));
        run(LocalDb::upsertMessage("c9", message("m1")));
        QCOMPARE(readFile(file("messages_c9")), bad);
    }

    void contactNames()
    {
        open();
        // Saving may open the box, since it returns a task. getContactName answers at once and
        // does not open it, so with the box closed again at the end a stored name reads as
        // nullopt.
        BoxDatabase::close("local_contact_names");
        run(LocalDb::saveContactName("9876543210", "Asha")); // opens its box again
        QVERIFY(BoxDatabase::isOpen("local_contact_names"));
        run(LocalDb::saveContactName("user-7", "Ravi"));
        // A number in place of a name, which LocalDb's own save would not write. The lookup turns
        // it into the text "42" instead of treating it as missing.
        BoxDatabase::box("local_contact_names")->write("5550000000", qlonglong(42));
        restart();
        QCOMPARE(LocalDb::getContactName("9876543210"), std::optional<QString>("Asha"));
        QCOMPARE(LocalDb::getContactName("user-7"), std::optional<QString>("Ravi"));
        QCOMPARE(LocalDb::getContactName("5550000000"), std::optional<QString>("42"));
        QCOMPARE(LocalDb::getContactName("0000000000"), std::nullopt);
        BoxDatabase::close("local_contact_names");
        QCOMPARE(LocalDb::getContactName("9876543210"), std::nullopt);
    }

    void accountsKeepTheirOwnCache()
    {
        QVERIFY(run(LocalDb::useAccount("user-a")));
        run(LocalDb::saveConversations(jsonList(R"([{"id":"c1","last_message":"secret-of-a"}])")));
        // The same marker text goes into the conversation and the message, so one search can find
        // either in the next account's files.
        run(LocalDb::saveMessages("c1", {QVariantMap{{"id", "m1"}, {"content", "secret-of-a"}}}));
        run(LocalDb::saveContactName("9876543210", "Asha"));
        const QString folderA = LocalDb::accountFolder("user-a");
        QVERIFY(folderA.startsWith(m_dir->path()));
        QVERIFY(QFileInfo::exists(folderA + "/messages_c1" + QString(kBoxDataExtension)));
        // A user id never becomes a path of its own.
        QVERIFY(!LocalDb::accountFolder("../../etc").contains(".."));

        // The next account starts with nothing of the first, on disk either.
        QVERIFY(run(LocalDb::useAccount("user-b")));
        // The ids asked for are those user-a saved under. Conversation ids and phone numbers can
        // be the same for two accounts, so only the folder keeps them apart.
        QCOMPARE(LocalDb::getConversations(), QVariantList{});
        QCOMPARE(run(LocalDb::getMessages("c1")), QVariantList{});
        QCOMPARE(LocalDb::getContactName("9876543210"), std::nullopt);
        for (const QString &name : QDir(LocalDb::accountFolder("user-b")).entryList(QDir::Files))
            QVERIFY2(!readFile(LocalDb::accountFolder("user-b") + "/" + name).contains("secret-of-a"), qPrintable(name));
        run(LocalDb::saveConversations(jsonList(R"([{"id":"c3"}])")));

        // Signed out: nothing is read or written.
        LocalDb::leaveAccount();
        QCOMPARE(LocalDb::getConversations(), QVariantList{});
        run(LocalDb::saveMessages("c9", {message("m9")}));
        // ensureInitialized must not bring back the account that was just left.
        run(LocalDb::ensureInitialized());
        QVERIFY(!LocalDb::initialized());
        QCOMPARE(run(LocalDb::getMessages("c9")), QVariantList{});

        // The first account finds its own again, also after a restart.
        LocalDb::resetForTesting();
        QVERIFY(run(LocalDb::useAccount("user-a")));
        QCOMPARE(ids(LocalDb::getConversations()), QStringList{"c1"});
        QCOMPARE(run(LocalDb::getMessages("c1")).size(), 1);
        QCOMPARE(LocalDb::getContactName("9876543210"), std::optional<QString>("Asha"));
        // Goes from one account straight to the other without leaveAccount, so useAccount itself
        // has to let go of the first account's boxes.
        QVERIFY(run(LocalDb::useAccount("user-b")));
        QCOMPARE(ids(LocalDb::getConversations()), QStringList{"c3"});
    }

    // Another window holds the account's cache: this one opens none of its
    // boxes (not even those the other has not opened yet). What it sends
    // meanwhile lives in memory, and once the other lets go its unsent rows
    // join the cache beside the other window's, which stay as they were.
    void heldCacheOpensNoBoxAndTakesItsUnsentRowsAlong()
    {
        QVERIFY(run(LocalDb::useAccount("user-a")));
        run(LocalDb::saveMessages("c1", {message("m1"), message("t-first", "failed")}));
        LocalDb::resetForTesting();
        const QString folder = LocalDb::accountFolder("user-a");
        // Opening a box takes its lock. Holding conversations is enough to make the whole account
        // count as held, as the last part of this test shows.
        auto firstConversations = Box::openFile(folder, "conversations");
        auto firstMessages = Box::openFile(folder, "messages_c1");

        QVERIFY(!run(LocalDb::useAccount("user-a")));
        QVERIFY(LocalDb::accountHeldElsewhere());
        // A page from the server, then a message sent offline, in both chats.
        run(LocalDb::saveMessages("c1", {message("m1"), message("m2")}));
        run(LocalDb::upsertMessage("c1", message("t-second", "pending")));
        run(LocalDb::updateMessageStatus("c1", "t-second", "failed"));
        run(LocalDb::upsertMessage("c2", message("t-other", "pending")));
        // The callback gets the current list and returns the new one. It may take first() only
        // because the upsert before it has put a row into c2.
        run(LocalDb::updateMessages("c2", [](const QVariantList &list) -> std::optional<QVariantList> {
            QVariantList next = list;
            QVariantMap row = next.first().toMap();
            row.insert("status", "failed");
            next[0] = row;
            return next;
        }));
        QCOMPARE(ids(run(LocalDb::getMessages("c1"))), (QStringList{"m1", "m2", "t-second"}));
        // Nobody holds messages_c2, yet it must not be created, and neither may its lock, as that
        // could get in the other window's way.
        QVERIFY(!QFileInfo::exists(folder + "/messages_c2" + QString(kBoxDataExtension)));
        QVERIFY(!QFileInfo::exists(folder + "/messages_c2" + QString(kBoxLockExtension)));
        // The other window still reads and writes its own box.
        firstMessages->write("list", QVariantList{message("m1"), message("t-first", "failed"), message("m3")});

        // Both boxes have to be let go before the next sign-in can take the account.
        firstMessages.reset();
        firstConversations.reset();
        QVERIFY(run(LocalDb::useAccount("user-a")));
        // The file's rows m1, t-first and m3 come first, then t-second is added from memory. m2
        // was kept in memory too, but its status is sent, so it is not carried over.
        QCOMPARE(ids(run(LocalDb::getMessages("c1"))), (QStringList{"m1", "t-first", "m3", "t-second"}));
        const QVariantList c2 = run(LocalDb::getMessages("c2"));
        QCOMPARE(ids(c2), QStringList{"t-other"});
        QCOMPARE(c2.first().toMap().value("status").toString(), QStringLiteral("failed"));

        // Rows kept while held go to that account only.
        LocalDb::resetForTesting();
        auto held = Box::openFile(folder, "conversations");
        QVERIFY(!run(LocalDb::useAccount("user-a")));
        // t-a is kept for user-a. Signing in as user-b discards it, so c5 is empty for user-b and
        // also when user-a comes back.
        run(LocalDb::upsertMessage("c5", message("t-a", "failed")));
        held.reset();
        QVERIFY(run(LocalDb::useAccount("user-b")));
        QCOMPARE(run(LocalDb::getMessages("c5")), QVariantList{});
        QVERIFY(run(LocalDb::useAccount("user-a")));
        QCOMPARE(run(LocalDb::getMessages("c5")), QVariantList{});
    }

    // A second window of the account waits for the cache the first holds:
    // it says so once, tries again now and then without a word, and says
    // once that it has the cache when the first window lets go.
    void aSecondWindowSaysOnceThatItWaits()
    {
        // Changes a copy of the current config, so the Documents folder set by init stays. The
        // settings store is reset afterwards, to start anew with the data folder just set.
        nolu::AppConfig config = nolu::AppConfig::current();
        config.appDataDir = m_dir->filePath("data");
        QVERIFY(QDir().mkpath(config.appDataDir));
        nolu::AppConfig::setCurrent(config);
        nolu::SettingsStore::resetForTests();
        // Signs in once so that the account's folder and boxes exist before the first window opens
        // one there.
        open();
        LocalDb::resetForTesting();
        auto firstWindow = Box::openFile(LocalDb::accountFolder(kUser), "conversations");

        s_waitStarted = s_waitEnded = 0;
        s_previousHandler = qInstallMessageHandler(countHeldCacheLines);
        // A failed QVERIFY returns early, and this still puts the old handler back and leaves the
        // account. Declared after firstWindow, it runs before that box is let go, so no retry can
        // succeed in between.
        const auto restore = qScopeGuard([] {
            qInstallMessageHandler(s_previousHandler);
            nolu::account::leave();
            nolu::SettingsStore::resetForTests();
        });
        auto &problems = nolu::StorageProblems::instance();
        QVERIFY(!run(nolu::account::enter(kUser)));
        QVERIFY(problems.has(nolu::StorageProblems::Kind::BoxCacheInUse));
        // Nothing more within a few seconds of tries.
        QTest::qWait(3500);
        QCOMPARE(s_waitStarted, 1);
        QCOMPARE(s_waitEnded, 0);
        QVERIFY(!LocalDb::initialized());

        firstWindow.reset();
        // Returns as soon as the problem is cleared; the 30 seconds are only the limit. Nothing
        // here calls enter again, so the waiting session has to take the cache over by itself.
        QTRY_VERIFY_WITH_TIMEOUT(!problems.has(nolu::StorageProblems::Kind::BoxCacheInUse), 30000);
        QVERIFY(LocalDb::initialized());
        QCOMPARE(s_waitStarted, 1);
        QCOMPARE(s_waitEnded, 1);
    }

    void sharedCacheOfAnEarlierVersionMovesToItsOwner_data()
    {
        // An owner recorded in the shared cache outranks the stored session: with owner user-b and
        // session user-a, user-b keeps it.
        QTest::addColumn<QString>("owner");
        QTest::addColumn<QString>("stored"); // the stored session's account
        QTest::addColumn<QString>("keeper"); // empty: nobody, set aside
        // clang-format off: one case a line
        QTest::newRow("owner recorded") << "user-b"
                                        << "user-a"
                                        << "user-b";
        // With no recorded owner, the account of the stored session gets the cache.
        QTest::newRow("no owner, stored session") << ""
                                                  << "user-a"
                                                  << "user-a";
        QTest::newRow("no owner, stored session of another") << ""
                                                             << "user-b"
                                                             << "user-b";
        QTest::newRow("no owner, no session") << ""
                                              << ""
                                              << "";
        // clang-format on
    }
    void sharedCacheOfAnEarlierVersionMovesToItsOwner()
    {
        QFETCH(QString, owner);
        QFETCH(QString, stored);
        QFETCH(QString, keeper);
        // An earlier version: one cache in the Documents folder, and boxes
        // this version opened there, empty, before anyone signed in.
        {
            // The inner block closes this box at its end and releases its lock, so the sign-in
            // below can move the file.
            auto conversations = Box::openFile(m_dir->path(), "conversations");
            conversations->write("list", jsonList(R"([{"id":"old"}])"));
            if (!owner.isEmpty())
                conversations->write("owner", owner);
            Box::openFile(m_dir->path(), "messages_old")->write("list", QVariantList{message("m1")});
        }
        for (const char *empty : {"contacts", "local_contact_names"})
            QVERIFY(writeFile(m_dir->filePath(empty + QString(kBoxDataExtension)), ""));
        QCOMPARE(LocalDb::sharedCacheOwner(), owner);
        LocalDb::setStoredSessionAccount(stored);

        // user-a signs in for every row, yet the shared boxes must leave the Documents folder even
        // when user-b is the keeper. The move follows the owner, not whoever signs in.
        QVERIFY(run(LocalDb::useAccount("user-a")));
        const QStringList documents = QDir(m_dir->path()).entryList(QDir::Files);
        const auto boxFiles = [&] {
            QStringList files;
            // Compaction leftovers count as box files too, since they may hold the same rows. Lock
            // files do not count.
            for (const QString &f : documents)
                if (f.endsWith(QString(kBoxDataExtension)) || f.endsWith(QString(kBoxDataExtension) + kBoxCompactionSuffix))
                    files << f;
            return files;
        };
        QCOMPARE(boxFiles(), QStringList{});
        QCOMPARE(ids(LocalDb::getConversations()), keeper == "user-a" ? QStringList{"old"} : QStringList{});
        // Four boxes were planted, but only conversations and messages_old held anything. With no
        // keeper those two are set aside, and the two empty ones leave no copy.
        QCOMPARE(documents.filter(QStringLiteral(".earlier")).size(), keeper.isEmpty() ? 2 : 0);
        // The keeper must find both the conversation and its message. user-c is never the keeper
        // and must see nothing.
        for (const char *other : {"user-b", "user-c"}) {
            QVERIFY(run(LocalDb::useAccount(other)));
            QCOMPARE(ids(LocalDb::getConversations()), keeper == other ? QStringList{"old"} : QStringList{});
            QCOMPARE(run(LocalDb::getMessages("old")).size(), keeper == other ? 1 : 0);
        }
    }

    // The owner has a box of its own beside the shared one: the shared copy
    // (it may hold rows not sent yet) is set aside, not deleted, and the
    // account's own stays as it is.
    void sharedCopyBesideTheAccountsOwnIsSetAside()
    {
        QVERIFY(run(LocalDb::useAccount("user-a")));
        run(LocalDb::saveMessages("c1", {message("m-own")}));
        LocalDb::resetForTesting();
        // Points BoxDatabase at the Documents folder itself, where the shared cache lay. closeAll
        // then releases the box before the sign-in has to move it.
        BoxDatabase::initialise(m_dir->path());
        BoxDatabase::openNow("messages_c1")->write("list", QVariantList{message("t-shared", "pending")});
        BoxDatabase::closeAll();

        // This shared cache records no owner, so the stored session is what makes user-a its
        // owner.
        LocalDb::setStoredSessionAccount("user-a");
        QVERIFY(run(LocalDb::useAccount("user-a")));
        QCOMPARE(ids(run(LocalDb::getMessages("c1"))), QStringList{"m-own"});
        const QStringList aside = QDir(m_dir->path()).entryList(QDir::Files).filter(QStringLiteral("messages_c1.box.earlier"));
        // The suffix follows the extension, so the name no longer ends like a box file and is not
        // taken for one at the next sign-in.
        QCOMPARE(aside, QStringList{"messages_c1.box.earlier"});
        // What it holds is still there, whole.
        QTemporaryDir check;
        // The copy gets the box extension back so that Box::openFile can find it, and opening it
        // elsewhere leaves the file set aside untouched.
        QVERIFY(QFile::copy(m_dir->filePath(aside.first()), check.filePath("copy" + QString(kBoxDataExtension))));
        QCOMPARE(ids(Box::openFile(check.path(), "copy")->get("list").toList()), QStringList{"t-shared"});
    }
};

// Starts a QCoreApplication, whose event loop the waits need, without needing a display. The moc
// file is included below because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestLocalDb)
#include "tst_localdb.moc"
