/*
 * Checks how a chat holder reacts to events and to the answers to its own actions. Each test
 * builds a ChatEnv, loads the chat, then hands events to onEvent or lets them come through the
 * service by pollEvents, and compares the holder's state. Edits, reactions and deletions are
 * checked twice: at once, before the service answers, and again after the answer has confirmed or
 * refused them. Where the cache matters, it is read back separately, since it is written after the
 * state. The last test runs two clients against one service, switching the process-wide sign-in
 * before each one acts.
 */
#include "ChatTestEnv.h"

#include <QElapsedTimer>

using namespace nolu;
using namespace nolu::test;

namespace {
// The key is a parameter because events name their user in different ways: the tests below send
// both "user_id" and "sender_id".
QJsonObject withUser(const QString &key, const QString &id)
{
    QJsonObject p;
    p.insert(key, id);
    return p;
}

// "emoji:count:reacted" per reaction, in order.
QString reactionsText(const MessageModel &m)
{
    // A thumbs-up from two people, one of them the signed-in user, gives "👍:2:1". No reactions
    // give an empty string, which the data rows use for "nothing shown".
    QStringList parts;
    for (const auto &r : m.reactions)
        parts << QStringLiteral("%1:%2:%3").arg(r.emoji).arg(r.count).arg(r.userReacted ? 1 : 0);
    return parts.join(QLatin1Char(','));
}
} // namespace

class TestChatEvents : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Covers the three ways the typing sign goes out: by its own timer, by "is_typing" false and
    // by "typing_stopped". Events caused by the signed-in user must change neither the sign nor
    // the presence.
    void typingIsSetThenClearedAndOwnTypingIgnored()
    {
        ChatEnv e;
        auto chat = e.chat();
        async::waitFor(chat->loadMessages());

        // Through the service: ben types, asha's feed brings it.
        ChatEnv::signInAs(e.ben);
        // The repository sits on asha's client, but the request carries the token saved at that
        // moment, so to the service it is ben who types. Signing asha in again lets the poll read
        // her feed.
        async::waitFor(ConversationRepository(*e.client->api).sendTyping(e.chatId, true));
        ChatEnv::signInAs(e.asha);
        QVERIFY(e.client->pollEvents());
        QVERIFY(chat->state().otherUserTyping);
        // Timing starts after the sign has been seen, a little later than the holder's own timer.
        // That is why 100 ms is asked for below and not the full 150.
        QElapsedTimer shown;
        shown.start();
        QTRY_VERIFY_WITH_TIMEOUT(!chat->state().otherUserTyping, 2000);
        QVERIFY2(shown.elapsed() >= 100, qPrintable(QString::number(shown.elapsed()))); // the 150 ms clear

        // The sign is off at this point, so an own event that was wrongly accepted would show up
        // as true. Both event names and both user keys are tried.
        chat->onEvent(e.event(QStringLiteral("typing"), withUser(QStringLiteral("user_id"), e.asha.id)));
        chat->onEvent(e.event(QStringLiteral("typing_started"), withUser(QStringLiteral("sender_id"), e.asha.id)));
        QVERIFY(!chat->state().otherUserTyping);

        // Ben's composer reports the stop after his send: the service relays it
        // as "typing" with "is_typing" false, which clears the sign at once.
        ChatEnv::signInAs(e.ben);
        async::waitFor(ConversationRepository(*e.client->api).sendTyping(e.chatId, true));
        ChatEnv::signInAs(e.asha);
        QVERIFY(e.client->pollEvents());
        QVERIFY(chat->state().otherUserTyping);
        ChatEnv::signInAs(e.ben);
        async::waitFor(ConversationRepository(*e.client->api).sendTyping(e.chatId, false));
        ChatEnv::signInAs(e.asha);
        QVERIFY(e.client->pollEvents());
        QVERIFY(!chat->state().otherUserTyping);

        chat->onEvent(e.event(QStringLiteral("typing_started"), withUser(QStringLiteral("sender_id"), e.ben.id)));
        QVERIFY(chat->state().otherUserTyping);
        chat->onEvent(e.event(QStringLiteral("typing_stopped"), withUser(QStringLiteral("user_id"), e.ben.id)));
        QVERIFY(!chat->state().otherUserTyping);

        // Presence of the other side; one's own is ignored.
        chat->onEvent(e.event(QStringLiteral("user_online"), withUser(QStringLiteral("user_id"), e.asha.id)));
        QVERIFY(!chat->state().otherUserOnline);
        chat->onEvent(e.event(QStringLiteral("user_online"), withUser(QStringLiteral("user_id"), e.ben.id)));
        QVERIFY(chat->state().otherUserOnline);
        chat->onEvent(e.event(QStringLiteral("user_offline"), withUser(QStringLiteral("user_id"), e.ben.id)));
        QVERIFY(!chat->state().otherUserOnline);
    }

    // Each row gives the statuses before and after one receipt. A receipt may raise a status but
    // not lower it, and it must not touch messages that were never sent or that came from the
    // other side.
    void receipts_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<bool>("bulk");
        QTest::addColumn<QStringList>("before"); // own messages, then one of ben's last
        QTest::addColumn<QStringList>("after");
        // One message for each status a receipt can meet, then ben's. After a bulk read the first
        // three are "read", while "pending", "failed" and ben's "sent" stay as they were.
        const QStringList all{"sent", "delivered", "read", "pending", "failed", "sent"};
        QTest::newRow("bulk read") << "message_read" << true << all
                                   << QStringList{"read", "read", "read", "pending", "failed", "sent"};
        // Only "sent" moves up here. The message already "read" must not fall back to "delivered".
        QTest::newRow("bulk delivered") << "message_delivered" << true << all
                                        << QStringList{"delivered", "delivered", "read", "pending", "failed", "sent"};
        // Single receipts name the first message.
        QTest::newRow("single read") << "message_read" << false << QStringList{"sent", "sent"}
                                     << QStringList{"read", "sent"};
        // Receipts can arrive out of order, so a late "delivered" has to leave "read" in place.
        QTest::newRow("late single delivered after read")
            << "message_delivered" << false << QStringList{"read", "sent"} << QStringList{"read", "sent"};
    }
    void receipts()
    {
        QFETCH(QString, type);
        QFETCH(bool, bulk);
        QFETCH(QStringList, before);
        QFETCH(QStringList, after);
        ChatEnv e;
        QStringList ids;
        // Ages run down from 100 seconds, so the messages are seeded oldest first and keep the
        // order of the row. The last one is ben's, whatever its status.
        for (int i = 0; i < before.size(); ++i) {
            const bool last = i == before.size() - 1;
            ids << e.seed(last ? e.ben.id : e.asha.id, QStringLiteral("m%1").arg(i), 100 - i, before[i]);
        }
        auto chat = e.chat();
        async::waitFor(chat->loadMessages());
        // Proves the starting point: loading must show the statuses as stored, or the comparison
        // after the event would mean little.
        QCOMPARE(statusesOf(chat->state().messages), before);

        QJsonObject payload;
        // The first message is named in both forms. In the bulk rows other messages change as
        // well, which shows that the flag widens the receipt beyond the id it carries.
        payload.insert(QStringLiteral("message_uuid"), ids.first());
        if (bulk)
            payload.insert(QStringLiteral("bulk"), true);
        chat->onEvent(e.event(type, payload));
        QCOMPARE(statusesOf(chat->state().messages), after);
        // The cache follows the state.
        QTRY_COMPARE(e.cached().first().toMap().value(QStringLiteral("status")).toString(), after.first());
    }

    void receiptsLeaveUnsentMessagesAlone()
    {
        ChatEnv e;
        auto chat = e.chat();
        async::waitFor(chat->loadMessages());
        // Without once(), the failure holds for every send in this test, so the message stays in
        // the chat as "failed" and never reaches the service's store.
        e.fake.overrideRoute("POST", QStringLiteral("/messages"), Override::json(500, FakeService::failBody(QStringLiteral("x"))));
        async::waitFor(chat->sendMessage(QStringLiteral("lost")));
        QJsonObject payload;
        // No message id is given, so the receipt speaks for the whole conversation. Even then a
        // message the service never took cannot count as read.
        payload.insert(QStringLiteral("bulk"), true);
        chat->onEvent(e.event(QStringLiteral("message_read"), payload));
        QCOMPARE(statusesOf(chat->state().messages), QStringList{"failed"});
    }

    void encryptedEditIsShownDecrypted()
    {
        ChatEnv e;
        const QString id = e.seed(e.ben.id, QStringLiteral("draft"));
        auto chat = e.chat();
        async::waitFor(chat->loadMessages());

        QJsonObject payload;
        payload.insert(QStringLiteral("message_uuid"), id);
        // Encrypted with the chat's id, as a client would send it. The event must go through the
        // same decryption as a loaded message before its text is shown.
        payload.insert(QStringLiteral("text"), e.e2ee->encryptMessage(QStringLiteral("final words"), e.chatId).value());
        payload.insert(QStringLiteral("edited_at"), QStringLiteral("2026-12-15T10:00:00Z"));
        chat->onEvent(e.event(QStringLiteral("message_edited"), payload));
        MessageModel m = chat->state().messages[0];
        QCOMPARE(m.text, QStringLiteral("final words"));
        QVERIFY(m.isEdited);
        QCOMPARE(m.editedAt, QStringLiteral("2026-12-15T10:00:00Z"));

        // No time given: the earlier one stays.
        payload.remove(QStringLiteral("edited_at"));
        // This text is not encrypted, and has to be shown as it is instead of being lost in a
        // failed decryption.
        payload.insert(QStringLiteral("text"), QStringLiteral("plain again"));
        chat->onEvent(e.event(QStringLiteral("message_edited"), payload));
        m = chat->state().messages[0];
        QCOMPARE(m.text, QStringLiteral("plain again"));
        QCOMPARE(m.editedAt, QStringLiteral("2026-12-15T10:00:00Z"));
    }

    void ownEditTravelsEncryptedAndRefusalsAreUndone()
    {
        ChatEnv e;
        const QString id = e.seed(e.asha.id, QStringLiteral("typo"));
        auto chat = e.chat();
        async::waitFor(chat->loadMessages());

        QVERIFY(async::waitFor(chat->editMessage(id, QStringLiteral("fixed"))));
        QCOMPARE(chat->state().messages[0].text, QStringLiteral("fixed"));
        QVERIFY(chat->state().messages[0].isEdited);
        // Reads what actually went over the wire. The holder shows plain text, so its state alone
        // could not tell whether the edit was sent encrypted.
        const QString sent = e.fake.lastRequest("PATCH", QStringLiteral("/messages/:id/edit"))->object().value(QStringLiteral("content")).toString();
        QVERIFY(E2eeService::isEncrypted(sent));
        QCOMPARE(e.e2ee->decryptMessage(sent, e.chatId), QStringLiteral("fixed"));

        // The 100 ms delay leaves time to see the new text before the refusal arrives, and once()
        // limits the refusal to a single request.
        e.fake.overrideRoute("PATCH", QStringLiteral("/messages/:id/edit"),
                             Override::json(403, FakeService::failBody(QStringLiteral("no"))).after(100).once());
        auto refused = chat->editMessage(id, QStringLiteral("again"));
        QCOMPARE(chat->state().messages[0].text, QStringLiteral("again"));
        QVERIFY(!async::waitFor(std::move(refused)));
        // The undo goes back to the last accepted text, "fixed", and not to the seeded "typo".
        QCOMPARE(chat->state().messages[0].text, QStringLiteral("fixed"));

        // The same rule for a reaction: the message had none before the failed request, so it must
        // have none afterwards.
        e.fake.overrideRoute("POST", QStringLiteral("/messages/:id/react"),
                             Override::json(500, FakeService::failBody(QStringLiteral("no"))).once());
        QVERIFY(!async::waitFor(chat->reactToMessage(id, QStringLiteral("👍"))));
        QVERIFY(chat->state().messages[0].reactions.isEmpty());
    }

    void editAnswerSettlesOnlyTheEditAndIsCached()
    {
        ChatEnv e;
        const QString id = e.seed(e.asha.id, QStringLiteral("typo"));
        auto chat = e.chat();
        async::waitFor(chat->loadMessages());
        QCOMPARE(chat->state().messages[0].status, QStringLiteral("sent"));

        // Ben reads the message while the edit is on its way; the answer still says "sent".
        e.fake.overrideRoute("PATCH", QStringLiteral("/messages/:id/edit"), Override::delayed(300).once());
        // The task is kept and not awaited yet, so the receipt below is handled while the answer
        // is still 300 ms away.
        auto edit = chat->editMessage(id, QStringLiteral("fixed"));
        QJsonObject receipt;
        receipt.insert(QStringLiteral("message_uuid"), id);
        chat->onEvent(e.event(QStringLiteral("message_read"), receipt));
        QCOMPARE(chat->state().messages[0].status, QStringLiteral("read"));
        QVERIFY(async::waitFor(std::move(edit)));

        const MessageModel shown = chat->state().messages[0];
        QCOMPARE(shown.text, QStringLiteral("fixed"));
        QVERIFY(shown.isEdited);
        // The edit event was never delivered here, so the time comes from the edit itself. The
        // answer may settle text, edit mark and time, but its older "sent" must not overwrite
        // "read".
        QVERIFY(shown.editedAt);
        QCOMPARE(shown.status, QStringLiteral("read"));
        // The cache has to hold both changes, the edit and the receipt. Storing the service's
        // answer as it came would put "sent" back.
        const QVariantMap cached = e.cached().value(0).toMap();
        QCOMPARE(cached.value(QStringLiteral("text")).toString(), QStringLiteral("fixed"));
        QCOMPARE(cached.value(QStringLiteral("status")).toString(), QStringLiteral("read"));
        QCOMPARE(cached.value(QStringLiteral("is_edited")).toBool(), true);
    }

    // A user holds at most one reaction on a message. Choosing another emoji moves it, and
    // choosing the same one again takes it back, which is why some "react" rows expect a DELETE.
    void reactions_data()
    {
        QTest::addColumn<QString>("start");  // emoji=user,user;... ("me" is the signed-in user)
        QTest::addColumn<QString>("action"); // "react <emoji>" or "remove [<emoji>]"
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QByteArray>("method");
        // clang-format off: one case a line
        QTest::newRow("first reaction") << ""
                                        << "react 👍"
                                        << "👍:1:1" << QByteArray("POST");
        QTest::newRow("joins others") << "👍=ben"
                                      << "react 👍"
                                      << "👍:2:1" << QByteArray("POST");
        QTest::newRow("same emoji takes it back") << "👍=ben,me"
                                                  << "react 👍"
                                                  << "👍:1:0" << QByteArray("DELETE");
        // The count falls from 1 to 0, and a reaction nobody holds is dropped from the list, not
        // shown with a zero.
        QTest::newRow("alone, same emoji") << "👍=me"
                                           << "react 👍"
                                           << "" << QByteArray("DELETE");
        // Thumbs-up goes from 2 to 1 and loses the own mark, while the heart goes from 1 to 2 and
        // gains it. One POST covers both halves of the move.
        QTest::newRow("moves from a shared one") << "👍=ben,me;❤=ben"
                                                 << "react ❤"
                                                 << "👍:1:0,❤:2:1"
                                                 << QByteArray("POST");
        // The old reaction had no other user, so it disappears, and the new emoji is added at the
        // end of the list.
        QTest::newRow("moves from its own") << "👍=me;❤=ben"
                                            << "react 😂"
                                            << "❤:1:0,😂:1:1" << QByteArray("POST");
        QTest::newRow("remove one") << "👍=me;❤=ben"
                                    << "remove 👍"
                                    << "❤:1:0" << QByteArray("DELETE");
        // With no emoji named, the holder has to find the user's own reaction itself. Ben's two
        // reactions stay, each with a count of 1.
        QTest::newRow("remove any") << "👍=ben,me;❤=ben"
                                    << "remove"
                                    << "👍:1:0,❤:1:0" << QByteArray("DELETE");
        // clang-format on
    }
    void reactions()
    {
        QFETCH(QString, start);
        QFETCH(QString, action);
        QFETCH(QString, shown);
        QFETCH(QByteArray, method);
        ChatEnv e;
        const QString id = e.seed(e.ben.id, QStringLiteral("nice"));
        auto chat = e.chat();
        async::waitFor(chat->loadMessages());

        // The starting reactions arrive as the service broadcasts them.
        QJsonArray list;
        // "👍=ben,me;❤=ben" gives two groups, with counts 2 and 1. Skipping empty parts lets an
        // empty start produce an empty list, so parts[1] is read only for real groups.
        for (const QString &group : start.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
            const QStringList parts = group.split(QLatin1Char('='));
            QJsonArray users;
            bool mine = false;
            for (const QString &who : parts[1].split(QLatin1Char(','))) {
                QJsonObject user;
                user.insert(QStringLiteral("id"), who == QLatin1String("me") ? e.asha.id : e.ben.id);
                users.append(user);
                mine = mine || who == QLatin1String("me");
            }
            QJsonObject reaction;
            reaction.insert(QStringLiteral("emoji"), parts[0]);
            reaction.insert(QStringLiteral("count"), users.size());
            reaction.insert(QStringLiteral("users"), users);
            // What the broadcast says for whoever caused it; the holder reads the users.
            reaction.insert(QStringLiteral("user_reacted"), !mine);
            list.append(reaction);
        }
        QJsonObject payload;
        payload.insert(QStringLiteral("message_uuid"), id);
        payload.insert(QStringLiteral("reactions"), list);
        chat->onEvent(e.event(QStringLiteral("message_reaction"), payload));
        // Checked before acting, so that a broadcast that was not taken in is not mistaken for a
        // wrong result of the action.
        QCOMPARE(chat->state().messages[0].reactions.size(), list.size());

        // "remove" alone splits into one word, which becomes nullopt below, while "remove 👍"
        // passes the emoji on.
        const QStringList words = action.split(QLatin1Char(' '));
        auto task = words[0] == QLatin1String("react")
                        ? chat->reactToMessage(id, words[1])
                        : chat->removeReaction(id, words.size() > 1 ? std::optional<QString>(words[1]) : std::nullopt);
        QCOMPARE(reactionsText(chat->state().messages[0]), shown); // at once, before the service answers
        QVERIFY(async::waitFor(std::move(task)));
        QCOMPARE(e.fake.requestCount(method, QStringLiteral("/messages/:id/react")), 1);
        // The "*" count takes in every method, so a move must not send a DELETE beside its POST.
        QCOMPARE(e.fake.requestCount("*", QStringLiteral("/messages/:id/react")), 1);
        // A copy, so the reactions stay valid for the whole loop. The own mark and the list of
        // user ids must agree, since both are kept by the holder and later changes build on them.
        const QList<MessageModel> messages = chat->state().messages;
        for (const auto &r : messages[0].reactions)
            QCOMPARE(r.userIds.contains(e.asha.id), r.userReacted);
    }

    void refusedDeleteIsRestored()
    {
        ChatEnv e;
        const QString id = e.seed(e.asha.id, QStringLiteral("keep me"));
        auto chat = e.chat();
        async::waitFor(chat->loadMessages());

        // Delayed for the same reason as the refused edit: the deleted state has to be visible
        // before the service turns it down.
        e.fake.overrideRoute("DELETE", QStringLiteral("/messages/:id"),
                             Override::json(500, FakeService::failBody(QStringLiteral("down"))).after(100).once());
        auto refused = chat->deleteMessage(id);
        // Deletion marks the message and takes its text away but keeps the entry in the list. The
        // refusal can then restore it in its old place.
        QVERIFY(chat->state().messages[0].isDeleted);
        QVERIFY(!chat->state().messages[0].text);
        QVERIFY(!async::waitFor(std::move(refused)));
        QCOMPARE(idsOf(chat->state().messages), QStringList{id});
        QVERIFY(!chat->state().messages[0].isDeleted);
        QCOMPARE(chat->state().messages[0].text, QStringLiteral("keep me"));

        // Taken by the service: it stays deleted, and the service keeps it only
        // as deleted, without its text.
        QVERIFY(async::waitFor(chat->deleteMessage(id)));
        QVERIFY(chat->state().messages[0].isDeleted);
        QVERIFY(stored(e.fake, id) && stored(e.fake, id)->deleted);
        QVERIFY(stored(e.fake, id)->content.isEmpty());
    }

    void eventsOfAnotherConversationAreIgnored()
    {
        ChatEnv e;
        const QString id = e.seed(e.asha.id, QStringLiteral("mine"));
        auto chat = e.chat();
        async::waitFor(chat->loadMessages());
        // The copy and the spy cover different things: the spy also catches a change that was
        // undone again, which comparing the states would miss.
        const ChatState before = chat->state();
        QSignalSpy changes(chat.get(), &ChatNotifier::stateChanged);

        QJsonObject message;
        message.insert(QStringLiteral("message"), e.messageJson(QStringLiteral("x1"), e.ben.id, QStringLiteral("hi")));
        QJsonObject read;
        read.insert(QStringLiteral("message_uuid"), id);
        read.insert(QStringLiteral("bulk"), true);
        for (const auto &[type, payload] : QList<QPair<QString, QJsonObject>>{
                 {QStringLiteral("new_message"), message},
                 {QStringLiteral("typing"), withUser(QStringLiteral("user_id"), e.ben.id)},
                 {QStringLiteral("message_read"), read},
                 {QStringLiteral("user_online"), withUser(QStringLiteral("user_id"), e.ben.id)}}) {
            // Each payload would be accepted for this chat, so the foreign conversation id is the
            // only reason to ignore it. The inner message of "new_message" even names this chat,
            // so the outer id has to decide.
            QJsonObject elsewhere = payload;
            elsewhere.insert(QStringLiteral("conversation_id"), QStringLiteral("another-chat"));
            chat->onEvent(e.event(type, elsewhere));
            QJsonObject byUuid = payload;
            byUuid.insert(QStringLiteral("conversation_uuid"), QStringLiteral("another-chat"));
            // Built by hand, because event() would add this chat's "conversation_id" when it finds
            // none, and the "conversation_uuid" form would no longer stand alone.
            QJsonObject event;
            event.insert(QStringLiteral("type"), type);
            event.insert(QStringLiteral("payload"), byUuid);
            chat->onEvent(event);
        }
        QCOMPARE(changes.count(), 0);
        QCOMPARE(chat->state(), before);
    }

    void twoClientsExchangeAMessageAndItsReceipts()
    {
        ChatEnv e; // asha's client with the shared local cache
        MemoryChatCache benCache;
        // The salt matches the one in ChatEnv, which lets ben's own crypto service read what
        // asha's encrypted for the same conversation.
        E2eeService benCrypto(QStringLiteral("test-salt"));
        ChatClient ben(e.fake.baseUrl(), &benCache, &benCrypto);
        // One token per process: each client acts while its user is signed in,
        // and a request keeps the token it was sent with.
        auto ashaChat = e.chat();
        ashaChat->startReading();
        async::waitFor(ashaChat->loadMessages());
        // Waiting until the report has arrived makes sure it went out under asha's token before
        // ben signs in. The numbers count the bulk reports so far: one for each chat opened, and a
        // third for the new message.
        QVERIFY(e.fake.waitForRequest("PATCH", QStringLiteral("/messages/bulk-status"), 1));
        ChatEnv::signInAs(e.ben);
        auto benChat = ben.chat(e.chatId, e.ben.id);
        benChat->startReading();
        async::waitFor(benChat->loadMessages());
        QVERIFY(e.fake.waitForRequest("PATCH", QStringLiteral("/messages/bulk-status"), 2));
        QVERIFY(ben.pollEvents()); // ben's feed cursor moves past the start

        ChatEnv::signInAs(e.asha);
        QStringList ashaStatuses;
        connect(ashaChat.get(), &ChatNotifier::stateChanged, this, [&] {
            const QString s = ashaChat->state().messages.value(0).status;
            // Repeated statuses are recorded once, since other state changes also emit the signal.
            // With nothing recorded yet, value(-1) gives an empty string, so an empty chat adds no
            // entry either.
            if (ashaStatuses.value(ashaStatuses.size() - 1) != s)
                ashaStatuses << s;
        });
        const ChatSendResult sent = async::waitFor(ashaChat->sendMessage(QStringLiteral("hello ben")));
        QVERIFY(sent.sent());
        QVERIFY(E2eeService::isEncrypted(stored(e.fake, sent.message->id)->content));

        // Ben's chat shows it decrypted and reports it; the read report is held
        // back a little so the two receipts reach asha one after the other.
        ChatEnv::signInAs(e.ben);
        // Set before the poll, because taking in the new message is what makes ben's chat send its
        // reports. The 800 ms leave room for asha to poll while the status is still "delivered".
        e.fake.overrideRoute("PATCH", QStringLiteral("/messages/bulk-status"), Override::delayed(800).once());
        QVERIFY(ben.pollEvents());
        QCOMPARE(idsOf(benChat->state().messages), QStringList{sent.message->id});
        QCOMPARE(benChat->state().messages[0].text, QStringLiteral("hello ben"));
        // Both reports must have reached the service before asha signs in again, so that they
        // carry ben's token.
        QVERIFY(e.fake.waitForRequest("PATCH", QStringLiteral("/messages/:id/status")));
        QVERIFY(e.fake.waitForRequest("PATCH", QStringLiteral("/messages/bulk-status"), 3));
        QTRY_COMPARE(stored(e.fake, sent.message->id)->status, QStringLiteral("delivered"));

        ChatEnv::signInAs(e.asha);
        // This poll falls inside the held-back time and brings just the first receipt. The next
        // one waits until the service has stored "read".
        QVERIFY(e.client->pollEvents());
        QCOMPARE(ashaChat->state().messages[0].status, QStringLiteral("delivered"));
        QTRY_COMPARE(stored(e.fake, sent.message->id)->status, QStringLiteral("read"));
        QVERIFY(e.client->pollEvents());
        QCOMPARE(ashaChat->state().messages.size(), 1); // its own echo changed nothing
        QCOMPARE(ashaChat->state().messages[0].status, QStringLiteral("read"));
        // "pending" is shown before the service answers the send, "sent" after it, and the two
        // receipts add the rest. Comparing the whole list also rules out a step backwards in
        // between.
        QCOMPARE(ashaStatuses, (QStringList{"pending", "sent", "delivered", "read"}));
    }
};

// Runs the tests with a core application and no GUI. That is enough for the event loop which the
// timers, signals and network requests need.
QTEST_GUILESS_MAIN(TestChatEvents)
#include "tst_chatevents.moc"
