/*
 * Drives the conversations notifier against a local fake service, with the real client,
 * repository, poller and cache behind it, and checks what the list shows, what is cached and how
 * many requests go out. A test builds a Fixture, sets up the service or the cache, and then
 * creates the notifier, which starts its first refresh by itself. An override meant for that first
 * answer therefore has to be in place before make() or made(). The cache is shared by the whole
 * process, so the Fixture resets it at both ends. Captured log lines show which errors and events
 * were handled.
 */
#include "api/ApiTestEnv.h"

#include "core/api/ApiClient.h"
#include "core/async/Async.h"
#include "core/database/BoxDatabase.h"
#include "core/database/LocalDb.h"
#include "core/services/EventPollingService.h"
#include "core/storage/TokenStorage.h"
#include "fake/FakeService.h"
#include "features/auth/state/AuthNotifier.h"
#include "features/conversations/data/ConversationRepository.h"
#include "features/conversations/state/ConversationsNotifier.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

using namespace std::chrono_literals;
using namespace nolu;
using nolu::test::Account;
using nolu::test::FakeConversation;
using nolu::test::FakeService;
using nolu::test::Override;

namespace {
// Holds the messages since the last init(), so one test's counts are not raised by another. It is
// global because Qt's message handler is a plain function pointer and carries no object.
QStringList g_logs;
QtMessageHandler g_previous = nullptr;
void captureLog(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    // Stored first and then passed on to the handler that was installed before, so captured
    // messages still reach the test output.
    g_logs.append(message);
    if (g_previous)
        g_previous(type, context, message);
}

// Blocks until the coroutine has finished and hands back its result. Events are served meanwhile,
// which the large list test relies on when it counts timer ticks inside this call. The task is
// moved in because it cannot be copied.
template <typename T> T run(QCoro::Task<T> task)
{
    return nolu::async::waitFor(std::move(task));
}

// Builds a group row as the service sends it, with the id as its name. An empty time leaves its
// key out altogether instead of sending an empty string, so a row can lack a last message, an
// update time or both.
QJsonObject conversationJson(const QString &id, const QString &lastAt = {}, const QString &updatedAt = {})
{
    QJsonObject c;
    c.insert(QStringLiteral("id"), id);
    c.insert(QStringLiteral("type"), QStringLiteral("group"));
    c.insert(QStringLiteral("name"), id);
    if (!lastAt.isEmpty()) {
        QJsonObject last;
        last.insert(QStringLiteral("id"), id + QStringLiteral("-m"));
        last.insert(QStringLiteral("content"), QStringLiteral("hi"));
        last.insert(QStringLiteral("created_at"), lastAt);
        c.insert(QStringLiteral("last_message"), last);
    }
    if (!updatedAt.isEmpty())
        c.insert(QStringLiteral("updated_at"), updatedAt);
    return c;
}

// Wraps the rows in the service's success body. The result can still be given after() for a delay
// and once() for a single use, which the tests on overlapping requests depend on.
Override listAnswer(const QJsonArray &list)
{
    QJsonObject data;
    data.insert(QStringLiteral("conversations"), list);
    return Override::json(200, FakeService::okBody(data));
}

// Keeps list order and duplicates, so comparing the result checks the sorting and the absence of
// double rows along with the content.
QStringList idsOf(const QList<ConversationModel> &list)
{
    QStringList ids;
    for (const auto &c : list)
        ids << c.id;
    return ids;
}
} // namespace

class TestConversationsNotifier : public QObject {
    Q_OBJECT

    // Two users of the fake service; the app is signed in as asha.
    struct Fixture {
        // Members are destroyed in reverse order, so the repository and the poller go before the
        // client they were given, and the fake service outlasts them all.
        FakeService fake;
        std::unique_ptr<nolu::test::ApiTestEnv> env;
        std::unique_ptr<ApiClient> client;
        std::unique_ptr<ConversationRepository> repository;
        EventPollingService poller;
        Account asha;
        Account ravi;
        // The notifier asks for this through a lambda, so a test can sign the user out at any
        // moment without touching the stored token.
        bool signedIn = true;
        std::unique_ptr<ConversationsNotifier> notifier;

        Fixture()
        {
            // A QVERIFY here would only return from the constructor and let the test run on
            // without a service, so a failed start ends the whole run.
            if (!fake.start())
                qFatal("fake service did not start");
            env = std::make_unique<nolu::test::ApiTestEnv>(fake.origin());
            LocalDb::resetForTesting();
            asha = fake.addUser({.username = QStringLiteral("asha")});
            ravi = fake.addUser({.username = QStringLiteral("ravi")});
            // The client below gets a TokenStorage object of its own, so the token reaches it
            // through the shared storage, not through this object.
            nolu::async::waitFor(TokenStorage().saveToken(asha.token));
            ApiClientOptions options;
            options.baseUrl = fake.baseUrl();
            client = std::make_unique<ApiClient>(TokenStorage(), options);
            repository = std::make_unique<ConversationRepository>(*client);
            poller.setApiClient(client.get());
            // No periodic poll falls due within a test; the tests poll by hand with pollOnce().
            poller.setPeriod(1h);
        }
        ~Fixture()
        {
            // The notifier goes while the poller it listens to still exists, and the cache is
            // reset last, once the notifier and the polling have ended.
            notifier.reset();
            poller.stop();
            LocalDb::resetForTesting();
        }
        // Returns before the first refresh is answered. The default period of an hour keeps timer
        // refreshes out of the request counts; tests that want ticks pass 30 or 50 ms.
        ConversationsNotifier &make(std::chrono::milliseconds period = 1h)
        {
            notifier = std::make_unique<ConversationsNotifier>(
                *repository, poller, [this] { return signedIn; },
                period);
            return *notifier;
        }
        // Made, and its first refresh answered.
        ConversationsNotifier &made()
        {
            auto &n = make();
            if (!fake.waitForRequest("GET", QStringLiteral("/conversations")))
                qFatal("no first refresh");
            // The wait above only proves that the request reached the service. The answer still
            // has to be read and shown, which is when loading() turns false. After 5 s this gives
            // up and returns anyway, and the caller's own checks then fail.
            QElapsedTimer waited;
            waited.start();
            while (n.loading() && waited.elapsed() < 5000)
                QTest::qWait(5);
            return n;
        }
        // Writes straight into the fake service's state, past its API: no request is counted, and
        // the notifier learns of the chat only from a later refresh.
        QString privateChat(const Account &a, const Account &b)
        {
            FakeConversation c;
            c.id = nolu::test::fake::newId();
            c.type = QStringLiteral("private");
            c.members = {a.id, b.id};
            fake.state().conversations.insert(c.id, c);
            return c.id;
        }
        // Selects asha's account first, because rows are saved for the account in use, and leaves
        // it selected. The rows are stored as raw maps, so unusual ones keep their exact keys.
        // Call it before make() if the first load is to find them.
        void seedCache(const QJsonArray &list)
        {
            run(LocalDb::useAccount(asha.id));
            QVariantList raw;
            for (const auto &v : list)
                raw << v.toObject().toVariantMap();
            run(LocalDb::saveConversations(raw));
        }
        int listRequests() const { return fake.requestCount("GET", QStringLiteral("/conversations")); }
        bool pollOnce()
        {
            // The spy is connected before the poll starts. The result is false if no poll finishes
            // within 3 s.
            QSignalSpy done(&poller, &EventPollingService::pollFinished);
            poller.pollOnce();
            return done.wait(3000);
        }
    };

private Q_SLOTS:
    void initTestCase()
    {
        // Messages of a disabled category never reach the handler, so debug output is switched on
        // before any test counts log lines.
        QLoggingCategory::setFilterRules(QStringLiteral("nolu.conversations.debug=true"));
        g_previous = qInstallMessageHandler(captureLog);
    }
    void init() { g_logs.clear(); }

    void cacheAndServiceFailure_data()
    {
        QTest::addColumn<bool>("cached");
        QTest::addColumn<bool>("dropped"); // the connection is cut, else a 500
        QTest::newRow("cached list, service gone") << true << true;
        QTest::newRow("cached list, service fails") << true << false;
        QTest::newRow("empty cache, service gone") << false << true;
        QTest::newRow("empty cache, service fails") << false << false;
    }
    // A failing service is an error only when there is nothing to show. With cached rows the list
    // stays up and no error is raised; with an empty cache the error shows. In both cases the
    // timer goes on asking.
    void cacheAndServiceFailure()
    {
        QFETCH(bool, cached);
        QFETCH(bool, dropped);
        Fixture f;
        // Seeded with the older chat first, so the expected order "new", "old" shows that cached
        // rows are sorted too.
        if (cached)
            f.seedCache({conversationJson(QStringLiteral("old"), QStringLiteral("2024-01-01T00:00:00Z")),
                         conversationJson(QStringLiteral("new"), QStringLiteral("2024-02-01T00:00:00Z"))});
        f.fake.overrideRoute("GET", QStringLiteral("/conversations"),
                             dropped ? Override::drop() : Override::json(500, FakeService::failBody("down")));
        auto &n = f.make(50ms);
        // The first refresh and a few timer ticks fail.
        QVERIFY(f.fake.waitForRequest("GET", QStringLiteral("/conversations"), 3));
        // The third request has only been received at this point; the pause gives its failure time
        // to reach the notifier.
        QTest::qWait(30);
        if (cached) {
            QVERIFY(n.state().hasData());
            QCOMPARE(idsOf(n.state().conversations), QStringList({"new", "old"}));
            QVERIFY(!n.hasError());
            QCOMPARE(n.model()->rowCount(), 2);
        } else {
            QVERIFY(n.hasError());
            QVERIFY(!n.errorMessage().isEmpty());
            QCOMPARE(n.model()->rowCount(), 0);
        }
        // Back up: the next tick shows the server's list and clears the error.
        f.fake.clearOverrides();
        f.privateChat(f.asha, f.ravi);
        // In the cached cases a size of one also means that the two cached rows were replaced by
        // the server's list, not merged with it.
        QTRY_COMPARE(n.state().conversations.size(), 1);
        QVERIFY(n.state().hasData());
    }

    void sortOrder_data()
    {
        QTest::addColumn<QJsonArray>("list");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("newer last message first")
            << QJsonArray{conversationJson("a", "2024-01-01T10:00:00Z"), conversationJson("b", "2024-03-01T10:00:00Z"),
                          conversationJson("c", "2024-02-01T10:00:00Z")}
            << QStringList{"b", "c", "a"};
        // Chat a was updated in 2025 and b in 2020, yet b leads, as its last message is from
        // February and a's from January.
        QTest::newRow("last message wins over update time")
            << QJsonArray{conversationJson("a", "2024-01-01T10:00:00Z", "2025-01-01T00:00:00Z"),
                          conversationJson("b", "2024-02-01T10:00:00Z", "2020-01-01T00:00:00Z")}
            << QStringList{"b", "a"};
        // The two kinds of time are compared with each other: b's update in June falls between c's
        // message in September and a's in January.
        QTest::newRow("no last message: update time")
            << QJsonArray{conversationJson("a", "2024-01-01T10:00:00Z"), conversationJson("b", {}, "2024-06-01T00:00:00Z"),
                          conversationJson("c", "2024-09-01T10:00:00Z")}
            << QStringList{"c", "b", "a"};
        QTest::newRow("neither goes last")
            << QJsonArray{conversationJson("none"), conversationJson("a", "2024-01-01T10:00:00Z"),
                          conversationJson("b", {}, "2023-01-01T00:00:00Z")}
            << QStringList{"a", "b", "none"};
        // The times are 100 ms and 900 ms into the same second. Compared by whole seconds they
        // would be equal, and b would have no reason to move ahead of a.
        QTest::newRow("same second, finer time") << QJsonArray{conversationJson("a", "2024-01-01T10:00:00.100Z"),
                                                               conversationJson("b", "2024-01-01T10:00:00.900Z")}
                                                 << QStringList{"b", "a"};
    }
    void sortOrder()
    {
        QFETCH(QJsonArray, list);
        QFETCH(QStringList, expected);
        Fixture f;
        f.fake.overrideRoute("GET", QStringLiteral("/conversations"), listAnswer(list));
        auto &n = f.made();
        QCOMPARE(idsOf(n.state().conversations), expected);
        // Views read the model, not the state, so its order is checked on its own.
        QStringList modelIds;
        for (int row = 0; row < n.model()->rowCount(); ++row)
            modelIds << n.model()->get(row).value(QStringLiteral("conversationId")).toString();
        QCOMPARE(modelIds, expected);
    }

    void createOrGetPrivate()
    {
        Fixture f;
        const QString existing = f.privateChat(f.asha, f.ravi);
        auto &n = f.made();
        QCOMPARE(n.state().conversations.size(), 1);

        // A chat with ravi already exists, so the call returns that one and the list gains no
        // second row for it.
        const auto again = run(n.createOrGetPrivate(f.ravi.id));
        QVERIFY(again);
        QCOMPARE(again->id, existing);
        QCOMPARE(idsOf(n.state().conversations), QStringList{existing});
        QCOMPARE(n.model()->rowCount(), 1);

        const auto mira = f.fake.addUser({.username = QStringLiteral("mira")});
        // No chat with mira exists yet, so this one is created and put into the list by the call
        // itself.
        const auto fresh = run(n.createOrGetPrivate(mira.id));
        QVERIFY(fresh);
        QVERIFY(fresh->id != existing);
        QCOMPARE(n.state().conversations.size(), 2); // shown before any refresh answers
        QVERIFY(idsOf(n.state().conversations).contains(fresh->id));
        // It refreshes afterwards; the list stays without duplicates.
        QVERIFY(f.fake.waitForRequest("GET", QStringLiteral("/conversations"), 3));
        QTest::qWait(50);
        QCOMPARE(n.state().conversations.size(), 2);

        // A failure comes back as an empty result, not as an exception: the list stays as it was
        // and one error line is logged.
        const auto failed = run(n.createOrGetPrivate(QStringLiteral("nobody")));
        QVERIFY(!failed);
        QCOMPARE(n.state().conversations.size(), 2);
        QVERIFY(g_logs.filter(QStringLiteral("[ConversationsNotifier] createOrGetPrivate error: ")).size() == 1);
    }

    // The cache holds what the list shows: a chat added here is cached once
    // the service's answer holds it too, and the chat being read (its count
    // shown as none while the service still counts it) costs a refresh no
    // publish once its answer is shown and cached.
    void theListShownIsTheListCached()
    {
        Fixture f;
        // An account has to be selected before the first refresh, so that its answer has a cache
        // to go to.
        run(LocalDb::useAccount(f.asha.id));
        auto &n = f.made();
        const auto mira = f.fake.addUser({.username = QStringLiteral("mira")});
        // Counted before the chat is created, so that before + 1 can only be a refresh that comes
        // after this point.
        const int before = f.listRequests();
        const auto fresh = run(n.createOrGetPrivate(mira.id));
        QVERIFY(fresh);
        QVERIFY(f.fake.waitForRequest("GET", QStringLiteral("/conversations"), before + 1));
        // The request is seen before its answer is stored, so the cache is checked repeatedly
        // until the chat turns up.
        QTRY_VERIFY(idsOf(f.repository->getCachedConversations()).contains(fresh->id));

        QJsonObject read = conversationJson(QStringLiteral("read"), QStringLiteral("2024-05-10T10:00:00Z"));
        read.insert(QStringLiteral("unread_count"), 3);
        f.fake.overrideRoute("GET", QStringLiteral("/conversations"), listAnswer({read}));
        // From here on the service says 3 unread and the list shows 0 for this chat.
        n.setReadingConversation(QStringLiteral("read"));
        run(n.refresh());
        QCOMPARE(idsOf(n.state().conversations), QStringList{"read"});
        QCOMPARE(n.state().conversations.first().unreadCount, 0);
        QCOMPARE(idsOf(f.repository->getCachedConversations()), QStringList{"read"});
        // The spy starts only after one refresh has been shown and cached. The next two bring the
        // same answer, whose count of 3 still differs from the 0 shown; a comparison that ignored
        // the chat being read would publish each time.
        QSignalSpy published(&n, &ConversationsNotifier::stateChanged);
        run(n.refresh());
        run(n.refresh());
        QCOMPARE(published.size(), 0);
        QCOMPARE(n.state().conversations.first().unreadCount, 0);
        // Read no more: the service's count shows again.
        n.setReadingConversation(QString());
        run(n.refresh());
        QCOMPARE(n.state().conversations.first().unreadCount, 3);
    }

    // Deletion does not wait for the service: the row leaves the list and the cache at once. A
    // refusal is reported as false and does not put the row back; the next refresh does, since the
    // service still has the chat.
    void refusedDeleteRemovesNowAndComesBack()
    {
        Fixture f;
        const QString keep = f.privateChat(f.asha, f.ravi);
        const auto mira = f.fake.addUser({.username = QStringLiteral("mira")});
        const QString gone = f.privateChat(f.asha, mira);
        run(LocalDb::useAccount(f.asha.id));
        auto &n = f.made();
        QCOMPARE(n.state().conversations.size(), 2);
        QCOMPARE(LocalDb::getConversations().size(), 2);

        // Used up by the first deletion, so the second one further down reaches the real route and
        // succeeds.
        f.fake.overrideRoute("DELETE", QStringLiteral("/conversations/:id"),
                             Override::json(403, FakeService::failBody("not allowed")).once());
        // The task is kept and not waited for. It runs up to its first suspension inside this
        // call, which is why the row must be gone on the very next line, before any event is
        // handled.
        auto deletion = n.deleteConversation(gone);
        // Gone from the list before the service answers.
        QCOMPARE(idsOf(n.state().conversations), QStringList{keep});
        QCOMPARE(n.model()->rowCount(), 1);
        QVERIFY(!run(std::move(deletion)));
        QCOMPARE(idsOf(n.state().conversations), QStringList{keep});
        // The cached row is gone as well, although the service refused.
        QCOMPARE(LocalDb::getConversations().size(), 1);
        QCOMPARE(g_logs.filter(QStringLiteral("[ConversationsNotifier] deleteConversation error: ")).size(), 1);

        run(n.refresh());
        QCOMPARE(n.state().conversations.size(), 2);
        QVERIFY(idsOf(n.state().conversations).contains(gone));

        // Confirmed: true, and the next refresh no longer has it.
        QVERIFY(run(n.deleteConversation(gone)));
        run(n.refresh());
        QCOMPARE(idsOf(n.state().conversations), QStringList{keep});
    }

    void eventsThatRefresh_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<bool>("refreshes");
        QTest::newRow("typing") << "typing" << false;
        QTest::newRow("user_online") << "user_online" << false;
        QTest::newRow("message_read") << "message_read" << true;
        QTest::newRow("new_message") << "new_message" << true;
        QTest::newRow("message_sent") << "message_sent" << true;
        QTest::newRow("message_delivered") << "message_delivered" << true;
    }
    void eventsThatRefresh()
    {
        QFETCH(QString, type);
        QFETCH(bool, refreshes);
        Fixture f;
        f.privateChat(f.asha, f.ravi);
        auto &n = f.made();
        // Creating the notifier registered exactly one listener; dispose() must take it away
        // again.
        QCOMPARE(f.poller.globalListenerCount(), 1);
        f.poller.start();
        // Taken before the event is pushed, so the refresh made by made() does not count as a
        // reaction to it.
        const int before = f.listRequests();
        f.fake.pushEvent(f.asha.id, type, QJsonObject{{QStringLiteral("conversation_id"), QStringLiteral("c1")}});
        QVERIFY(f.pollOnce());
        if (refreshes) {
            QVERIFY(f.fake.waitForRequest("GET", QStringLiteral("/conversations"), before + 1));
            QCOMPARE(g_logs.filter(QStringLiteral("[ConversationsNotifier] Refresh triggered by event: ") + type).size(),
                     1);
        } else {
            // A request that must not come cannot be waited for, so it gets 150 ms in which it
            // could show up.
            QTest::qWait(150);
            QCOMPARE(f.listRequests(), before);
            QVERIFY(g_logs.filter(QStringLiteral("Refresh triggered")).isEmpty());
        }
        // Disposed: no listener left.
        n.dispose();
        QCOMPARE(f.poller.globalListenerCount(), 0);
    }

    // A burst of receipts and messages while a refresh is out: one request in
    // flight, one more after it, however many asked; every asker sees the
    // list the request after its ask brought.
    void refreshesCoalesce()
    {
        Fixture f;
        auto &n = f.made();
        f.fake.clearLog();
        // Keeps the first request out for 300 ms, long enough for the events and the second
        // refresh() to arrive while it is unanswered.
        f.fake.overrideRoute("GET", QStringLiteral("/conversations"), listAnswer({conversationJson("old")}).after(300).once());
        auto first = n.refresh();
        QVERIFY(f.fake.waitForRequest("GET", QStringLiteral("/conversations")));
        // Set only once the first request has been received; set earlier, it would replace the
        // delayed answer.
        f.fake.overrideRoute("GET", QStringLiteral("/conversations"), listAnswer({conversationJson("new")}));
        f.poller.start();
        for (const char *type : {"new_message", "message_read", "message_delivered", "new_message"})
            f.fake.pushEvent(f.asha.id, QString::fromLatin1(type),
                             QJsonObject{{QStringLiteral("conversation_id"), QStringLiteral("c1")}});
        QVERIFY(f.pollOnce());
        // Asked while the first request is out, so the request after it serves this call, and the
        // list must be "new" when it returns.
        run(n.refresh());
        QCOMPARE(idsOf(n.state().conversations), QStringList{"new"});
        run(std::move(first));
        QTest::qWait(100);
        // Four events and two direct calls, six asks in all, cost two requests. The pause before
        // this gives a third one time to show itself.
        QCOMPARE(f.listRequests(), 2);
    }

    // A list of 5,000 chats, one with a last message of 10 MB, is read off
    // the GUI thread: a 10 ms timer never waits over 100 ms meanwhile.
    void largeListIsReadWithoutStoppingFrames()
    {
        Fixture f;
        run(LocalDb::useAccount(f.asha.id));
        auto &n = f.made();
        QJsonArray list;
        for (int i = 0; i < 5000; ++i)
            list.append(conversationJson(QStringLiteral("c%1").arg(i), QStringLiteral("2024-05-01T10:00:00Z")));
        // A day later than the 5,000 others, so it must be sorted to the top although it is
        // appended last.
        QJsonObject big = conversationJson(QStringLiteral("big"), QStringLiteral("2024-05-02T10:00:00Z"));
        QJsonObject last = big.value(QStringLiteral("last_message")).toObject();
        // The line has 12 characters with its line break, so 873,813 repeats give 10,485,756
        // characters, just under 10 MB.
        last.insert(QStringLiteral("content"), QStringLiteral("a long line\n").repeated(10 * 1024 * 1024 / 12));
        big.insert(QStringLiteral("last_message"), last);
        list.append(big);
        f.fake.overrideRoute("GET", QStringLiteral("/conversations"), listAnswer(list));

        QElapsedTimer clock;
        clock.start();
        qint64 lastTick = 0;
        qint64 longestGap = 0;
        QTimer ticks;
        ticks.setTimerType(Qt::PreciseTimer);
        connect(&ticks, &QTimer::timeout, this, [&] {
            // The gap is the time since the previous tick. Were the GUI thread held between ticks
            // at 40 and 165 ms, this would record 125 and the test would fail.
            longestGap = std::max(longestGap, clock.elapsed() - lastTick);
            lastTick = clock.elapsed();
        });
        ticks.start(10);
        lastTick = clock.elapsed();
        run(n.refresh());
        ticks.stop();
        QCOMPARE(n.state().conversations.size(), 5001);
        QCOMPARE(n.state().conversations.first().id, QStringLiteral("big"));
        // The list shows only the first line of the message, while the cache checked below keeps
        // the whole text.
        QCOMPARE(n.state().conversations.first().lastMessage, std::optional<QString>(QStringLiteral("a long line")));
        QVERIFY2(longestGap <= 100, QByteArray::number(longestGap) + " ms");
        // Its cache frame, made aside, reads back whole from the file.
        LocalDb::resetForTesting();
        run(LocalDb::useAccount(f.asha.id));
        const QVariantList cached = LocalDb::getConversations();
        QCOMPARE(cached.size(), 5001);
        // The big chat is last here and first in the list: the cache keeps the service's order,
        // and sorting happens for display.
        QCOMPARE(cached.last().toMap().value(QStringLiteral("last_message")).toMap().value(QStringLiteral("content")).toString().size(),
                 last.value(QStringLiteral("content")).toString().size());
    }

    void olderAnswerNeverOverwritesNewer()
    {
        Fixture f;
        run(LocalDb::useAccount(f.asha.id));
        auto &n = f.made();
        f.fake.clearLog();
        f.fake.overrideRoute("GET", QStringLiteral("/conversations"),
                             listAnswer({conversationJson("stale")}).after(400).once());
        auto first = n.refresh();
        QVERIFY(f.fake.waitForRequest("GET", QStringLiteral("/conversations")));
        f.fake.overrideRoute("GET", QStringLiteral("/conversations"), listAnswer({conversationJson("fresh")}).once());
        // This refresh is asked for while the first is unanswered, and it may not return before
        // the list holds what its own request brought.
        run(n.refresh());
        QCOMPARE(idsOf(n.state().conversations), QStringList{"fresh"});
        run(std::move(first)); // the older answer arrives last
        QCOMPARE(idsOf(n.state().conversations), QStringList{"fresh"});
        QCOMPARE(n.model()->rowCount(), 1);
        // Nor in the cache, which holds what is shown.
        QCOMPARE(idsOf(f.repository->getCachedConversations()), QStringList{"fresh"});
    }

    void olderFailureKeepsNewerList()
    {
        Fixture f;
        f.fake.overrideRoute("GET", QStringLiteral("/conversations"),
                             Override::json(500, FakeService::failBody("down")).after(300).once());
        // Uses make() and not made(), because the first answer must still be on its way when the
        // second refresh is asked for.
        auto &n = f.make();
        QVERIFY(f.fake.waitForRequest("GET", QStringLiteral("/conversations")));
        f.privateChat(f.asha, f.ravi);
        run(n.refresh());
        QCOMPARE(n.state().conversations.size(), 1);
        // Longer than the 300 ms delay, so the failure has arrived before the list is checked
        // again.
        QTest::qWait(400); // the first, failed answer comes in
        QVERIFY(n.state().hasData());
        QCOMPARE(n.state().conversations.size(), 1);
    }

    void nothingWithoutASignedInUser()
    {
        Fixture f;
        f.signedIn = false;
        f.seedCache({conversationJson(QStringLiteral("theirs"), QStringLiteral("2024-01-01T00:00:00Z"))});
        auto &n = f.make(30ms);
        // An explicit load, an explicit refresh and about five timer periods all pass without a
        // request. The seeded cache must stay hidden too, so the notifier keeps loading with no
        // rows.
        run(n.load());
        run(n.refresh());
        QTest::qWait(150);
        QCOMPARE(f.listRequests(), 0);
        QVERIFY(n.loading());
        QCOMPARE(n.model()->rowCount(), 0);
    }

    void resetDropsTheListAndAnswersInFlight()
    {
        Fixture f;
        run(LocalDb::useAccount(f.asha.id));
        // Asha's cache is her own folder, so Ravi's first sign-in inherits nothing.
        QVERIFY(run(LocalDb::useAccount(f.asha.id)));
        f.privateChat(f.asha, f.ravi);
        auto &n = f.made();
        QCOMPARE(n.state().conversations.size(), 1);
        // Asha's answer is still on its way when she signs out and Ravi signs in.
        f.fake.overrideRoute("GET", QStringLiteral("/conversations"),
                             listAnswer({conversationJson("ashas-group")}).after(300).once());
        auto inFlight = n.refresh();
        // The second request: the first was the one made() waited for.
        QVERIFY(f.fake.waitForRequest("GET", QStringLiteral("/conversations"), 2));
        // Cleared before reset(), so that no new refresh finds a signed-in user during or after
        // it.
        f.signedIn = false;
        n.reset();
        QVERIFY(n.loading());
        QCOMPARE(n.model()->rowCount(), 0);
        // Ravi's account is in use before asha's answer arrives. If that answer were still stored,
        // it would land in his cache.
        QVERIFY(run(LocalDb::useAccount(f.ravi.id)));
        QVERIFY(LocalDb::getConversations().isEmpty());
        // Lets the old refresh finish first; checking earlier would prove nothing about its
        // answer.
        run(std::move(inFlight));
        QVERIFY(n.loading());
        QCOMPARE(n.model()->rowCount(), 0);
        QVERIFY(LocalDb::getConversations().isEmpty()); // never in Ravi's cache
    }

    void deleteRemovesOnlyItsStoredRow()
    {
        Fixture f;
        run(LocalDb::useAccount(f.asha.id));
        auto &n = f.made();
        // Rows the filtered read leaves out: a second self chat and an "Unknown" one.
        const auto self = [](const QString &id) {
            QJsonObject c = conversationJson(id);
            c.insert(QStringLiteral("type"), QStringLiteral("saved_messages"));
            return c;
        };
        QJsonObject unknown = conversationJson(QStringLiteral("unknown"));
        unknown.insert(QStringLiteral("type"), QStringLiteral("private"));
        unknown.insert(QStringLiteral("other_user"), QJsonObject{{QStringLiteral("display_name"), QStringLiteral("Unknown")}});
        // This row has no "id", only a "uuid", and the deletion has to find it by that key.
        QJsonObject byUuid = conversationJson(QString());
        byUuid.remove(QStringLiteral("id"));
        byUuid.insert(QStringLiteral("uuid"), QStringLiteral("target"));
        f.seedCache({conversationJson("a"), self("self-1"), self("self-2"), unknown, byUuid, conversationJson("b")});

        run(n.deleteConversation(QStringLiteral("target"))); // unknown to the service: its answer does not matter
        QStringList stored;
        // Reads the stored list directly, because a filtered read would hide the very rows in
        // question. A deletion that wrote back such a filtered list would lose "self-2" or
        // "unknown" along with the target.
        for (const QVariant &row : db::BoxDatabase::box(QStringLiteral("conversations"))->get(QStringLiteral("list")).toList()) {
            const QVariantMap map = row.toMap();
            stored << map.value(map.contains(QStringLiteral("id")) ? QStringLiteral("id") : QStringLiteral("uuid")).toString();
        }
        // Of six rows only the target is gone, and the others keep their order.
        QCOMPARE(stored, (QStringList{"a", "self-1", "self-2", "unknown", "b"}));
    }

    // The provider follows the real sign-in state: sign-out empties the list
    // and stops its refreshes.
    void providerResetsOnSignOut()
    {
        Fixture f;
        f.privateChat(f.asha, f.ravi);
        QJsonObject me;
        me.insert(QStringLiteral("id"), f.asha.id);
        me.insert(QStringLiteral("display_name"), QStringLiteral("Asha"));
        // No login call is made: the signed-in state is taken from storage, so the user has to be
        // saved before authProvider() is asked.
        run(TokenStorage().saveUserJson(QString::fromUtf8(QJsonDocument(me).toJson(QJsonDocument::Compact))));
        run(TokenStorage().saveUserUuid(f.asha.id));
        QVERIFY(authProvider().authenticated());
        // The provider's client and poller come from the container.
        EventPollingService::instance().setApiClient(&apiClientProvider());
        // This notifier is shared and does not belong to the Fixture, so the signedIn flag has no
        // effect on it, and the test must dispose of it itself at the end.
        auto &n = conversationsProvider();
        n.setRefreshPeriod(50ms);
        QTRY_COMPARE(n.state().conversations.size(), 1);

        // What the home screen binds to.
        QQmlEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/"));
        QQmlComponent component(&engine);
        // Bindings and not single reads, so the same object can show after the logout that the
        // change signals reach QML.
        component.setData("import QtQml\nimport Nolu.App\nQtObject {\n"
                          "  property int rows: ConversationsNotifier.model.count\n"
                          "  property bool loading: ConversationsNotifier.loading\n"
                          "  property bool failed: ConversationsNotifier.hasError\n"
                          "  property bool isPrivate: ConversationsNotifier.model.get(0).type === 'private'\n}",
                          QUrl(QStringLiteral("qrc:/test.qml")));
        std::unique_ptr<QObject> view(component.create());
        QVERIFY2(view, qPrintable(component.errorString()));
        QCOMPARE(view->property("rows").toInt(), 1);
        QCOMPARE(view->property("loading").toBool(), false);
        QCOMPARE(view->property("failed").toBool(), false);
        QCOMPARE(view->property("isPrivate").toBool(), true);

        run(authProvider().logout());
        QVERIFY(!authProvider().authenticated());
        QVERIFY(n.loading());
        QCOMPARE(n.model()->rowCount(), 0);
        QCOMPARE(view->property("rows").toInt(), 0);
        QCOMPARE(view->property("loading").toBool(), true);
        // Counted after the logout. The 200 ms that follow cover four periods of 50 ms, so a timer
        // still running would add requests.
        const int after = f.listRequests();
        QTest::qWait(200);
        QCOMPARE(f.listRequests(), after);
        // Done while the fake service still exists, as the Fixture's destructor resets only its
        // own notifier.
        n.dispose();
    }
};

// The QML under test is a plain QtObject without a window, so a core application is enough.
QTEST_GUILESS_MAIN(TestConversationsNotifier)
#include "tst_conversationsnotifier.moc"
