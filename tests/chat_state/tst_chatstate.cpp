#include "ChatTestEnv.h"

#include "features/auth/state/AuthNotifier.h"
#include "features/chat/state/ChatMessageListModel.h"
#include "features/chat/ui/MessageRowsModel.h"
#include "features/chat/state/ChatMessageRules.h"
#include "features/chat/state/ChatProviderFamily.h"
#include "features/chat/ui/ComposerController.h"
#include "features/chat/state/ChatSession.h"
#include "core/utils/FreedMemory.h"
#include "features/chat/state/UnsentMessages.h"

#include <QCoroTimer>
#include <QQmlComponent>
#include <QQmlEngine>

#include <vector>

using namespace nolu;
using namespace nolu::test;

namespace {
// The service's form of a stored message.
QJsonObject pageItem(const FakeMessage &m)
{
    QJsonObject sender;
    sender.insert(QStringLiteral("id"), m.senderId);
    QJsonObject o;
    o.insert(QStringLiteral("id"), m.id);
    o.insert(QStringLiteral("type"), m.type);
    o.insert(QStringLiteral("content"), m.content);
    o.insert(QStringLiteral("status"), m.status);
    o.insert(QStringLiteral("created_at"), m.createdAt);
    o.insert(QStringLiteral("sender"), sender);
    return o;
}

QJsonObject itemsOf(const QJsonArray &items)
{
    QJsonObject data;
    data.insert(QStringLiteral("items"), items);
    return data;
}

QJsonObject pageOf(FakeService &fake, const QStringList &ids);

// The page the service would answer now with these messages, to hand back late.
QJsonObject pageOf(FakeService &fake, const QStringList &ids)
{
    QJsonArray items;
    for (const QString &id : ids)
        items.append(pageItem(*stored(fake, id)));
    return itemsOf(items);
}

QStringList cachedIds(const QVariantList &cached)
{
    QStringList ids;
    for (const auto &entry : cached)
        ids << entry.toMap().value(QStringLiteral("id")).toString();
    return ids;
}

// A cache whose writes, once `slow` is set, land only after a while: a
// holder can go while one of them waits.
class SlowChatCache final : public ChatMessageCache {
public:
    MemoryChatCache inner;
    bool slow = false;

    QCoro::Task<QVariantList> getMessages(QString id) override { co_return co_await inner.getMessages(id); }
    QCoro::Task<> saveMessages(QString id, QVariantList list) override
    {
        co_await pause();
        co_await inner.saveMessages(id, list);
    }
    QCoro::Task<> upsertMessage(QString id, QVariantMap message) override
    {
        co_await pause();
        co_await inner.upsertMessage(id, message);
    }
    QCoro::Task<> replaceMessage(QString id, QString replacedId, QVariantMap message) override
    {
        co_await pause();
        co_await inner.replaceMessage(id, replacedId, message);
    }
    QCoro::Task<> removeMessage(QString id, QString messageId) override
    {
        co_await pause();
        co_await inner.removeMessage(id, messageId);
    }
    QCoro::Task<> mergePage(QString id, QVariantList page) override
    {
        co_await pause();
        co_await inner.mergePage(id, page);
    }
    QCoro::Task<> updateMessageStatus(QString id, QString messageId, QString status) override
    {
        co_await pause();
        co_await inner.updateMessageStatus(id, messageId, status);
    }

private:
    QCoro::Task<> pause() const
    {
        if (!slow)
            co_return;
        QTimer timer;
        timer.setSingleShot(true);
        timer.start(300);
        co_await qCoro(timer).waitForTimeout();
    }
};

// Every state a holder publishes, in order.
struct StateLog {
    QList<ChatState> states;
    explicit StateLog(ChatNotifier &chat)
    {
        QObject::connect(&chat, &ChatNotifier::stateChanged, &chat, [this, &chat] { states << chat.state(); });
    }
};
} // namespace

class TestChatState : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void cleanup() { async::Clock::setInstance(nullptr); }

    void loadShowsTheCacheThenTheNewestPage()
    {
        ChatEnv e;
        MessageModel stale;
        stale.id = QStringLiteral("cached-1");
        stale.text = QStringLiteral("from the cache");
        stale.createdAt = QStringLiteral("2020-01-01T00:00:00Z");
        // One newer than anything the service has: gone from it since it was cached.
        MessageModel gone = stale;
        gone.id = QStringLiteral("cached-2");
        gone.text = QStringLiteral("gone from the service");
        gone.createdAt = QDateTime::currentDateTimeUtc().addSecs(-5).toString(Qt::ISODateWithMs);
        async::waitFor(LocalDb::saveMessages(e.chatId, {stale.toJson().toVariantMap(), gone.toJson().toVariantMap()}));
        // Stored out of time order: the page is shown sorted, oldest first.
        const QString second = e.seed(e.asha.id, QStringLiteral("second"), 10);
        const QString first = e.seed(e.ben.id, QStringLiteral("first"), 20);
        e.fake.overrideRoute("GET", QStringLiteral("/messages"), Override::delayed(300).once());

        auto chat = e.chat();
        QSignalSpy scrolls(chat.get(), &ChatNotifier::scrollToBottom);
        auto load = chat->loadMessages();
        QTRY_COMPARE(textsOf(chat->state().messages), (QStringList{"from the cache", "gone from the service"}));
        QVERIFY(!chat->state().isLoading);
        QVERIFY(!chat->isPolling());
        async::waitFor(std::move(load));

        QCOMPARE(idsOf(chat->state().messages), (QStringList{first, second}));
        QCOMPARE(textsOf(chat->state().messages), (QStringList{"first", "second"}));
        QVERIFY(!chat->state().hasMore);
        QCOMPARE(scrolls.count(), 2);
        QVERIFY(chat->isListening());
        QVERIFY(chat->isPolling());
        QCOMPARE(e.client->events->conversationListenerCount(e.chatId), 1);
        // The cache now holds the page, in plain text, oldest first as shown.
        QStringList cachedTexts;
        for (const auto &entry : e.cached())
            cachedTexts << entry.toMap().value(QStringLiteral("text")).toString();
        QCOMPARE(cachedTexts, (QStringList{"first", "second"}));
        // Loaded is not read: only a reader (a screen on show) marks the chat read.
        QTest::qWait(100);
        QCOMPARE(e.fake.requestCount("PATCH", QStringLiteral("/messages/bulk-status")), 0);
        chat->startReading();
        QVERIFY(e.fake.waitForRequest("PATCH", QStringLiteral("/messages/bulk-status")));

        // A second load registers no second listener.
        async::waitFor(chat->loadMessages());
        QCOMPARE(e.client->events->conversationListenerCount(e.chatId), 1);
        chat->dispose();
        QCOMPARE(e.client->events->conversationListenerCount(e.chatId), 0);
        QVERIFY(!chat->isPolling());
    }

    // The newest page landing after the cached list showed moves the view to
    // the end only for a reader still there; with nothing cached it always
    // does (the view had no end to keep yet).
    void latePageLeavesAScrolledUpReader_data()
    {
        QTest::addColumn<bool>("cached");
        QTest::addColumn<bool>("cachedOnService"); // else the page replaces the cached row
        QTest::addColumn<bool>("scrolledUp");
        QTest::addColumn<int>("scrolls");
        QTest::newRow("cached, still at the end") << true << false << false << 2;
        QTest::newRow("cached, scrolled up meanwhile") << true << true << true << 1;
        // The place the reader had went with the rows: the newest message shows.
        QTest::newRow("cached rows replaced, scrolled up meanwhile") << true << false << true << 2;
        QTest::newRow("nothing cached") << false << false << true << 1;
    }
    void latePageLeavesAScrolledUpReader()
    {
        QFETCH(bool, cached);
        QFETCH(bool, cachedOnService);
        QFETCH(bool, scrolledUp);
        QFETCH(int, scrolls);
        ChatEnv e;
        QStringList texts;
        if (cached && cachedOnService) {
            e.seed(e.ben.id, QStringLiteral("from the cache"), 60);
            auto first = e.chat();
            async::waitFor(first->loadMessages());
            first->dispose();
            texts << QStringLiteral("from the cache");
        } else if (cached) {
            MessageModel stale;
            stale.id = QStringLiteral("cached-1");
            stale.text = QStringLiteral("from the cache");
            stale.createdAt = QStringLiteral("2020-01-01T00:00:00Z");
            async::waitFor(LocalDb::saveMessages(e.chatId, {stale.toJson().toVariantMap()}));
        }
        e.seed(e.ben.id, QStringLiteral("newest"), 10);
        texts << QStringLiteral("newest");
        e.fake.overrideRoute("GET", QStringLiteral("/messages"), Override::delayed(300).once());

        auto chat = e.chat();
        QSignalSpy toEnd(chat.get(), &ChatNotifier::scrollToBottom);
        auto load = chat->loadMessages();
        if (cached)
            QTRY_COMPARE(toEnd.count(), 1);
        chat->setUserScrolledUp(scrolledUp);
        async::waitFor(std::move(load));
        QCOMPARE(textsOf(chat->state().messages), texts);
        QCOMPARE(toEnd.count(), scrolls);
        chat->dispose();
    }

    void failedLoadShowsItsError_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("error");
        QTest::newRow("refused") << jsonText(FakeService::failBody(QStringLiteral("This chat is gone")))
                                 << 422 << QStringLiteral("This chat is gone");
    }

    // One message that cannot be read costs itself, never the page; a
    // payload that cannot be decrypted shows a note, never its raw form.
    void unreadableMessageLeavesThePage()
    {
        ChatEnv e;
        const QJsonObject good{{"id", "m-good"},
                               {"conversation_uuid", e.chatId},
                               {"type", "text"},
                               {"content", "hello"},
                               {"created_at", "2030-01-01T00:00:00Z"}};
        const QJsonObject broken{{"id", "m-broken"},
                                 {"conversation_uuid", e.chatId},
                                 {"type", "text"},
                                 {"content", R"({"__nolu_e2ee__":1,"iv":"","ct":"AAAA"})"},
                                 {"created_at", "2030-01-01T00:00:01Z"}};
        e.fake.overrideRoute("GET", QStringLiteral("/messages"),
                             Override::json(200, FakeService::okBody(QJsonArray{42, good, broken})));
        auto chat = e.chat();
        async::waitFor(chat->loadMessages());
        QVERIFY(!chat->state().error);
        QCOMPARE(idsOf(chat->state().messages), (QStringList{"m-good", "m-broken"}));
        QCOMPARE(chat->state().messages.last().text, QStringLiteral("This message could not be decrypted"));
    }
    // However a message reaches the chat (a page, the cache, an event, the
    // poll, an own send), it shows as one bubble, in the total order, in the
    // state, the list model and the cache, also after a restart.
    void pageMergeShowsOneBubbleInOrder_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("duplicate id in one page, across a restart") << QStringLiteral("duplicate");
        QTest::newRow("event newer then poll older") << QStringLiteral("event-then-poll");
        QTest::newRow("two server copies of one own client id") << QStringLiteral("client-id-twice");
        QTest::newRow("peer's send stored twice") << QStringLiteral("peer-client-id-twice");
        QTest::newRow("three own messages in one second, pages newest first") << QStringLiteral("same-second");
        QTest::newRow("an older page overlapping the loaded days") << QStringLiteral("overlap");
        QTest::newRow("stored twin without the id") << QStringLiteral("twin");
        // The same short text again is a message of its own: an earlier
        // stored one never stands for a failed send.
        QTest::newRow("\"ok\" stored, \"ok\" failed offline 30 s later") << QStringLiteral("ok-offline");
        QTest::newRow("\"ok\" stored, \"ok\" timed out 30 s later") << QStringLiteral("ok-timeout");
        QTest::newRow("\"ok\" held, \"ok\" timed out 2 s later") << QStringLiteral("ok-held");
        QTest::newRow("sender missing") << QStringLiteral("no-sender");
        QTest::newRow("sender a string") << QStringLiteral("sender-text");
    }
    void pageMergeShowsOneBubbleInOrder()
    {
        QFETCH(QString, how);
        ChatEnv e;
        // A lost answer is known lost soon.
        e.client = std::make_unique<ChatClient>(e.fake.baseUrl(), &e.localCache, e.e2ee.get(), 400ms);
        const QString before = e.seed(e.ben.id, QStringLiteral("before"), 600);
        const QString after = e.seed(e.ben.id, QStringLiteral("after"), 10);
        // The message the row is about, and where it belongs.
        QString subject;
        QString subjectText;
        bool mine = false;
        // Bubbles of the subject's text, and whether one of them is still failed.
        int copiesExpected = 1;
        bool failedCopy = false;
        // Texts that stand in this order, wherever they show.
        QStringList order;
        auto chat = e.chat();
        const auto serviceItems = [&] {
            QJsonArray items;
            for (const FakeMessage &m : e.fake.state().messages)
                items.append(pageItem(m));
            return items;
        };
        const auto isoAgo = [](int seconds) {
            return QDateTime::currentDateTimeUtc().addSecs(-seconds).toString(Qt::ISODateWithMs);
        };
        const auto poll = [&] {
            QSignalSpy ticks(chat.get(), &ChatNotifier::pollFinished);
            chat->pollNow();
            return ticks.wait(3000);
        };

        if (how == u"duplicate") {
            subject = e.seed(e.ben.id, QStringLiteral("twice"), 300);
            subjectText = QStringLiteral("twice");
            QJsonArray items = serviceItems();
            items.insert(2, pageItem(*stored(e.fake, subject)));
            e.fake.overrideRoute("GET", QStringLiteral("/messages"), Override::json(200, FakeService::okBody(itemsOf(items))));
            async::waitFor(chat->loadMessages());
        } else if (how == u"event-then-poll") {
            async::waitFor(chat->loadMessages());
            // Ben's newer message comes by its event; an older one, stored
            // meanwhile, only with the next poll. The older stands above.
            const QString newer = e.seed(e.ben.id, QStringLiteral("newer by event"), 2);
            chat->onEvent(e.event(QStringLiteral("new_message"),
                                  {{QStringLiteral("message"), pageItem(*stored(e.fake, newer))}}));
            FakeMessage older;
            older.id = fake::newId();
            older.conversationId = e.chatId;
            older.senderId = e.ben.id;
            older.type = QStringLiteral("text");
            older.content = QStringLiteral("older by poll");
            older.createdAt = isoAgo(5);
            e.fake.state().messages.insert(e.fake.state().messages.size() - 1, older);
            QVERIFY(poll());
            subject = older.id;
            subjectText = older.content;
        } else if (how == u"client-id-twice") {
            // The service stored two posts of one send (a retry it took late),
            // and its pages say so.
            e.fake.setRichMessages(true);
            for (int i = 0; i < 2; ++i) {
                FakeMessage m;
                m.id = fake::newId();
                m.conversationId = e.chatId;
                m.senderId = e.asha.id;
                m.type = QStringLiteral("text");
                m.content = QStringLiteral("sent twice");
                m.createdAt = isoAgo(200 - i * 3);
                m.clientMessageId = QStringLiteral("client-1");
                e.fake.state().messages.insert(1 + i, m);
                if (i == 0)
                    subject = m.id;
            }
            subjectText = QStringLiteral("sent twice");
            mine = true;
            async::waitFor(chat->loadMessages());
        } else if (how == u"peer-client-id-twice") {
            // Ben's send, stored twice: his client shows it once, and so does Asha's.
            QJsonArray items;
            for (int i = 0; i < 2; ++i) {
                FakeMessage m;
                m.id = fake::newId();
                m.conversationId = e.chatId;
                m.senderId = e.ben.id;
                m.type = QStringLiteral("text");
                m.content = QStringLiteral("ben twice");
                m.createdAt = isoAgo(200 - i * 3);
                e.fake.state().messages.insert(1 + i, m);
                if (i == 0)
                    subject = m.id;
            }
            for (const FakeMessage &m : e.fake.state().messages) {
                QJsonObject item = pageItem(m);
                if (m.content == QLatin1String("ben twice"))
                    item.insert(QStringLiteral("client_message_id"), QStringLiteral("ben-client-1"));
                items.append(item);
            }
            subjectText = QStringLiteral("ben twice");
            e.fake.overrideRoute("GET", QStringLiteral("/messages"), Override::json(200, FakeService::okBody(itemsOf(items))));
            async::waitFor(chat->loadMessages());
        } else if (how == u"same-second") {
            // The service writes whole seconds: all three share one.
            const qint64 second = (QDateTime::currentMSecsSinceEpoch() / 1000 - 60) * 1000;
            e.fake.setClock([second] { return second; });
            async::waitFor(chat->loadMessages());
            order = QStringList{"one", "two", "three"};
            for (const QString &text : std::as_const(order))
                QVERIFY(async::waitFor(chat->sendMessage(text)).sent());
            subject = chat->state().messages[idsOf(chat->state().messages).size() - 3].id;
            subjectText = QStringLiteral("one");
            mine = true;
            // Its pages as the service gives them: newest first, without client ids.
            QList<FakeMessage> byTime = e.fake.state().messages;
            std::stable_sort(byTime.begin(), byTime.end(),
                             [](const FakeMessage &a, const FakeMessage &b) { return a.createdAt < b.createdAt; });
            QJsonArray items;
            for (auto it = byTime.crbegin(); it != byTime.crend(); ++it)
                items.append(pageItem(*it));
            e.fake.overrideRoute("GET", QStringLiteral("/messages"), Override::json(200, FakeService::okBody(itemsOf(items))));
            QVERIFY(poll());
            QCOMPARE(textsOf(chat->state().messages).mid(1, 3), order);
            async::waitFor(chat->loadMessages()); // reopened
        } else if (how == u"overlap") {
            // Yesterday's and today's messages; the next newest page overlaps those shown.
            const QString late = e.seed(e.ben.id, QStringLiteral("late yesterday"), 26 * 3600);
            subject = e.seed(e.ben.id, QStringLiteral("today"), 500);
            subjectText = QStringLiteral("today");
            e.fake.overrideRoute("GET", QStringLiteral("/messages"),
                                 Override::json(200, FakeService::okBody(pageOf(e.fake, {before, late}))).once());
            async::waitFor(chat->loadMessages());
            e.fake.overrideRoute("GET", QStringLiteral("/messages"),
                                 Override::json(200, FakeService::okBody(pageOf(e.fake, {after, subject, before, late}))));
            async::waitFor(chat->loadMessages());
            order = QStringList{"late yesterday", "before", "today", "after"};
        } else if (how == u"twin") {
            async::waitFor(chat->loadMessages());
            e.fake.overrideRoute("POST", QStringLiteral("/messages"), Override::lostAnswer().once());
            const ChatSendResult result = async::waitFor(chat->sendMessage(QStringLiteral("late twin")));
            QCOMPARE(result.status, ChatSendResult::Status::Failed);
            // Stored late, and its pages carry no client message id.
            for (FakeMessage &m : e.fake.state().messages)
                if (m.senderId == e.asha.id) {
                    m.clientMessageId.clear();
                    subject = m.id;
                }
            QVERIFY(!subject.isEmpty());
            subjectText = QStringLiteral("late twin");
            mine = true;
            QVERIFY(poll());
        } else if (how.startsWith(u"ok-")) {
            subject = e.seed(e.asha.id, QStringLiteral("ok"), how == u"ok-held" ? 2 : 30);
            subjectText = QStringLiteral("ok");
            mine = true;
            async::waitFor(chat->loadMessages());
            if (how == u"ok-offline") {
                // Nothing listens: the service never gets it.
                const quint16 port = e.fake.apiPort();
                e.fake.stop();
                QCOMPARE(async::waitFor(chat->sendMessage(QStringLiteral("ok"))).status,
                         ChatSendResult::Status::Failed);
                QVERIFY(e.fake.start({.apiPort = port}));
            } else {
                // No answer in time: it may have been stored, but it was not.
                e.fake.overrideRoute("POST", QStringLiteral("/messages"), Override::silence().once());
                QCOMPARE(async::waitFor(chat->sendMessage(QStringLiteral("ok"))).status,
                         ChatSendResult::Status::Failed);
            }
            QVERIFY(poll());
            copiesExpected = 2;
            failedCopy = true;
        } else if (how == u"no-sender" || how == u"sender-text") {
            subject = e.seed(e.ben.id, QStringLiteral("whose?"), 300);
            subjectText = QStringLiteral("whose?");
            QJsonArray items;
            for (const FakeMessage &m : e.fake.state().messages) {
                QJsonObject item = pageItem(m);
                if (m.id == subject) {
                    item.insert(QStringLiteral("content"), subjectText);
                    if (how == u"no-sender")
                        item.remove(QStringLiteral("sender"));
                    else
                        item.insert(QStringLiteral("sender"), e.ben.id);
                }
                items.append(item);
            }
            if (how == u"sender-text")
                subjectText = MessageModel::kUnreadableText;
            e.fake.overrideRoute("GET", QStringLiteral("/messages"), Override::json(200, FakeService::okBody(itemsOf(items))));
            async::waitFor(chat->loadMessages());
        }
        QVERIFY(!subject.isEmpty());

        // In the state: one bubble, between its neighbours by time.
        const auto check = [&](const QList<MessageModel> &messages, const char *where) {
            int copies = 0;
            bool failed = false;
            for (const MessageModel &m : messages) {
                copies += m.text == subjectText ? 1 : 0;
                failed = failed || (m.text == subjectText && m.status == QLatin1String("failed"));
            }
            QVERIFY2(copies == copiesExpected, where);
            QVERIFY2(failed == failedCopy, where);
            QStringList shown;
            for (const QString &text : textsOf(messages))
                if (order.contains(text))
                    shown << text;
            QVERIFY2(shown == order, where);
            QStringList ids = idsOf(messages);
            QVERIFY2(ids.contains(subject), where);
            QVERIFY2(ids.indexOf(before) < ids.indexOf(subject), where);
            QVERIFY2(ids.indexOf(after) >= 0, where);
            QVERIFY2(chatrules::sortedAsc(messages) == messages, where);
            QVERIFY2(QSet<QString>(ids.begin(), ids.end()).size() == ids.size(), where);
        };
        check(chat->state().messages, "state");
        if (QTest::currentTestFailed())
            return;
        ChatMessageListModel model;
        model.setCurrentUserId(e.asha.id);
        model.setMessages(chat->state().messages);
        const int row = int(idsOf(chat->state().messages).indexOf(subject));
        QCOMPARE(model.count(), int(chat->state().messages.size()));
        QCOMPARE(model.data(model.index(row), ChatMessageListModel::IsMineRole).toBool(), mine);
        // One date chip per day.
        MessageRowsModel rows;
        rows.setSourceModel(&model);
        QStringList chips;
        for (int r = 0; r < rows.count(); ++r)
            if (rows.index(r, 0).data(MessageRowsModel::ShowDateChipRole).toBool())
                chips << rows.index(r, 0).data(MessageRowsModel::DateLabelRole).toString();
        QCOMPARE(QSet<QString>(chips.begin(), chips.end()).size(), chips.size());
        // The cache holds each id once, and no unsent copy beside its stored twin.
        QTest::qWait(50);
        const QStringList cachedList = cachedIds(e.cached());
        QCOMPARE(QSet<QString>(cachedList.begin(), cachedList.end()).size(), cachedList.size());
        const auto unsentCached = std::count_if(cachedList.cbegin(), cachedList.cend(), chatrules::isTemporaryId);
        QCOMPARE(unsentCached, failedCopy ? 1 : 0);

        // Restarted, from the cache alone: the same.
        e.fake.overrideRoute("GET", QStringLiteral("/messages"), Override::drop());
        auto reopened = e.chat();
        async::waitFor(reopened->loadMessages());
        check(reopened->state().messages, "after a restart");
    }

    void failedLoadShowsItsError()
    {
        QFETCH(QByteArray, answer);
        QFETCH(int, status);
        QFETCH(QString, error);
        ChatEnv e;
        e.fake.overrideRoute("GET", QStringLiteral("/messages"), Override::raw(status, answer, "application/json"));
        auto chat = e.chat();
        StateLog log(*chat);
        async::waitFor(chat->loadMessages());
        QVERIFY(!log.states.isEmpty());
        QVERIFY(log.states.first().isLoading);
        QVERIFY(!chat->state().isLoading);
        QCOMPARE(chat->state().error.value_or(QString()), error);
        QVERIFY(chat->state().messages.isEmpty());
        QVERIFY(!chat->isPolling());
        QVERIFY(!chat->isListening());

        // Any later change clears the error.
        chat->clearNewCounter();
        QVERIFY(!chat->state().error);
    }

    void firstPageSetsHasMore_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("hasMore");
        QTest::newRow("29") << 29 << false;
        QTest::newRow("30") << 30 << true;
    }
    void firstPageSetsHasMore()
    {
        QFETCH(int, count);
        QFETCH(bool, hasMore);
        ChatEnv e;
        for (int i = 0; i < count; ++i)
            e.seed(e.ben.id, QStringLiteral("m%1").arg(i), 100 - i);
        auto chat = e.chat();
        async::waitFor(chat->loadMessages());
        QCOMPARE(chat->state().messages.size(), count);
        QCOMPARE(chat->state().hasMore, hasMore);
    }

    void loadMoreAddsOnlyMessagesNotLoaded()
    {
        ChatEnv e;
        QStringList ids;
        for (int i = 0; i < 60; ++i)
            ids << e.seed(e.ben.id, QStringLiteral("m%1").arg(i), 100 - i);
        auto chat = e.chat();
        QVERIFY(!chat->state().messages.size());
        async::waitFor(chat->loadMore()); // nothing loaded yet: nothing to do
        QCOMPARE(e.fake.requestCount("GET", QStringLiteral("/messages")), 0);

        async::waitFor(chat->loadMessages());
        QCOMPARE(idsOf(chat->state().messages), ids.mid(10));
        QVERIFY(chat->state().hasMore);

        // An older page that overlaps what is shown (the boundary moved on the server).
        QJsonArray page;
        for (int i = 5; i < 13; ++i)
            page.append(pageItem(*stored(e.fake, ids[i])));
        e.fake.overrideRoute("GET", QStringLiteral("/messages"),
                             Override::json(200, FakeService::okBody(itemsOf(page))).once());
        async::waitFor(chat->loadMore());
        QCOMPARE(e.fake.lastRequest("GET", QStringLiteral("/messages"))->queryValue(QStringLiteral("before")), ids[10]);
        QCOMPARE(idsOf(chat->state().messages), ids.mid(5));
        QCOMPARE(chat->state().messages.first().text, QStringLiteral("m5"));
        QVERIFY(!chat->state().hasMore);
        QVERIFY(!chat->state().isLoadingMore);

        const int requests = e.fake.requestCount("GET", QStringLiteral("/messages"));
        async::waitFor(chat->loadMore()); // no more to fetch
        QCOMPARE(e.fake.requestCount("GET", QStringLiteral("/messages")), requests);
    }

    // A cached list longer than a page (the cache keeps about one page, but an
    // older build kept more): only its newest page shows at once, with the
    // unsent message however far back it was stored; the page merge trims the
    // cache to the newest page, and the older messages come by paging.
    void longCacheShowsItsNewestPageAndIsTrimmed()
    {
        ChatEnv e;
        QStringList ids;
        QVariantList cached;
        for (int i = 0; i < 120; ++i) {
            ids << e.seed(e.ben.id, QStringLiteral("m%1").arg(i), 1000 - i);
            MessageModel m = MessageModel::fromJson(pageItem(*stored(e.fake, ids.last())));
            m.text = QStringLiteral("m%1").arg(i);
            cached << m.toJson().toVariantMap();
        }
        // A failed send far back in the stored list shows with the newest, once.
        MessageModel failed;
        failed.id = QStringLiteral("temp_1_1");
        failed.text = QStringLiteral("not sent");
        failed.status = QStringLiteral("failed");
        failed.createdAt = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
        cached.prepend(failed.toJson().toVariantMap());
        async::waitFor(LocalDb::saveMessages(e.chatId, cached));
        e.fake.overrideRoute("GET", QStringLiteral("/messages"), Override::delayed(300).once());

        auto chat = e.chat();
        StateLog log(*chat);
        async::waitFor(chat->loadMessages());
        QVERIFY(!log.states.isEmpty());
        // Before the service answered: the newest page of the cache.
        QCOMPARE(idsOf(log.states.first().messages), QStringList(ids.mid(71)) << failed.id);
        QCOMPARE(idsOf(chat->state().messages), QStringList(ids.mid(70)) << failed.id);
        QVERIFY(chat->state().hasMore);
        // The cache now holds the newest page, oldest first, and the unsent message.
        QCOMPARE(cachedIds(e.cached()), QStringList(ids.mid(70)) << failed.id);

        // Older messages come from the service, before the oldest one shown.
        async::waitFor(chat->loadMore());
        QCOMPARE(e.fake.lastRequest("GET", QStringLiteral("/messages"))->queryValue(QStringLiteral("before")), ids[70]);
        QCOMPARE(idsOf(chat->state().messages), QStringList(ids.mid(20)) << failed.id);
        QVERIFY(chat->state().hasMore);
        async::waitFor(chat->loadMore());
        QCOMPARE(idsOf(chat->state().messages), QStringList(ids) << failed.id);
        QVERIFY(!chat->state().hasMore);
    }

    // What an open shows of a cached list: the newest messages and every
    // unsent one, however old.
    void newestCachedKeepsTheNewestAndTheUnsent()
    {
        const auto at = [](int i, const QString &status) {
            MessageModel m;
            m.id = status == u"failed" ? QStringLiteral("temp_%1_1").arg(i) : QStringLiteral("m%1").arg(i);
            m.status = status;
            m.createdAt = QDateTime::fromMSecsSinceEpoch(qint64(i) * 1000, Qt::UTC).toString(Qt::ISODateWithMs);
            return m;
        };
        QList<MessageModel> list;
        for (int i = 9; i >= 0; --i) // stored newest first: the rule orders them
            list << at(i, i == 1 ? QStringLiteral("failed") : QStringLiteral("sent"));
        QCOMPARE(idsOf(chatrules::newestCached(list, 10)), idsOf(list));
        QCOMPARE(idsOf(chatrules::newestCached(list, 3)),
                 (QStringList{QStringLiteral("temp_1_1"), QStringLiteral("m7"), QStringLiteral("m8"), QStringLiteral("m9")}));
    }

    // A message without "created_at" has one place: between the two messages
    // the service's page gave it between, whichever way the page is ordered,
    // and it stays there through polls and reloads. The newest stay at the bottom.
    void untimedMessageKeepsOnePlace_data()
    {
        QTest::addColumn<bool>("newestFirst");
        QTest::newRow("page oldest first") << false;
        QTest::newRow("page newest first") << true;
    }
    void untimedMessageKeepsOnePlace()
    {
        QFETCH(bool, newestFirst);
        ChatEnv e;
        QStringList ids;
        for (int i = 0; i < 50; ++i)
            ids << e.seed(e.ben.id, QStringLiteral("m%1").arg(i), 1000 - i);
        const QString untimed = ids[45];
        QJsonArray items;
        for (const QString &id : ids) {
            QJsonObject item = pageItem(*stored(e.fake, id));
            if (id == untimed)
                item.remove(QStringLiteral("created_at"));
            if (newestFirst)
                items.prepend(item);
            else
                items.append(item);
        }
        e.fake.overrideRoute("GET", QStringLiteral("/messages"), Override::json(200, FakeService::okBody(itemsOf(items))));

        auto chat = e.chat();
        async::waitFor(chat->loadMessages());
        // Between m44 and m46, where the service has it.
        const QStringList expected = ids;
        QCOMPARE(idsOf(chat->state().messages), expected);
        QCOMPARE(chat->state().messages.last().id, ids.last());

        QSignalSpy ticks(chat.get(), &ChatNotifier::pollFinished);
        chat->pollNow();
        QVERIFY(ticks.wait(2000));
        async::waitFor(chat->loadMessages());
        QCOMPARE(idsOf(chat->state().messages), expected);
        // Reopened from the cache alone (the service unreachable): the same order.
        auto reopened = e.chat();
        e.fake.overrideRoute("GET", QStringLiteral("/messages"), Override::drop());
        async::waitFor(reopened->loadMessages());
        QCOMPARE(idsOf(reopened->state().messages), expected);
    }

    // A chat let go keeps its list for a quick reopen. However many messages
    // come meanwhile, the reopened list is contiguous (every message between
    // the newest and the oldest shown is shown), and the read report leaves
    // only once the list holds all that came: nothing unshown is reported read.
    void reopenedChatIsContiguous_data()
    {
        QTest::addColumn<int>("arrived");
        QTest::addColumn<bool>("onScreen");   // the chat stays open: the poll brings them
        QTest::addColumn<int>("failingPage"); // the older page of the join that answers 500; 0 none
        QTest::newRow("10") << 10 << false << 0;
        QTest::newRow("50") << 50 << false << 0;
        QTest::newRow("51") << 51 << false << 0;
        QTest::newRow("77") << 77 << false << 0;
        QTest::newRow("on screen, 80 new between two polls") << 80 << true << 0;
    }
    void reopenedChatIsContiguous()
    {
        QFETCH(int, arrived);
        QFETCH(bool, onScreen);
        QFETCH(int, failingPage);
        ChatEnv e;
        QStringList all;
        for (int i = 0; i < 60; ++i)
            all << e.seed(e.ben.id, QStringLiteral("old %1").arg(i), 5000 - i);
        auto chat = e.chat();
        chat->holdOpen();
        chat->startReading();
        async::waitFor(chat->loadMessages());
        QCOMPARE(idsOf(chat->state().messages), all.mid(10));
        QVERIFY(e.fake.waitForRequest("PATCH", QStringLiteral("/messages/bulk-status")));
        if (!onScreen) {
            chat->stopReading();
            chat->letGo();
        }

        QStringList unread;
        for (int i = 0; i < arrived; ++i)
            unread << e.seed(e.ben.id, QStringLiteral("new %1").arg(i), 1000 - i);
        all << unread;
        e.fake.clearLog();

        // Pages answer late: nothing is reported read before the list holds what came.
        e.fake.overrideRoute("GET", QStringLiteral("/messages"), Override::delayed(200));
        if (failingPage > 0) {
            // The newest page, then older ones: the one numbered `failingPage` fails
            // (the override set as a request arrives is the one it is answered by).
            connect(&e.fake, &FakeService::apiRequestReceived, this, [&] {
                if (e.fake.requestCount("GET", QStringLiteral("/messages")) == failingPage + 1)
                    e.fake.overrideRoute("GET", QStringLiteral("/messages"),
                                         Override::json(500, FakeService::failBody(QStringLiteral("boom"))).once());
            });
        }
        QSignalSpy ticks(chat.get(), &ChatNotifier::pollFinished);
        std::optional<QCoro::Task<>> reopen;
        if (onScreen) {
            chat->pollNow();
        } else {
            chat->holdOpen();
            chat->startReading();
            reopen.emplace(chat->loadMessages());
        }
        QTest::qWait(100);
        QCOMPARE(e.fake.requestCount("PATCH", QStringLiteral("/messages/bulk-status")), 0);
        if (onScreen)
            QVERIFY(ticks.wait(10000));
        else
            async::waitFor(std::move(*reopen));
        disconnect(&e.fake, &FakeService::apiRequestReceived, this, nullptr);
        const QStringList shown = idsOf(chat->state().messages);
        QCOMPARE(shown, all.mid(all.size() - shown.size()));
        if (failingPage > 0) {
            // The newest page and the older ones that came stay; the rest comes by paging.
            QCOMPARE(shown.size(), 50 * failingPage);
            QCOMPARE(chat->state().error.value_or(QString()), QStringLiteral("Some earlier messages could not be loaded"));
            QVERIFY(chat->state().hasMore);
        } else {
            for (const QString &id : std::as_const(unread))
                QVERIFY2(shown.contains(id), qPrintable(id));
        }
        // Read only once what came is shown (after the deliveries of what the
        // poll brought), and live updates go on.
        QVERIFY(e.fake.waitForRequest("PATCH", QStringLiteral("/messages/bulk-status"), 1, 30000));
        QVERIFY(chat->isPolling());
        QVERIFY(chat->isListening());
        // Paging goes on from the oldest shown, with nothing skipped.
        while (chat->state().hasMore)
            async::waitFor(chat->loadMore());
        QCOMPARE(idsOf(chat->state().messages), all);
    }

    void loadMorePagesToTheFirstMessage()
    {
        ChatEnv e;
        QStringList ids;
        for (int i = 0; i < 225; ++i)
            ids << e.seed(e.ben.id, QStringLiteral("m%1").arg(i), 1000 - i);
        auto chat = e.chat();
        async::waitFor(chat->loadMessages());
        int pages = 0;
        while (chat->state().hasMore && pages < 10) {
            async::waitFor(chat->loadMore());
            ++pages;
        }
        QCOMPARE(idsOf(chat->state().messages), ids);
        QCOMPARE(pages, 4); // 50, then 3 x 50 and a short page of 25
    }

    // The newest page landing after older pages reached the first message
    // does not say again that there is more (the list would ask once more,
    // and a reader at the top would have to scroll again).
    void latePageKeepsTheStartReached()
    {
        ChatEnv e;
        QStringList ids;
        for (int i = 0; i < 120; ++i)
            ids << e.seed(e.ben.id, QStringLiteral("m%1").arg(i), 1000 - i);
        {
            auto first = e.chat(); // fills the cache with the newest page
            async::waitFor(first->loadMessages());
            first->dispose();
        }
        e.fake.overrideRoute("GET", QStringLiteral("/messages"), Override::delayed(1500).once());
        auto chat = e.chat();
        auto load = chat->loadMessages();
        QTRY_COMPARE(chat->state().messages.size(), 50);
        QVERIFY(e.fake.waitForRequest("GET", QStringLiteral("/messages"), 2)); // the newest page, held back
        int pages = 0;
        while (chat->state().hasMore && pages < 5) {
            async::waitFor(chat->loadMore());
            ++pages;
        }
        QVERIFY(!chat->state().hasMore);
        async::waitFor(std::move(load));
        QCOMPARE(idsOf(chat->state().messages), ids);
        QVERIFY(!chat->state().hasMore);
        chat->dispose();
    }

    void sendShowsPendingThenSentWithThePayloadOnTheWire()
    {
        ChatEnv e;
        auto chat = e.chat();
        async::waitFor(chat->loadMessages());
        StateLog log(*chat);
        QSignalSpy scrolls(chat.get(), &ChatNotifier::scrollToBottom);
        e.fake.overrideRoute("POST", QStringLiteral("/messages"), Override::delayed(200).once());

        const ChatSendResult result = async::waitFor(chat->sendMessage(QStringLiteral("hello ben")));

        QVERIFY(!log.states.isEmpty());
        const ChatState pending = log.states.first();
        QCOMPARE(pending.messages.size(), 1);
        QVERIFY(pending.messages[0].id.startsWith(QLatin1String("temp_")));
        QCOMPARE(pending.messages[0].status, QStringLiteral("pending"));
        QVERIFY(pending.messages[0].isPending);
        QCOMPARE(pending.messages[0].text, QStringLiteral("hello ben"));
        QVERIFY(pending.isSending);
        QVERIFY(scrolls.count() >= 1);

        QVERIFY(result.sent());
        QCOMPARE(chat->state().messages.size(), 1);
        const MessageModel sent = chat->state().messages[0];
        QCOMPARE(sent.id, result.message->id);
        QVERIFY(!sent.id.startsWith(QLatin1String("temp_")));
        QCOMPARE(sent.status, QStringLiteral("sent"));
        QCOMPARE(sent.text, QStringLiteral("hello ben"));
        QVERIFY(!chat->state().isSending);

        // The wire and the service hold only the payload.
        const QJsonObject body = e.fake.lastRequest("POST", QStringLiteral("/messages"))->object();
        const QString content = body.value(QStringLiteral("content")).toString();
        QVERIFY2(content.startsWith(QLatin1String("{\"__nolu_e2ee__\":1,\"iv\":\"")), qPrintable(content));
        QVERIFY(!content.contains(QLatin1String("hello")));
        QCOMPARE(e.e2ee->decryptMessage(content, e.chatId), QStringLiteral("hello ben"));
        QVERIFY(!body.value(QStringLiteral("client_message_id")).toString().isEmpty());
        QCOMPARE(stored(e.fake, sent.id)->content, content);

        // The cache holds the sent message in plain text and no temporary entry.
        const QVariantList cached = e.cached();
        QCOMPARE(cached.size(), 1);
        QCOMPARE(cached[0].toMap().value(QStringLiteral("id")).toString(), sent.id);
        QCOMPARE(cached[0].toMap().value(QStringLiteral("text")).toString(), QStringLiteral("hello ben"));

        // Nothing to send: nothing happens.
        QCOMPARE(async::waitFor(chat->sendMessage(QStringLiteral("  "))).status, ChatSendResult::Status::Skipped);
        QCOMPARE(e.fake.requestCount("POST", QStringLiteral("/messages")), 1);
    }

    void twoSendsInOneMillisecondKeepTheirOwnMessages()
    {
        ChatEnv e;
        async::ManualClock clock; // time stands still
        async::Clock::setInstance(&clock);
        auto chat = e.chat();
        async::waitFor(chat->loadMessages());
        e.fake.overrideRoute("POST", QStringLiteral("/messages"), Override::delayed(200).times(2));

        auto one = chat->sendMessage(QStringLiteral("one"));
        auto two = chat->sendMessage(QStringLiteral("two"));
        QTRY_COMPARE(chat->state().messages.size(), 2);
        const QStringList temps = idsOf(chat->state().messages);
        QVERIFY(temps[0].startsWith(QLatin1String("temp_")) && temps[1].startsWith(QLatin1String("temp_")));
        QVERIFY(temps[0] != temps[1]);

        QVERIFY(async::waitFor(std::move(one)).sent());
        QVERIFY(async::waitFor(std::move(two)).sent());
        QCOMPARE(textsOf(chat->state().messages), (QStringList{"one", "two"}));
        QCOMPARE(statusesOf(chat->state().messages), (QStringList{"sent", "sent"}));
        QVERIFY(chat->state().messages[0].id != chat->state().messages[1].id);
        QVERIFY(!chat->state().isSending);
    }

    void failedSendStaysFailedInListAndCache_data()
    {
        QTest::addColumn<bool>("encryptionWorks");
        QTest::addColumn<QString>("error");
        QTest::addColumn<int>("posts");
        QTest::newRow("refused by the service") << true << QStringLiteral("Message too long") << 1;
        QTest::newRow("encryption fails") << false << QStringLiteral("Failed to send message.") << 0;
    }
    void failedSendStaysFailedInListAndCache()
    {
        QFETCH(bool, encryptionWorks);
        QFETCH(QString, error);
        QFETCH(int, posts);
        ChatEnv e;
        E2eeService broken(QStringLiteral("test-salt"), [](unsigned char *, int) { return false; });
        if (!encryptionWorks)
            e.client->e2ee = &broken;
        e.fake.overrideRoute("POST", QStringLiteral("/messages"),
                             Override::json(422, FakeService::failBody(QStringLiteral("Message too long"))));
        auto chat = e.chat();
        async::waitFor(chat->loadMessages());

        const ChatSendResult result = async::waitFor(chat->sendMessage(QStringLiteral("secret words")));
        QCOMPARE(result.status, ChatSendResult::Status::Failed);
        QCOMPARE(result.error, error);
        QCOMPARE(e.fake.requestCount("POST", QStringLiteral("/messages")), posts);

        QCOMPARE(chat->state().messages.size(), 1);
        const MessageModel failed = chat->state().messages[0];
        QCOMPARE(failed.status, QStringLiteral("failed"));
        QVERIFY(!failed.isPending);
        QCOMPARE(failed.text, QStringLiteral("secret words"));
        QCOMPARE(chat->state().error.value_or(QString()), error);
        QVERIFY(!chat->state().isSending);

        const QVariantList cached = e.cached();
        QCOMPARE(cached.size(), 1);
        QCOMPARE(cached[0].toMap().value(QStringLiteral("id")).toString(), failed.id);
        QCOMPARE(cached[0].toMap().value(QStringLiteral("status")).toString(), QStringLiteral("failed"));
    }

    // Unsent messages outlive their holder: a failed one, and one whose send
    // was cut off (still "pending" in the cache), come back failed in a new
    // holder of the same account, stay in its cache after the page merge, and
    // are counted for the sign-out question.
    void unsentMessagesStayFailedAcrossAHolderRestart()
    {
        ChatEnv e;
        const QString theirs = e.seed(e.ben.id, QStringLiteral("hi"), 30);
        e.fake.overrideRoute("POST", QStringLiteral("/messages"),
                             Override::json(422, FakeService::failBody(QStringLiteral("Message too long"))).once());
        auto chat = e.chat();
        async::waitFor(chat->loadMessages());
        const ChatSendResult failed = async::waitFor(chat->sendMessage(QStringLiteral("lost words")));
        QCOMPARE(failed.status, ChatSendResult::Status::Failed);
        chat->dispose();
        chat.reset();
        MessageModel cutOff;
        cutOff.id = QStringLiteral("temp_1_1");
        cutOff.text = QStringLiteral("half sent");
        cutOff.status = QStringLiteral("pending");
        cutOff.isPending = true;
        cutOff.clientMessageId = QStringLiteral("cm-cut-off");
        cutOff.createdAt = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
        async::waitFor(LocalDb::upsertMessage(e.chatId, cutOff.toJson().toVariantMap()));

        UnsentMessages unsent(e.localCache, [&] { return QStringList{e.chatId, QStringLiteral("no-such-chat")}; });
        QSignalSpy counted(&unsent, &UnsentMessages::countChanged);
        unsent.refresh();
        QTRY_COMPARE(unsent.count(), 2);
        QCOMPARE(counted.count(), 1);
        QCOMPARE(unsent.note(), QStringLiteral("You have 2 unsent messages."));

        auto reopened = e.chat();
        async::waitFor(reopened->loadMessages());
        QCOMPARE(idsOf(reopened->state().messages), (QStringList{theirs, failed.message->id, cutOff.id}));
        QCOMPARE(statusesOf(reopened->state().messages), (QStringList{"sent", "failed", "failed"}));
        QVERIFY(!reopened->state().messages[2].isPending);
        // It is still the same message, and says why it failed.
        QCOMPARE(reopened->state().messages[2].clientMessageId, QStringLiteral("cm-cut-off"));
        QCOMPARE(reopened->state().messages[2].sendError, QStringLiteral("Sending was interrupted."));
        QCOMPARE(reopened->state().messages[1].sendError, QStringLiteral("Message too long"));
        QTRY_COMPARE(cachedIds(e.cached()), (QStringList{theirs, failed.message->id, cutOff.id}));
        QTRY_COMPARE(e.cached()[2].toMap().value(QStringLiteral("status")).toString(), QStringLiteral("failed"));
        QCOMPARE(e.cached()[2].toMap().value(QStringLiteral("client_message_id")).toString(), QStringLiteral("cm-cut-off"));

        // A retry that goes through leaves one unsent message.
        QVERIFY(async::waitFor(reopened->retryFailed(failed.message->id)).sent());
        unsent.refresh();
        QTRY_COMPARE(unsent.count(), 1);
        QCOMPARE(unsent.note(), QStringLiteral("You have 1 unsent message."));
    }

    // A send the client saw fail although the service kept it (its answer was
    // lost): the service's copy, recognised by the client message id the send
    // carried, takes the failed message's place in the list and the cache, so
    // it is neither shown twice nor offered for a second send.
    void failedSendGivesWayToItsServerCopy()
    {
        ChatEnv e;
        auto chat = e.chat();
        async::waitFor(chat->loadMessages());
        e.fake.overrideRoute("POST", QStringLiteral("/messages"),
                             Override::json(500, FakeService::failBody(QStringLiteral("Try later"))).once());
        const ChatSendResult failed = async::waitFor(chat->sendMessage(QStringLiteral("did it go?")));
        QCOMPARE(failed.status, ChatSendResult::Status::Failed);
        const QString clientId = e.fake.lastRequest("POST", QStringLiteral("/messages"))
                                     ->object()
                                     .value(QStringLiteral("client_message_id"))
                                     .toString();
        QVERIFY(!clientId.isEmpty());

        QJsonObject copy = e.messageJson(QStringLiteral("srv-1"), e.asha.id,
                                         e.e2ee->encryptMessage(QStringLiteral("did it go?"), e.chatId).value());
        copy.insert(QStringLiteral("client_message_id"), clientId);
        QJsonObject payload;
        payload.insert(QStringLiteral("message"), copy);
        chat->onEvent(e.event(QStringLiteral("message_sent"), payload));

        QCOMPARE(idsOf(chat->state().messages), QStringList{QStringLiteral("srv-1")});
        QCOMPARE(chat->state().messages[0].text.value_or(QString()), QStringLiteral("did it go?"));
        QCOMPARE(chat->state().messages[0].status, QStringLiteral("sent"));
        QTRY_COMPARE(cachedIds(e.cached()), QStringList{QStringLiteral("srv-1")});
        // Nothing is left to retry.
        QCOMPARE(async::waitFor(chat->retryFailed(failed.message->id)).status, ChatSendResult::Status::Skipped);
        QCOMPARE(e.fake.requestCount("POST", QStringLiteral("/messages")), 1);
    }

    // Retry sends the message again in its place: the new copy takes the
    // failed one's entry in one cache step, so a chat that goes meanwhile
    // leaves it failed or pending, never gone; a second Retry of the same
    // message while the first runs sends nothing and reports nothing sent.
    void retryReplacesTheFailedMessageOnce_data()
    {
        QTest::addColumn<QString>("then");
        QTest::newRow("chat disposed while the cache step waits") << QStringLiteral("dispose");
        QTest::newRow("Retry pressed twice") << QStringLiteral("twice");
    }
    void retryReplacesTheFailedMessageOnce()
    {
        QFETCH(QString, then);
        ChatEnv e;
        SlowChatCache cache;
        e.client = std::make_unique<ChatClient>(e.fake.baseUrl(), &cache, e.e2ee.get());
        auto chat = e.chat();
        async::waitFor(chat->loadMessages());
        e.fake.overrideRoute("POST", QStringLiteral("/messages"),
                             Override::json(503, FakeService::failBody(QStringLiteral("Try later"))).once());
        const ChatSendResult failed = async::waitFor(chat->sendMessage(QStringLiteral("keep me")));
        QCOMPARE(failed.status, ChatSendResult::Status::Failed);
        cache.slow = true;

        if (then == u"dispose") {
            auto retry = chat->retryFailed(failed.message->id);
            QTRY_VERIFY(e.fake.requestCount("GET", QStringLiteral("/messages")) >= 2); // its newest-page read
            QTest::qWait(50);                                                          // the cache step is under way
            chat->dispose();
            chat.reset();
            QTest::qWait(400); // it lands
            cache.slow = false;
            e.fake.overrideRoute("GET", QStringLiteral("/messages"), Override::drop());
            auto reopened = e.chat();
            async::waitFor(reopened->loadMessages());
            QCOMPARE(textsOf(reopened->state().messages), QStringList{QStringLiteral("keep me")});
            const QString status = reopened->state().messages[0].status;
            QVERIFY2(status == u"failed" || status == u"pending", qPrintable(status));
            return;
        }
        auto first = chat->retryFailed(failed.message->id);
        const ChatSendResult second = async::waitFor(chat->retryFailed(failed.message->id));
        QCOMPARE(second.status, ChatSendResult::Status::Skipped);
        QVERIFY(!second.message);
        QVERIFY(async::waitFor(std::move(first)).sent());
        QCOMPARE(e.fake.requestCount("POST", QStringLiteral("/messages")), 2); // the failed try and one retry
        QCOMPARE(e.fake.state().messages.size(), 1);
        QCOMPARE(textsOf(chat->state().messages), QStringList{QStringLiteral("keep me")});
        QCOMPARE(statusesOf(chat->state().messages), QStringList{QStringLiteral("sent")});
        QTest::qWait(400); // the sent copy's slow cache write lands before the cache goes
    }

    // Many failed messages retried at once read the newest page twice in all,
    // not once each: the first read, and one begun after the others were pressed.
    void retriesPressedTogetherShareOneRead()
    {
        ChatEnv e;
        auto chat = e.chat();
        async::waitFor(chat->loadMessages());
        e.fake.overrideRoute("POST", QStringLiteral("/messages"),
                             Override::json(503, FakeService::failBody(QStringLiteral("Try later"))).times(5));
        QStringList failed;
        for (int i = 1; i <= 5; ++i)
            failed << async::waitFor(chat->sendMessage(QStringLiteral("m%1").arg(i))).message->id;
        const int pages = e.fake.requestCount("GET", QStringLiteral("/messages"));
        std::vector<QCoro::Task<ChatSendResult>> retries;
        for (const QString &id : std::as_const(failed))
            retries.push_back(chat->retryFailed(id));
        for (auto &retry : retries)
            QVERIFY(async::waitFor(std::move(retry)).sent());
        QCOMPARE(e.fake.requestCount("GET", QStringLiteral("/messages")), pages + 2);
        QCOMPARE(e.fake.state().messages.size(), 5);
        QCOMPARE(statusesOf(chat->state().messages), QStringList(5, QStringLiteral("sent")));
    }

    // A send error is the user's to put away: polls and other changes keep it
    // shown; dismissing it, retrying or sending again ends it. A load error
    // still clears with the next change (the chat recovered).
    void sendErrorStaysUntilTheUserActs_data()
    {
        QTest::addColumn<QString>("act");
        QTest::newRow("dismiss") << QStringLiteral("dismiss");
        QTest::newRow("retry") << QStringLiteral("retry");
        QTest::newRow("send again") << QStringLiteral("send");
    }
    void sendErrorStaysUntilTheUserActs()
    {
        QFETCH(QString, act);
        ChatEnv e;
        e.seed(e.ben.id, QStringLiteral("hi"), 30);
        auto chat = e.chat();
        async::waitFor(chat->loadMessages());
        e.fake.overrideRoute("POST", QStringLiteral("/messages"),
                             Override::json(409, FakeService::failBody(QStringLiteral("Conversation is busy"))).once());
        const ChatSendResult failed = async::waitFor(chat->sendMessage(QStringLiteral("first try")));
        QCOMPARE(failed.status, ChatSendResult::Status::Failed);
        QCOMPARE(chat->sendErrorMessageId(), failed.message->id);

        QSignalSpy ticks(chat.get(), &ChatNotifier::pollFinished);
        chat->pollNow();
        QVERIFY(ticks.wait(2000));
        chat->clearNewCounter();
        chat->onEvent(e.event(QStringLiteral("typing"), QJsonObject{{"user_id", e.ben.id}, {"is_typing", true}}));
        QCOMPARE(chat->state().error.value_or(QString()), QStringLiteral("Conversation is busy"));

        if (act == u"dismiss") {
            chat->clearError();
        } else if (act == u"retry") {
            QVERIFY(async::waitFor(chat->retryFailed(failed.message->id)).sent());
        } else {
            QVERIFY(async::waitFor(chat->sendMessage(QStringLiteral("another"))).sent());
        }
        QVERIFY(!chat->state().error);
        QVERIFY(chat->sendErrorMessageId().isEmpty());
        chat->pollNow();
        QVERIFY(ticks.wait(2000));
        QVERIFY(!chat->state().error);
        // Dismissed or not, the failed bubble itself still says why.
        if (act != u"retry") {
            const int at = int(idsOf(chat->state().messages).indexOf(failed.message->id));
            QVERIFY(at >= 0);
            QCOMPARE(chat->state().messages[at].sendError, QStringLiteral("Conversation is busy"));
        }
    }

    // A send whose answer was lost (the client timed out) though the service
    // kept the message: the failed copy keeps its client message id, in the
    // list and the cache, and whatever comes next shows the message once,
    // sent: the next poll, a retry (which posts the same id, so the service
    // knows it), or a restart whose first page carries that id.
    void sendWhoseAnswerWasLostShowsOnce_data()
    {
        QTest::addColumn<QString>("next");
        QTest::newRow("next poll") << QStringLiteral("poll");
        QTest::newRow("retry") << QStringLiteral("retry");
        QTest::newRow("retry, stored without its id") << QStringLiteral("retry-no-id");
        QTest::newRow("retry while the newest page cannot be read") << QStringLiteral("retry-unread");
        QTest::newRow("restart") << QStringLiteral("restart");
        QTest::newRow("retry refused, then the first try shows") << QStringLiteral("late");
    }
    void sendWhoseAnswerWasLostShowsOnce()
    {
        QFETCH(QString, next);
        ChatEnv e;
        e.client = std::make_unique<ChatClient>(e.fake.baseUrl(), &e.localCache, e.e2ee.get(), 400ms);
        auto chat = e.chat();
        async::waitFor(chat->loadMessages());
        e.fake.overrideRoute("POST", QStringLiteral("/messages"), Override::lostAnswer().once());
        const ChatSendResult lost = async::waitFor(chat->sendMessage(QStringLiteral("did it go?")));
        QCOMPARE(lost.status, ChatSendResult::Status::Failed);
        QCOMPARE(lost.error, QStringLiteral("Request timed out. Please try again."));
        QCOMPARE(e.fake.state().messages.size(), 1); // it went through
        const QString clientId = e.fake.lastRequest("POST", QStringLiteral("/messages"))
                                     ->object()
                                     .value(QStringLiteral("client_message_id"))
                                     .toString();
        QVERIFY(!clientId.isEmpty());
        QCOMPARE(lost.message->clientMessageId.value_or(QString()), clientId);
        QCOMPARE(chat->state().messages.size(), 1);
        QCOMPARE(chat->state().messages[0].sendError.value_or(QString()), lost.error);
        QCOMPARE(e.cached()[0].toMap().value(QStringLiteral("client_message_id")).toString(), clientId);
        QCOMPARE(e.cached()[0].toMap().value(QStringLiteral("status")).toString(), QStringLiteral("failed"));

        ChatNotifier *shown = chat.get();
        std::unique_ptr<ChatNotifier> restarted;
        if (next == u"poll") {
            QSignalSpy ticks(chat.get(), &ChatNotifier::pollFinished);
            chat->pollNow();
            QVERIFY(ticks.wait(2000));
        } else if (next.startsWith(u"retry")) {
            // The retry reads the newest page first; the stored copy ends it, nothing is posted again.
            if (next == u"retry-no-id")
                e.fake.state().messages[0].clientMessageId.clear();
            if (next == u"retry-unread") {
                // Stored or not cannot be told: nothing goes out a second time, it stays failed.
                e.fake.state().messages[0].clientMessageId.clear();
                e.fake.overrideRoute("GET", QStringLiteral("/messages"),
                                     Override::json(503, FakeService::failBody(QStringLiteral("Try later"))).once());
                const ChatSendResult unchecked = async::waitFor(chat->retryFailed(lost.message->id));
                QCOMPARE(unchecked.status, ChatSendResult::Status::Failed);
                QCOMPARE(e.fake.requestCount("POST", QStringLiteral("/messages")), 1);
                QCOMPARE(statusesOf(chat->state().messages), QStringList{QStringLiteral("failed")});
            }
            const int pages = e.fake.requestCount("GET", QStringLiteral("/messages"));
            QVERIFY(async::waitFor(chat->retryFailed(lost.message->id)).sent());
            QCOMPARE(e.fake.requestCount("GET", QStringLiteral("/messages")), pages + 1);
            QCOMPARE(e.fake.requestCount("POST", QStringLiteral("/messages")), 1);
        } else if (next == u"late") {
            // The first try is stored but not yet shown by the service; the
            // retry is refused outright. That refusal says nothing of the
            // first try: when its copy shows, it is the failed message.
            FakeMessage firstTry = e.fake.state().messages.takeFirst();
            firstTry.clientMessageId.clear();
            e.fake.overrideRoute("POST", QStringLiteral("/messages"),
                                 Override::json(422, FakeService::failBody(QStringLiteral("Slow down"))).once());
            QCOMPARE(async::waitFor(chat->retryFailed(lost.message->id)).status, ChatSendResult::Status::Failed);
            QCOMPARE(statusesOf(chat->state().messages), QStringList{QStringLiteral("failed")});
            e.fake.state().messages.append(firstTry);
            QSignalSpy ticks(chat.get(), &ChatNotifier::pollFinished);
            chat->pollNow();
            QVERIFY(ticks.wait(2000));
        } else {
            chat.reset();
            restarted = e.chat();
            async::waitFor(restarted->loadMessages());
            shown = restarted.get();
        }
        QCOMPARE(e.fake.state().messages.size(), 1);
        QCOMPARE(idsOf(shown->state().messages), QStringList{e.fake.state().messages[0].id});
        QCOMPARE(shown->state().messages[0].status, QStringLiteral("sent"));
        QCOMPARE(shown->state().messages[0].text.value_or(QString()), QStringLiteral("did it go?"));
        QVERIFY(!shown->state().error);
        QTRY_COMPARE(cachedIds(e.cached()), QStringList{e.fake.state().messages[0].id});
    }

    // The cache can fail at any step (another process holding the box): the
    // send still goes out, or fails where the user sees it; it never vanishes.
    void sendSurvivesAFailingCache_data()
    {
        QTest::addColumn<bool>("lockedBox");
        QTest::addColumn<bool>("serviceAccepts");
        QTest::newRow("cache throws, sent") << false << true;
        QTest::newRow("cache throws, refused") << false << false;
        QTest::newRow("box locked elsewhere, sent") << true << true;
    }
    void sendSurvivesAFailingCache()
    {
        QFETCH(bool, lockedBox);
        QFETCH(bool, serviceAccepts);
        ChatEnv e;
        ThrowingChatCache throwing;
        db::BoxLock otherProcess;
        if (lockedBox) {
            LocalDb::resetForTesting();
            QVERIFY(otherProcess.acquire(LocalDb::accountFolder(e.asha.id) + QStringLiteral("/messages_")
                                         + e.chatId.toLower() + QString(db::kBoxLockExtension)));
            QVERIFY(async::waitFor(LocalDb::useAccount(e.asha.id)));
        } else {
            e.client->cache = &throwing;
        }
        if (!serviceAccepts)
            e.fake.overrideRoute("POST", QStringLiteral("/messages"),
                                 Override::json(422, FakeService::failBody(QStringLiteral("Message too long"))));
        auto chat = e.chat();
        async::waitFor(chat->loadMessages());

        const ChatSendResult result = async::waitFor(chat->sendMessage(QStringLiteral("still here")));
        QCOMPARE(e.fake.requestCount("POST", QStringLiteral("/messages")), 1);
        QCOMPARE(chat->state().messages.size(), 1);
        const MessageModel shown = chat->state().messages[0];
        QCOMPARE(shown.text, QStringLiteral("still here"));
        QVERIFY(!chat->state().isSending);
        if (serviceAccepts) {
            QVERIFY(result.sent());
            QCOMPARE(shown.status, QStringLiteral("sent"));
            QVERIFY(!chat->state().error);
        } else {
            QCOMPARE(result.status, ChatSendResult::Status::Failed);
            QCOMPARE(shown.status, QStringLiteral("failed"));
            QCOMPARE(chat->state().error.value_or(QString()), QStringLiteral("Message too long"));
        }
    }

    void pollMergesNewMessagesAndRaisesStatuses()
    {
        ChatEnv e;
        const QString mine = e.seed(e.asha.id, QStringLiteral("mine"), 30);
        const QString alreadyRead = e.seed(e.asha.id, QStringLiteral("read one"), 20);
        const QString theirs = e.seed(e.ben.id, QStringLiteral("theirs"), 10);
        auto chat = e.chat();
        chat->setPollPeriod(300ms);
        chat->startReading();
        async::waitFor(chat->loadMessages());
        QVERIFY(e.fake.waitForRequest("PATCH", QStringLiteral("/messages/bulk-status"))); // the open chat is read
        QJsonObject receipt;
        receipt.insert(QStringLiteral("message_uuid"), alreadyRead);
        chat->onEvent(e.event(QStringLiteral("message_read"), receipt));
        QCOMPARE(statusesOf(chat->state().messages), (QStringList{"sent", "read", "sent"}));

        stored(e.fake, mine)->status = QStringLiteral("read");
        stored(e.fake, alreadyRead)->status = QStringLiteral("delivered"); // never lowers
        const QString fresh = e.seed(e.ben.id, QStringLiteral("new one"), 0);
        QSignalSpy ticks(chat.get(), &ChatNotifier::pollFinished);
        QVERIFY(ticks.wait(2000));

        QCOMPARE(idsOf(chat->state().messages), (QStringList{mine, alreadyRead, theirs, fresh}));
        // Ben's earlier message became read as asha opened the chat.
        QCOMPARE(statusesOf(chat->state().messages), (QStringList{"read", "read", "read", "sent"}));
        QCOMPARE(chat->state().messages.last().text, QStringLiteral("new one"));
        // The newcomer from someone else is reported delivered.
        QVERIFY(e.fake.waitForRequest("PATCH", QStringLiteral("/messages/:id/status")));
        QCOMPARE(e.fake.lastRequest("PATCH", QStringLiteral("/messages/:id/status"))->path,
                 QStringLiteral("/messages/") + fresh + QStringLiteral("/status"));
        // Later ticks add nothing twice.
        QVERIFY(ticks.wait(2000));
        QCOMPARE(chat->state().messages.size(), 4);
        chat->dispose();
    }

    // The feed announces no deletion, so the next tick's page shows a message
    // deleted for everyone as deleted, and an edit the chat missed as edited;
    // a deletion or edit of the user's own still on its way keeps its change.
    void pollTakesDeletionsAndEditsOfHeldMessages()
    {
        ChatEnv e;
        const QString deleted = e.seed(e.ben.id, QStringLiteral("take this back"), 40);
        const QString edited = e.seed(e.ben.id, QStringLiteral("typo"), 30);
        const QString mine = e.seed(e.asha.id, QStringLiteral("mine"), 20);
        const QString kept = e.seed(e.ben.id, QStringLiteral("stays"), 10);
        auto chat = e.chat();
        async::waitFor(chat->loadMessages());
        QCOMPARE(chat->state().messages.size(), 4);

        FakeMessage *gone = stored(e.fake, deleted);
        gone->deleted = true;
        gone->content.clear();
        const QString editedAt = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
        stored(e.fake, edited)->content = e.e2ee->encryptMessage(QStringLiteral("fixed"), e.chatId).value_or(QString());
        stored(e.fake, edited)->editedAt = editedAt;
        // The user's own edit of "mine" is still on its way while the tick lands;
        // the service's page still has the old text.
        e.fake.overrideRoute("PATCH", QStringLiteral("/messages/:id/edit"), Override::delayed(600).once());
        auto ownEdit = chat->editMessage(mine, QStringLiteral("mine, edited"));
        stored(e.fake, mine)->editedAt = QStringLiteral("2000-01-01T00:00:00Z");

        QSignalSpy ticks(chat.get(), &ChatNotifier::pollFinished);
        chat->pollNow();
        QVERIFY(ticks.wait(2000));
        const QList<MessageModel> &shown = chat->state().messages;
        QCOMPARE(idsOf(shown), (QStringList{deleted, edited, mine, kept}));
        QVERIFY(shown[0].isDeleted);
        QVERIFY(!shown[0].text);
        QVERIFY(shown[1].isEdited);
        QCOMPARE(shown[1].text, QStringLiteral("fixed"));
        QCOMPARE(shown[1].editedAt, editedAt);
        QCOMPARE(shown[2].text, QStringLiteral("mine, edited"));
        QVERIFY(!shown[3].isDeleted && !shown[3].isEdited);
        QCOMPARE(shown[3].text, QStringLiteral("stays"));

        // An older edit on a later page never takes back a newer one shown.
        stored(e.fake, edited)->editedAt = QStringLiteral("2000-01-01T00:00:00Z");
        stored(e.fake, edited)->content = e.e2ee->encryptMessage(QStringLiteral("older"), e.chatId).value_or(QString());
        chat->pollNow();
        QVERIFY(ticks.wait(2000));
        QCOMPARE(chat->state().messages[1].text, QStringLiteral("fixed"));
        QVERIFY(chat->state().messages[0].isDeleted);
        // A reopened chat reads the deletion from its cache too.
        QVERIFY(async::waitFor(std::move(ownEdit)));
        chat->dispose();
        auto reopened = e.chat();
        e.fake.overrideRoute("GET", QStringLiteral("/messages"), Override::delayed(400).once());
        auto load = reopened->loadMessages();
        QTRY_COMPARE(reopened->state().messages.size(), 4);
        QVERIFY(reopened->state().messages[0].isDeleted);
        async::waitFor(std::move(load));
    }

    void pendingMessageTakesOnlyItsOwnServerCopy()
    {
        ChatEnv e;
        auto chat = e.chat();
        async::waitFor(chat->loadMessages());
        const QString payload = e.e2ee->encryptMessage(QStringLiteral("ok"), e.chatId).value();
        QJsonObject copy = e.messageJson(QStringLiteral("srv-1"), e.asha.id, payload);
        e.fake.overrideRoute("POST", QStringLiteral("/messages"),
                             Override::json(200, FakeService::okBody(copy)).after(300).once());

        auto send = chat->sendMessage(QStringLiteral("ok"));
        QVERIFY(e.fake.waitForRequest("POST", QStringLiteral("/messages")));
        const QString clientId =
            e.fake.lastRequest("POST", QStringLiteral("/messages"))->object().value(QStringLiteral("client_message_id")).toString();
        const QString temp = chat->state().messages.value(0).id;
        QVERIFY(temp.startsWith(QLatin1String("temp_")));

        // Someone else says the same, even under this send's client message
        // id: a message of its own, the pending one stays (below it, still being sent).
        QJsonObject bens = e.messageJson(QStringLiteral("ben-1"), e.ben.id, payload);
        bens.insert(QStringLiteral("client_message_id"), clientId);
        QJsonObject other;
        other.insert(QStringLiteral("message"), bens);
        chat->onEvent(e.event(QStringLiteral("new_message"), other));
        QCOMPARE(idsOf(chat->state().messages), (QStringList{"ben-1", temp}));
        QCOMPARE(chat->state().messages[1].status, QStringLiteral("pending"));

        // The echo of this send, with its client message id, takes the pending place.
        copy.insert(QStringLiteral("client_message_id"), clientId);
        QJsonObject echo;
        echo.insert(QStringLiteral("message"), copy);
        chat->onEvent(e.event(QStringLiteral("message_sent"), echo));
        QCOMPARE(idsOf(chat->state().messages), (QStringList{"srv-1", "ben-1"}));
        QCOMPARE(textsOf(chat->state().messages), (QStringList{"ok", "ok"}));

        QVERIFY(async::waitFor(std::move(send)).sent());
        QCOMPARE(idsOf(chat->state().messages), (QStringList{"srv-1", "ben-1"}));
    }

    void sendRacingThePollShowsTheMessageOnce()
    {
        ChatEnv e;
        auto chat = e.chat();
        async::waitFor(chat->loadMessages());
        // The service stores the message at once but answers late; the poll sees it first.
        const QString id = e.seed(e.asha.id, QStringLiteral("race"), 0);
        e.fake.overrideRoute("POST", QStringLiteral("/messages"),
                             Override::json(200, FakeService::okBody(pageItem(*stored(e.fake, id)))).after(400).once());
        auto send = chat->sendMessage(QStringLiteral("race"));
        QVERIFY(e.fake.waitForRequest("POST", QStringLiteral("/messages")));
        QSignalSpy ticks(chat.get(), &ChatNotifier::pollFinished);
        chat->pollNow();
        QVERIFY(ticks.wait(2000));
        QVERIFY(idsOf(chat->state().messages).contains(id));

        QVERIFY(async::waitFor(std::move(send)).sent());
        QCOMPARE(idsOf(chat->state().messages), QStringList{id});
        QCOMPARE(chat->state().messages[0].text, QStringLiteral("race"));
    }

    void scrolledUpCounterCountsOnlyOthersMessages()
    {
        ChatEnv e;
        auto chat = e.chat();
        async::waitFor(chat->loadMessages());
        QSignalSpy scrolls(chat.get(), &ChatNotifier::scrollToBottom);
        const auto arrive = [&](const QString &id, const QString &sender) {
            QJsonObject payload;
            payload.insert(QStringLiteral("message"), e.messageJson(id, sender, QStringLiteral("hi")));
            chat->onEvent(e.event(QStringLiteral("new_message"), payload));
        };

        chat->setUserScrolledUp(true);
        arrive(QStringLiteral("b1"), e.ben.id);
        QCOMPARE(chat->state().newMessagesWhileScrolled, 1);
        QCOMPARE(scrolls.count(), 0);
        arrive(QStringLiteral("a1"), e.asha.id);
        QCOMPARE(chat->state().newMessagesWhileScrolled, 1);
        QCOMPARE(scrolls.count(), 1);
        arrive(QStringLiteral("b1"), e.ben.id); // the same message again
        QCOMPARE(chat->state().newMessagesWhileScrolled, 1);
        QCOMPARE(chat->state().messages.size(), 2);

        chat->setUserScrolledUp(false);
        QCOMPARE(chat->state().newMessagesWhileScrolled, 0);
        arrive(QStringLiteral("b2"), e.ben.id);
        QCOMPARE(chat->state().newMessagesWhileScrolled, 0);
        QCOMPARE(scrolls.count(), 2);
    }

    void pollTicksNeverOverlap()
    {
        ChatEnv e;
        e.seed(e.ben.id, QStringLiteral("hi"), 10);
        auto chat = e.chat();
        chat->setPollPeriod(30ms);
        async::waitFor(chat->loadMessages());
        const int before = e.fake.requestCount("GET", QStringLiteral("/messages"));
        // Each answer takes far longer than the period.
        e.fake.overrideRoute("GET", QStringLiteral("/messages"), Override::delayed(400).times(3));
        QSignalSpy ticks(chat.get(), &ChatNotifier::pollFinished);
        QTest::qWait(300);
        QCOMPARE(e.fake.requestCount("GET", QStringLiteral("/messages")) - before, 1);
        QVERIFY(chat->isPollRunning());
        chat->pollNow(); // no second tick beside the running one
        QCOMPARE(e.fake.requestCount("GET", QStringLiteral("/messages")) - before, 1);
        // The next tick comes a period after the last one ended.
        QVERIFY(ticks.wait(2000));
        QVERIFY(e.fake.waitForRequest("GET", QStringLiteral("/messages"), before + 2, 2000));
        chat->dispose();
    }

    void olderPageNeverLandsLast()
    {
        ChatEnv e;
        const QString gone = e.seed(e.ben.id, QStringLiteral("taken back"), 20);
        const QString kept = e.seed(e.ben.id, QStringLiteral("stays"), 10);
        auto chat = e.chat();
        async::waitFor(chat->loadMessages());
        QCOMPARE(idsOf(chat->state().messages), (QStringList{gone, kept}));

        // A tick's page is answered late with both; meanwhile Ben deletes one
        // and a reload sees the service as it is now.
        e.fake.overrideRoute("GET", QStringLiteral("/messages"),
                             Override::json(200, FakeService::okBody(pageOf(e.fake, {gone, kept}))).after(400).once());
        QSignalSpy ticks(chat.get(), &ChatNotifier::pollFinished);
        chat->pollNow();
        QVERIFY(e.fake.waitForRequest("GET", QStringLiteral("/messages"), 2));
        e.fake.state().messages.removeIf([&](const FakeMessage &m) { return m.id == gone; });
        async::waitFor(chat->loadMessages());
        QCOMPARE(idsOf(chat->state().messages), QStringList{kept});

        QVERIFY(ticks.wait(2000)); // the older answer arrives last and changes nothing
        QCOMPARE(idsOf(chat->state().messages), QStringList{kept});
        QCOMPARE(cachedIds(e.cached()), QStringList{kept});
        chat->dispose();
    }

    void pollKeepsWhatArrivedMeanwhile()
    {
        ChatEnv e;
        const QString first = e.seed(e.ben.id, QStringLiteral("first"), 30);
        auto chat = e.chat();
        async::waitFor(chat->loadMessages());
        e.fake.overrideRoute("POST", QStringLiteral("/messages"),
                             Override::json(422, FakeService::failBody(QStringLiteral("Too long"))).once());
        const ChatSendResult failed = async::waitFor(chat->sendMessage(QStringLiteral("unsent")));
        QCOMPARE(failed.status, ChatSendResult::Status::Failed);

        // The tick's page was taken before Ben's next message arrived by event.
        e.fake.overrideRoute("GET", QStringLiteral("/messages"),
                             Override::json(200, FakeService::okBody(pageOf(e.fake, {first}))).after(300).once());
        QSignalSpy ticks(chat.get(), &ChatNotifier::pollFinished);
        chat->pollNow();
        QVERIFY(e.fake.waitForRequest("GET", QStringLiteral("/messages"), 2));
        QJsonObject arrived;
        arrived.insert(QStringLiteral("message"), e.messageJson(QStringLiteral("ben-2"), e.ben.id, QStringLiteral("later")));
        chat->onEvent(e.event(QStringLiteral("new_message"), arrived));
        QVERIFY(ticks.wait(2000));

        const QStringList expected{first, failed.message->id, QStringLiteral("ben-2")};
        QCOMPARE(idsOf(chat->state().messages), expected);
        QTRY_COMPARE(cachedIds(e.cached()), (QStringList{first, failed.message->id, QStringLiteral("ben-2")}));
        // The next tick, with the service's page as it is, keeps the failed one too.
        QVERIFY(ticks.count() == 1);
        chat->pollNow();
        QVERIFY(ticks.wait(2000));
        QVERIFY(cachedIds(e.cached()).contains(failed.message->id));
        chat->dispose();
    }

    void clearStopsWorkBegunBeforeAndEmptiesTheCache()
    {
        ChatEnv e;
        const QString id = e.seed(e.ben.id, QStringLiteral("old news"), 10);
        auto chat = e.chat();
        async::waitFor(chat->loadMessages());
        QCOMPARE(cachedIds(e.cached()), QStringList{id});

        // A load and a tick whose pages were taken before the clear answer after it.
        e.fake.overrideRoute("GET", QStringLiteral("/messages"),
                             Override::json(200, FakeService::okBody(pageOf(e.fake, {id}))).after(300).times(2));
        QSignalSpy ticks(chat.get(), &ChatNotifier::pollFinished);
        auto load = chat->loadMessages();
        chat->pollNow();
        QVERIFY(e.fake.waitForRequest("GET", QStringLiteral("/messages"), 3));
        async::waitFor(chat->clearMessages());
        QVERIFY(e.fake.lastRequest("DELETE", QStringLiteral("/conversations/:id/clear")));
        QVERIFY(chat->state().messages.isEmpty());
        QVERIFY(e.cached().isEmpty());

        async::waitFor(std::move(load));
        QVERIFY(ticks.count() == 1 || ticks.wait(2000));
        QVERIFY(chat->state().messages.isEmpty());
        QVERIFY(!chat->state().hasMore);
        QVERIFY(e.cached().isEmpty());
        chat->dispose();

        // Reopened: nothing comes back.
        auto reopened = e.chat();
        async::waitFor(reopened->loadMessages());
        QVERIFY(reopened->state().messages.isEmpty());
    }

    void reloadKeepsWhatThePageDoesNotHold()
    {
        ChatEnv e;
        QStringList ids;
        for (int i = 0; i < 60; ++i)
            ids << e.seed(e.asha.id, QStringLiteral("m%1").arg(i), 100 - i);
        auto chat = e.chat();
        async::waitFor(chat->loadMessages());
        async::waitFor(chat->loadMore());
        QCOMPARE(chat->state().messages.size(), 60);
        e.fake.overrideRoute("POST", QStringLiteral("/messages"),
                             Override::json(422, FakeService::failBody(QStringLiteral("no"))).once());
        const QString failed = async::waitFor(chat->sendMessage(QStringLiteral("unsent"))).message->id;
        // An edit still on its way while the chat is reopened.
        e.fake.overrideRoute("PATCH", QStringLiteral("/messages/:id/edit"), Override::delayed(400).once());
        auto edit = chat->editMessage(ids.last(), QStringLiteral("m59, edited"));

        async::waitFor(chat->loadMessages());
        QCOMPARE(idsOf(chat->state().messages), ids + QStringList{failed});
        QCOMPARE(chat->state().messages[59].text, QStringLiteral("m59, edited"));
        QCOMPARE(chat->state().messages.last().status, QStringLiteral("failed"));

        QVERIFY(async::waitFor(std::move(edit)));
        QCOMPARE(chat->state().messages[59].text, QStringLiteral("m59, edited"));
        QCOMPARE(chat->state().messages.size(), 61);
        chat->dispose();
    }

    void sentMessageIsNeverMissingFromTheCache()
    {
        ChatEnv e;
        MemoryChatCache memory;
        e.client->cache = &memory;
        const QString earlier = e.seed(e.ben.id, QStringLiteral("before"), 30);
        auto chat = e.chat();
        async::waitFor(chat->loadMessages());
        const QString later = QStringLiteral("ben-later");
        async::waitFor(memory.upsertMessage(
            e.chatId, MessageModel::fromJson(e.messageJson(later, e.ben.id, QStringLiteral("after"))).toJson().toVariantMap()));
        memory.writes.clear();

        const ChatSendResult sent = async::waitFor(chat->sendMessage(QStringLiteral("hello")));
        QVERIFY(sent.sent());
        const QString temp = cachedIds(memory.writes.first()).value(2);
        QVERIFY(temp.startsWith(QLatin1String("temp_")));
        // Every list the cache held since holds the message under one id or the other.
        for (const QVariantList &list : std::as_const(memory.writes)) {
            const QStringList ids = cachedIds(list);
            QVERIFY2(ids.contains(temp) || ids.contains(sent.message->id), qPrintable(ids.join(u',')));
        }
        // The sent copy takes the temporary entry's place.
        QCOMPARE(cachedIds(memory.writes.last()), (QStringList{earlier, later, sent.message->id}));
        chat->dispose();

        // The same one step on the box.
        const QVariantMap a{{QStringLiteral("id"), QStringLiteral("a")}};
        const QVariantMap t{{QStringLiteral("id"), QStringLiteral("temp_1")}};
        const QVariantMap b{{QStringLiteral("id"), QStringLiteral("b")}};
        const QVariantMap s{{QStringLiteral("id"), QStringLiteral("s")}, {QStringLiteral("text"), QStringLiteral("x")}};
        async::waitFor(LocalDb::saveMessages(e.chatId, {a, t, b}));
        async::waitFor(LocalDb::replaceMessage(e.chatId, QStringLiteral("temp_1"), s));
        QCOMPARE(cachedIds(e.cached()), (QStringList{"a", "s", "b"}));
        // Its copy was cached already (by the poll): that entry is replaced, the temporary one goes.
        async::waitFor(LocalDb::saveMessages(e.chatId, {s, a, t}));
        async::waitFor(LocalDb::replaceMessage(e.chatId, QStringLiteral("temp_1"), s));
        QCOMPARE(cachedIds(e.cached()), (QStringList{"s", "a"}));
    }

    void signOutDropsEveryChat()
    {
        ChatEnv e;
        ChatProviderFamily &family = chatProviderFamily();
        ChatNotifier &chat = family.of(e.chatId);
        QCOMPARE(&family.of(e.chatId), &chat);
        QPointer<ChatNotifier> held(&chat);
        ChatSession session(family);
        session.setConversationId(e.chatId);
        QVERIFY(session.active());

        async::waitFor(authProvider().logout());
        QCOMPARE(family.size(), 0);
        QVERIFY(held && held->isDisposed());
        QVERIFY(!session.active());
        QTRY_VERIFY(!held);
        // The next read makes a new holder.
        QVERIFY(&family.of(e.chatId) != nullptr);
        QCOMPARE(family.size(), 1);
    }

    // A view that answers new rows by changing the chat (marking them read,
    // counting them) while the rows are applied: the list still ends as the
    // chat's messages, each once.
    void rowsStayTheChatsWhenTheViewChangesItMidApply()
    {
        ChatEnv e;
        e.seed(e.ben.id, QStringLiteral("hi"), 30);
        ChatProviderFamily family([&](const QString &id) { return e.client->chat(id, e.asha.id); });
        ChatNotifier &chat = family.of(e.chatId);
        async::waitFor(chat.loadMessages());
        ChatSession session(family);
        session.setConversationId(e.chatId);
        connect(session.messages(), &QAbstractItemModel::rowsInserted, &session, [&] {
            chat.onEvent(e.event(QStringLiteral("typing"), QJsonObject{{"user_id", e.ben.id}, {"is_typing", true}}));
        });
        QVERIFY(async::waitFor(chat.sendMessage(QStringLiteral("one"))).sent());
        QVERIFY(async::waitFor(chat.sendMessage(QStringLiteral("two"))).sent());
        QCOMPARE(idsOf(session.messages()->messages()), idsOf(chat.state().messages));
        QCOMPARE(textsOf(session.messages()->messages()), (QStringList{"hi", "one", "two"}));
    }

    void chatDroppedMidSendStillTellsTheOutcome()
    {
        ChatEnv e;
        ChatProviderFamily family([&](const QString &id) { return e.client->chat(id, e.asha.id); });
        ChatNotifier &chat = family.of(e.chatId);
        QPointer<ChatNotifier> held(&chat);
        async::waitFor(chat.loadMessages());
        e.fake.overrideRoute("POST", QStringLiteral("/messages"), Override::delayed(300).once());
        e.fake.overrideRoute("GET", QStringLiteral("/messages"), Override::delayed(300).once());

        auto send = chat.sendMessage(QStringLiteral("bye"));
        auto load = chat.loadMessages();
        QVERIFY(e.fake.waitForRequest("POST", QStringLiteral("/messages")));
        family.reset(); // sign-out while both are in flight
        QTRY_VERIFY(!held);

        const ChatSendResult result = async::waitFor(std::move(send));
        QVERIFY(result.sent());
        QCOMPARE(result.message->text, QStringLiteral("bye"));
        async::waitFor(std::move(load)); // ends quietly
    }

    void sessionIsUsableFromQml()
    {
        ChatEnv e;
        QQmlEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/"));
        QQmlComponent component(&engine);
        const QByteArray qml = "import QtQml\nimport Nolu.App\nChatSession {\n"
                               "  property int rows: messages.count\n"
                               "  property bool busy: loading || sending\n}";
        component.setData(qml, QUrl(QStringLiteral("qrc:/test.qml")));
        std::unique_ptr<QObject> object(component.create());
        QVERIFY2(object, qPrintable(component.errorString()));
        auto *session = qobject_cast<ChatSession *>(object.get());
        QVERIFY(session);
        QVERIFY(!session->active());
        object->setProperty("conversationId", e.chatId);
        QVERIFY(session->active());
        QCOMPARE(object->property("rows").toInt(), 0);
        MessageModel arrived;
        arrived.id = QStringLiteral("b1");
        arrived.text = QStringLiteral("hi");
        session->notifier()->addNewMessage(arrived);
        QCOMPARE(object->property("rows").toInt(), 1);
    }

    // Large texts leaving a screen, deleted while it shows or with the screen,
    // ask for one release of freed memory; everyday texts ask for none.
    void largeTextsLeavingTheScreenGiveMemoryBack_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<bool>("deleted"); // else the screen closes
        QTest::addColumn<bool>("release");
        QTest::newRow("large, deleted") << 2 * 1024 * 1024 << true << true;
        QTest::newRow("large, screen closes") << 2 * 1024 * 1024 << false << true;
        QTest::newRow("everyday, deleted") << 2000 << true << false;
        QTest::newRow("everyday, screen closes") << 2000 << false << false;
    }
    void largeTextsLeavingTheScreenGiveMemoryBack()
    {
        QFETCH(int, size);
        QFETCH(bool, deleted);
        QFETCH(bool, release);
        ChatEnv e;
        ChatProviderFamily family([&](const QString &id) { return e.client->chat(id, e.asha.id); });
        const QString id = e.seed(e.ben.id, QString(size, QLatin1Char('x')), 10);
        e.seed(e.ben.id, QStringLiteral("after it"));
        auto session = std::make_unique<ChatSession>(family);
        session->setConversationId(e.chatId);
        async::waitFor(session->notifier()->loadMessages());
        QCOMPARE(session->messages()->rowCount(), 2);
        freedMemory().release(); // none waiting from before
        QVERIFY(!freedMemory().pending());

        if (deleted) {
            stored(e.fake, id)->deleted = true;
            stored(e.fake, id)->content.clear();
            async::waitFor(session->notifier()->loadMessages());
            QVERIFY(session->messages()->index(0).data(ChatMessageListModel::IsDeletedRole).toBool());
        } else {
            session.reset();
        }
        QCOMPARE(freedMemory().pending(), release);
        const int releases = freedMemory().releases();
        if (release) {
            QTRY_COMPARE(freedMemory().releases(), releases + 1);
        } else {
            QTest::qWait(FreedMemory::kDelayMs + 300);
            QCOMPARE(freedMemory().releases(), releases);
        }
    }

    // The screen's way in: the session shows the chat, and a send from the
    // composer over it tells its outcome.
    void sessionShowsTheChatTheComposerSendsTo()
    {
        ChatEnv e;
        ChatProviderFamily family([&](const QString &id) { return e.client->chat(id, e.asha.id); });
        ChatSession session(family);
        session.setConversationId(e.chatId);
        async::waitFor(session.notifier()->loadMessages());
        ComposerController composer;
        composer.setSession(&session);
        QSignalSpy finished(&composer, &ComposerController::sendFinished);

        composer.textEdited(QStringLiteral("hello"));
        QVERIFY(composer.send());
        QVERIFY(finished.wait(3000));
        QCOMPARE(finished.last().at(0).toBool(), true);
        QCOMPARE(session.messages()->rowCount(), 1);
        const QModelIndex row = session.messages()->index(0);
        QCOMPARE(row.data(ChatMessageListModel::TextRole).toString(), QStringLiteral("hello"));
        QCOMPARE(row.data(ChatMessageListModel::StatusRole).toString(), QStringLiteral("sent"));
        QVERIFY(row.data(ChatMessageListModel::IsMineRole).toBool());

        e.fake.overrideRoute("POST", QStringLiteral("/messages"),
                             Override::json(422, FakeService::failBody(QStringLiteral("Not allowed"))));
        composer.textEdited(QStringLiteral("again"));
        QVERIFY(composer.send());
        QVERIFY(finished.wait(3000));
        QCOMPARE(finished.last().at(0).toBool(), false);
        QCOMPARE(finished.last().at(1).toString(), QStringLiteral("Not allowed"));
        QCOMPARE(session.error(), QStringLiteral("Not allowed"));
    }
};

QTEST_GUILESS_MAIN(TestChatState)
#include "tst_chatstate.moc"
