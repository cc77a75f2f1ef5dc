// The options sheet of a message: which entries it offers, what Copy copies,
// what a forward sends and where, the save name, and the edits that reach the
// service.

#include "chat_options/OptionsTestEnv.h"
#include "support/MemoryLockSettings.h"

#include "core/services/ChatLockGate.h"
#include "core/services/ChatLockService.h"
#include "core/theme/NoluTheme.h"
#include "core/ui/SnackBarHost.h"
#include "features/chat/ui/options/MessageActions.h"
#include "features/chat/ui/options/MessageOptionsController.h"

#include <QJsonObject>

using namespace nolu;
using namespace nolu::test;

namespace {
// Two kinds of test share this class. The data-driven ones build a message in memory and compare
// what MessageActions returns for it. The others make a fresh OptionsEnv and run a
// MessageOptionsController on its family and conversation list: they set the conversation id, open
// a message by id or hand one over with openMessage(), then trigger an action. Outcomes are read
// from the fake service's request log, the forwardFinished signal, the chat state and the shared
// snack bar. The environment is declared first in each of those tests, so it is destroyed after
// the controller that was given its objects.
MessageSender senderWithId(const QString &id)
{
    MessageSender s;
    s.id = id;
    return s;
}
} // namespace

// Each slot with a matching _data slot runs once per row; the remaining slots run once. Nothing is
// kept in members, so a test can be run alone or in another order.
class TestMessageOptions : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Rows give a message's properties and the exact entries in display order, since comparing two
    // string lists also compares their order. An own sent image with media, for example, expects
    // six: reactions, reply, copy, forward, save, delete.
    void entries_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QVariant>("mediaId"); // null: none
        QTest::addColumn<bool>("own");
        QTest::addColumn<bool>("deleted");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QStringList>("expected");
        // The part shared by the sent messages in this table. Rows append to it, so an entry added
        // here changes the expectation of each sent row but of no failed or pending one.
        const QStringList base{"reactions", "reply", "copy", "forward"};
        const QVariant none;
        const QVariant media(QStringLiteral("m1"));
        const QString sent = QStringLiteral("sent");
        const QStringList unsent{"retry", "copy", "delete"};
        QTest::newRow("other's text") << "text" << none << false << false << sent << base;
        QTest::newRow("own text") << "text" << none << true << false << sent << base + QStringList{"edit", "delete"};
        // Deleting takes away edit but leaves delete, so the user can still act on an own message
        // that is already marked deleted.
        QTest::newRow("own deleted text") << "text" << none << true << true << sent << base + QStringList{"delete"};
        // Save depends on the media id and not on who sent the message; edit is missing because
        // the type is not text.
        QTest::newRow("own image with media") << "image" << media << true << false << sent
                                              << base + QStringList{"save", "delete"};
        QTest::newRow("other's document") << "document" << media << false << false << sent << base + QStringList{"save"};
        // An empty media id counts as no media: the list is the same as for own text without an
        // id, with no save.
        QTest::newRow("own text, empty media id") << "text" << QVariant(QString()) << true << false << sent
                                                  << base + QStringList{"edit", "delete"};
        // The service never had it: nothing that needs the service's copy.
        QTest::newRow("own failed text") << "text" << none << true << false << "failed" << unsent;
        // The media id alone does not bring save here: the failed status is decided first, and
        // gives the same three entries as for a failed text.
        QTest::newRow("own failed image") << "image" << media << true << false << "failed" << unsent;
        // Still being sent: nothing that would reach the service with its temporary id.
        QTest::newRow("own pending text") << "text" << none << true << false << "pending" << QStringList{"copy"};
        QTest::newRow("own pending image") << "image" << media << true << false << "pending" << QStringList{"copy"};
    }
    void entries()
    {
        QFETCH(QString, type);
        QFETCH(QVariant, mediaId);
        QFETCH(bool, own);
        QFETCH(bool, deleted);
        QFETCH(QString, status);
        QFETCH(QStringList, expected);
        // A null variant becomes a missing value, anything else a present one. A QVariant that
        // holds an empty QString is not null in Qt 6, so a row can tell "no id" from "an empty
        // id".
        MessageModel m = message(QStringLiteral("x"), type, QStringLiteral("hi"),
                                 mediaId.isNull() ? std::nullopt : std::optional<QString>(mediaId.toString()));
        m.isDeleted = deleted;
        m.status = status;
        QCOMPARE(MessageActions::entries(m, own), expected);
    }

    // Takes one message through three states: no sender, the user as sender, and someone else. A
    // missing sender has to count as own, or a message still on its way out would be treated as
    // another user's.
    void ownIsTheSenderOrNoSender()
    {
        MessageModel m = message(QStringLiteral("x"), QStringLiteral("text"), QStringLiteral("hi"));
        QVERIFY(MessageActions::isOwn(m, QStringLiteral("me"))); // still being sent
        m.sender = senderWithId(QStringLiteral("me"));
        QVERIFY(MessageActions::isOwn(m, QStringLiteral("me")));
        m.sender = senderWithId(QStringLiteral("ben"));
        QVERIFY(!MessageActions::isOwn(m, QStringLiteral("me")));
    }

    // Text that is not empty wins for any type listed here, so a captioned image copies its
    // caption. Missing and empty text both fall back to a label chosen by type.
    void copyText_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QVariant>("text"); // null: no text
        QTest::addColumn<QString>("expected");
        QTest::newRow("text") << "text" << QVariant(QStringLiteral("hello")) << "hello";
        QTest::newRow("image with caption") << "image" << QVariant(QStringLiteral("look")) << "look";
        QTest::newRow("image") << "image" << QVariant() << "[Image]";
        QTest::newRow("audio") << "audio" << QVariant(QString()) << "[Voice message]";
        QTest::newRow("video") << "video" << QVariant() << "[Video]";
        QTest::newRow("document") << "document" << QVariant() << "[Document]";
        // A text message with nothing left in it has no label of its own and gets the general one,
        // as does the call below.
        QTest::newRow("deleted text") << "text" << QVariant() << "[Media]";
        QTest::newRow("call") << "call" << QVariant(QString()) << "[Media]";
    }
    void copyText()
    {
        QFETCH(QString, type);
        QFETCH(QVariant, text);
        QFETCH(QString, expected);
        const MessageModel m = message(QStringLiteral("x"), type,
                                       text.isNull() ? std::nullopt : std::optional<QString>(text.toString()));
        QCOMPARE(MessageActions::copyText(m), expected);
    }

    // Covers the whole copy action on a voice note with no text: the label reaches the writer and
    // the snack bar confirms it.
    void copyPutsTheTextOnTheClipboardAndTells()
    {
        OptionsEnv e;
        SnackBarHost &snack = snackBarHostProvider();
        MessageOptionsController options(*e.family, *e.conversations);
        options.setConversationId(e.chatId);
        QString copied;
        // Replaces the clipboard with a local string, so the test neither depends on nor changes
        // the clipboard of the machine it runs on.
        options.setClipboardWriter([&](const QString &t) { copied = t; });
        // The message is handed over directly because it was never added to the chat, where open()
        // would look for its id.
        options.openMessage(message(QStringLiteral("v1"), QStringLiteral("audio"), std::nullopt, QStringLiteral("m")),
                            false);
        options.copy();
        QCOMPARE(copied, QStringLiteral("[Voice message]"));
        QCOMPARE(snack.message(), QStringLiteral("Copied to clipboard"));
        QCOMPARE(snack.durationMs(), 1000);
    }

    // Differs from copyText in one rule: just a missing text is replaced by a label, while an
    // empty one is forwarded as it is.
    void forwardText_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QVariant>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("image with its label") << "image" << QVariant(QStringLiteral("📷 Photo")) << "📷 Photo";
        QTest::newRow("image without text") << "image" << QVariant() << "📷 Photo";
        QTest::newRow("video without text") << "video" << QVariant() << "📹 Video";
        // Audio has no label of its own here, unlike in copyText, and gets the general sentence.
        QTest::newRow("voice note without text") << "audio" << QVariant() << "Forwarded message";
        // Paired with the image row without text: same type, but "present and empty" gives an
        // empty string where "missing" gives the photo label.
        QTest::newRow("empty text stays empty") << "image" << QVariant(QString()) << "";
        QTest::newRow("text") << "text" << QVariant(QStringLiteral("hi there")) << "hi there";
    }
    void forwardText()
    {
        QFETCH(QString, type);
        QFETCH(QVariant, text);
        QFETCH(QString, expected);
        const MessageModel m = message(QStringLiteral("x"), type,
                                       text.isNull() ? std::nullopt : std::optional<QString>(text.toString()));
        QCOMPARE(MessageActions::forwardText(m), expected);
    }

    // A usable file name in the text is kept after cleaning; otherwise the name is built from the
    // type, the message id and an extension for the type. The id is "id7" in all rows, so an image
    // gives nolu_image_id7.jpg, and a type without a known extension ends in .bin.
    void saveName_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QVariant>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("document's own name") << "document" << QVariant(QStringLiteral("report.pdf")) << "report.pdf";
        // The label of a video is text too, but without a dot it does not pass for a file name, so
        // the built name is used.
        QTest::newRow("video label without a dot") << "video" << QVariant(QStringLiteral("📹 Video")) << "nolu_video_id7.mp4";
        QTest::newRow("image") << "image" << QVariant() << "nolu_image_id7.jpg";
        QTest::newRow("audio") << "audio" << QVariant(QString()) << "nolu_audio_id7.aac";
        QTest::newRow("document without text") << "document" << QVariant() << "nolu_document_id7.pdf";
        QTest::newRow("other type") << "sticker" << QVariant() << "nolu_sticker_id7.bin";
        // Each slash becomes an underscore and the dots stay. The three slashes give three
        // underscores, which leaves a single file name that can't climb out of the chosen folder.
        QTest::newRow("peer path") << "document" << QVariant(QStringLiteral("../../.bashrc.d/x.sh")) << ".._.._.bashrc.d_x.sh";
        // The colon and the backslash after it are replaced one by one, hence the two underscores
        // after C.
        QTest::newRow("peer windows path") << "document" << QVariant(QStringLiteral("C:\\Users\\a.txt")) << "C__Users_a.txt";
        // Windows reserves such device names even with an extension, so a leading underscore makes
        // it an ordinary name.
        QTest::newRow("reserved device name") << "document" << QVariant(QStringLiteral("con.txt")) << "_con.txt";
        // Has dots, but names a directory and not a file, so it falls back to the built name.
        QTest::newRow("only dots") << "document" << QVariant(QStringLiteral("..")) << "nolu_document_id7.pdf";
        QTest::newRow("control character") << "document" << QVariant(QStringLiteral("a\nb.txt")) << "a_b.txt";
    }
    void saveName()
    {
        QFETCH(QString, type);
        QFETCH(QVariant, text);
        QFETCH(QString, expected);
        const MessageModel m = message(QStringLiteral("id7"), type,
                                       text.isNull() ? std::nullopt : std::optional<QString>(text.toString()));
        QCOMPARE(MessageActions::suggestedSaveName(m), expected);
    }

    void forwardReachesTheTargetWithItsMedia()
    {
        OptionsEnv e;
        // Targets come from the loaded conversation list, so it has to be filled before
        // takeForwardTargets().
        async::waitFor(e.conversations->refresh());
        QVERIFY(e.conversations->state().hasData());
        // Has media but no text, so the body sent later must carry the photo label filled in by
        // the forward.
        const MessageModel photo =
            e.add(message(QStringLiteral("p1"), QStringLiteral("image"), std::nullopt, QStringLiteral("media-9")));
        MessageOptionsController options(*e.family, *e.conversations);
        options.setConversationId(e.chatId);
        QVERIFY(options.open(photo.id, false));
        options.takeForwardTargets();
        // Every conversation is offered, the open one too.
        QStringList ids;
        for (const QVariant &row : options.forwardTargets())
            ids << row.toMap().value(QStringLiteral("id")).toString();
        // The fake holds two conversations for asha: the chat with ben and Team.
        QCOMPARE(ids.size(), 2);
        QVERIFY(ids.contains(e.chatId) && ids.contains(e.teamId));
        // find() does not create a chat. It finds none for Team here, so the one found at the end
        // must come from the forward.
        QVERIFY(!e.family->find(e.teamId));

        // The spy is connected before the forward starts, so the signal can't be missed.
        QSignalSpy finished(&options, &MessageOptionsController::forwardFinished);
        options.forwardTo(e.teamId);
        QVERIFY(finished.wait(3000));
        QCOMPARE(finished.last().at(0).toBool(), true);
        QCOMPARE(finished.last().at(1).toString(), QStringLiteral("Forwarded to Team"));
        QCOMPARE(snackBarHostProvider().message(), QStringLiteral("Forwarded to Team"));
        const auto sent = e.fake.lastRequest("POST", QStringLiteral("/messages"));
        QVERIFY(sent);
        const QJsonObject body = sent->json.toObject();
        QCOMPARE(body.value(QStringLiteral("conversation_uuid")).toString(), e.teamId);
        QCOMPARE(body.value(QStringLiteral("media_id")).toString(), QStringLiteral("media-9"));
        QCOMPARE(body.value(QStringLiteral("type")).toString(), QStringLiteral("image"));
        QCOMPARE(body.value(QStringLiteral("content")).toString(), QStringLiteral("📷 Photo"));
        // A forward is a new message in the target, not a reply to anything there.
        QVERIFY(!body.contains(QStringLiteral("reply_to_uuid")));
        // The target's chat was made by the forward and shows the message.
        QVERIFY(e.family->find(e.teamId));
        // Exactly one message: a sent message that was listed a second time when the service
        // answered would fail here.
        QCOMPARE(e.family->find(e.teamId)->state().messages.size(), 1);
    }

    // A locked chat is neither offered nor reached by a forward.
    void forwardLeavesLockedChatsOut()
    {
        OptionsEnv e;
        async::waitFor(e.conversations->refresh());
        // A lock service of its own with settings in memory, apart from the shared instance that
        // OptionsEnv sets up, so the locked chat does not carry over into other tests.
        ChatLockService lock(std::make_shared<MemoryLockSettings>(), std::make_shared<UnavailableLocalAuthenticator>(), 1000);
        async::waitFor(lock.init());
        async::waitFor(lock.setPasscode(QStringLiteral("2468")));
        async::waitFor(lock.lockChat(e.teamId));
        ChatLockGate gate(lock);
        const MessageModel text = e.add(message(QStringLiteral("t1"), QStringLiteral("text"), QStringLiteral("hi")));
        MessageOptionsController options(*e.family, *e.conversations);
        // The lock sits in the local service, so the controller needs this gate to learn of it,
        // before the targets are taken.
        options.setGate(&gate);
        options.setConversationId(e.chatId);
        QVERIFY(options.open(text.id, false));
        options.takeForwardTargets();
        QStringList ids;
        for (const QVariant &row : options.forwardTargets())
            ids << row.toMap().value(QStringLiteral("id")).toString();
        QCOMPARE(ids, QStringList{e.chatId});
        QSignalSpy finished(&options, &MessageOptionsController::forwardFinished);
        // Empties the log so that a POST found below could only come from this forward.
        e.fake.clearLog();
        // Team is passed although it was not offered: the refusal must hold for the call itself,
        // not just for the list.
        options.forwardTo(e.teamId);
        // Checked without waiting, since a locked target is refused inside the call, before any
        // request.
        QCOMPARE(finished.size(), 1);
        QCOMPARE(finished.last().at(0).toBool(), false);
        QVERIFY(!e.family->find(e.teamId));
        // Gives a request sent in spite of the refusal time to arrive before its absence is
        // checked.
        QTest::qWait(50);
        QVERIFY(!e.fake.lastRequest("POST", QStringLiteral("/messages")));
    }

    void refusedForwardIsReportedAsAFailure()
    {
        OptionsEnv e;
        async::waitFor(e.conversations->refresh());
        const MessageModel text = e.add(message(QStringLiteral("t1"), QStringLiteral("text"), QStringLiteral("hello")));
        MessageOptionsController options(*e.family, *e.conversations);
        options.setConversationId(e.chatId);
        QVERIFY(options.open(text.id, true));
        options.takeForwardTargets();
        // Overrides just the sending route, and after the list was loaded, so the refusal hits the
        // forward and not the setup.
        e.fake.overrideRoute("POST", QStringLiteral("/messages"),
                             Override::json(422, FakeService::failBody(QStringLiteral("Not a member"))));
        QSignalSpy finished(&options, &MessageOptionsController::forwardFinished);
        options.forwardTo(e.teamId);
        QVERIFY(finished.wait(3000));
        QCOMPARE(finished.last().at(0).toBool(), false);
        QCOMPARE(finished.last().at(1).toString(), QStringLiteral("Failed to forward: Not a member"));
        QCOMPARE(snackBarHostProvider().message(), QStringLiteral("Failed to forward: Not a member"));
        QCOMPARE(snackBarHostProvider().background(), noluThemeProvider().tError());

        // Nothing to send at all is no success either.
        QVERIFY(options.open(e.add(message(QStringLiteral("t2"), QStringLiteral("text"), QString())).id, true));
        options.forwardTo(e.teamId);
        // The spy still holds the first failure, so this one brings the count to 2.
        QTRY_COMPARE(finished.count(), 2);
        QCOMPARE(finished.last().at(0).toBool(), false);
        QVERIFY(finished.last().at(1).toString().startsWith(QLatin1String("Failed to forward: ")));
    }

    void noTargetsWhileTheListIsNotLoaded()
    {
        OptionsEnv e;
        // The callback returns false, which keeps this list loading. It is separate from the
        // environment's own list, and the controller is given this one.
        ConversationsNotifier signedOut(
            *e.client->conversations, *e.client->events, [] { return false; },
            std::chrono::hours(1));
        QVERIFY(signedOut.loading());
        MessageOptionsController options(*e.family, signedOut);
        options.setConversationId(e.chatId);
        options.openMessage(message(QStringLiteral("x"), QStringLiteral("text"), QStringLiteral("hi")), true);
        options.takeForwardTargets();
        QVERIFY(options.forwardTargets().isEmpty());
    }

    void onlyAChangedEditReachesTheService()
    {
        OptionsEnv e;
        // Put into the service and then loaded, so the message has an id the service knows when
        // the edit is sent.
        e.seed(e.asha.id, QStringLiteral("hello"));
        async::waitFor(e.current().loadMessages());
        const MessageModel seeded = e.current().state().messages.first();
        MessageOptionsController options(*e.family, *e.conversations);
        options.setConversationId(e.chatId);
        QVERIFY(options.open(seeded.id, true));
        QCOMPARE(options.messageText(), QStringLiteral("hello"));

        // Edits are trimmed before they are compared: the first input becomes "hello", the same as
        // the current text, and the others become empty. None of them is accepted.
        for (const QString &input : {QStringLiteral("  hello \n"), QString(), QStringLiteral("   ")})
            QVERIFY2(!options.saveEdit(input), qPrintable(input));
        // Lets a request that was wrongly sent show up before the count of zero is checked.
        QTest::qWait(100);
        QCOMPARE(e.fake.requestCount("PATCH", QStringLiteral("/messages/:id/edit")), 0);

        QVERIFY(options.saveEdit(QStringLiteral("  hello again ")));
        QVERIFY(e.fake.waitForRequest("PATCH", QStringLiteral("/messages/:id/edit")));
        // The state is compared with the trimmed text, and retried because the change may arrive
        // after the request was seen.
        QTRY_COMPARE_WITH_TIMEOUT(e.current().state().messages.first().text, QStringLiteral("hello again"), 5000);
    }

    void reactionTogglesTheUsersOwn()
    {
        OptionsEnv e;
        e.seed(e.ben.id, QStringLiteral("nice"));
        async::waitFor(e.current().loadMessages());
        MessageModel m = e.current().state().messages.first();
        ReactionItem given;
        given.emoji = QStringLiteral("👍");
        given.count = 1;
        given.userIds = {e.asha.id};
        given.userReacted = true;
        // The reaction is set on this copy alone, which is then handed over with openMessage();
        // the service's message has none.
        m = m.copyWith({.reactions = QList<ReactionItem>{given}});
        MessageOptionsController options(*e.family, *e.conversations);
        options.setConversationId(e.chatId);
        options.openMessage(m, false);
        QCOMPARE(options.chosenEmojis(), QStringList{QStringLiteral("👍")});

        options.toggleReaction(QStringLiteral("👍"));
        QVERIFY(e.fake.waitForRequest("DELETE", QStringLiteral("/messages/:id/react")));
        // Has to be checked before the second toggle, which sends a POST of its own.
        QCOMPARE(e.fake.requestCount("POST", QStringLiteral("/messages/:id/react")), 0);
        options.toggleReaction(QStringLiteral("😂"));
        QVERIFY(e.fake.waitForRequest("POST", QStringLiteral("/messages/:id/react")));
        const auto post = e.fake.lastRequest("POST", QStringLiteral("/messages/:id/react"));
        QCOMPARE(post->json.toObject().value(QStringLiteral("emoji")).toString(), QStringLiteral("😂"));
    }
};

// The class with Q_OBJECT is defined in this .cpp, so the generated moc code is included below;
// without it the meta-object is missing and the test does not link.
QTEST_MAIN(TestMessageOptions)
#include "tst_messageoptions.moc"
