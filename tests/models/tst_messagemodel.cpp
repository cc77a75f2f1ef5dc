/*
 * Checks how a message is read from JSON, written to its cached form and copied with changes, and
 * what its quote and reactions keep. Most tests hand a small JSON text to MessageModel::fromJson
 * and compare the fields. They separate loose input that is accepted or dropped from input that
 * throws json::FormatError, which readList turns into a note or skips. Limits on quotes and
 * reactions are compared through the constants of the types, so the tests follow when those
 * change.
 */
#include "core/config/AppConfig.h"
#include "core/services/E2eeService.h"
#include "core/utils/JsonRead.h"
#include "features/chat/data/ChatMessageSender.h"
#include "features/chat/models/MessageModel.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

#include "ModelFixtures.h"

using namespace nolu;

namespace {
using nolu::test::kMedia;
using nolu::test::obj;
} // namespace

class TestMessageModel : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        // Qt Test runs initTestCase once before the other slots, so all of them read under this
        // one current config.
        AppConfig config;
        config.apiOrigin = QStringLiteral("https://api.test");
        AppConfig::setCurrent(config);
    }

    void minimalMapGetsDefaults()
    {
        // The id comes from uuid and the text from content, as neither id nor text is given; type
        // and status fall back to "text" and "sent".
        const auto m = MessageModel::fromJson(obj(R"({"uuid":"m1","content":"hi"})"));
        QCOMPARE(m.id, QStringLiteral("m1"));
        QCOMPARE(m.text, std::optional<QString>(QStringLiteral("hi")));
        QCOMPARE(m.type, QStringLiteral("text"));
        QCOMPARE(m.status, QStringLiteral("sent"));
        QVERIFY(m.reactions.isEmpty());
        QVERIFY(!m.isDeleted && !m.isEdited && !m.isPending);
        QVERIFY(!m.conversationId && !m.mediaId && !m.replyTo && !m.sender && !m.createdAt && !m.mediaDuration);
        // Even an empty object reads without an error and leaves the id empty, so fromJson does
        // not vouch for an id. readList is stricter and leaves out an item without one.
        QCOMPARE(MessageModel::fromJson(QJsonObject()).id, QString());
    }

    void keyFallbacks_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("id");
        QTest::addColumn<std::optional<QString>>("text");
        QTest::addColumn<std::optional<QString>>("mediaId");
        using T = std::optional<QString>;
        QTest::newRow("id over uuid, text over content")
            << QByteArray(R"({"id":"a","uuid":"b","text":"t","content":"c"})") << "a" << T("t") << T();
        // A JSON null counts as a missing key here, so the next key is tried instead of ending
        // with no value.
        QTest::newRow("null id and text fall through")
            << QByteArray(R"({"id":null,"uuid":"b","text":null,"content":"c"})") << "b" << T("c") << T();
        QTest::newRow("numbers become text") << QByteArray(R"({"id":42,"text":7})") << "42" << T("7") << T();
        // The three media keys are tried in the order uuid, id, url. The id is expected to be
        // empty because these rows give none.
        QTest::newRow("media_uuid first")
            << QByteArray(R"({"media_uuid":"u","media_id":"i","media_url":"l"})") << "" << T() << T("u");
        QTest::newRow("media_id next") << QByteArray(R"({"media_uuid":null,"media_id":"i","media_url":"l"})") << ""
                                       << T() << T("i");
        QTest::newRow("media_url last") << QByteArray(R"({"media_url":"l"})") << "" << T() << T("l");
    }
    void keyFallbacks()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, id);
        QFETCH(std::optional<QString>, text);
        QFETCH(std::optional<QString>, mediaId);
        const auto m = MessageModel::fromJson(obj(json));
        QCOMPARE(m.id, id);
        QCOMPARE(m.text, text);
        QCOMPARE(m.mediaId, mediaId);
    }

    void looseFlags()
    {
        // The word true in capitals and the number 1 both count as set, but another word such as
        // "yes" does not. The text "false" below reads as false, though it is not an empty text.
        auto m = MessageModel::fromJson(obj(R"({"is_deleted":"TRUE","is_edited":1,"is_pending":"yes"})"));
        QVERIFY(m.isDeleted);
        QVERIFY(m.isEdited);
        QVERIFY(!m.isPending);
        m = MessageModel::fromJson(obj(R"({"is_deleted":false,"is_edited":"false","is_pending":true})"));
        QVERIFY(!m.isDeleted && !m.isEdited && m.isPending);
    }

    void replyAndSender()
    {
        const auto m = MessageModel::fromJson(obj(R"({
            "reply_to": {"id":"r1","text":"quoted","display_name":"Ann"},
            "sender": {"uuid":"u1","name":"Bob","username":"bob","profile_photo":"ph-1","photo_url":"ignored"}})"));
        QVERIFY(m.replyTo);
        QCOMPARE(m.replyTo->id, QStringLiteral("r1"));
        // The quote names no type, so it gets "text", the same default as a message.
        QCOMPARE(m.replyTo->type, QStringLiteral("text"));
        QCOMPARE(m.replyTo->senderName, std::optional<QString>(QStringLiteral("Ann")));
        QVERIFY(m.sender);
        QCOMPARE(m.sender->id, QStringLiteral("u1"));
        QCOMPARE(m.sender->displayName, std::optional<QString>(QStringLiteral("Bob")));
        // A bare photo id gets kMedia put before it, and profile_photo is taken before photo_url.
        QCOMPARE(m.sender->avatarUrl, std::optional<QString>(kMedia + "ph-1"));

        // A reply that is not an object is dropped, not an error.
        QVERIFY(!MessageModel::fromJson(obj(R"({"reply_to":"r1"})")).replyTo);
        // Blank and absolute avatars.
        QVERIFY(!MessageModel::fromJson(obj(R"({"sender":{"id":"u","avatar":"  "}})")).sender->avatarUrl);
        const QByteArray absolute = "{\"sender\":{\"id\":\"u\",\"avatar\":\"http:/"
                                    "/x/a.png\"}}";
        // An avatar that is already a full address comes back unchanged, without kMedia before it.
        // The cached form depends on this, since it stores the completed address and is read again
        // later.
        const auto avatar = MessageModel::fromJson(obj(absolute)).sender->avatarUrl;
        QCOMPARE(avatar, std::optional<QString>(QStringLiteral("http:/") + QStringLiteral("/x/a.png")));
        // A null sender means no sender, while a sender given as text or a list is an error, as
        // formatErrors shows.
        QVERIFY(!MessageModel::fromJson(obj(R"({"sender":null})")).sender);
    }

    void durationTruncates()
    {
        // The fraction is cut off, not rounded: 12.7 gives 12, where rounding would give 13.
        QCOMPARE(MessageModel::fromJson(obj(R"({"media_duration":12.7})")).mediaDuration, std::optional<qint64>(12));
        QCOMPARE(MessageModel::fromJson(obj(R"({"media_duration":null})")).mediaDuration, std::nullopt);
    }

    void formatErrors_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::newRow("sender is text") << QByteArray(R"({"sender":"bob"})");
        QTest::newRow("sender is list") << QByteArray(R"({"sender":[]})");
        QTest::newRow("duration is text") << QByteArray(R"({"media_duration":"12"})");
        // A sender's avatar of the wrong type fails the whole message, unlike a reactor's avatar
        // in reactionShapes, which is just left out.
        QTest::newRow("sender avatar is number") << QByteArray(R"({"sender":{"id":"u","avatar":5}})");
        QTest::newRow("later avatar key not a text") << QByteArray(R"({"sender":{"id":"u","photo_url":{}}})");
    }
    void formatErrors()
    {
        QFETCH(QByteArray, json);
        // Passes only if exactly this exception type or one derived from it is thrown; a normal
        // return fails the row.
        QVERIFY_THROWS_EXCEPTION(json::FormatError, MessageModel::fromJson(obj(json)));
    }

    // One message that cannot be read costs only itself: the rest of its
    // page reads, it keeps its place as a note that is nobody's, and it is
    // logged once however often the page comes again.
    void unreadableMessageShowsItsPlaceAndIsLoggedOnce()
    {
        const QJsonArray page = QJsonDocument::fromJson(R"([
            {"id":"m1","content":"hi"},
            {"id":"bad-sender","content":"x","sender":"bob","created_at":"2030-01-01T00:00:01Z"},
            {"id":"bad-duration","type":"audio","media_duration":"12","status":"read"},
            7,
            {"id":"ghost","status":"sent","created_at":"2030-01-01T00:00:00Z"},
            {"content":"no id","sender":"bob"},
            {"id":"m2","content":"there"}
        ])")
                                    .array();
        // A message handler is a plain function pointer, so the lambda can't capture anything and
        // the list has to be static. It is cleared first because a static keeps its contents
        // between runs.
        static QStringList warnings;
        warnings.clear();
        const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &m) {
            if (type == QtWarningMsg && m.contains(QLatin1String("cannot be read")))
                warnings << m;
        });
        QList<MessageModel> read = MessageModel::readList(page);
        // The second read of the same page must give the same messages but add no warnings.
        read = MessageModel::readList(page);
        // Put back before the checks, because a failing QCOMPARE returns at once and would leave
        // the handler installed for later tests.
        qInstallMessageHandler(previous);
        QStringList ids;
        for (const auto &m : read)
            ids << m.id;
        // Of seven items, two read well and two become notes at their old places. The number 7,
        // the ghost and the item without an id are left out, as none of them can stand as a row.
        QCOMPARE(ids, (QStringList{"m1", "bad-sender", "bad-duration", "m2"}));
        for (const MessageModel &note : {read[1], read[2]}) {
            QCOMPARE(note.text, MessageModel::kUnreadableText);
            QCOMPARE(note.type, QStringLiteral("text"));
            QVERIFY(!note.sender);
        }
        // What could still be read is kept on the note: the time on one, the status on the other.
        QCOMPARE(read[1].createdAt, QStringLiteral("2030-01-01T00:00:01Z"));
        QCOMPARE(read[2].status, QStringLiteral("read"));
        // Five items cannot be read (two notes and three left out), and each is logged once.
        // Logging on both reads would give ten.
        QCOMPARE(warnings.size(), 5);
        QVERIFY(warnings.filter(QStringLiteral("bad-sender")).size() == 1);
        // Without sender, text and type there is nothing to draw: skipped.
        QVERIFY(warnings.filter(QStringLiteral("ghost")).size() == 1);
        // tryFromJson reports the same format error as an empty result instead of throwing.
        QVERIFY(!MessageModel::tryFromJson(obj(R"({"sender":[]})")));
    }

    void reactionShapes()
    {
        // Object form: emoji to user ids.
        auto m = MessageModel::fromJson(obj(R"({"reactions":{"👍":["a","b"],"❤":"x"}})"));
        // A value that is not a list still makes an item: the heart with "x" is kept, with a count
        // of 0.
        QCOMPARE(m.reactions.size(), 2);
        // Items are looked up by emoji, not by index, because QJsonObject does not keep the order
        // of the source text.
        const auto thumbs = std::find_if(m.reactions.begin(), m.reactions.end(),
                                         [](const ReactionItem &r) { return r.emoji == QStringLiteral("👍"); });
        QVERIFY(thumbs != m.reactions.end());
        QCOMPARE(thumbs->count, 2);
        // The object form carries ids only, so userIds is filled while users, which also holds
        // names and avatars, stays empty.
        QCOMPARE(thumbs->userIds, QStringList({"a", "b"}));
        QVERIFY(thumbs->users.isEmpty());
        QVERIFY(!thumbs->userReacted);
        const auto heart = std::find_if(m.reactions.begin(), m.reactions.end(),
                                        [](const ReactionItem &r) { return r.emoji == QStringLiteral("❤"); });
        QCOMPARE(heart->count, 0);

        // List form; elements that are not objects are skipped.
        m = MessageModel::fromJson(obj(R"({"reactions":[
            {"emoji":"😂","users":["u1",7]},
            "junk",
            {"emoji":"🔥","count":5.9,"user_reacted":1,
             "users":[{"uuid":"u2","display_name":"Zoë","avatar":"av"},{"id":"u3","username":"carl","avatar":3}]},
            {"emoji":"👀","user_reacted":"true"}]})"));
        QCOMPARE(m.reactions.size(), 3);
        const ReactionItem &laugh = m.reactions[0];
        // Without a count the number of listed users is taken, here 2. The number 7 becomes the id
        // "7".
        QCOMPARE(laugh.count, 2);
        QCOMPARE(laugh.userIds, QStringList({"u1", "7"}));
        QCOMPARE(laugh.users.size(), 2);
        // A user given as a bare id has no name to show and gets "User".
        QCOMPARE(laugh.users[0], (ReactionUserInfo{QStringLiteral("u1"), QStringLiteral("User"), std::nullopt}));
        const ReactionItem &fire = m.reactions[1];
        // A given count wins over the list: 5.9 is cut to 5 although only two users are named.
        QCOMPARE(fire.count, 5);
        QVERIFY(fire.userReacted);
        QCOMPARE(fire.userIds, QStringList({"u2", "u3"}));
        QCOMPARE(fire.users[0], (ReactionUserInfo{QStringLiteral("u2"), QStringLiteral("Zoë"), kMedia + "av"}));
        // A reactor's avatar that is not a text is no avatar (no format error).
        QCOMPARE(fire.users[1], (ReactionUserInfo{QStringLiteral("u3"), QStringLiteral("carl"), std::nullopt}));
        QCOMPARE(m.reactions[2].count, 0);
        QVERIFY(!m.reactions[2].userReacted); // only true or 1 count here

        // Reactions that are neither an object nor a list read as none, without an error.
        QVERIFY(MessageModel::fromJson(obj(R"({"reactions":"👍"})")).reactions.isEmpty());
    }

    // A message holds a capped list whatever the service lists: the items
    // past the cap and the users past the budget are counted, not built.
    void reactionsAreCapped()
    {
        QJsonArray many;
        for (int i = 0; i < 3000; ++i)
            many.append(QJsonObject{{"emoji", QString::number(i)}, {"users", QJsonArray{QStringLiteral("u%1").arg(i)}}});
        MessageModel m = MessageModel::fromJson(QJsonObject{{"reactions", many}});
        QCOMPARE(m.reactions.size(), ReactionLimits::kMaxItems);
        QCOMPARE(m.reactionsOmitted, 3000 - ReactionLimits::kMaxItems);
        // The first items are the ones kept, in their order. The emojis are numbered from 0, so
        // the last one kept is kMaxItems - 1.
        QCOMPARE(m.reactions.last().emoji, QString::number(ReactionLimits::kMaxItems - 1));

        QJsonArray people;
        QJsonArray ids;
        for (int i = 0; i < 5000; ++i) {
            people.append(QJsonObject{{"id", QStringLiteral("p%1").arg(i)}, {"name", "P"}});
            ids.append(QStringLiteral("p%1").arg(i));
        }
        // The same crowd goes in twice, so that the first reaction uses up the whole user budget
        // and the second shows what is left for it.
        const QJsonObject crowd{{"emoji", "👍"}, {"users", people}};
        m = MessageModel::fromJson(QJsonObject{{"reactions", QJsonArray{crowd, crowd}}});
        QCOMPARE(m.reactions.size(), 2);
        QCOMPARE(m.reactions[0].count, 5000); // counted from the whole list
        QCOMPARE(m.reactions[0].users.size(), ReactionLimits::kMaxUsers);
        QCOMPARE(m.reactions[0].usersOmitted, 5000 - ReactionLimits::kMaxUsers);
        QCOMPARE(m.reactions[1].count, 5000); // the budget is the message's
        QVERIFY(m.reactions[1].users.isEmpty());
        // With the budget spent no user is built, so all 5000 are counted as omitted, while the
        // count above still tells the full number.
        QCOMPARE(m.reactions[1].usersOmitted, 5000);

        // The object form has the same budget, and a new message starts with a full one.
        m = MessageModel::fromJson(QJsonObject{{"reactions", QJsonObject{{"👍", ids}}}});
        QCOMPARE(m.reactions[0].count, 5000);
        QCOMPARE(m.reactions[0].userIds.size(), ReactionLimits::kMaxUsers);

        // The user the reader asks for is held past the budget.
        const ReactionItem own = ReactionItem::fromJson(crowd, 10, QStringLiteral("p4321"));
        // The first ten users, p0 to p9, fill the budget of 10, and p4321 is held on top of it,
        // which makes 11. The omitted number takes that extra user into account: 5000 - 11 = 4989.
        QCOMPARE(own.userIds.size(), 11);
        QVERIFY(own.userIds.contains(QStringLiteral("p4321")));
        QCOMPARE(own.usersOmitted, 5000 - 11);
        // Even with a budget of 0 the asked-for user is held, and nobody else.
        QCOMPARE(ReactionItem::fromIds(QStringLiteral("👍"), ids, 0, QStringLiteral("p4999")).userIds,
                 QStringList{QStringLiteral("p4999")});
    }

    void minimalCachedFormHasTenMembers()
    {
        const QJsonObject o = MessageModel::fromJson(obj(R"({"id":"m1"})")).toJson();
        // These ten keys are written even when the message has no value for them. Others, such as
        // the sender or the reply, must not appear for a message that has none.
        QCOMPARE(o.keys().size(), 10);
        for (const char *k : {"id", "conversation_id", "type", "text", "status", "created_at", "is_deleted",
                              "is_edited", "edited_at", "is_pending"})
            QVERIFY2(o.contains(QLatin1String(k)), k);
        // A missing text is written as null, not as an empty text, and reads back as missing
        // because null counts as no value.
        QVERIFY(o.value(QLatin1String("text")).isNull());
        QCOMPARE(o.value(QLatin1String("is_deleted")), QJsonValue(false));
    }

    void cachedFormRoundTrips()
    {
        const auto original = MessageModel::fromJson(obj(R"({
            "id":"m9","conversation_id":"c1","type":"audio","text":"voice","media_id":"md-1",
            "reply_to":{"id":"r1","text":null,"type":"image","sender_name":"Ann"},
            "is_deleted":false,"is_edited":1,"edited_at":"2024-05-01T10:00:00Z",
            "sender":{"id":"u1","username":"bob","display_name":"Bob","avatar":"av-1"},
            "status":"delivered","created_at":"2024-05-01T09:00:00Z","media_duration":33,"is_pending":1,
            "client_message_id":"cm-1","reactions":[{"emoji":"👍","users":["u2"]}]})"));
        QVERIFY(original.isEdited);
        QCOMPARE(original.reactions.size(), 1);
        const QJsonObject cached = original.toJson();
        // Reactions are not part of the cached form, so a message read from the cache has none
        // until it comes from the service again.
        QVERIFY(!cached.contains(QLatin1String("reactions")));
        // The media id is read from media_id but written as media_uuid, the key that fromJson
        // tries first.
        QCOMPARE(cached.value(QLatin1String("media_uuid")).toString(), QStringLiteral("md-1"));
        // The send's identity outlives a restart.
        QCOMPARE(cached.value(QLatin1String("client_message_id")).toString(), QStringLiteral("cm-1"));
        const QJsonObject sender = cached.value(QLatin1String("sender")).toObject();
        QCOMPARE(sender.value(QLatin1String("uuid")).toString(), QStringLiteral("u1"));
        // The completed address is stored, not the bare "av-1". Reading it back must leave it
        // alone, or the prefix would be put on twice.
        QCOMPARE(sender.value(QLatin1String("profile_photo")).toString(), kMedia + "av-1");

        // Also through the text form the cache keeps.
        const auto back = MessageModel::fromJson(QJsonDocument::fromJson(QJsonDocument(cached).toJson()).object());
        // Everything but the reactions must survive the round trip, so they are cleared from the
        // expected copy before comparing.
        MessageModel expected = original;
        expected.reactions.clear();
        QCOMPARE(back, expected);
    }

    // A quote is kept no longer than it shows, wherever it comes from; an
    // encrypted one only once decrypted, since a cut payload reads as nothing.
    void quoteIsCutWhereItIsReadAndCached()
    {
        const QString longText = QString(1000, QLatin1Char('q'));
        const auto read = [](const QString &quote) {
            QJsonObject reply{{"id", "r1"}, {"text", quote}};
            return MessageModel::fromJson(QJsonObject{{"id", "m1"}, {"reply_to", reply}});
        };
        const MessageModel plain = read(longText);
        QCOMPARE(plain.replyTo->text->size(), ReplyInfo::kQuoteChars);
        QCOMPARE(*plain.replyTo->text, ReplyInfo::cutQuote(longText));

        E2eeService e2ee(QStringLiteral("QuoteTestSalt_0123456789_abcdefg"));
        const QString payload = *e2ee.encryptMessage(longText, QStringLiteral("c1"));
        // The payload stays whole on reading, because it could not be decrypted after a cut. The
        // cut waits for decrypt, which is given the same conversation id the text was encrypted
        // with.
        QCOMPARE(read(payload).replyTo->text, payload);
        // The first argument can be null here because only decrypt is called, and it works with
        // the E2eeService.
        ChatMessageSender sender(nullptr, &e2ee);
        QCOMPARE(sender.decrypt(read(payload), QStringLiteral("c1")).replyTo->text, ReplyInfo::cutQuote(longText));

        MessageModel whole;
        // The fields are set by hand to get past fromJson, which would already have cut the quote.
        // This way the cut can only come from toJson.
        whole.id = QStringLiteral("m2");
        whole.replyTo = ReplyInfo{QStringLiteral("r1"), longText, QStringLiteral("text"), std::nullopt};
        const QString cached = whole.toJson().value(QLatin1String("reply_to")).toObject().value(QLatin1String("text")).toString();
        QCOMPARE(cached, ReplyInfo::cutQuote(longText));
    }

    void copyWith()
    {
        const auto m = MessageModel::fromJson(obj(R"({"id":"m1","text":"hello","status":"pending","is_pending":true})"));
        // Fields that are not named in the argument keep their values, so an empty one gives an
        // equal message.
        QCOMPARE(m.copyWith({}), m);

        // Deleting wins over a text given in the same call: the result has no text at all, neither
        // "hello" nor "new".
        const auto deleted = m.copyWith({.isDeleted = true, .text = QStringLiteral("new")});
        QVERIFY(deleted.isDeleted);
        QVERIFY(!deleted.text);

        // C++ requires designated initializers in the order the members are declared, so these
        // names can't be rearranged freely.
        const auto edited = m.copyWith({.editedAt = QStringLiteral("t1"),
                                        .isEdited = true,
                                        .isPending = false,
                                        .status = QStringLiteral("sent"),
                                        .text = QStringLiteral("changed")});
        QCOMPARE(edited.text, std::optional<QString>(QStringLiteral("changed")));
        QCOMPARE(edited.status, QStringLiteral("sent"));
        QVERIFY(edited.isEdited && !edited.isPending);
        QCOMPARE(edited.editedAt, std::optional<QString>(QStringLiteral("t1")));
        QCOMPARE(edited.id, m.id);

        // isDeleted false keeps the text.
        QCOMPARE(m.copyWith({.isDeleted = false}).text, m.text);
        const ReplyInfo reply{QStringLiteral("r"), QStringLiteral("q"), QStringLiteral("text"), std::nullopt};
        QCOMPARE(m.copyWith({.replyTo = reply}).replyTo, std::optional<ReplyInfo>(reply));
    }

    void preview_data()
    {
        QTest::addColumn<std::optional<QString>>("text");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("expected");
        using T = std::optional<QString>;
        // clang-format off: one case a line
        QTest::newRow("plain text") << T("see you") << "text"
                                    << "see you";
        // The text counts as an old cipher only when ciphertext and iv are both there; the next
        // row has ciphertext alone and is shown as it stands.
        QTest::newRow("old cipher shape") << T(R"({"ciphertext":"x","iv":"y"})") << "text"
                                          << "🔒 Encrypted message";
        QTest::newRow("only ciphertext") << T(R"({"ciphertext":"x"})") << "text"
                                         << R"({"ciphertext":"x"})";
        QTest::newRow("caption wins over type") << T("look") << "image"
                                                << "look";
        // An empty text is treated like a missing one, so the label for the type is shown.
        QTest::newRow("empty text, document") << T("") << "document"
                                              << "📎 Document";
        QTest::newRow("no text, image") << T() << "image"
                                        << "📎 Image";
        // A text message with nothing in it previews as empty, since there is no attachment to
        // name. An empty type, in the row below, falls back to the general attachment label.
        QTest::newRow("no text, text") << T() << "text"
                                       << "";
        QTest::newRow("no text, no type") << T() << ""
                                          << "📎 Attachment";
        // clang-format on
    }
    void preview()
    {
        QFETCH(std::optional<QString>, text);
        QFETCH(QString, type);
        QFETCH(QString, expected);
        // The extra parentheses keep the commas inside the braces from being taken as separate
        // arguments of the macro.
        QCOMPARE((ReplyInfo{QStringLiteral("r"), text, type, std::nullopt}).preview(), expected);
    }
};

QTEST_GUILESS_MAIN(TestMessageModel)
#include "tst_messagemodel.moc"
