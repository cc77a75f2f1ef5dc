/*
 * Draws one message bubble at a time in an offscreen window and checks what its QML items show and
 * which signals a click brings out. A test hands a map of message fields to bubble(), which shows
 * them in the shared m_view and returns the root item; items are then looked up by object name and
 * judged with shown(). Larger cases start from JSON and go through the message list model first,
 * so its limits count too. Setup registers fake audio and video players and a message handler; a
 * QML warning gathered while a test runs fails it in cleanup(), after the view is gone.
 */
#include "core/config/AppConfig.h"
#include "core/services/MediaCacheService.h"
#include "core/utils/MediaToken.h"
#include "engine/PluginRegistry.h"
#include "features/chat/models/MessageModel.h"
#include "features/chat/state/ChatMessageListModel.h"
#include "features/chat/ui/bubbles/BubbleRules.h"
#include "features/chat/ui/bubbles/DocumentBubbleController.h"
#include "features/chat/ui/options/MessageActions.h"
#include "features/chat/ui/bubbles/BubbleSupport.h"
#include "support/BubbleView.h"
#include "support/ScreenItems.h"
#include "support/fakes/FakeAudioPlayer.h"
#include "support/fakes/FakeFileSelector.h"
#include "support/fakes/FakeVideoPlayer.h"

#include <QColor>
#include <QFileInfo>
#include <QFont>
#include <QJSValue>
#include <QJsonArray>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace nolu;
using nolu::test::findItem;

namespace {
// Walks the visual tree depth first, `from` itself included, so a parent comes before its
// children. Hidden items are returned too, so a caller that cares about visibility has to filter
// them; a null start gives an empty list.
QList<QQuickItem *> findAll(QQuickItem *from, const QString &name)
{
    QList<QQuickItem *> out;
    if (!from)
        return out;
    if (from->objectName() == name)
        out << from;
    for (QQuickItem *child : from->childItems())
        out << findAll(child, name);
    return out;
}
// What the message list hands a bubble for `message`: its roles, read
// through the list model the chat screen uses.
QVariantMap rolesOf(const MessageModel &message)
{
    // A model of one message is enough, since the roles are read from row 0. Only these six roles
    // are carried over; a test that needs others, such as isMine, adds them to the map itself.
    ChatMessageListModel model;
    model.setCurrentUserId(QStringLiteral("me"));
    model.setMessages({message});
    const QModelIndex i = model.index(0);
    return {{"reactions", i.data(ChatMessageListModel::ReactionsRole)},
            {"reactionCount", i.data(ChatMessageListModel::ReactionCountRole)},
            {"replyTo", i.data(ChatMessageListModel::ReplyToRole)},
            {"text", i.data(ChatMessageListModel::TextRole)},
            {"type", i.data(ChatMessageListModel::TypeRole)},
            {"mediaId", i.data(ChatMessageListModel::MediaIdRole)}};
}

// `items` reactions of distinct emoji (one user each) and, when `users` is
// above 0, one reaction given by that many users.
QJsonArray reactionList(int items, int users)
{
    QJsonArray list;
    for (int i = 0; i < items; ++i) {
        // The emoji repeats after 700 steps and the number behind it keeps the strings distinct: i
        // = 0 gives U+1F300 with "0", i = 699 gives U+1F5BB with "0", and i = 700 gives U+1F300
        // again but with "1". Without the number, 3,000 items would fall together into 700
        // reactions.
        const char32_t emoji = U'\U0001F300' + char32_t(i % 700);
        list.append(QJsonObject{{"emoji", QString::fromUcs4(&emoji, 1) + QString::number(i / 700)},
                                {"users", QJsonArray{QJsonObject{{"id", QStringLiteral("u%1").arg(i)}, {"name", "P"}}}}});
    }
    // This reaction comes on top of the `items` ones and adds one entry to the list, however many
    // users it has. The ids differ, so the users count as separate people.
    if (users > 0) {
        QJsonArray people;
        for (int i = 0; i < users; ++i)
            people.append(QJsonObject{{"id", QStringLiteral("p%1").arg(i)}, {"display_name", QStringLiteral("Person %1").arg(i)}});
        list.append(QJsonObject{{"emoji", QStringLiteral("👍")}, {"users", people}});
    }
    return list;
}

// Null counts as not shown, so a negative check holds both for an item that is hidden and for one
// that was never made. Only visibility is looked at, along the whole chain of parents; size,
// opacity and position play no part.
bool shown(QQuickItem *item)
{
    for (QQuickItem *i = item; i; i = i->parentItem()) {
        if (!i->isVisible())
            return false;
    }
    return item != nullptr;
}

// Globals, because Qt takes the message handler as a plain function pointer that can carry no
// state.
QStringList g_warnings;
QtMessageHandler g_previous = nullptr;
void collect(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    // Only warnings that name a .qml file or QML itself are kept, so unrelated warnings do not
    // fail a test. Everything is still passed on to the earlier handler, so the log stays
    // complete.
    if (type == QtWarningMsg && (message.contains(QLatin1String(".qml")) || message.contains(QLatin1String("QML"))))
        g_warnings << message;
    g_previous(type, context, message);
}
} // namespace

// MessageBubble drawn offscreen for every message type, as the list builds it.
class TestBubbleQml : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    // Filled by bubble() and reset after each test; the root item and all items found under it die
    // with it, so no item pointer may be kept across tests.
    std::unique_ptr<QQuickView> m_view;
    // The registry gets the addresses of these two, so they have to stay alive until
    // cleanupTestCase() clears it.
    test::FakeAudioPlayer m_audio;
    test::FakeVideoPlayer m_video;

    // `fields` needs only what a test is about: with an empty map the bubble still has a text, a
    // sender name and a time, as the "text" row of everyType shows.
    QQuickItem *bubble(const QVariantMap &fields, int windowWidth = 1000)
    {
        return test::showBubble(m_view, fields, windowWidth);
    }

private Q_SLOTS:
    void initTestCase()
    {
        AppConfig config;
        config.apiOrigin = QStringLiteral("http://127.0.0.1:9"); // nothing answers there
        // The temporary folder goes away with the test object, so no document written under it
        // outlives the run.
        config.documentsDir = m_dir.path();
        AppConfig::setCurrent(config);
        // Documents and voice notes are kept in the signed-in account's folder.
        MediaCacheService::instance().useAccount(QStringLiteral("u1"), false);
        // The plain and the coroutine source give the same fixed word, so media requests can have
        // a token without anyone signing in.
        MediaToken::instance().setSources([] { return QStringLiteral("tok"); },
                                          []() -> QCoro::Task<QString> { co_return QStringLiteral("tok"); });
        engine::PluginRegistry::instance().registerPlugin(QLatin1String(engine::AudioPlayerPlugin::kRegistrationName), &m_audio);
        engine::PluginRegistry::instance().registerPlugin(QLatin1String(engine::VideoPlayerPlugin::kRegistrationName), &m_video);
        // The old handler is kept both for collect() to pass messages on and for cleanupTestCase()
        // to put back.
        g_previous = qInstallMessageHandler(collect);
    }
    void cleanupTestCase()
    {
        // The handler is put back and the registry emptied while this object and its fake players
        // still exist.
        qInstallMessageHandler(g_previous);
        engine::PluginRegistry::instance().clear();
    }
    void init() { g_warnings.clear(); }
    void cleanup()
    {
        // The view goes first, so that warnings raised while the QML items are torn down are
        // counted as well.
        m_view.reset();
        QVERIFY2(g_warnings.isEmpty(), qPrintable(g_warnings.join(QLatin1Char('\n'))));
    }

    void everyType_data()
    {
        QTest::addColumn<QVariantMap>("fields");
        // The column does double duty: an empty name also means that the mediaBlock around all the
        // blocks must stay hidden.
        QTest::addColumn<QString>("block"); // object that must be shown, or empty
        QTest::addColumn<bool>("textShown");
        QTest::newRow("text") << QVariantMap{} << QString() << true;
        QTest::newRow("image") << QVariantMap{{"type", "image"}, {"mediaId", "img1"}, {"text", "📷 Photo"}}
                               << QStringLiteral("imageBlock") << true;
        // Without a media id there is nothing to fetch, so the image falls back to a plain text
        // bubble showing its caption.
        QTest::newRow("image without media id") << QVariantMap{{"type", "image"}, {"text", "caption"}} << QString() << true;
        QTest::newRow("audio") << QVariantMap{{"type", "audio"}, {"mediaId", "a1"}, {"text", QVariant()}}
                               << QStringLiteral("playButton") << false;
        QTest::newRow("video") << QVariantMap{{"type", "video"}, {"mediaId", "v1"}, {"text", "📹 Video"}}
                               << QStringLiteral("videoBox") << true;
        // A document's text is its name: its block shows it, once.
        QTest::newRow("document") << QVariantMap{{"type", "document"}, {"mediaId", "d1"}, {"text", "report.pdf"}}
                                  << QStringLiteral("documentBox") << false;
        // The call block words the call itself, so the raw text must not appear a second time
        // under it.
        QTest::newRow("call") << QVariantMap{{"type", "call"}, {"text", "📞 Missed voice call"}}
                              << QStringLiteral("callBox") << false;
    }
    void everyType()
    {
        QFETCH(QVariantMap, fields);
        QFETCH(QString, block);
        QFETCH(bool, textShown);
        QQuickItem *root = bubble(fields);
        QVERIFY(root);
        QCOMPARE(shown(findItem(root, QStringLiteral("mediaBlock"))), !block.isEmpty());
        if (!block.isEmpty())
            QVERIFY2(shown(findItem(root, block)), qPrintable(block));
        QCOMPARE(shown(findItem(root, QStringLiteral("messageText"))), textShown);
        QVERIFY(!shown(findItem(root, QStringLiteral("emptyNote"))));
        if (block == u"documentBox")
            QCOMPARE(findItem(root, QStringLiteral("documentLabel"))->property("text").toString(), QStringLiteral("report.pdf"));
        QVERIFY(shown(findItem(root, QStringLiteral("senderName")))); // private chats too
        QVERIFY(!shown(findItem(root, QStringLiteral("statusIcon"))));
        // The expected text comes from the formatter itself, so the check does not depend on the
        // time format or time zone of the machine. The timestamp has to be the one a bubble gets
        // when its fields give none.
        QCOMPARE(findItem(root, QStringLiteral("timeText"))->property("text").toString(),
                 BubbleSupport().formatTime(QStringLiteral("2024-05-01T18:05:00Z")));
        QVERIFY(root->height() > 0);
    }

    // Neither text nor media: a note in the muted style, not an empty bubble.
    void messageWithNothingShowsEmptyMessage_data()
    {
        // Three ways to have nothing: a null text, an empty string, and a media type that has
        // neither media id nor caption. All must end in the same note.
        QTest::addColumn<QVariantMap>("fields");
        QTest::newRow("text type, no text") << QVariantMap{{"text", QVariant()}};
        QTest::newRow("empty text") << QVariantMap{{"text", ""}};
        QTest::newRow("image without media or caption") << QVariantMap{{"type", "image"}, {"text", QVariant()}};
    }
    void messageWithNothingShowsEmptyMessage()
    {
        QFETCH(QVariantMap, fields);
        QQuickItem *root = bubble(fields);
        QVERIFY(root);
        QQuickItem *note = findItem(root, QStringLiteral("emptyNote"));
        QVERIFY(shown(note));
        QCOMPARE(note->property("text").toString(), QStringLiteral("Empty message"));
        QVERIFY(note->property("font").value<QFont>().italic());
        // Italic and an alpha under 0.6 together stand for the muted style, which leaves the exact
        // colour free to change.
        QVERIFY(note->property("color").value<QColor>().alphaF() < 0.6);
        QVERIFY(!shown(findItem(root, QStringLiteral("messageText"))));
        QVERIFY(!shown(findItem(root, QStringLiteral("mediaBlock"))));
        // A deleted message says so instead.
        QVariantMap deletedFields = fields;
        // The same empty content with isDeleted set: the deleted note has to win, and the two
        // notes must not show together.
        deletedFields.insert("isDeleted", true);
        QQuickItem *deleted = bubble(deletedFields);
        QVERIFY(shown(findItem(deleted, QStringLiteral("deletedNote"))));
        QVERIFY(!shown(findItem(deleted, QStringLiteral("emptyNote"))));
    }

    void deletedReplyShowsQuoteAndNoteOnly()
    {
        const QVariantMap reply{{"id", "r1"}, {"senderName", "Asha"}, {"preview", "earlier words"}};
        // Reactions and an edit from before the deletion are not drawn either.
        const QVariantList reactions{QVariantMap{{"emoji", "👍"}, {"count", 2}, {"userReacted", false}}};
        // Media id, reactions and the edit mark are all given, so when they do not show it is
        // because of isDeleted and not for want of data. The quote is the one part of the content
        // that stays.
        QQuickItem *root = bubble({{"type", "image"},
                                   {"mediaId", "img"},
                                   {"isDeleted", true},
                                   {"text", QVariant()},
                                   {"replyTo", reply},
                                   {"reactions", reactions},
                                   {"isEdited", true}});
        QVERIFY(root);
        QVERIFY(shown(findItem(root, QStringLiteral("replyQuote"))));
        QCOMPARE(findItem(root, QStringLiteral("replyPreview"))->property("text").toString(), QStringLiteral("earlier words"));
        QVERIFY(shown(findItem(root, QStringLiteral("deletedNote"))));
        QVERIFY(!shown(findItem(root, QStringLiteral("mediaBlock"))));
        QVERIFY(!shown(findItem(root, QStringLiteral("messageText"))));
        QVERIFY(!shown(findItem(root, QStringLiteral("reactionChips"))));
        QVERIFY(!shown(findItem(root, QStringLiteral("editedMark"))));
    }

    void linkTextIsEscapedRichParagraph()
    {
        QQuickItem *root = bubble({{"text", "<b>x</b> see www.x.org now"}});
        QVERIFY(root);
        QQuickItem *paragraph = findItem(root, QStringLiteral("linkParagraph"));
        QVERIFY(shown(paragraph));
        QVERIFY(!shown(findItem(root, QStringLiteral("messageText"))));
        // The link was typed without a scheme, and the preview must get a full https address made
        // from it.
        QCOMPARE(findItem(root, QStringLiteral("linkPreview"))->property("url").toString(), QStringLiteral("https://www.x.org"));
        // The markup of the message is shown as typed, not applied.
        QString plain;
        // getText returns the characters as laid out. Had the markup been applied, the tags would
        // be gone and the result would start with "x see"; if the call itself failed, `plain`
        // would stay empty and the check below would fail too. The method is called by name
        // because the item's C++ class is not public.
        QMetaObject::invokeMethod(paragraph, "getText", Q_RETURN_ARG(QString, plain), Q_ARG(int, 0),
                                  Q_ARG(int, paragraph->property("length").toInt()));
        QVERIFY2(plain.startsWith(QLatin1String("<b>x</b> see www.x.org")), qPrintable(plain));
    }

    // A long text lays out only its beginning, as plain text unless a link
    // needs the paragraph; "Read more" asks for the rest.
    void longTextShowsItsBeginning_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shownAs"); // object drawing the text
        QTest::addColumn<bool>("cut");
        QTest::newRow("short") << QStringLiteral("just a line") << QStringLiteral("messageText") << false;
        // 12 characters repeated 20,000 times make 240,000, far beyond what may be laid out.
        QTest::newRow("long plain") << QStringLiteral("lorem ipsum ").repeated(20000) << QStringLiteral("messageText") << true;
        QTest::newRow("long with a link") << QStringLiteral("see www.x.org ") + QStringLiteral("dolor ").repeated(40000)
                                          << QStringLiteral("linkParagraph") << true;
        // Here the lines are what counts: 3,000 lines of three characters each. The 80 lines
        // allowed below hold about 240 characters, so the text has to be cut long before the
        // length limit is reached.
        QTest::newRow("many short lines") << QStringLiteral("ok\n").repeated(3000) << QStringLiteral("messageText") << true;
    }
    void longTextShowsItsBeginning()
    {
        QFETCH(QString, text);
        QFETCH(QString, shownAs);
        QFETCH(bool, cut);
        QQuickItem *root = bubble({{"text", text}});
        QVERIFY(root);
        QQuickItem *shownItem = findItem(root, shownAs);
        QVERIFY(shown(shownItem));
        const int length = shownItem->property("length").toInt();
        // 4,001 leaves room for 4,000 characters of the message and the ellipsis that marks the
        // cut.
        QVERIFY2(length <= 4001, QByteArray::number(length));
        QCOMPARE(shownItem->property("textFormat").toInt(), shownAs == u"messageText" ? 0 : 1); // PlainText, RichText
        QString drawn;
        QMetaObject::invokeMethod(shownItem, "getText", Q_RETURN_ARG(QString, drawn), Q_ARG(int, 0), Q_ARG(int, length));
        QCOMPARE(drawn.endsWith(QStringLiteral("…")), cut);
        // With the ellipsis taken off, what is drawn must be an exact beginning of the message,
        // with nothing reworded or escaped on the way.
        QVERIFY(text.startsWith(cut ? drawn.chopped(1) : drawn));
        QVERIFY(shownItem->property("lineCount").toInt() <= 80);

        QQuickItem *readMore = findItem(root, QStringLiteral("readMore"));
        QCOMPARE(shown(readMore), cut);
        if (!cut)
            return;
        // The signal is declared in QML and has no C++ member to point to, so the spy needs the
        // string form. The same holds for the other signals of the bubble.
        QSignalSpy asked(root, SIGNAL(readMoreRequested()));
        // The button sits below the text and may lie outside the window, where a click would not
        // reach it. The window is made tall enough, and the next line waits until the button's
        // lower edge is inside.
        m_view->resize(1000, int(root->height()) + 50);
        QTRY_VERIFY(readMore->mapToScene(QPointF(0, readMore->height())).y() < m_view->height());
        QTest::mouseClick(m_view.get(), Qt::LeftButton, {}, readMore->mapToScene(QPointF(4, readMore->height() / 2)).toPoint());
        QCOMPARE(asked.size(), 1);
    }

    void reactionChips()
    {
        const QVariantList reactions{QVariantMap{{"emoji", "❤️"}, {"count", 3}, {"userReacted", true}},
                                     QVariantMap{{"emoji", "👍"}, {"count", 1}, {"userReacted", false}}};
        QQuickItem *root = bubble({{"reactions", reactions}});
        QVERIFY(root);
        const auto chips = findAll(root, QStringLiteral("reactionChip"));
        QCOMPARE(chips.size(), 2);
        QCOMPARE(findItem(chips[0], QStringLiteral("chipEmoji"))->property("text").toString(), QStringLiteral("❤️"));
        QVERIFY(shown(findItem(chips[0], QStringLiteral("chipCount"))));
        QCOMPARE(findItem(chips[0], QStringLiteral("chipCount"))->property("text").toString(), QStringLiteral("3"));
        // A single reaction shows just its emoji; the count item exists, as it is used here
        // without a null check, but is hidden.
        QVERIFY(!findItem(chips[1], QStringLiteral("chipCount"))->isVisible());
        // The chip of a reaction the user gave has a fill of its own.
        QVERIFY(chips[0]->property("color").value<QColor>() != chips[1]->property("color").value<QColor>());

        QSignalSpy tapped(root, SIGNAL(reactionTapped(QVariant)));
        QTest::mouseClick(m_view.get(), Qt::LeftButton, {}, chips[1]->mapToScene(QPointF(5, 5)).toPoint());
        QCOMPARE(tapped.size(), 1);
        QCOMPARE(tapped[0][0].toMap().value("emoji").toString(), QStringLiteral("👍"));
    }

    // However many reactions a message has, its bubble makes the chips of at
    // most two rows, and a "+N" chip for the rest that opens the sheet on all.
    void manyReactionsDrawTwoRowsAtMost_data()
    {
        QTest::addColumn<int>("items");
        QTest::addColumn<int>("users");
        QTest::addColumn<bool>("mine");
        QTest::newRow("300 reactions") << 300 << 0 << false;
        QTest::newRow("3,000 reactions") << 3000 << 0 << false;
        QTest::newRow("3,000 reactions, own message") << 3000 << 0 << true;
        // One reaction given by many: a single chip with a large count and no "+N" chip, so this
        // row takes the else branch at the end of the test.
        QTest::newRow("one reaction of 5,000 users") << 0 << 5000 << false;
    }
    void manyReactionsDrawTwoRowsAtMost()
    {
        QFETCH(int, items);
        QFETCH(int, users);
        QFETCH(bool, mine);
        const MessageModel message = MessageModel::fromJson(
            QJsonObject{{"id", "m1"}, {"text", "hello"}, {"reactions", reactionList(items, users)}});
        const int total = items + (users > 0 ? 1 : 0);
        QVariantMap fields = rolesOf(message);
        // The count role has to tell the full number, though the list handed to QML is capped; the
        // "+N" chip depends on it.
        QCOMPARE(fields.value("reactionCount").toInt(), total);
        if (mine) {
            fields.insert("isMine", true);
            fields.insert("senderId", QVariant());
        }
        QQuickItem *root = bubble(fields);
        QVERIFY(root);
        const QList<QQuickItem *> chips = findAll(root, QStringLiteral("reactionChip"));
        QVERIFY(!chips.isEmpty());
        // Chips that share a rounded y position in the root's coordinates make one row, so the
        // size of the set is the number of rows. Rounding keeps fractions of a pixel from counting
        // as a row.
        QSet<int> rows;
        for (QQuickItem *chip : chips) {
            const QPointF at = chip->mapToItem(root, QPointF(0, 0));
            rows.insert(qRound(at.y()));
            // Within the widest bubble, on its side of the row.
            QVERIFY2(at.x() >= -1 && at.x() + chip->width() <= root->width() + 1, qPrintable(QString::number(at.x())));
        }
        QVERIFY2(rows.size() <= bubbles::kChipRows, qPrintable(QString::number(rows.size())));
        QVERIFY(chips.size() <= ChatMessageListModel::kChipsOffered);
        // More than one such item may exist in the tree, so the hidden ones are dropped first.
        // value(0) then gives null when none is left, which shown() treats as not shown.
        QList<QQuickItem *> mores = findAll(root, QStringLiteral("moreReactionsChip"));
        mores.removeIf([](QQuickItem *item) { return !shown(item); });
        QVERIFY(mores.size() <= 1);
        QQuickItem *more = mores.value(0);
        // The chip counts what has no chip of its own: if 12 chips were made for 3,000 reactions,
        // it must read "+2988". It has to share a row with the others and not start a third.
        if (total > chips.size()) {
            QVERIFY(shown(more));
            QCOMPARE(findItem(more, QStringLiteral("moreReactionsText"))->property("text").toString(),
                     QStringLiteral("+%1").arg(total - chips.size()));
            QVERIFY(rows.contains(qRound(more->mapToItem(root, QPointF(0, 0)).y())));
            QSignalSpy tapped(root, SIGNAL(reactionTapped(QVariant)));
            m_view->resize(1000, int(root->height()) + 50);
            QTRY_COMPARE(m_view->width(), 1000);
            QTest::mouseClick(m_view.get(), Qt::LeftButton, {}, more->mapToScene(QPointF(5, 5)).toPoint());
            QCOMPARE(tapped.size(), 1);
            QVariant reaction = tapped[0][0];
            // A var argument made in QML can arrive wrapped in a QJSValue, which toMap() would not
            // open, so it is unwrapped first.
            if (reaction.metaType() == QMetaType::fromType<QJSValue>())
                reaction = reaction.value<QJSValue>().toVariant();
            // The key is checked on its own because a failed conversion gives an empty map, whose
            // missing "emoji" would also read as an empty string.
            QVERIFY(reaction.toMap().contains("emoji"));
            QCOMPARE(reaction.toMap().value("emoji").toString(), QString()); // all of them
        } else {
            QVERIFY(!shown(more));
            // The number is written out in full, with no separator and no shortening.
            QCOMPARE(chips.size(), 1);
            QCOMPARE(findItem(chips[0], QStringLiteral("chipCount"))->property("text").toString(), QStringLiteral("5000"));
        }
    }

    // A peer's document name and a quoted text are cut before QML has them.
    void longNameAndQuoteAreCut()
    {
        const QString huge = QString(100000, QLatin1Char('n'));
        MessageModel document = MessageModel::fromJson(QJsonObject{
            {"id", "d1"},
            {"type", "document"},
            {"media_uuid", "doc1"},
            {"text", huge + QStringLiteral(".pdf")},
            {"reply_to", QJsonObject{{"id", "r1"}, {"text", huge}, {"sender_name", "Asha"}}}});
        const QVariantMap fields = rolesOf(document);
        const QVariantMap reply = fields.value("replyTo").toMap();
        // The limit must hold in the role values already, before a bubble exists; the quote in the
        // drawn bubble is measured again further down.
        QVERIFY(reply.value("preview").toString().size() <= ReplyInfo::kQuoteChars);
        QVERIFY(reply.value("text").toString().size() <= ReplyInfo::kQuoteChars);
        QQuickItem *root = bubble(fields);
        QVERIFY(root);
        QVERIFY(findItem(root, QStringLiteral("replyPreview"))->property("text").toString().size() <= ReplyInfo::kQuoteChars);
        const QString label = findItem(root, QStringLiteral("documentLabel"))->property("text").toString();
        // The name is 100,004 characters long. The label must fill its limit exactly and still end
        // in ".pdf", so the characters left out come from before the ending.
        QCOMPARE(label.size(), bubbles::kDocumentNameChars);
        QVERIFY(label.endsWith(QLatin1String(".pdf"))); // the type survives the cut
        // The controller on its own, given the message's text, must reach the same label as the
        // bubble did, and the path of the local copy must keep the file type as well.
        DocumentBubbleController doc;
        doc.setMediaId(QStringLiteral("doc1"));
        doc.setFileName(document.text.value());
        QCOMPARE(doc.label(), label);
        QVERIFY(QFileInfo(doc.copyPath()).fileName().endsWith(QLatin1String(".pdf")));
        QVERIFY(MessageActions::suggestedSaveName(document).size() <= bubbles::kDocumentNameChars);
        // A quote of another's text keeps its two ends' old-style markers in sight.
        ReplyInfo legacy{QStringLiteral("r2"), QStringLiteral("{\"ciphertext\":\"") + huge + QStringLiteral("\",\"iv\":\"x\"}"),
                         QStringLiteral("text"), std::nullopt};
        // The first key stands at the very start and "iv" only after 100,000 further characters,
        // so keeping just the beginning would lose it. The text must still be recognised and the
        // placeholder shown in place of the raw JSON.
        QCOMPARE(legacy.preview(), QStringLiteral("🔒 Encrypted message"));
    }

    // A document sent with a caption: the receiver shows the file's name as
    // its name and the caption under it, and Save As proposes the name.
    void captionedDocumentKeepsItsName()
    {
        // The first line break parts the two: "doc.pdf" before it is the name, and what follows is
        // the caption.
        QQuickItem *root = bubble({{"type", "document"}, {"mediaId", "doc9"}, {"text", "doc.pdf\nQ3 report, please read"}});
        QVERIFY(root);
        QCOMPARE(findItem(root, QStringLiteral("documentLabel"))->property("text").toString(), QStringLiteral("doc.pdf"));
        QQuickItem *caption = findItem(root, QStringLiteral("documentCaption"));
        QVERIFY(shown(caption));
        QCOMPARE(caption->property("text").toString(), QStringLiteral("Q3 report, please read"));
        QVERIFY(!shown(findItem(root, QStringLiteral("messageText"))));

        test::FakeFileSelector selector;
        test::FileSelectorStandIn standIn(selector);
        standIn.use();
        QVERIFY(QTest::qWaitForWindowExposed(m_view.get()));
        QQuickItem *save = findItem(root, QStringLiteral("saveAsButton"));
        QVERIFY(shown(save));
        QTest::mouseClick(m_view.get(), Qt::LeftButton, {}, save->mapToScene(QPointF(save->width() / 2, save->height() / 2)).toPoint());
        // The fake only records the request, so no real dialog opens; the wait allows for a
        // request that comes some time after the click.
        QTRY_COMPARE(selector.calls.size(), 1);
        QCOMPARE(selector.calls.at(0).suggestedName, QStringLiteral("doc.pdf"));
    }

    void ownReadMessageShowsBlueTicks()
    {
        QQuickItem *root = bubble({{"isMine", true}, {"senderId", QVariant()}, {"status", "read"}, {"isEdited", true}});
        QVERIFY(root);
        QVERIFY(shown(findItem(root, QStringLiteral("statusIcon"))));
        QQuickItem *sign = findItem(root, QStringLiteral("statusSign"));
        QCOMPARE(sign->property("name").toString(), QStringLiteral("done_all"));
        QCOMPARE(sign->property("color").value<QColor>(), BubbleSupport::readTickColor());
        QVERIFY(!shown(findItem(root, QStringLiteral("senderName"))));
        QVERIFY(shown(findItem(root, QStringLiteral("editedMark"))));
        // A delivered message's row makes no spinner of its own.
        QVERIFY(!findItem(root, QStringLiteral("sendingIndicator"))->property("item").value<QObject *>());
        // Own bubbles stand at the end side.
        QQuickItem *box = findItem(root, QStringLiteral("bubble"));
        // The right edge of the bubble, in the root's coordinates, must fall exactly on the root's
        // own right edge.
        QCOMPARE(box->mapToItem(root, QPointF(box->width(), 0)).x(), root->width());
    }

    // A message on its way shows a spinner that steps a few times a second,
    // not one that redraws the window every frame for as long as it waits.
    void sendingMessageDrawsAFewFramesASecond()
    {
        QQuickItem *root = bubble({{"isMine", true}, {"senderId", QVariant()}, {"status", "sending"}});
        QVERIFY(root);
        QTRY_VERIFY(shown(findItem(root, QStringLiteral("sendingIndicator"))));
        // Lets the first drawing of the bubble settle, so those frames are not counted.
        QTest::qWait(300);
        int frames = 0;
        const auto counting = connect(m_view.get(), &QQuickWindow::frameSwapped, this, [&frames] { ++frames; });
        QTest::qWait(2000);
        // The lambda writes to a local variable, so it is disconnected before the check below,
        // which may return early.
        disconnect(counting);
        // In two seconds that is 2 to 6 frames a second, where a redraw for every frame at 60 Hz
        // would give about 120. The lower bound makes sure that the spinner moves at all.
        QVERIFY2(frames >= 4 && frames <= 12, QByteArray::number(frames));
    }

    void widths_data()
    {
        QTest::addColumn<int>("window");
        QTest::addColumn<double>("maxBubble");
        // 520 is 52% of a window of 1000 and 432 is 72% of one of 600, so the narrower window
        // gives the bubble the larger share.
        QTest::newRow("1000") << 1000 << 520.0;
        QTest::newRow("600") << 600 << 432.0;
    }
    void widths()
    {
        QFETCH(int, window);
        QFETCH(double, maxBubble);
        // One word of 400 letters offers no place to break, yet it must stop at the largest width.
        // The short text afterwards shows that a bubble shrinks to its content and does not simply
        // take that width.
        QQuickItem *root = bubble({{"text", QString(400, QLatin1Char('w'))}}, window);
        QVERIFY(root);
        QCOMPARE(findItem(root, QStringLiteral("bubble"))->width(), maxBubble);
        QQuickItem *shortOne = bubble({{"text", "hi"}}, window);
        QVERIFY(findItem(shortOne, QStringLiteral("bubble"))->width() < 120);
    }

    void groupCallRecords_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("join");
        QTest::newRow("Started") << QStringLiteral("Group call Started") << true;
        // Both spellings must read "Started" in the status, but only the capitalised word brings
        // the Join button.
        QTest::newRow("started lower") << QStringLiteral("call started") << false;
    }
    void groupCallRecords()
    {
        QFETCH(QString, text);
        QQuickItem *root = bubble({{"type", "call"}, {"text", text}, {"isGroup", true}});
        QVERIFY(root);
        QCOMPARE(findItem(root, QStringLiteral("callTitle"))->property("text").toString(), QStringLiteral("Group Voice Call"));
        QCOMPARE(findItem(root, QStringLiteral("callStatus"))->property("text").toString(), QStringLiteral("Started"));
        // QTEST compares with the "join" column directly, which is why that column is not fetched
        // above.
        QTEST(shown(findItem(root, QStringLiteral("joinCall"))), "join");
        QVERIFY(!shown(findItem(root, QStringLiteral("callBack"))));
    }

    void privateMissedCallOffersCallBack()
    {
        QQuickItem *root = bubble({{"type", "call"}, {"text", "Missed voice call"}});
        QVERIFY(root);
        QQuickItem *sign = findItem(root, QStringLiteral("callSign"));
        QCOMPARE(sign->property("name").toString(), QStringLiteral("phone_missed"));
        QCOMPARE(sign->property("color").value<QColor>(), BubbleSupport::missedColor());
        QVERIFY(shown(findItem(root, QStringLiteral("callBack"))));
        QSignalSpy tapped(root, SIGNAL(callTapped()));
        QQuickItem *box = findItem(root, QStringLiteral("callBox"));
        // Five pixels in from the top right corner of the box, where a tap must still start the
        // call.
        QTest::mouseClick(m_view.get(), Qt::LeftButton, {}, box->mapToScene(QPointF(box->width() - 5, 5)).toPoint());
        QCOMPARE(tapped.size(), 1);
    }

    void videoFetchesNothingUntilTapped()
    {
        QQuickItem *root = bubble({{"type", "video"}, {"mediaId", "v1"}});
        QVERIFY(root);
        QQuickItem *box = findItem(root, QStringLiteral("videoBox"));
        QVERIFY(box);
        QTRY_COMPARE(box->height(), 130.0);
        QTest::qWait(50); // no player is made by the drawing alone
        // The fake lists each player it was asked to make. It is shared by the whole run and not
        // cleared here, so a player left over from an earlier test would show up as well.
        QVERIFY(m_video.created.isEmpty());
        QCOMPARE(box->width(), 220.0);
    }

    void longPressAsksForOptions()
    {
        QQuickItem *root = bubble({});
        QVERIFY(root);
        QSignalSpy options(root, SIGNAL(optionsRequested()));
        QQuickItem *box = findItem(root, QStringLiteral("bubble"));
        // A right click asks for the options by the same signal as a long press, and spares the
        // test the holding time.
        QTest::mouseClick(m_view.get(), Qt::RightButton, {}, box->mapToScene(QPointF(4, 4)).toPoint());
        QCOMPARE(options.size(), 1);
    }
};

QTEST_MAIN(TestBubbleQml)
#include "tst_bubbleqml.moc"
