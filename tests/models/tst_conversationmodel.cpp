#include "core/async/Async.h"
#include "core/config/AppConfig.h"
#include "core/services/ContactNameService.h"
#include "core/services/E2eeService.h"
#include "core/utils/JsonRead.h"
#include "features/conversations/models/ConversationModel.h"

#include <QJsonDocument>
#include <QTest>

#include "ModelFixtures.h"

using namespace nolu;

namespace {
using nolu::test::obj;

using nolu::test::kMedia;

struct MapStore : ContactNameStore {
    QHash<QString, QString> names;
    std::optional<QString> getContactName(const QString &key) override
    {
        const auto it = names.constFind(key);
        return it == names.constEnd() ? std::nullopt : std::optional<QString>(*it);
    }
    QCoro::Task<> saveContactName(QString key, QString name) override
    {
        names.insert(key, name);
        co_return;
    }
};
} // namespace

class TestConversationModel : public QObject {
    Q_OBJECT
    E2eeService m_e2ee{QStringLiteral("ConvTestSalt_0123456789_abcdefgh")};

    ConversationModel read(const QByteArray &json) { return ConversationModel::fromJson(obj(json), m_e2ee); }

private Q_SLOTS:
    void initTestCase()
    {
        AppConfig config;
        config.apiOrigin = QStringLiteral("https://api.test");
        AppConfig::setCurrent(config);
    }

    void fieldsAndFallbacks()
    {
        auto c = read(R"({"uuid":"c1","updated_at":"2024-05-01T10:00:00Z","my_role":"admin","is_muted":true,
                          "participant":{"uuid":"u1","display_name":"Ann","phone":"+1 555 000 1234"},
                          "last_message":{"text":null,"preview":"see you","created_at":"2024-05-01T09:59:00Z"}})");
        QCOMPARE(c.id, QStringLiteral("c1"));
        QCOMPARE(c.type, QStringLiteral("private"));
        QVERIFY(!c.isGroup() && !c.isSavedMessages() && !c.isSelf());
        QVERIFY(c.otherUser);
        QCOMPARE(c.otherUser->id, QStringLiteral("u1"));
        QCOMPARE(c.otherUser->phoneNumber, std::optional<QString>(QStringLiteral("+1 555 000 1234")));
        QCOMPARE(c.lastMessage, std::optional<QString>(QStringLiteral("see you")));
        QCOMPARE(c.lastMessageAt, std::optional<QString>(QStringLiteral("2024-05-01T09:59:00Z")));
        QCOMPARE(c.updatedAt, std::optional<QString>(QStringLiteral("2024-05-01T10:00:00Z")));
        QVERIFY(!c.group);

        c = read(R"({"id":"c2","other_user":{"id":"a"},"participant":{"id":"b"},
                     "last_message":{"content":"x","text_content":"y"}})");
        QCOMPARE(c.otherUser->id, QStringLiteral("a"));
        QCOMPARE(c.lastMessage, std::optional<QString>(QStringLiteral("x")));
        c = read(R"({"id":"c3","last_message":{"text_content":"y"}})");
        QCOMPARE(c.lastMessage, std::optional<QString>(QStringLiteral("y")));
        c = read(R"({"id":"c4","last_message":"hello"})");
        QVERIFY(!c.lastMessage);
        // Deleted for everyone: the chat still has a last message, without its text.
        c = read(R"({"id":"c5","last_message":{"content":null,"is_deleted":true,"created_at":"2024-05-01T09:59:00Z"}})");
        QCOMPARE(c.lastMessage, std::optional<QString>(QStringLiteral("Message deleted")));
        c = read(R"({"id":"c6","last_message":{"content":"kept","is_deleted":false}})");
        QCOMPARE(c.lastMessage, std::optional<QString>(QStringLiteral("kept")));
    }

    void groupInfo()
    {
        const auto c = read(R"({"id":"g1","type":"group",
                                "group":{"id":"old","uuid":"new","name":"Team","avatar":"img-1","profile_photo":"no"}})");
        QVERIFY(c.isGroup());
        QCOMPARE(c.group->id, QStringLiteral("new"));
        QCOMPARE(c.group->name, QStringLiteral("Team"));
        QCOMPARE(c.group->avatar, std::optional<QString>(kMedia + "img-1"));
        QCOMPARE(c.displayAvatar(), std::optional<QString>(kMedia + "img-1"));
        QVERIFY(!read(R"({"type":"group","group":{"id":"g","photo_url":" "}})").group->avatar);
        QVERIFY(!read(R"({"type":"group"})").displayAvatar());
    }

    void unreadCount_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<qint64>("expected");
        QTest::newRow("number") << QByteArray("3") << qint64(3);
        QTest::newRow("real") << QByteArray("3.0") << qint64(3);
        QTest::newRow("real truncated") << QByteArray("3.7") << qint64(3);
        QTest::newRow("text") << QByteArray(R"("3")") << qint64(3);
        QTest::newRow("text not whole") << QByteArray(R"("3.5")") << qint64(0);
        QTest::newRow("text junk") << QByteArray(R"("many")") << qint64(0);
        QTest::newRow("null") << QByteArray("null") << qint64(0);
        QTest::newRow("bool") << QByteArray("true") << qint64(0);
    }
    void unreadCount()
    {
        QFETCH(QByteArray, value);
        QFETCH(qint64, expected);
        QCOMPARE(read("{\"id\":\"c\",\"unread_count\":" + value + "}").unreadCount, expected);
        QCOMPARE(read(R"({"id":"c"})").unreadCount, qint64(0));
    }

    void formatErrors_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::newRow("group text") << QByteArray(R"({"group":"g"})");
        QTest::newRow("other_user list") << QByteArray(R"({"other_user":[]})");
        QTest::newRow("participant number") << QByteArray(R"({"participant":5})");
        QTest::newRow("other_user wins even when bad") << QByteArray(R"({"other_user":"x","participant":{"id":"b"}})");
    }
    void formatErrors()
    {
        QFETCH(QByteArray, json);
        QVERIFY_THROWS_EXCEPTION(json::FormatError, read(json));
    }

    void lastMessageIsDecrypted()
    {
        const auto payload = m_e2ee.encryptMessage(QStringLiteral("секрет 🤫"), QStringLiteral("c-enc"));
        QVERIFY(payload && E2eeService::isEncrypted(*payload));
        QJsonObject json{{QStringLiteral("id"), QStringLiteral("c-enc")},
                         {QStringLiteral("last_message"), QJsonObject{{QStringLiteral("text"), *payload}}}};
        QCOMPARE(ConversationModel::fromJson(json, m_e2ee).lastMessage,
                 std::optional<QString>(QStringLiteral("секрет 🤫")));
        // A payload that cannot be decrypted is never shown raw.
        const QString broken = QStringLiteral(R"({"__nolu_e2ee__":1,"iv":"","ct":"AAAA"})");
        json[QStringLiteral("last_message")] = QJsonObject{{QStringLiteral("text"), broken}};
        QCOMPARE(ConversationModel::fromJson(json, m_e2ee).lastMessage,
                 std::optional<QString>(QStringLiteral("This message could not be decrypted")));
    }

    // The list keeps one line of the last message, also of a 10 MB one, and
    // reads a payload it has seen once only.
    void lastMessageKeepsItsFirstLine()
    {
        QString text = QStringLiteral("\n  first line\nsecond line\n");
        QJsonObject json{{QStringLiteral("id"), QStringLiteral("c-long")},
                         {QStringLiteral("last_message"), QJsonObject{{QStringLiteral("text"), text}}}};
        QCOMPARE(ConversationModel::fromJson(json, m_e2ee).lastMessage, std::optional<QString>(QStringLiteral("first line")));
        text = QString(10 * 1024 * 1024, QLatin1Char('w'));
        const auto payload = m_e2ee.encryptMessage(text, QStringLiteral("c-long"));
        QVERIFY(payload);
        json[QStringLiteral("last_message")] = QJsonObject{{QStringLiteral("text"), *payload}};
        const QString expected = QString(ConversationModel::kPreviewChars - 1, QLatin1Char('w')) + QChar(0x2026);
        QCOMPARE(ConversationModel::fromJson(json, m_e2ee).lastMessage, std::optional<QString>(expected));
        QCOMPARE(ConversationModel::fromJson(json, m_e2ee).lastMessage, std::optional<QString>(expected));
        // An emoji at the cut is not split.
        QCOMPARE(ConversationModel::previewOf(QString(ConversationModel::kPreviewChars - 2, QLatin1Char('a')) + QStringLiteral("😀😀")),
                 QString(ConversationModel::kPreviewChars - 2, QLatin1Char('a')) + QChar(0x2026));
    }

    void displayName_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("expected");
        QTest::newRow("saved messages") << QByteArray(R"({"type":"saved_messages"})") << "Saved Messages (You)";
        QTest::newRow("user named you")
            << QByteArray(R"({"other_user":{"id":"me","username":"you","display_name":"Me"}})")
            << "Saved Messages (You)";
        QTest::newRow("user named saved_messages")
            << QByteArray(R"({"other_user":{"id":"me","username":"saved_messages"}})") << "Saved Messages (You)";
        QTest::newRow("group without group map") << QByteArray(R"({"type":"group"})") << "Group";
        QTest::newRow("group with empty name") << QByteArray(R"({"type":"group","group":{"id":"g","name":""}})")
                                               << "";
        QTest::newRow("group name") << QByteArray(R"({"type":"group","group":{"id":"g","name":"Team"}})") << "Team";
        QTest::newRow("display name") << QByteArray(R"({"other_user":{"id":"u9","display_name":"Bea"}})") << "Bea";
        QTest::newRow("Unknown with phone")
            << QByteArray(R"({"other_user":{"id":"u9","display_name":"Unknown","phone_number":"+44 7700 900123"}})")
            << "+44 7700 900123";
        QTest::newRow("Unknown, no phone, username")
            << QByteArray(R"({"other_user":{"id":"u9","display_name":"Unknown","username":"bea"}})") << "bea";
        QTest::newRow("Unknown, nothing else")
            << QByteArray(R"({"other_user":{"id":"u9","display_name":"Unknown"}})") << "User";
        QTest::newRow("no other user") << QByteArray(R"({"id":"c"})") << "User";
        QTest::newRow("Unknown, known number")
            << QByteArray(R"({"other_user":{"id":"u9","display_name":"Unknown","phone_number":"+91 98765-43210"}})")
            << "Mum";
        QTest::newRow("service name, known number")
            << QByteArray(R"({"other_user":{"id":"u9","display_name":"Bea","phone_number":"9876543210"}})") << "Mum";
        QTest::newRow("known id, no phone")
            << QByteArray(R"({"other_user":{"id":"u-known","display_name":"Unknown"}})") << "Dad";
    }
    void displayName()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, expected);
        auto *store = new MapStore;
        store->names.insert(QStringLiteral("9876543210"), QStringLiteral("Mum"));
        store->names.insert(QStringLiteral("u-known"), QStringLiteral("Dad"));
        ContactNameService names{std::unique_ptr<ContactNameStore>(store)};
        QVERIFY(async::waitFor(names.checkAndSavePhoneContact(QStringLiteral("9876543210"), QString())));
        QVERIFY(async::waitFor(names.checkAndSavePhoneContact(QStringLiteral("5550001111"), QStringLiteral("u-known"))));
        QCOMPARE(read(json).displayName(names), expected);
    }

    void displayAvatarOfPrivateChat()
    {
        QCOMPARE(read(R"({"other_user":{"id":"u","profile_photo":"p-1"}})").displayAvatar(),
                 std::optional<QString>(kMedia + "p-1"));
        QVERIFY(!read(R"({"other_user":{"id":"u"}})").displayAvatar());
        QVERIFY(!read(R"({"id":"c"})").displayAvatar());
    }

    void userModelReadsAndCaches()
    {
        const auto u = UserModel::fromJson(obj(R"({"uuid":7,"username":"bea","phone":"123","profile_photo":"p",
                                                   "is_online":"True","is_verified":1,"about":null})"));
        QCOMPARE(u.id, QStringLiteral("7"));
        QCOMPARE(u.displayName, QStringLiteral("bea")); // falls back to the user name
        QCOMPARE(u.phoneNumber, std::optional<QString>(QStringLiteral("123")));
        QCOMPARE(u.profilePhoto, std::optional<QString>(kMedia + "p"));
        QVERIFY(u.isOnline && u.isVerified);
        QVERIFY(!u.about);
        QCOMPARE(UserModel::fromJson(QJsonObject()).displayName, QStringLiteral("User"));
        const QJsonObject cached = u.toJson();
        QCOMPARE(cached.size(), 10);
        QVERIFY(cached.value(QLatin1String("about")).isNull());
        QCOMPARE(UserModel::fromJson(cached), u);
    }
};

QTEST_GUILESS_MAIN(TestConversationModel)
#include "tst_conversationmodel.moc"
