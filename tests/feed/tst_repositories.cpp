/*
 * Runs the message and conversation repositories and the receipt service through a real API client
 * against a fake HTTP service, and checks both what they return and the request the fake recorded.
 * Tests build their own Fixture, usually plant a canned answer for a route, block on the returned
 * task and then read the last request on that route. The feed test plants no answers, so the
 * fake's own handlers and state produce the events it checks. The saved token and LocalDb are
 * shared beyond a single object, so the Fixture sets the token before any request and resets the
 * database at both ends.
 */
#include "api/ApiTestEnv.h"

#include "core/api/ApiClient.h"
#include "core/api/ApiException.h"
#include "core/async/Async.h"
#include "core/database/BoxDatabase.h"
#include "core/database/LocalDb.h"
#include "core/services/MessageStatusService.h"
#include "core/storage/TokenStorage.h"
#include "fake/FakeService.h"
#include "features/chat/data/MessageRepository.h"
#include "features/conversations/data/ConversationRepository.h"

#include <QJsonArray>
#include <QTest>

using namespace nolu;
using nolu::test::FakeService;
using nolu::test::Override;

namespace {
// The conversation is fixed as c1 and the content is "hello"; its five characters are the longest
// text expected in the small rows of messagePages.
QJsonObject message(const QString &id)
{
    QJsonObject m;
    m.insert(QStringLiteral("id"), id);
    m.insert(QStringLiteral("conversation_uuid"), QStringLiteral("c1"));
    m.insert(QStringLiteral("type"), QStringLiteral("text"));
    m.insert(QStringLiteral("content"), QStringLiteral("hello"));
    return m;
}

// The answer is a group even where a test plants it for createPrivate, so that test takes only the
// id from the answer and checks the type in the request.
QJsonObject conversation(const QString &id)
{
    QJsonObject c;
    c.insert(QStringLiteral("id"), id);
    c.insert(QStringLiteral("type"), QStringLiteral("group"));
    c.insert(QStringLiteral("name"), QStringLiteral("Team"));
    return c;
}

// Comparing the whole key list catches an unexpected field as well as a missing one. A value that
// is not an object gives an empty list.
QStringList keysOf(const QJsonValue &v)
{
    QStringList keys = v.toObject().keys();
    keys.sort();
    return keys;
}

// Takes a callable rather than a task, so an exception thrown while the task is being made counts
// as well as one thrown while waiting for it. It catches everything, so a true result says that
// the call failed but not how, and the result of a successful call is dropped.
template <typename F> bool fails(F &&call)
{
    try {
        nolu::async::waitFor(call());
    } catch (...) {
        return true;
    }
    return false;
}
} // namespace

// Qt Test runs the private slots as tests, and a slot whose name ends in _data supplies the rows
// for the slot named before that suffix.
class TestRepositories : public QObject {
    Q_OBJECT

    struct Fixture {
        // Members are destroyed in reverse order, so the client and the environment, both built on
        // this service's address, are gone before the service stops.
        FakeService fake;
        std::unique_ptr<nolu::test::ApiTestEnv> env;
        std::unique_ptr<ApiClient> client;
        nolu::test::Account account;
        // The order matters: the service must be listening before its origin and base URL are
        // read, and the token must be saved before a test sends its first request as this account.
        Fixture()
        {
            // A failed QVERIFY here would only return from the constructor and let the test carry
            // on without a service, so the process is ended instead.
            if (!fake.start())
                qFatal("fake service did not start");
            env = std::make_unique<nolu::test::ApiTestEnv>(fake.origin());
            LocalDb::resetForTesting();
            account = fake.addUser({.username = QStringLiteral("asha")});
            nolu::async::waitFor(TokenStorage().saveToken(account.token));
            ApiClientOptions options;
            options.baseUrl = fake.baseUrl();
            client = std::make_unique<ApiClient>(TokenStorage(), options);
        }
        // The body runs before the members are destroyed, so the database is reset while the
        // environment still exists. The next test then starts without this one's account or cached
        // conversations.
        ~Fixture() { LocalDb::resetForTesting(); }
        // Wraps the data in the service's success envelope and answers status 200. A later call
        // for the same method and path takes over from the earlier one, which tests use to change
        // the answer midway. Overridden routes still record their requests, so lastRequest works
        // on them.
        void answer(const QByteArray &method, const QString &path, const QJsonValue &data)
        {
            fake.overrideRoute(method, path, Override::json(200, FakeService::okBody(data)));
        }
    };

private Q_SLOTS:
    void sendBodies()
    {
        Fixture f;
        MessageRepository repo(*f.client);
        f.answer("POST", QStringLiteral("/messages"), message(QStringLiteral("m1")));

        const MessageModel sent = async::waitFor(repo.sendMessage(QStringLiteral("hi"), QStringLiteral("c1")));
        QCOMPARE(sent.id, QStringLiteral("m1"));
        // The JSON is copied out now, because lastRequest will return the next message once
        // another one is sent.
        const QJsonValue first = f.fake.lastRequest("POST", QStringLiteral("/messages"))->json;
        // With no options given, the optional fields such as media_id and reply_to_uuid are left
        // out of the body altogether, not sent as null or empty.
        QCOMPARE(keysOf(first), (QStringList{"client_message_id", "content", "conversation_uuid", "type"}));
        QCOMPARE(first[QStringLiteral("type")].toString(), QStringLiteral("text"));
        QCOMPARE(first[QStringLiteral("content")].toString(), QStringLiteral("hi"));
        QCOMPARE(first[QStringLiteral("conversation_uuid")].toString(), QStringLiteral("c1"));

        // The same text goes to the same conversation again and must get a new client_message_id;
        // a shared id would make two intended messages look like one sent twice.
        async::waitFor(repo.sendMessage(QStringLiteral("hi"), QStringLiteral("c1")));
        const QJsonValue second = f.fake.lastRequest("POST", QStringLiteral("/messages"))->json;
        QVERIFY(!first[QStringLiteral("client_message_id")].toString().isEmpty());
        QVERIFY(first[QStringLiteral("client_message_id")] != second[QStringLiteral("client_message_id")]);

        // A type set in the options replaces the default "text", and the media and reply ids now
        // appear in the body.
        SendMessageOptions options;
        options.type = QStringLiteral("image");
        options.mediaId = QStringLiteral("media-7");
        options.replyToUuid = QStringLiteral("m0");
        async::waitFor(repo.sendMessage(QStringLiteral("cap"), QStringLiteral("c1"), options));
        const QJsonValue third = f.fake.lastRequest("POST", QStringLiteral("/messages"))->json;
        QCOMPARE(third[QStringLiteral("type")].toString(), QStringLiteral("image"));
        QCOMPARE(third[QStringLiteral("media_id")].toString(), QStringLiteral("media-7"));
        QCOMPARE(third[QStringLiteral("reply_to_uuid")].toString(), QStringLiteral("m0"));

        // An answer without a message object is a failure, not an empty message.
        f.answer("POST", QStringLiteral("/messages"), QJsonValue());
        QVERIFY(fails([&] { return repo.sendMessage(QStringLiteral("hi"), QStringLiteral("c1")); }));
    }

    // Each row streams its values in the order the columns are added, and Qt Test checks their
    // types as they are streamed, hence the explicit QJsonValue and qsizetype around values that
    // would otherwise have another type.
    void messagePages_data()
    {
        QTest::addColumn<QJsonValue>("data");
        QTest::addColumn<QStringList>("ids");
        QTest::addColumn<qsizetype>("longest"); // the longest text read
        const QJsonArray two{message(QStringLiteral("a")), message(QStringLiteral("b"))};
        // A page of over half a megabyte, read on the thread pool.
        QJsonObject huge = message(QStringLiteral("a"));
        // The line is 10 characters with its newline, so 100 * 1024 repeats make 1,024,000
        // characters, the length the last row expects. A lost or cut part of the text would change
        // that number.
        huge.insert(QStringLiteral("content"), QStringLiteral("long line\n").repeated(100 * 1024));
        QJsonObject items;
        items.insert(QStringLiteral("items"), two);
        QJsonObject messages;
        messages.insert(QStringLiteral("messages"), two);
        // The page may come as a bare array or under "items" or "messages"; these three rows hold
        // the same two messages and must read the same, in the same order.
        QTest::newRow("list") << QJsonValue(two) << QStringList{"a", "b"} << qsizetype(5);
        QTest::newRow("items") << QJsonValue(items) << QStringList{"a", "b"} << qsizetype(5);
        QTest::newRow("messages") << QJsonValue(messages) << QStringList{"a", "b"} << qsizetype(5);
        // Null data is an empty page here, unlike the answer to a sent message, where it is a
        // failure.
        QTest::newRow("null") << QJsonValue() << QStringList{} << qsizetype(0);
        QJsonObject large;
        large.insert(QStringLiteral("items"), QJsonArray{huge, message(QStringLiteral("b"))});
        QTest::newRow("items, a megabyte") << QJsonValue(large) << QStringList{"a", "b"} << qsizetype(10 * 100 * 1024);
    }
    // Runs once for each row, with a new service and client each time. It compares ids for order
    // and count, and the longest text to show that the content arrived whole.
    void messagePages()
    {
        QFETCH(QJsonValue, data);
        QFETCH(QStringList, ids);
        QFETCH(qsizetype, longest);
        Fixture f;
        MessageRepository repo(*f.client);
        f.answer("GET", QStringLiteral("/messages"), data);
        const auto page = async::waitFor(repo.getMessages(QStringLiteral("c1"), QStringLiteral("m9")));
        QStringList got;
        qsizetype longestRead = 0;
        for (const auto &m : page) {
            got << m.id;
            // The text is optional, and a message without one counts as length 0. The "content"
            // field of the JSON is what ends up here.
            longestRead = std::max(longestRead, m.text.value_or(QString()).size());
        }
        QCOMPARE(got, ids);
        QCOMPARE(longestRead, longest);
        const auto sent = f.fake.lastRequest("GET", QStringLiteral("/messages"));
        QCOMPARE(sent->query.queryItemValue(QStringLiteral("conversation_uuid")), QStringLiteral("c1"));
        // The call passes no page size, so 50 is the repository's default.
        QCOMPARE(sent->query.queryItemValue(QStringLiteral("limit")), QStringLiteral("50"));
        QCOMPARE(sent->query.queryItemValue(QStringLiteral("before")), QStringLiteral("m9"));
    }

    // The poll's newest page: the answer it took last time is not read
    // again; any other answer is, and names itself anew.
    void newestPageUnchangedIsNotRead()
    {
        Fixture f;
        MessageRepository repo(*f.client);
        f.answer("GET", QStringLiteral("/messages"), QJsonArray{message(QStringLiteral("a"))});
        // An empty digest stands for having taken no answer yet, so the page is read and comes
        // back with a digest to pass in next time.
        const auto first = async::waitFor(repo.getNewestIfChanged(QStringLiteral("c1"), {}));
        QVERIFY(first.page);
        QCOMPARE(first.page->messages.size(), 1);
        QCOMPARE(first.page->items, 1);
        QVERIFY(!first.digest.isEmpty());

        // The request still goes out, as the count of 2 below shows; what is saved is the reading
        // of the answer. The caller gets no page and the same digest, and must keep the messages
        // it already has.
        const auto same = async::waitFor(repo.getNewestIfChanged(QStringLiteral("c1"), first.digest));
        QVERIFY(!same.page);
        QCOMPARE(same.digest, first.digest);
        QCOMPARE(f.fake.requestCount("GET", QStringLiteral("/messages")), 2);

        f.answer("GET", QStringLiteral("/messages"), QJsonArray{message(QStringLiteral("a")), message(QStringLiteral("b"))});
        // The old digest no longer matches an answer with a second message, so the full page of
        // two comes back, not just the new message.
        const auto changed = async::waitFor(repo.getNewestIfChanged(QStringLiteral("c1"), first.digest));
        QVERIFY(changed.page);
        QCOMPARE(changed.page->messages.size(), 2);
        QVERIFY(changed.digest != first.digest);
        const auto sent = f.fake.lastRequest("GET", QStringLiteral("/messages"));
        QCOMPARE(sent->query.queryItemValue(QStringLiteral("conversation_uuid")), QStringLiteral("c1"));
        // The newest page is asked for without a cursor; "before" belongs to paging back through
        // older messages.
        QVERIFY(!sent->query.hasQueryItem(QStringLiteral("before")));
    }

    void editAndReactions()
    {
        Fixture f;
        MessageRepository repo(*f.client);
        // The method wildcard covers both the POST that adds a reaction and the DELETE that
        // removes one. An envelope without data is enough for either call.
        f.fake.overrideRoute("*", QStringLiteral("/messages/:id/react"), Override::json(200, FakeService::okBody()));
        f.answer("PATCH", QStringLiteral("/messages/:id/edit"), message(QStringLiteral("a/b")));

        // The id contains a slash, which must be sent as %2F to stay a single path segment.
        // Unescaped, the path would be /messages/a/b/edit, with one segment too many for the :id
        // route.
        const auto edited = async::waitFor(repo.editMessage(QStringLiteral("a/b"), QStringLiteral("new")));
        QCOMPARE(edited.id, QStringLiteral("a/b"));
        const auto edit = f.fake.lastRequest("PATCH", QStringLiteral("/messages/:id/edit"));
        // QVERIFY leaves the test when it fails, so the lines below do not read a request that was
        // never recorded.
        QVERIFY(edit);
        QCOMPARE(edit->path, QStringLiteral("/messages/a%2Fb/edit"));
        QCOMPARE(edit->json[QStringLiteral("content")].toString(), QStringLiteral("new"));

        async::waitFor(repo.reactToMessage(QStringLiteral("m1"), QStringLiteral("👍")));
        QCOMPARE(f.fake.lastRequest("POST", QStringLiteral("/messages/:id/react"))->json[QStringLiteral("emoji")].toString(),
                 QStringLiteral("👍"));

        // Without an emoji the DELETE carries no body at all, not an empty object; with one, the
        // emoji travels in the JSON body.
        async::waitFor(repo.removeReaction(QStringLiteral("m1"), std::nullopt));
        QVERIFY(f.fake.lastRequest("DELETE", QStringLiteral("/messages/:id/react"))->body.isEmpty());
        async::waitFor(repo.removeReaction(QStringLiteral("m1"), QStringLiteral("👍")));
        QCOMPARE(f.fake.lastRequest("DELETE", QStringLiteral("/messages/:id/react"))->json[QStringLiteral("emoji")].toString(),
                 QStringLiteral("👍"));
    }

    void conversationListAndCache()
    {
        Fixture f;
        ConversationRepository repo(*f.client);
        // The cache belongs to an account, so one has to be chosen, and the switch waited for,
        // before conversations can be stored or read back.
        async::waitFor(LocalDb::useAccount(QStringLiteral("u-me")));

        QJsonObject wrapped;
        wrapped.insert(QStringLiteral("conversations"), QJsonArray{conversation(QStringLiteral("c1"))});
        f.answer("GET", QStringLiteral("/conversations"), wrapped);
        const auto answer = async::waitFor(repo.fetchConversations());
        QCOMPARE(answer.models.size(), 1);
        QCOMPARE(answer.models.first().id, QStringLiteral("c1"));
        QCOMPARE(answer.raw().size(), 1);
        // Fetching caches nothing; the list's holder caches what it shows.
        QVERIFY(LocalDb::getConversations().isEmpty());
        // The cache takes the raw JSON of the answer rather than the parsed models, which is why
        // the fetch result carries both.
        async::waitFor(repo.cacheConversations(answer.raw()));
        QCOMPARE(repo.getCachedConversations().first().id, QStringLiteral("c1"));

        // A bad element fails the call.
        f.answer("GET", QStringLiteral("/conversations"),
                 QJsonArray{conversation(QStringLiteral("c2")), QJsonValue(42)});
        QVERIFY(fails([&] { return repo.getConversations(); }));

        // An object without "conversations" is an empty list.
        f.answer("GET", QStringLiteral("/conversations"), QJsonObject{});
        QVERIFY(async::waitFor(repo.getConversations()).isEmpty());

        f.answer("GET", QStringLiteral("/conversations"), QJsonArray{conversation(QStringLiteral("c3"))});
        // The new list replaces the cached one instead of adding to it: c1 was stored earlier, yet
        // only c3 is found below.
        async::waitFor(repo.cacheConversations(async::waitFor(repo.fetchConversations()).raw()));
        // With the box closed, the synchronous read returns an empty list without opening it,
        // while the asynchronous read opens it again and finds c3. An empty synchronous result can
        // therefore mean "not open" as well as "nothing cached".
        db::BoxDatabase::close(QStringLiteral("conversations"));
        QVERIFY(repo.getCachedConversations().isEmpty()); // cache not open
        const auto reopened = async::waitFor(repo.getCachedConversationsAsync());
        QCOMPARE(reopened.size(), 1);
        QCOMPARE(reopened.first().id, QStringLiteral("c3"));
    }

    void conversationWrites()
    {
        Fixture f;
        ConversationRepository repo(*f.client);
        f.answer("POST", QStringLiteral("/conversations"), conversation(QStringLiteral("p1")));
        f.answer("POST", QStringLiteral("/groups"), conversation(QStringLiteral("g1")));
        f.fake.overrideRoute("DELETE", QStringLiteral("/conversations/:id"), Override::json(200, FakeService::okBody()));

        // Nothing but the other user's id is passed in; the repository adds the type "private"
        // itself. The returned id comes from the service's answer.
        QCOMPARE(async::waitFor(repo.createPrivate(QStringLiteral("u1"))).id, QStringLiteral("p1"));
        const QJsonValue priv = f.fake.lastRequest("POST", QStringLiteral("/conversations"))->json;
        QCOMPARE(priv[QStringLiteral("type")].toString(), QStringLiteral("private"));
        QCOMPARE(priv[QStringLiteral("user_uuid")].toString(), QStringLiteral("u1"));

        // The first argument is the description. As nullopt it is left out of the body, so just
        // the members and the name are sent.
        QCOMPARE(async::waitFor(repo.createGroup(std::nullopt, {"u1", "u2"}, QStringLiteral("Team"))).id,
                 QStringLiteral("g1"));
        QJsonValue group = f.fake.lastRequest("POST", QStringLiteral("/groups"))->json;
        QCOMPARE(keysOf(group), (QStringList{"member_uuids", "name"}));
        QCOMPARE(group[QStringLiteral("member_uuids")].toArray(), (QJsonArray{"u1", "u2"}));
        // An empty string inside the optional is still a value, so the description is now sent, as
        // an empty string.
        async::waitFor(repo.createGroup(QString(), {"u1"}, QStringLiteral("Team")));
        group = f.fake.lastRequest("POST", QStringLiteral("/groups"))->json;
        // The key is checked on its own because toString() on a missing key also gives an empty
        // string, so the comparison below would pass without it.
        QVERIFY(group.toObject().contains(QStringLiteral("description")));
        QCOMPARE(group[QStringLiteral("description")].toString(), QString());

        // The space in the id must reach the service as %20.
        async::waitFor(repo.deleteConversation(QStringLiteral("c 1")));
        QCOMPARE(f.fake.lastRequest("DELETE", QStringLiteral("/conversations/:id"))->path,
                 QStringLiteral("/conversations/c%201"));

        f.fake.overrideRoute("DELETE", QStringLiteral("/conversations/:id"),
                             Override::json(403, FakeService::failBody(QStringLiteral("no"))));
        // A refused delete reaches the caller as an exception, in contrast to the best-effort
        // calls in the next test.
        QVERIFY(fails([&] { return repo.deleteConversation(QStringLiteral("c1")); }));
    }

    // Typing notices and receipts must finish normally whatever happens to the request, so callers
    // can wait for them without handling errors. Both kinds of failure are tried: no answer from a
    // service, and an error status.
    void bestEffortCallsSwallowFailures()
    {
        Fixture f;
        ApiClientOptions dead;
        dead.baseUrl = QStringLiteral("http://127.0.0.1:9/api/v1");
        // This client is given an address other than the fake's, so its calls cannot be answered
        // by the routes of the fixture.
        ApiClient offline(TokenStorage(), dead);
        ConversationRepository conversations(offline);
        MessageStatusService receipts(offline);
        QVERIFY(!fails([&] { return conversations.sendTyping(QStringLiteral("c1"), true); }));
        QVERIFY(!fails([&] { return receipts.markMessageDelivered(QStringLiteral("m1")); }));
        QVERIFY(!fails([&] { return receipts.markConversationRead(QStringLiteral("c1")); }));

        // And they send what the service expects.
        f.fake.overrideRoute("*", QStringLiteral("*"), Override::json(500, FakeService::failBody(QStringLiteral("x"))));
        // These use the fixture's client, where each route now answers 500. The calls must swallow
        // that too, while the fake records the requests for the checks below.
        ConversationRepository online(*f.client);
        MessageStatusService onlineReceipts(*f.client);
        QVERIFY(!fails([&] { return online.sendTyping(QStringLiteral("c1"), false); }));
        QVERIFY(!fails([&] { return onlineReceipts.markMessageDelivered(QStringLiteral("m1")); }));
        QVERIFY(!fails([&] { return onlineReceipts.markConversationRead(QStringLiteral("c1")); }));
        // Compared as a JSON value because toBool() gives false for a missing field as well; this
        // way the field must be present and be a boolean.
        QCOMPARE(f.fake.lastRequest("POST", QStringLiteral("/conversations/:id/typing"))->json[QStringLiteral("is_typing")],
                 QJsonValue(false));
        QCOMPARE(f.fake.lastRequest("PATCH", QStringLiteral("/messages/:id/status"))->json[QStringLiteral("status")].toString(),
                 QStringLiteral("delivered"));
        // Reading a conversation is one request naming the conversation, whereas a delivery
        // receipt goes to the route of the single message.
        const QJsonValue bulk = f.fake.lastRequest("PATCH", QStringLiteral("/messages/bulk-status"))->json;
        QCOMPARE(bulk[QStringLiteral("conversation_uuid")].toString(), QStringLiteral("c1"));
        QCOMPARE(bulk[QStringLiteral("status")].toString(), QStringLiteral("read"));
    }

    void changesReachTheMembersFeeds()
    {
        Fixture f;
        const QString ashaId = f.account.id;
        const auto ben = f.fake.addUser({.username = QStringLiteral("ben")});
        ConversationRepository conversations(*f.client);
        MessageRepository messages(*f.client);
        MessageStatusService receipts(*f.client);
        // Copies a user's events as type and payload pairs at the moment of the call, so an
        // earlier copy does not grow with later events. A user without a feed gives an empty list.
        const auto feedOf = [&](const QString &userId) {
            QList<QPair<QString, QJsonObject>> events;
            for (const auto &e : f.fake.state().feeds.value(userId))
                events.append({e.type, e.payload});
            return events;
        };

        // No route is overridden in this test, so the chat is really created in the fake's state
        // and the calls below act on it.
        const QString chat = async::waitFor(conversations.createPrivate(ben.id)).id;
        SendMessageOptions options;
        // An id given by the caller is sent as it is, in place of a generated one.
        options.clientMessageId = QStringLiteral("cm-9");
        const QString sent = async::waitFor(messages.sendMessage(QStringLiteral("hi"), chat, options)).id;
        QCOMPARE(f.fake.lastRequest("POST", QStringLiteral("/messages"))->json[QStringLiteral("client_message_id")].toString(),
                 QStringLiteral("cm-9"));
        async::waitFor(messages.editMessage(sent, QStringLiteral("hi!")));
        async::waitFor(messages.reactToMessage(sent, QStringLiteral("🎉")));

        // The other member gets one event for each of the send, the edit and the reaction, in that
        // order; creating the chat adds none.
        const auto benFeed = feedOf(ben.id);
        QCOMPARE(benFeed.size(), 3);
        QCOMPARE(benFeed[0].first, QStringLiteral("new_message"));
        QCOMPARE(benFeed[0].second[QStringLiteral("message")][QStringLiteral("id")].toString(), sent);
        QCOMPARE(benFeed[1].first, QStringLiteral("message_edited"));
        QCOMPARE(benFeed[1].second[QStringLiteral("text")].toString(), QStringLiteral("hi!"));
        QCOMPARE(benFeed[2].first, QStringLiteral("message_reaction"));
        QCOMPARE(benFeed[2].second[QStringLiteral("reactions")].toArray().size(), 1);
        for (const auto &e : benFeed)
            QCOMPARE(e.second[QStringLiteral("conversation_id")].toString(), chat);
        // The sender's feed starts with message_sent where the receiver's starts with new_message.
        QCOMPARE(feedOf(ashaId).first().first, QStringLiteral("message_sent"));

        // Now as the receiver.
        async::waitFor(TokenStorage().saveToken(ben.token));
        // The same repositories and client now act as ben: the client picks up the newly saved
        // token without being rebuilt.
        QCOMPARE(async::waitFor(conversations.getConversations()).size(), 1);
        QCOMPARE(async::waitFor(messages.getMessages(chat)).size(), 1);
        // The order of these three calls fixes the last three types expected in the sender's feed.
        async::waitFor(receipts.markMessageDelivered(sent));
        async::waitFor(receipts.markConversationRead(chat));
        async::waitFor(conversations.sendTyping(chat, true));
        const auto ashaFeed = feedOf(ashaId);
        // The sender also sees its own edit and reaction (its other sessions follow them).
        QStringList types;
        for (const auto &e : ashaFeed)
            types << e.first;
        // This comparison comes before the indexed ones because it leaves the test on a mismatch;
        // past it, indexes 3 to 5 exist and are the delivered, read and typing events.
        QCOMPARE(types, (QStringList{"message_sent", "message_edited", "message_reaction", "message_delivered",
                                     "message_read", "typing"}));
        QCOMPARE(ashaFeed[3].second[QStringLiteral("message_uuid")].toString(), sent);
        QCOMPARE(ashaFeed[4].second[QStringLiteral("bulk")], QJsonValue(true));
        QCOMPARE(ashaFeed[5].second[QStringLiteral("user_id")].toString(), ben.id);
    }
};

// Runs the tests under a core application without a GUI. The moc include after it is needed
// because the Q_OBJECT class is declared in a .cpp file.
QTEST_GUILESS_MAIN(TestRepositories)
#include "tst_repositories.moc"
