// Names and texts from other people are cut where they are read: a name of
// 100,000 characters is held at the length of a name, a caption or a status
// at what a bubble lays out, and the cut never splits a character.

#include "core/utils/TextCut.h"
#include "features/auth/models/UserModel.h"
#include "features/calls/models/CallModel.h"
#include "features/chat/models/MessageModel.h"
#include "features/chat/models/ReactionUserInfo.h"
#include "features/chat/models/ReplyInfo.h"
#include "features/conversations/models/ConversationModel.h"
#include "features/status/models/StatusModels.h"

#include <QJsonObject>
#include <QTest>

#include <functional>

using namespace nolu;

namespace {
using Reader = std::function<QString(const QString &text)>;
}
// QTest stores column values in QVariant, so the function type must be a declared metatype before
// addColumn and QFETCH can carry it. The macro has to stand at global scope, outside the unnamed
// namespace that holds the alias.
Q_DECLARE_METATYPE(Reader)

class TestOutsideNames : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void outsideTextsAreCutWhereRead_data()
    {
        QTest::addColumn<Reader>("read");
        // QTest checks each streamed value against its column's type when the row is built, so the
        // limits must be qsizetype; a plain int literal here would abort the run.
        QTest::addColumn<qsizetype>("cut");
        const qsizetype name = textcut::kNameChars;
        const qsizetype shown = textcut::kShownChars;
        QTest::newRow("group name") << Reader([](const QString &t) {
            const auto c = ConversationModel::fromJson(
                {{"id", "c1"}, {"type", "group"}, {"group", QJsonObject{{"uuid", "c1"}, {"name", t}}}});
            return c.displayName();
        }) << name;
        QTest::newRow("contact name") << Reader([](const QString &t) {
            return UserModel::fromJson({{"id", "u1"}, {"display_name", t}}).displayName;
        }) << name;
        // With no display_name in the JSON, the user name ends up as displayName, so this path
        // needs the cut as well.
        QTest::newRow("contact without display name") << Reader([](const QString &t) {
            return UserModel::fromJson({{"id", "u1"}, {"username", t}}).displayName;
        }) << name;
        QTest::newRow("chat partner name") << Reader([](const QString &t) {
            const auto c = ConversationModel::fromJson(
                {{"id", "c2"}, {"other_user", QJsonObject{{"id", "u2"}, {"display_name", t}}}});
            return c.displayName();
        }) << name;
        QTest::newRow("sender name") << Reader([](const QString &t) {
            const auto m = MessageModel::fromJson({{"id", "m1"}, {"sender", QJsonObject{{"id", "u3"}, {"display_name", t}}}});
            // The sender is dereferenced unchecked, so parsing must have produced one. A missing
            // name becomes an empty string, which then fails the lower length bound instead of
            // passing as a short name.
            return m.sender->displayName.value_or(QString());
        }) << name;
        QTest::newRow("sender user name") << Reader([](const QString &t) {
            const auto m = MessageModel::fromJson({{"id", "m1"}, {"sender", QJsonObject{{"id", "u3"}, {"username", t}}}});
            return m.sender->username.value_or(QString());
        }) << name;
        QTest::newRow("call-record name") << Reader([](const QString &t) {
            return CallModel::fromJson({{"call", QJsonObject{{"id", "k1"}, {"caller_name", t}}}}).callerName.value_or(QString());
        }) << name;
        QTest::newRow("status viewer name") << Reader([](const QString &t) {
            return status_viewer::name({{"user", QJsonObject{{"display_name", t}}}});
        }) << name;
        QTest::newRow("quoted sender name") << Reader([](const QString &t) {
            return ReplyInfo::fromJson({{"id", "m0"}, {"sender_name", t}}).senderName.value_or(QString());
        }) << name;
        QTest::newRow("quoted message type") << Reader([](const QString &t) {
            return ReplyInfo::fromJson({{"id", "m0"}, {"type", t}}).type;
        }) << textcut::kTypeChars;
        QTest::newRow("who-reacted name") << Reader([](const QString &t) {
            return ReactionUserInfo::fromDynamic(QJsonObject{{"id", "u4"}, {"display_name", t}}).name;
        }) << name;
        // A display_name of "Unknown" counts as no name here, and displayName() gives the phone
        // number instead; that number is outside text too and gets the limit of a name.
        QTest::newRow("phone number shown as the name") << Reader([](const QString &t) {
            const auto c = ConversationModel::fromJson(
                {{"id", "c3"}, {"other_user", QJsonObject{{"id", "u5"}, {"display_name", "Unknown"}, {"phone_number", t}}}});
            return c.displayName();
        }) << name;
        QTest::newRow("status text") << Reader([](const QString &t) {
            return StatusItemModel::fromJson({{"id", "s1"}, {"text_content", t}}).textContent.value_or(QString());
        }) << shown;
        QTest::newRow("contact's about line") << Reader([](const QString &t) {
            return UserModel::fromJson({{"id", "u1"}, {"about", t}}).about.value_or(QString());
        }) << shown;
        QTest::newRow("photo caption") << Reader([](const QString &t) {
            return MessageModel::fromJson({{"id", "m2"}, {"type", "image"}, {"text", t}}).text.value_or(QString());
        }) << shown;
        QTest::newRow("video caption") << Reader([](const QString &t) {
            return MessageModel::fromJson({{"id", "m3"}, {"type", "video"}, {"text", t}}).text.value_or(QString());
        }) << shown;
    }
    // Runs one reader on an oversized text and on a short one. A new place that reads outside text
    // needs only a new row with its reader and its limit.
    void outsideTextsAreCutWhereRead()
    {
        QFETCH(Reader, read);
        QFETCH(qsizetype, cut);
        // Surrogate pairs straddle every even/odd boundary the cut might fall on.
        const QString huge = QStringLiteral("a") + QString::fromUtf8("😀").repeated(49999) + QStringLiteral("b");
        // Sizes are UTF-16 units: 1 + 49,999 × 2 + 1 = 100,000, as each emoji takes two. The
        // leading "a" puts the high halves at odd indexes and the low halves at even ones.
        QCOMPARE(huge.size(), 100000);
        const QString held = read(huge);
        // One unit of slack is allowed because a cut inside a pair has to drop the high half. With
        // an even limit such as 100, index 99 would be a high half, so 99 units remain; an odd
        // limit such as 101 ends on a low half and stays full.
        QVERIFY2(held.size() <= cut && held.size() >= cut - 1, QByteArray::number(held.size()));
        // The held text must be a plain prefix: an added ellipsis or a replaced character would
        // fail here.
        QVERIFY(huge.startsWith(held));
        // back() needs a non-empty string, which the length check above has already ensured, since
        // a failed QVERIFY2 leaves the function.
        QVERIFY(!held.back().isHighSurrogate());
        // A short one is kept whole.
        QCOMPARE(read(QStringLiteral("Ravi")), QStringLiteral("Ravi"));
    }

    // A message's own text is not a caption: the full-text view shows it whole.
    void aTextMessageKeepsItsWholeText()
    {
        const QString huge(100000, QLatin1Char('x'));
        // The photo and video rows use the same "text" key and are cut, so it is the message type
        // that decides. Here all 100,000 characters must come back.
        QCOMPARE(MessageModel::fromJson({{"id", "m4"}, {"type", "text"}, {"text", huge}}).text->size(), huge.size());
    }
};

// Only a core application is created, so the test runs without a display. The moc include below is
// needed because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestOutsideNames)
#include "tst_outsidenames.moc"
