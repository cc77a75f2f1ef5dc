// One timeline per conversation: messages of one whole second keep the
// service's order wherever page edges cut them, live, after a reload and
// after a restart; a page decides only what it can see; an older page is one
// insertion for the list; a message without a usable time keeps its place.

#include "ChatTestEnv.h"

#include "features/chat/state/ChatMessageListModel.h"
#include "features/chat/state/ChatMessageRules.h"
#include "features/chat/state/ChatTimeline.h"

#include <QAbstractItemModelTester>
#include <QRandomGenerator>

using namespace nolu;
using namespace nolu::test;

namespace {
// Whole seconds, as the service writes them.
QString secondText(const QDateTime &at)
{
    return at.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ssZ"));
}

// Seeds `texts` in this order (the service's), all stamped `at`.
QStringList seedAt(ChatEnv &e, const QString &senderId, const QStringList &texts, const QDateTime &at)
{
    QStringList ids;
    for (const QString &text : texts) {
        const QString id = e.seed(senderId, text);
        stored(e.fake, id)->createdAt = secondText(at);
        ids << id;
    }
    return ids;
}

QStringList numbered(const QString &prefix, int n)
{
    QStringList out;
    for (int i = 0; i < n; ++i)
        out << QStringLiteral("%1%2").arg(prefix).arg(i, 3, 10, QLatin1Char('0'));
    return out;
}

// Older pages until the first message.
bool scrollToFirst(ChatNotifier &chat)
{
    for (int i = 0; i < 20 && chat.state().hasMore; ++i)
        async::waitFor(chat.loadMore());
    return !chat.state().hasMore;
}

MessageModel message(const QString &id, const QString &createdAt, const QString &sender = QStringLiteral("ben"))
{
    MessageModel m;
    m.id = id;
    m.text = id;
    m.createdAt = createdAt;
    m.sender = MessageSender{};
    m.sender->id = sender;
    return m;
}

QStringList idsOfRows(const ChatTimeline &t)
{
    return idsOf(t.rows());
}
} // namespace

class TestChatTimeline : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { qputenv("NOLU_QUIET_LOGS", "1"); }

    // {burst cut by a page edge, long bursts} x {scroll up, reload, poll, restart}:
    // every message once, in the order it was sent.
    void wholeSecondsKeepTheServiceOrder_data()
    {
        QTest::addColumn<int>("burst");    // messages in the one second
        QTest::addColumn<int>("after");    // later messages, a second each
        QTest::addColumn<QString>("then"); // what happens once all is shown
        QTest::newRow("3 split by the page edge, reload") << 3 << 48 << QStringLiteral("reload");
        QTest::newRow("3 split by the page edge, poll") << 3 << 48 << QStringLiteral("poll");
        QTest::newRow("120 in one second") << 120 << 0 << QStringLiteral("reload");
        QTest::newRow("150 in one second, poll") << 150 << 0 << QStringLiteral("poll");
    }
    void wholeSecondsKeepTheServiceOrder()
    {
        QFETCH(int, burst);
        QFETCH(int, after);
        QFETCH(QString, then);
        ChatEnv e;
        const QDateTime start = QDateTime::currentDateTimeUtc().addSecs(-600);
        QStringList order = numbered(QStringLiteral("#"), burst);
        seedAt(e, e.ben.id, order, start);
        for (int i = 0; i < after; ++i) {
            const QString text = QStringLiteral("later %1").arg(i);
            seedAt(e, e.ben.id, {text}, start.addSecs(1 + i));
            order << text;
        }
        auto chat = e.chat();
        async::waitFor(chat->loadMessages());
        QVERIFY(scrollToFirst(*chat));
        QCOMPARE(textsOf(chat->state().messages), order);
        if (then == u"reload") {
            async::waitFor(chat->loadMessages());
        } else {
            QSignalSpy ticked(chat.get(), &ChatNotifier::pollFinished);
            chat->pollNow();
            QVERIFY(ticked.wait(5000));
        }
        QCOMPARE(textsOf(chat->state().messages), order);

        // A restart shows the cached newest rows in the same order, and
        // scrolling up joins the rest in order again.
        chat.reset();
        auto again = e.chat();
        async::waitFor(again->loadMessages());
        QVERIFY(scrollToFirst(*again));
        QCOMPARE(textsOf(again->state().messages), order);
    }

    // A full page that holds one item this client cannot read is still a full page.
    void fullPageWithAnUnreadableItemLeavesHistoryReachable()
    {
        ChatEnv e;
        QStringList texts = numbered(QStringLiteral("m"), 60);
        for (int i = 0; i < texts.size(); ++i)
            seedAt(e, e.ben.id, {texts[i]}, QDateTime::currentDateTimeUtc().addSecs(-600 + i));
        // The newest page as the service gives it, with one item that is no message.
        QJsonArray items;
        const auto &all = e.fake.state().messages;
        for (qsizetype i = all.size() - 1; i >= all.size() - 49; --i) {
            QJsonObject item{{QStringLiteral("id"), all[i].id},
                             {QStringLiteral("type"), QStringLiteral("text")},
                             {QStringLiteral("content"), all[i].content},
                             {QStringLiteral("created_at"), all[i].createdAt},
                             {QStringLiteral("sender"), QJsonObject{{QStringLiteral("id"), e.ben.id}}}};
            items.append(item);
        }
        items.append(42);
        e.fake.overrideRoute("GET", QStringLiteral("/messages"),
                             Override::json(200, FakeService::okBody(QJsonObject{{QStringLiteral("items"), items}}))
                                 .once());
        auto chat = e.chat();
        async::waitFor(chat->loadMessages());
        QCOMPARE(chat->state().messages.size(), 49);
        QVERIFY(chat->state().hasMore);
        QVERIFY(scrollToFirst(*chat));
        QCOMPARE(textsOf(chat->state().messages), texts);
    }

    // Older pages go before the oldest message of the last page in the
    // service's order, whatever the times say: {a message dated 1990 inside
    // the history, one without a time, the cursor's message deleted on the
    // service (its page is the newest again), a page that repeats the
    // cursor, a full page of unreadable items} -> each cursor asked once by
    // itself (the "Load earlier" press asks again), and every message loads.
    void olderPagesFollowTheServiceOrder_data()
    {
        QTest::addColumn<QString>("oddity");
        QTest::addColumn<bool>("stalls"); // the service's answer ends the paging until the reader asks
        QTest::newRow("a message dated 1990") << "1990" << false;
        QTest::newRow("a message without a time") << "untimed" << false;
        QTest::newRow("the cursor's message deleted") << "deleted" << false;
        QTest::newRow("a page that repeats the cursor") << "repeats" << true;
        QTest::newRow("a full page of unreadable items") << "unreadable" << true;
    }
    void olderPagesFollowTheServiceOrder()
    {
        QFETCH(QString, oddity);
        QFETCH(bool, stalls);
        ChatEnv e;
        const QDateTime base = QDateTime::currentDateTimeUtc().addSecs(-3000);
        QStringList ids;
        for (int i = 0; i < 155; ++i)
            ids << seedAt(e, i % 3 ? e.ben.id : e.asha.id, {QStringLiteral("m%1").arg(i)}, base.addSecs(i * 10));
        if (oddity == u"1990")
            stored(e.fake, ids[120])->createdAt = QStringLiteral("1990-01-01T00:00:00Z");
        else if (oddity == u"untimed")
            stored(e.fake, ids[120])->createdAt = QStringLiteral("not a time");
        auto chat = e.chat();
        async::waitFor(chat->loadMessages());
        QCOMPARE(chat->state().messages.size(), 50);
        const auto &store = e.fake.state().messages;
        if (oddity == u"deleted") {
            // Shown already, it stays: nothing the service sends tells it gone.
            e.fake.state().messages.removeIf([&](const FakeMessage &m) { return m.id == ids[105]; });
        } else if (oddity == u"repeats" || oddity == u"unreadable") {
            QJsonArray items;
            for (qsizetype i = store.size() - 1; i >= store.size() - 50; --i)
                items.append(oddity == u"unreadable"
                                 ? QJsonValue(42)
                                 : QJsonValue(QJsonObject{{QStringLiteral("id"), store[i].id},
                                                          {QStringLiteral("type"), QStringLiteral("text")},
                                                          {QStringLiteral("content"), store[i].content},
                                                          {QStringLiteral("created_at"), store[i].createdAt},
                                                          {QStringLiteral("sender"),
                                                           QJsonObject{{QStringLiteral("id"), store[i].senderId}}}}));
            e.fake.overrideRoute(
                "GET", QStringLiteral("/messages"),
                Override::json(200, FakeService::okBody(QJsonObject{{QStringLiteral("items"), items}})).once());
        }
        const auto olderAsked = [&] {
            QStringList cursors;
            for (const LoggedRequest &r : e.fake.requests("GET", QStringLiteral("/messages")))
                if (r.query.hasQueryItem(QStringLiteral("before")))
                    cursors << r.query.queryItemValue(QStringLiteral("before"));
            return cursors;
        };
        int presses = 0;
        for (int i = 0; i < 40 && chat->state().hasMore; ++i) {
            const qsizetype asked = olderAsked().size();
            async::waitFor(chat->loadMore());
            if (olderAsked().size() == asked && chat->state().hasMore) {
                // Nothing asked: the reader presses "Load earlier".
                ++presses;
                async::waitFor(chat->loadEarlier());
            }
        }
        QVERIFY(!chat->state().hasMore);
        QCOMPARE(presses, stalls ? 1 : 0);
        const QStringList cursors = olderAsked();
        QCOMPARE(cursors.size() - presses, QSet<QString>(cursors.cbegin(), cursors.cend()).size());
        // At rest at the first message: nothing more is asked.
        for (int i = 0; i < 5; ++i)
            async::waitFor(chat->loadMore());
        QCOMPARE(olderAsked(), cursors);
        QStringList shown = idsOf(chat->state().messages);
        QCOMPARE(shown.size(), ids.size());
        shown.sort();
        QStringList expected = ids;
        expected.sort();
        QCOMPARE(shown, expected);
    }

    // An own "ok" whose outcome is open, then another "ok" that went through:
    // the second is no twin of the first (the client knows its send), after
    // a reload and after a restart.
    void laterSendOfTheSameTextIsNoTwinOfAFailedOne()
    {
        ChatEnv e;
        e.client = std::make_unique<ChatClient>(e.fake.baseUrl(), &e.localCache, e.e2ee.get(), 400ms);
        auto chat = e.chat();
        async::waitFor(chat->loadMessages());
        e.fake.overrideRoute("POST", QStringLiteral("/messages"), Override::silence().once());
        QCOMPARE(async::waitFor(chat->sendMessage(QStringLiteral("ok"))).status, ChatSendResult::Status::Failed);
        QCOMPARE(async::waitFor(chat->sendMessage(QStringLiteral("ok"))).status, ChatSendResult::Status::Sent);
        const auto check = [](const ChatNotifier &c) {
            const QList<MessageModel> rows = c.state().messages;
            QCOMPARE(textsOf(rows), (QStringList{"ok", "ok"}));
            QCOMPARE(std::count_if(rows.cbegin(), rows.cend(),
                                   [](const MessageModel &m) { return m.status == QLatin1String("failed"); }),
                     1);
        };
        async::waitFor(chat->loadMessages());
        check(*chat);
        chat.reset();
        auto again = e.chat();
        async::waitFor(again->loadMessages());
        check(*again);
    }

    // The desktop's clock 10 s fast: a send stored although its answer was
    // lost is one row once the service's copy shows (the clock's offset is
    // known from an earlier answered send).
    void fastClockSendStoredAfterATimeoutIsOneRow()
    {
        struct FastClock final : async::Clock {
            QDateTime now() const override { return QDateTime::currentDateTimeUtc().addSecs(10); }
        } fast;
        async::Clock::setInstance(&fast);
        const auto restore = qScopeGuard([] { async::Clock::setInstance(nullptr); });
        ChatEnv e;
        e.client = std::make_unique<ChatClient>(e.fake.baseUrl(), &e.localCache, e.e2ee.get(), 400ms);
        auto chat = e.chat();
        async::waitFor(chat->loadMessages());
        QCOMPARE(async::waitFor(chat->sendMessage(QStringLiteral("first"))).status, ChatSendResult::Status::Sent);
        QVERIFY(chat->clockSkewMs() < -8000 && chat->clockSkewMs() > -12000);
        e.fake.overrideRoute("POST", QStringLiteral("/messages"), Override::lostAnswer().once());
        QCOMPARE(async::waitFor(chat->sendMessage(QStringLiteral("hello"))).status, ChatSendResult::Status::Failed);
        QSignalSpy ticked(chat.get(), &ChatNotifier::pollFinished);
        chat->pollNow();
        QVERIFY(ticked.wait(5000));
        QCOMPARE(textsOf(chat->state().messages), (QStringList{"first", "hello"}));
        QCOMPARE(chat->state().messages.last().status, QStringLiteral("sent"));
        async::waitFor(chat->loadMessages());
        QCOMPARE(textsOf(chat->state().messages), (QStringList{"first", "hello"}));
    }

    // Messages without a usable time stay where they were first shown, after
    // a restart too, and keep no time they were never given.
    void untimedMessagesKeepTheirPlace()
    {
        ChatEnv e;
        const QDateTime start = QDateTime::currentDateTimeUtc().addSecs(-300);
        seedAt(e, e.ben.id, {"a"}, start);
        const QString missing = e.seed(e.ben.id, QStringLiteral("no time"));
        seedAt(e, e.ben.id, {"b"}, start.addSecs(1));
        const QString garbage = e.seed(e.ben.id, QStringLiteral("not a date"));
        seedAt(e, e.ben.id, {"c"}, start.addSecs(2));
        stored(e.fake, missing)->createdAt.clear();
        stored(e.fake, garbage)->createdAt = QStringLiteral("yesterday-ish");
        const QStringList order{"a", "no time", "b", "not a date", "c"};
        auto chat = e.chat();
        async::waitFor(chat->loadMessages());
        QCOMPARE(textsOf(chat->state().messages), order);
        for (const auto &m : chat->state().messages)
            if (m.id == garbage)
                QCOMPARE(m.createdAt, QStringLiteral("yesterday-ish"));
        // A later message comes; a restart reads the cache first.
        seedAt(e, e.ben.id, {"d"}, start.addSecs(3));
        chat.reset();
        e.fake.overrideRoute("GET", QStringLiteral("/messages"), Override::json(503, FakeService::failBody("down")));
        auto again = e.chat();
        async::waitFor(again->loadMessages());
        QCOMPARE(textsOf(again->state().messages), order);
        e.fake.clearOverrides();
        async::waitFor(again->loadMessages());
        QCOMPARE(textsOf(again->state().messages), order + QStringList{"d"});
    }

    // An older page reaches the list model as one insertion at the top.
    void olderPageIsOneInsertion()
    {
        ChatEnv e;
        for (int i = 0; i < 80; ++i)
            seedAt(e, e.ben.id, {QStringLiteral("m%1").arg(i)}, QDateTime::currentDateTimeUtc().addSecs(-900 + i / 3));
        auto chat = e.chat();
        async::waitFor(chat->loadMessages());
        ChatMessageListModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setMessages(chat->state().messages);
        const quint64 revision = chat->messagesRevision();
        const int shown = model.count();
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        QSignalSpy moved(&model, &QAbstractItemModel::rowsMoved);
        QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
        QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
        async::waitFor(chat->loadMore());
        const auto changes = chat->changesSince(revision);
        QVERIFY(changes);
        QVERIFY(model.applyChanges(*changes));
        QCOMPARE(inserted.size(), 1);
        QCOMPARE(inserted[0][1].toInt(), 0);
        QCOMPARE(inserted[0][2].toInt(), 80 - shown - 1);
        QCOMPARE(changed.size() + moved.size() + removed.size() + reset.size(), 0);
        QCOMPARE(idsOf(model.messages()), idsOf(chat->state().messages));
    }

    // Whatever the operations, the row changes the timeline records bring a
    // list model from the last rows to the new ones: own sends, failures,
    // retries, answers, arrivals, receipts and removals, at random.
    void recordedChangesReplayToTheRows()
    {
        QRandomGenerator rng(7);
        ChatTimeline t(QStringLiteral("me"));
        ChatMessageListModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        const QDateTime base = QDateTime::currentDateTimeUtc().addSecs(-600);
        int next = 0;
        QStringList stored;
        const auto own = [&](const QString &id, int second) {
            MessageModel m = message(id, secondText(base.addSecs(second)), QStringLiteral("me"));
            m.clientMessageId = QStringLiteral("c-") + id;
            return m;
        };
        for (int step = 0; step < 3000; ++step) {
            const auto unsent = t.unsent();
            const int op = int(rng.bounded(7));
            const int second = int(rng.bounded(40));
            if (op == 0) {
                MessageModel m = own(QStringLiteral("temp_%1_%2").arg(second).arg(++next), second);
                m.status = QStringLiteral("pending");
                m.isPending = true;
                t.addOwn(m);
            } else if (op == 1 && !unsent.isEmpty()) {
                // A send fails, or its failed copy is retried.
                const MessageModel u = unsent[int(rng.bounded(int(unsent.size())))];
                if (u.status == u"pending") {
                    t.change(u.id, [](const MessageModel &m) { return m.copyWith({.isPending = false, .status = QStringLiteral("failed")}); });
                } else {
                    MessageModel retry = u;
                    retry.id = QStringLiteral("temp_%1_%2").arg(second).arg(++next);
                    retry.status = QStringLiteral("pending");
                    retry.isPending = true;
                    t.addOwn(retry, u.id);
                }
            } else if (op == 2 && !unsent.isEmpty()) {
                const MessageModel u = unsent[int(rng.bounded(int(unsent.size())))];
                MessageModel answer = own(QStringLiteral("s%1").arg(++next), second);
                answer.clientMessageId = u.clientMessageId;
                answer.status = QStringLiteral("sent");
                t.answered(u.id, answer);
                stored << answer.id;
            } else if (op == 3) {
                MessageModel m = message(QStringLiteral("b%1").arg(++next), secondText(base.addSecs(second)));
                m.status = QStringLiteral("sent");
                t.arrived(m);
                stored << m.id;
            } else if (op == 4 && !stored.isEmpty()) {
                const QString id = stored[int(rng.bounded(int(stored.size())))];
                t.change(id, [](const MessageModel &m) { return m.copyWith({.status = QStringLiteral("read")}); });
            } else if (op == 5 && t.size() > 0) {
                const QString id = t.rows()[int(rng.bounded(int(t.size())))].id;
                t.remove(id);
                stored.removeAll(id);
            } else if (op == 6 && !stored.isEmpty()) {
                // The newest page: the last few stored rows again.
                ChatTimeline::Page page;
                for (const auto &m : t.rows())
                    if (!chatrules::isTemporaryId(m.id))
                        page.messages << m;
                page.messages = page.messages.mid(std::max<qsizetype>(0, page.messages.size() - 5));
                t.mergePage(page);
            }
            const QList<TimelineChange> changes = t.takeChanges();
            if (!model.applyChanges(changes))
                model.setMessages(t.rows());
            if (model.messages() != t.rows())
                QFAIL(qPrintable(QStringLiteral("step %1 (op %2): model %3, timeline %4")
                                     .arg(step)
                                     .arg(op)
                                     .arg(idsOf(model.messages()).join(u' '), idsOfRows(t).join(u' '))));
        }
    }

    // A retry posted while the first try's copy is already shown (the service
    // stored it twice): its answer is no second row, and its temporary row goes.
    void answerOfASendAlreadyShownIsNoSecondRow()
    {
        ChatTimeline t(QStringLiteral("me"));
        const QString at = secondText(QDateTime::currentDateTimeUtc().addSecs(-5));
        MessageModel first = message(QStringLiteral("s1"), at, QStringLiteral("me"));
        first.clientMessageId = QStringLiteral("c1");
        first.status = QStringLiteral("sent");
        t.arrived(first);
        MessageModel retry = message(QStringLiteral("temp_1_1"), at, QStringLiteral("me"));
        retry.clientMessageId = QStringLiteral("c1");
        retry.status = QStringLiteral("pending");
        retry.isPending = true;
        t.addOwn(retry);
        MessageModel second = first;
        second.id = QStringLiteral("s2");
        second.createdAt = secondText(QDateTime::currentDateTimeUtc());
        t.answered(retry.id, second);
        QCOMPARE(idsOfRows(t), QStringList{QStringLiteral("s1")});
    }

    // Two own "ok"s, the first shown failed with its outcome open: a stored
    // "ok" without a client id takes an unsent row's place only when it can
    // be that one send alone and no send of the text is still out, and a
    // copy that later names the send's client id never removes it.
    void storedTwinFoldsOnlyWhereItCanBeOneSend_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QStringList>("shown"); // ids, in order; temp_* unsent
        // f1/f2: "ok" sent and failed (open); p2: "ok" sent, still out;
        // a2: p2's answer (stored s2); sN/sNc: a stored "ok" without / with
        // the client id of send N, seconds after the sends.
        QTest::newRow("the second's copy before its answer") << "f1 p2 s2 a2" << QStringList{"temp_1", "s2"};
        QTest::newRow("then the first's copy too") << "f1 p2 s2 a2 s1" << QStringList{"s1", "s2"};
        QTest::newRow("the first's copy while the second is out") << "f1 p2 s1 a2" << QStringList{"s1", "s2"};
        QTest::newRow("two failed sends, one copy") << "f1 f2 s1" << QStringList{"temp_1", "temp_2", "s1"};
        QTest::newRow("one failed send, its copy") << "f1 s1" << QStringList{"s1"};
        QTest::newRow("a copy naming the send after its twin") << "f1 s2 s1c" << QStringList{"s1c", "s2"};
    }
    void storedTwinFoldsOnlyWhereItCanBeOneSend()
    {
        QFETCH(QString, script);
        QFETCH(QStringList, shown);
        ChatTimeline t(QStringLiteral("me"));
        t.setClockSkew(0);
        const QDateTime base = QDateTime::currentDateTimeUtc().addSecs(-60);
        const auto own = [&](int n) {
            MessageModel m = message(QStringLiteral("temp_%1").arg(n), base.addMSecs(n * 300).toString(Qt::ISODateWithMs),
                                     QStringLiteral("me"));
            m.text = QStringLiteral("ok");
            m.clientMessageId = QStringLiteral("c%1").arg(n);
            m.status = QStringLiteral("pending");
            m.isPending = true;
            m.heldAtSend = QStringList{};
            return m;
        };
        const auto storedCopy = [&](int n, bool named) {
            MessageModel m = message(QStringLiteral("s%1%2").arg(n).arg(named ? "c" : ""),
                                     secondText(base.addSecs(1 + n)), QStringLiteral("me"));
            m.text = QStringLiteral("ok");
            m.status = QStringLiteral("sent");
            if (named)
                m.clientMessageId = QStringLiteral("c%1").arg(n);
            return m;
        };
        for (const QString &step : script.split(u' ')) {
            const int n = step.mid(1, 1).toInt();
            if (step.startsWith(u'f') || step.startsWith(u'p')) {
                t.addOwn(own(n));
                if (step.startsWith(u'f'))
                    t.change(own(n).id, [](const MessageModel &m) {
                        return m.copyWith({.isPending = false, .status = QStringLiteral("failed")});
                    });
            } else if (step.startsWith(u'a')) {
                MessageModel answer = storedCopy(n, false);
                answer.clientMessageId = QStringLiteral("c%1").arg(n);
                t.answered(own(n).id, answer);
            } else {
                t.arrived(storedCopy(n, step.endsWith(u'c')));
            }
        }
        QCOMPARE(idsOfRows(t), shown);
        // The service's copies keep what the service sent: no client id they did not carry.
        for (const MessageModel &m : t.rows())
            if (m.id.startsWith(u's') && !m.id.endsWith(u'c') && m.id != u"s2")
                QVERIFY2(!m.clientMessageId, qPrintable(m.id));
    }

    // A sign-out while a page is on its way: the holder goes, the page lands
    // later and touches nothing of it.
    void holderGoneWhilePagesAreOut()
    {
        ChatEnv e;
        for (int i = 0; i < 60; ++i)
            seedAt(e, e.ben.id, {QStringLiteral("m%1").arg(i)}, QDateTime::currentDateTimeUtc().addSecs(-900 + i));
        e.fake.overrideRoute("POST", QStringLiteral("/messages"), Override::json(422, FakeService::failBody("no")).once());
        {
            auto chat = e.chat();
            async::waitFor(chat->loadMessages());
            const ChatSendResult failed = async::waitFor(chat->sendMessage(QStringLiteral("again")));
            QCOMPARE(failed.status, ChatSendResult::Status::Failed);
            e.fake.clearLog();
            e.fake.overrideRoute("GET", QStringLiteral("/messages"), Override::delayed(300));
            async::spawn(chat->loadMore(), "test");
            async::spawn(chat->loadMessages(), "test");
            chat->pollNow();
            async::spawn(chat->retryFailed(failed.message->id), "test");
            QVERIFY(QTest::qWaitFor([&] { return e.fake.requests("GET", QStringLiteral("/messages")).size() >= 4; }));
        }
        // The answers land on a holder that has gone (a freed one would be
        // read here: run under AddressSanitizer), and nothing was posted.
        QTest::qWait(700);
        QCOMPARE(e.fake.requests("POST", QStringLiteral("/messages")).size(), 0);
    }

    // The timeline alone: where a message learned alone stands, and what a
    // page of the same second decides.
    void placesOfOneSecond()
    {
        ChatTimeline t(QStringLiteral("me"));
        const QString s = QStringLiteral("2026-01-01T10:00:00Z");
        // Learned one by one: in the order this client learned them.
        t.arrived(message(QStringLiteral("x"), s));
        t.arrived(message(QStringLiteral("y"), s, QStringLiteral("me")));
        QCOMPARE(idsOfRows(t), (QStringList{"x", "y"}));
        // The feed named "z" before "x" in one answer: x goes after it.
        t.arrived(message(QStringLiteral("z"), s));
        t.arrived(message(QStringLiteral("x"), s), QStringLiteral("z"));
        QCOMPARE(idsOfRows(t), (QStringList{"y", "z", "x"}));
        // A newest page whose newest second this is gives its order, and the
        // rows it lacks of that second came after it.
        t.arrived(message(QStringLiteral("w"), s));
        ChatTimeline::Page page;
        page.messages = {message(QStringLiteral("x"), s), message(QStringLiteral("z"), s),
                         message(QStringLiteral("y"), s, QStringLiteral("me"))};
        page.reachesFirst = true;
        t.mergePage(page);
        QCOMPARE(idsOfRows(t), (QStringList{"x", "z", "y", "w"}));
        // An older page lies below, as one block.
        t.takeChanges();
        ChatTimeline::Page older;
        older.kind = ChatTimeline::PageKind::Older;
        older.messages = {message(QStringLiteral("o1"), QStringLiteral("2026-01-01T09:59:59Z")),
                          message(QStringLiteral("o2"), s)};
        t.mergePage(older);
        QCOMPARE(idsOfRows(t), (QStringList{"o1", "o2", "x", "z", "y", "w"}));
        const QList<TimelineChange> changes = t.takeChanges();
        QCOMPARE(changes.size(), 1);
        QCOMPARE(changes[0].kind, TimelineChange::Kind::Inserted);
        QCOMPARE(changes[0].first, 0);
        QCOMPARE(changes[0].count, 2);
    }

    // "Gone" only strictly inside a page's span: its edge seconds may hold
    // messages it does not carry.
    void pageDropsOnlyInsideItsSpan()
    {
        ChatTimeline t;
        const QString t0 = QStringLiteral("2026-01-01T10:00:00Z"), t1 = QStringLiteral("2026-01-01T10:00:01Z"),
                      t2 = QStringLiteral("2026-01-01T10:00:02Z");
        ChatTimeline::Page first;
        first.messages = {message("a", t0), message("b", t0), message("c", t1), message("d", t2), message("e", t2)};
        first.reachesFirst = true;
        t.mergePage(first);
        ChatTimeline::Page edge;
        edge.messages = {message("b", t0), message("d", t2)}; // "a" and "e" are past its edges, "c" inside
        const ChatTimeline::Outcome out = t.mergePage(edge);
        QCOMPARE(out.gone, QStringList{"c"});
        QCOMPARE(idsOfRows(t), (QStringList{"a", "b", "d", "e"}));
    }

    // Past the newest page's newest second, what the cache or a page brought
    // and the page lacks is gone from the service (its store changed); a
    // message that came alone since stays, and an older page drops nothing.
    void newestPageDropsWhatIsPastIt()
    {
        ChatTimeline t;
        const auto at = [](int s) { return QStringLiteral("2026-01-01T10:00:%1Z").arg(s, 2, 10, QLatin1Char('0')); };
        t.reset({message("a", at(0)), message("b", at(1)), message("stale1", at(5)), message("stale2", at(6))});
        t.arrived(message("x", at(9)));
        ChatTimeline::Page older;
        older.messages = {message("z", at(0))};
        older.kind = ChatTimeline::PageKind::Older;
        QVERIFY(t.mergePage(older).gone.isEmpty());
        ChatTimeline::Page newest;
        newest.messages = {message("a", at(0)), message("b", at(1))};
        const ChatTimeline::Outcome out = t.mergePage(newest);
        QCOMPARE(out.gone, (QStringList{"stale1", "stale2"}));
        QCOMPARE(idsOfRows(t), (QStringList{"z", "a", "b", "x"}));
    }

    // A reopen of a chat whose rows are held: the list model is told row
    // changes, never the whole list again, and ends equal to the store in its
    // order (a message stored while it was let go included).
    void reopenWithHeldRowsChangesRowsNotTheList()
    {
        ChatEnv e;
        const QDateTime start = QDateTime::currentDateTimeUtc().addSecs(-900);
        for (int i = 0; i < 80; ++i)
            seedAt(e, i % 2 ? e.asha.id : e.ben.id, {QStringLiteral("m%1").arg(i)}, start.addSecs(i / 3));
        auto chat = e.chat();
        chat->holdOpen();
        async::waitFor(chat->loadMessages());
        QVERIFY(scrollToFirst(*chat));
        ChatMessageListModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setMessages(chat->state().messages);
        quint64 revision = chat->messagesRevision();
        bool fellBack = false;
        QObject::connect(chat.get(), &ChatNotifier::stateChanged, &model, [&] {
            const auto changes = chat->changesSince(revision);
            revision = chat->messagesRevision();
            if (!changes || !model.applyChanges(*changes)) {
                fellBack = true;
                model.setMessages(chat->state().messages);
            }
        });
        QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
        QSignalSpy moved(&model, &QAbstractItemModel::rowsMoved);
        chat->letGo();
        seedAt(e, e.ben.id, {QStringLiteral("while away")}, QDateTime::currentDateTimeUtc());
        chat->holdOpen();
        async::waitFor(chat->loadMessages());
        QVERIFY(!fellBack);
        QCOMPARE(reset.size() + moved.size(), 0);
        QStringList store;
        for (const FakeMessage &m : e.fake.state().messages)
            store << m.id;
        QCOMPARE(idsOf(model.messages()), store);
        QCOMPARE(idsOf(chat->state().messages), store);
    }

    // Rows of one time the cache holds without places (an older build's)
    // open in the order given, and stay so: found by id, and a message of
    // that time learned later goes after them.
    void placelessRowsOpenInTheOrderGiven_data()
    {
        QTest::addColumn<QStringList>("given");
        QTest::newRow("ids falling") << QStringList{"c", "b", "a"};
        QTest::newRow("ids mixed") << QStringList{"b", "c", "a", "d"};
        QTest::newRow("ids rising") << QStringList{"a", "b", "c"};
    }
    void placelessRowsOpenInTheOrderGiven()
    {
        QFETCH(QStringList, given);
        const QString s = QStringLiteral("2026-01-01T10:00:00Z");
        QList<MessageModel> cached{message(QStringLiteral("0"), QStringLiteral("2026-01-01T09:59:00Z"))};
        for (const QString &id : given)
            cached << message(id, s);
        const QList<MessageModel> settledOrder = chatrules::settled(cached, {}).messages;
        ChatTimeline t;
        t.reset(cached);
        QCOMPARE(idsOfRows(t), idsOf(settledOrder));
        QCOMPARE(idsOfRows(t), QStringList{"0"} + given);
        for (const QString &id : given)
            QCOMPARE(t.indexOf(id), int(given.indexOf(id)) + 1);
        t.arrived(message(QStringLiteral("late"), s));
        QCOMPARE(idsOfRows(t), QStringList{"0"} + given + QStringList{"late"});
    }

    // A page removes only what it could have seen: a row learned after its
    // request left (an arrival dated inside its span) stays.
    void pageKeepsRowsLearnedAfterItLeft()
    {
        ChatTimeline t;
        const auto at = [](int s) { return QStringLiteral("2026-01-01T10:00:%1Z").arg(s, 2, 10, QLatin1Char('0')); };
        ChatTimeline::Page first;
        first.messages = {message("a", at(0)), message("b", at(2)), message("c", at(4))};
        first.reachesFirst = true;
        t.mergePage(first);
        const quint64 asked = t.learnMark();
        t.arrived(message("late", at(3))); // dated inside, learned after the page left
        ChatTimeline::Page page;
        page.messages = {message("a", at(0)), message("c", at(4))};
        page.reachesFirst = true;
        page.askedAt = asked;
        const ChatTimeline::Outcome out = t.mergePage(page);
        QCOMPARE(out.gone, QStringList{"b"}); // learned before it left: gone from the service
        QCOMPARE(idsOfRows(t), (QStringList{"a", "late", "c"}));
    }

    // A receipt for all of the user's messages changes just the rows it
    // raises, and never lowers one.
    void bulkReceiptTouchesOnlyWhatItRaises()
    {
        ChatTimeline t(QStringLiteral("me"));
        const auto at = [](int s) { return QStringLiteral("2026-01-01T10:00:%1Z").arg(s, 2, 10, QLatin1Char('0')); };
        QList<MessageModel> rows;
        for (int i = 0; i < 6; ++i)
            rows << message(QStringLiteral("m%1").arg(i), at(i), i % 2 ? QStringLiteral("me") : QStringLiteral("ben"));
        rows[1].status = QStringLiteral("read");
        rows[3].status = QStringLiteral("delivered");
        rows[5].status = QStringLiteral("sent");
        MessageModel failed = message(QStringLiteral("f"), at(7), QStringLiteral("me"));
        failed.status = QStringLiteral("failed");
        rows << failed;
        t.reset(rows);
        t.takeChanges();
        QCOMPARE(t.raiseOwn(QStringLiteral("delivered")), QStringList{"m5"});
        QCOMPARE(t.find("m3")->status, QStringLiteral("delivered"));
        QCOMPARE(t.find("m1")->status, QStringLiteral("read"));
        QCOMPARE(t.raiseOwn(QStringLiteral("delivered")), QStringList{});
        QCOMPARE(t.raiseOwn(QStringLiteral("read")), (QStringList{"m3", "m5"}));
        QCOMPARE(t.find("f")->status, QStringLiteral("failed"));
        QCOMPARE(t.find("m0")->status, QStringLiteral("sent"));
        const QList<TimelineChange> changes = t.takeChanges();
        QCOMPARE(changes.size(), 3);
        for (const TimelineChange &c : changes)
            QCOMPARE(c.kind, TimelineChange::Kind::Changed);
        QCOMPARE(t.raiseOwn(QStringLiteral("read")), QStringList{});
    }

    // Cached rows an open finds held stand as held; the ones the timeline
    // lacks go in one by one, and a send cut off fails.
    void cachedRowsJoinHeldRows()
    {
        ChatTimeline t(QStringLiteral("me"));
        const auto at = [](int s) { return QStringLiteral("2026-01-01T10:00:%1Z").arg(s, 2, 10, QLatin1Char('0')); };
        ChatTimeline::Page page;
        page.messages = {message("a", at(0)), message("c", at(4))};
        page.reachesFirst = true;
        t.mergePage(page);
        MessageModel heldEdit = message("a", at(0));
        heldEdit.text = QStringLiteral("as the cache had it");
        MessageModel cut = message(QStringLiteral("temp_1_1"), at(5), QStringLiteral("me"));
        cut.status = QStringLiteral("pending");
        t.takeChanges();
        const ChatTimeline::Outcome out =
            t.openCached({heldEdit, message("b", at(2)), cut}, QStringLiteral("interrupted"));
        QCOMPARE(idsOfRows(t), (QStringList{"a", "b", "c", "temp_1_1"}));
        QCOMPARE(t.find("a")->text, QStringLiteral("a"));
        QCOMPARE(t.find("temp_1_1")->status, QStringLiteral("failed"));
        QCOMPARE(t.find("temp_1_1")->sendError, QStringLiteral("interrupted"));
        QVERIFY(std::any_of(out.rewritten.cbegin(), out.rewritten.cend(),
                            [](const MessageModel &m) { return m.id == u"temp_1_1" && m.status == u"failed"; }));
        for (const TimelineChange &c : t.takeChanges())
            QVERIFY(c.kind != TimelineChange::Kind::Reset);
    }
};

QTEST_GUILESS_MAIN(TestChatTimeline)
#include "tst_chattimeline.moc"
