// An open chat heals by itself: after a failed load it tries again with a
// growing pause, its poll sees the service back within one period and shows
// the newest page at the newest message; a newest page that lands replaces
// the rows without a readable time it does not hold (unsent ones stay).

#include "ChatTestEnv.h"

#include "features/chat/state/ChatMessageListModel.h"

#include <QElapsedTimer>

using namespace nolu;
using namespace nolu::test;

namespace {
Override unavailable()
{
    return Override::json(503, FakeService::failBody(QStringLiteral("Service unavailable")));
}

// Every state a holder publishes, in order.
struct StateLog {
    QList<ChatState> states;
    explicit StateLog(ChatNotifier &chat)
    {
        QObject::connect(&chat, &ChatNotifier::stateChanged, &chat, [this, &chat] { states << chat.state(); });
    }
};
} // namespace

class TestChatHeal : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void openChatShowsTheServiceBackWithinOnePollPeriod_data()
    {
        QTest::addColumn<bool>("cached"); // rows from an earlier open stand while it fails
        QTest::newRow("nothing cached") << false;
        QTest::newRow("stale cached rows") << true;
    }
    void openChatShowsTheServiceBackWithinOnePollPeriod()
    {
        QFETCH(bool, cached);
        ChatEnv e;
        QStringList ids;
        for (int i = 0; i < 5; ++i)
            ids << e.seed(e.ben.id, QStringLiteral("m%1").arg(i), 300 - i);
        if (cached) {
            auto first = e.chat();
            async::waitFor(first->loadMessages());
            first->dispose();
            ids << e.seed(e.ben.id, QStringLiteral("came meanwhile"), 100);
        }
        e.fake.overrideRoute("GET", QStringLiteral("/messages"), unavailable());
        auto chat = e.chat();
        constexpr auto period = 600ms;
        chat->setPollPeriod(period);
        chat->setHealPauses(1h, 1h); // only the poll can bring it back in time
        chat->holdOpen();
        async::waitFor(chat->loadMessages());
        const QString outage = chat->state().error.value_or(QString());
        QVERIFY(!outage.isEmpty());
        QVERIFY(chat->isHealing());
        QVERIFY(chat->isPolling());
        QCOMPARE(chat->state().messages.size(), cached ? 5 : 0);

        // A minute's worth of failures, scaled down: the error stays, nothing flickers.
        QVERIFY(e.fake.waitForRequest("GET", QStringLiteral("/messages"), 3, 5000));
        QCOMPARE(chat->state().error.value_or(QString()), outage);
        QVERIFY(!chat->state().isLoading);

        QSignalSpy scrolls(chat.get(), &ChatNotifier::scrollToBottom);
        QElapsedTimer back;
        e.fake.clearOverrides();
        back.start();
        QTRY_VERIFY_WITH_TIMEOUT(idsOf(chat->state().messages) == ids, 3000);
        QVERIFY2(back.elapsed() < period.count() + 400, qPrintable(QString::number(back.elapsed())));
        QVERIFY(!chat->state().error);
        QVERIFY(!scrolls.isEmpty());
        QVERIFY(!chat->isHealing());
        QVERIFY(chat->isListening());
        // From then on it polls as an open chat does.
        const QString later = e.seed(e.ben.id, QStringLiteral("later"));
        QTRY_VERIFY_WITH_TIMEOUT(idsOf(chat->state().messages).contains(later), 3000);
        chat->letGo();
    }

    // Without the poll's help (tests only), the tries come after 3 s, 6 s, ...
    // up to 60 s, scaled down; a chat let go stops trying.
    // The service's own "too large" answer to a page is an error shown with
    // Retry, not a smaller page asked behind the reader's back; the Retry
    // asks the same page and shows it.
    void serviceTooLargeIsAnErrorNotASmallerPage()
    {
        ChatEnv e;
        QStringList ids;
        for (int i = 0; i < 5; ++i)
            ids << e.seed(e.ben.id, QStringLiteral("m%1").arg(i), 300 - i);
        e.fake.overrideRoute("GET", QStringLiteral("/messages"),
                             Override::json(413, FakeService::failBody(QStringLiteral("Too large"),
                                                                       QStringLiteral("TOO_LARGE")))
                                 .once());
        auto chat = e.chat();
        chat->setHealPauses(1h, 1h);
        async::waitFor(chat->loadMessages());
        QCOMPARE(chat->state().error.value_or(QString()), QStringLiteral("Too large"));
        const QList<LoggedRequest> asked = e.fake.requests("GET", QStringLiteral("/messages"));
        QCOMPARE(asked.size(), 1);
        const QString limit = asked[0].query.queryItemValue(QStringLiteral("limit"));
        QCOMPARE(chat->pageLimit(), limit.toInt());
        QVERIFY(chat->state().messages.isEmpty());
        async::waitFor(chat->loadMessages()); // the Retry
        QCOMPARE(e.fake.requests("GET", QStringLiteral("/messages")).last().query.queryItemValue(QStringLiteral("limit")),
                 limit);
        QCOMPARE(idsOf(chat->state().messages), ids);
        QVERIFY(!chat->state().error);
    }

    void triesAgainWithAGrowingPauseWhileOpen()
    {
        ChatEnv e;
        e.seed(e.ben.id, QStringLiteral("hello"), 30);
        e.fake.overrideRoute("GET", QStringLiteral("/messages"), unavailable());
        auto chat = e.chat(); // its poll period is an hour
        chat->setHealPauses(150ms, 600ms);
        chat->holdOpen();
        async::waitFor(chat->loadMessages());
        QVERIFY(e.fake.waitForRequest("GET", QStringLiteral("/messages"), 6, 6000));
        QList<qint64> at;
        for (const auto &r : e.fake.requests("GET", QStringLiteral("/messages")))
            at << r.receivedMs;
        // Pauses of 150, 300, 600, 600, 600 ms (timers may fire a little early).
        const QList<qint64> expected{150, 300, 600, 600, 600};
        for (int i = 0; i < expected.size(); ++i) {
            const qint64 pause = at[i + 1] - at[i];
            QVERIFY2(pause >= expected[i] * 9 / 10 && pause < expected[i] + 400,
                     qPrintable(QStringLiteral("pause %1: %2 ms").arg(i).arg(pause)));
        }
        QVERIFY(chat->isHealing());

        chat->letGo();
        QVERIFY(!chat->isHealing());
        const int asked = e.fake.requestCount("GET", QStringLiteral("/messages"));
        QTest::qWait(1000);
        QCOMPARE(e.fake.requestCount("GET", QStringLiteral("/messages")), asked);

        // A holder no screen holds keeps the plain failure: no poll, no tries.
        auto unheld = e.chat();
        unheld->setHealPauses(100ms, 100ms);
        async::waitFor(unheld->loadMessages());
        QVERIFY(!unheld->isHealing());
        QVERIFY(!unheld->isPolling());
    }

    // A successful newest page replaces every row without a readable time it
    // does not hold: the service no longer has it (its store was reset).
    // The page's own untimed rows and the user's unsent messages stay.
    void newestPageReplacesUntimedRowsItLacks()
    {
        ChatEnv e;
        const QString kept = e.seed(e.ben.id, QStringLiteral("still there"), 60);
        const QString untimedKept = e.seed(e.ben.id, QStringLiteral("no time, on the service"), 50);
        for (auto &m : e.fake.state().messages)
            if (m.id == untimedKept)
                m.createdAt = QStringLiteral("not a time");
        const auto entry = [&](const QString &id, const QString &text, const QVariant &createdAt, const QString &status) {
            return QVariantMap{{"id", id},
                               {"conversation_id", e.chatId},
                               {"type", "text"},
                               {"text", text},
                               {"status", status},
                               {"created_at", createdAt},
                               {"is_deleted", false},
                               {"is_edited", false},
                               {"edited_at", QVariant()},
                               {"is_pending", false},
                               {"sender", QVariantMap{{"id", e.ben.id}}}};
        };
        QVariantMap failed = entry(QStringLiteral("temp_1_1"), QStringLiteral("mine, unsent"), QVariant(), QStringLiteral("failed"));
        failed.remove(QStringLiteral("sender"));
        async::waitFor(LocalDb::saveMessages(
            e.chatId, {entry(QStringLiteral("gone-untimed"), QStringLiteral("from a reset store"), QVariant(), QStringLiteral("sent")),
                       entry(QStringLiteral("gone-bad-time"), QStringLiteral("also gone"), QStringLiteral("yesterday"),
                             QStringLiteral("sent")),
                       failed}));
        auto chat = e.chat();
        StateLog log(*chat);
        async::waitFor(chat->loadMessages());
        QStringList shown = idsOf(chat->state().messages);
        shown.sort();
        QStringList expected{kept, untimedKept, QStringLiteral("temp_1_1")};
        expected.sort();
        QCOMPARE(shown, expected);
        // The cached rows showed first; the page took the strays away.
        QVERIFY(idsOf(log.states.first().messages).contains(QStringLiteral("gone-untimed")));
    }

    // A reopen whose join cannot fetch an older page keeps what the reader
    // had: the newest pages go after the held rows with a gap at the seam,
    // nothing is reported read while it stands, and its Retry fills it.
    void failedJoinKeepsTheHeldRowsBehindAGap()
    {
        ChatEnv e;
        QStringList old, arrived;
        for (int i = 0; i < 60; ++i)
            old << e.seed(e.ben.id, QStringLiteral("old %1").arg(i), 5000 - i);
        auto chat = e.chat();
        chat->holdOpen();
        chat->startReading();
        async::waitFor(chat->loadMessages());
        const QStringList held = old.mid(10);
        QCOMPARE(idsOf(chat->state().messages), held);
        QVERIFY(e.fake.waitForRequest("PATCH", QStringLiteral("/messages/bulk-status")));
        chat->stopReading();
        chat->letGo();

        for (int i = 0; i < 230; ++i)
            arrived << e.seed(e.ben.id, QStringLiteral("new %1").arg(i), 1000 - i);
        e.fake.clearLog();
        // The newest page and two older ones come; the third older one fails
        // (a poll of the newest page, which may come between, is not refused).
        const auto olderPagesAsked = [&] {
            int n = 0;
            for (const auto &r : e.fake.requests("GET", QStringLiteral("/messages")))
                n += r.query.hasQueryItem(QStringLiteral("before"));
            return n;
        };
        connect(&e.fake, &FakeService::apiRequestReceived, this, [&] {
            if (olderPagesAsked() == 3)
                e.fake.overrideRoute("GET", QStringLiteral("/messages"),
                                     Override::json(500, FakeService::failBody(QStringLiteral("boom")))
                                         .withQuery(QStringLiteral("before"))
                                         .once());
        });
        StateLog log(*chat);
        chat->holdOpen();
        chat->startReading();
        async::waitFor(chat->loadMessages());
        disconnect(&e.fake, &FakeService::apiRequestReceived, this, nullptr);

        const QStringList fetched = arrived.mid(80);
        QCOMPARE(idsOf(chat->state().messages), held + fetched);
        QCOMPARE(chat->state().gaps, QStringList{fetched.first()});
        for (const ChatState &s : std::as_const(log.states))
            QVERIFY2(idsOf(s.messages).mid(0, held.size()) == held, "the held rows never went");
        QVERIFY(chat->state().hasMore);
        QVERIFY(chat->isPolling());
        ChatMessageListModel model;
        model.setMessages(chat->state().messages);
        model.setGaps(chat->state().gaps);
        QVERIFY(model.index(held.size()).data(ChatMessageListModel::GapAboveRole).toBool());
        QVERIFY(!model.index(held.size() - 1).data(ChatMessageListModel::GapAboveRole).toBool());
        // Unshown messages are not reported read, a poll included.
        QSignalSpy ticks(chat.get(), &ChatNotifier::pollFinished);
        chat->pollNow();
        QVERIFY(ticks.wait(5000));
        QTest::qWait(100);
        QCOMPARE(e.fake.requestCount("PATCH", QStringLiteral("/messages/bulk-status")), 0);

        // Retry, refused once: the gap stays. Then it fills and the chat is read.
        // Only the Retry's page is refused: the chat's own poll may ask meanwhile.
        e.fake.overrideRoute("GET", QStringLiteral("/messages"),
                             Override::json(500, FakeService::failBody(QStringLiteral("boom")))
                                 .withQuery(QStringLiteral("before"), fetched.first())
                                 .once());
        QVERIFY(!async::waitFor(chat->fillGap(fetched.first())));
        QCOMPARE(chat->state().gaps, QStringList{fetched.first()});
        QVERIFY(async::waitFor(chat->fillGap(fetched.first())));
        QVERIFY(chat->state().gaps.isEmpty());
        QCOMPARE(idsOf(chat->state().messages), held + arrived);
        QVERIFY(e.fake.waitForRequest("PATCH", QStringLiteral("/messages/bulk-status"), 1, 5000));
        chat->letGo();
    }
};

QTEST_GUILESS_MAIN(TestChatHeal)
#include "tst_chatheal.moc"
