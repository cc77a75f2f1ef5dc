// The chat against the service's store: scripted runs of sends (lost, cut
// off, refused), retries, arrivals by event and by poll, pages up, reopens,
// restarts, messages without a time and a refused deletion, through the real
// holder and list model, against the fake in the interface tables' form
// (whole-second times, no client ids in what it returns). Once a run has
// settled, the rows shown are the store's messages in its order, each once,
// and the user's unsent messages, each once; a restart shows the same; and
// no message of the user's was stored twice.

#include "ChatTestEnv.h"

#include "features/chat/state/ChatMessageListModel.h"
#include "features/chat/state/ChatMessageRules.h"

#include <QRandomGenerator>

#include <vector>

using namespace nolu;
using namespace nolu::test;

namespace {

// The service's form of a stored message, as its events carry it.
QJsonObject wireJson(const FakeMessage &m)
{
    return QJsonObject{{QStringLiteral("id"), m.id},
                       {QStringLiteral("conversation_id"), m.conversationId},
                       {QStringLiteral("type"), m.type},
                       {QStringLiteral("content"), m.content},
                       {QStringLiteral("status"), m.status},
                       {QStringLiteral("created_at"), m.createdAt},
                       {QStringLiteral("sender"), QJsonObject{{QStringLiteral("id"), m.senderId}}}};
}

// This desktop's clock ahead of the service's.
struct FastClock final : async::Clock {
    int aheadSecs = 10;
    QDateTime now() const override { return QDateTime::currentDateTimeUtc().addSecs(aheadSecs); }
};

// Both clocks ten minutes back, for a send made then.
struct PastClock final : async::Clock {
    QDateTime now() const override { return QDateTime::currentDateTimeUtc().addSecs(-600); }
};

// One run: the holder, a list model fed as the chat screen feeds it, and
// what the user sent (each logical message and the store ids it became).
class Run {
public:
    explicit Run(ChatEnv &e) : m_e(e)
    {
        m_e.client = std::make_unique<ChatClient>(m_e.fake.baseUrl(), &m_e.localCache, m_e.e2ee.get(), 1500ms);
        open();
    }

    ChatNotifier &chat() { return *m_chat; }
    const ChatMessageListModel &model() const { return m_model; }
    QStringList log;

    void open()
    {
        m_chat = m_e.chat();
        m_model.setMessages({});
        m_revision = 0;
        m_synced = false;
        QObject::connect(m_chat.get(), &ChatNotifier::stateChanged, &m_model, [this] { sync(); });
        m_chat->holdOpen();
        async::waitFor(m_chat->loadMessages());
    }

    void step(const QString &op)
    {
        log << op;
        const QString verb = op.section(u':', 0, 0);
        const QString arg = op.section(u':', 1);
        FakeService &fake = m_e.fake;
        if (verb == u"seed") {
            for (int i = 0, n = arg.toInt(); i < n; ++i)
                seedPast(i % 2 ? m_e.asha.id : m_e.ben.id, QStringLiteral("old %1").arg(m_seeded++));
        } else if (verb == u"untimed") {
            const QString id = seedNow(m_e.ben.id, arg);
            stored(fake, id)->createdAt = QStringLiteral("not a time");
        } else if (verb == u"tenMinutesAgo") {
            // The next step happens ten minutes ago, on both sides.
            m_past = true;
            return;
        } else if (verb == u"between") {
            // Messages of ben's between ten minutes ago and a minute ago.
            for (int i = 0, n = arg.toInt(); i < n; ++i) {
                const QString id = m_e.seed(m_e.ben.id, QStringLiteral("between %1").arg(i));
                stored(fake, id)->createdAt =
                    QDateTime::currentDateTimeUtc().addSecs(-590 + i * 500 / n).toString(Qt::ISODate);
            }
        } else if (verb == u"send" || verb == u"lost" || verb == u"cut" || verb == u"refused") {
            PastClock past;
            const bool inPast = std::exchange(m_past, false);
            if (inPast) {
                async::Clock::setInstance(&past);
                fake.setClock([] { return QDateTime::currentMSecsSinceEpoch() - 600 * 1000; });
            }
            const auto now = qScopeGuard([&] {
                if (inPast) {
                    async::Clock::setInstance(nullptr);
                    fake.setClock({});
                }
            });
            if (verb == u"lost")
                fake.overrideRoute("POST", QStringLiteral("/messages"), Override::lostAnswer().once());
            else if (verb == u"cut")
                fake.overrideRoute("POST", QStringLiteral("/messages"), Override::silence().once());
            else if (verb == u"refused")
                fake.overrideRoute("POST", QStringLiteral("/messages"),
                                   Override::json(400, FakeService::failBody(QStringLiteral("No"))).once());
            const QSet<QString> before = storeIds();
            async::waitFor(m_chat->sendMessage(arg));
            m_sends.append({arg, newIds(before)});
        } else if (verb == u"retry") {
            // Every failed row of that text (or all: "retry:*"), pressed together.
            QList<QString> failed;
            for (const MessageModel &m : m_chat->state().messages)
                if (m.status == QLatin1String("failed") && (arg == u"*" || m.text == arg)) {
                    failed << m.id;
                }
            const QSet<QString> before = storeIds();
            std::vector<QCoro::Task<ChatSendResult>> retries;
            for (const QString &id : failed)
                retries.push_back(m_chat->retryFailed(id));
            for (auto &r : retries)
                async::waitFor(std::move(r));
            // What the retries stored belongs to the unsent sends of its text.
            for (const QString &id : newIds(before)) {
                const QString text = m_e.e2ee->readableText(stored(fake, id)->content, m_e.chatId);
                Send *owner = nullptr;
                for (Send &s : m_sends)
                    if (s.text == text && !owner && s.stored.isEmpty())
                        owner = &s;
                for (Send &s : m_sends)
                    if (s.text == text && !owner)
                        owner = &s; // stored twice: a fault the oracle names
                if (owner)
                    owner->stored << id;
            }
        } else if (verb == u"event") {
            const QString id = seedNow(m_e.ben.id, arg);
            m_chat->onEvent(m_e.event(QStringLiteral("new_message"),
                                      QJsonObject{{QStringLiteral("message"), wireJson(*stored(fake, id))}}));
        } else if (verb == u"ownEvent") {
            // The service's record of the user's newest stored message, heard late.
            for (qsizetype i = fake.state().messages.size() - 1; i >= 0; --i)
                if (fake.state().messages[i].senderId == m_e.asha.id) {
                    m_chat->onEvent(m_e.event(QStringLiteral("new_message"),
                                              QJsonObject{{QStringLiteral("message"), wireJson(fake.state().messages[i])}}));
                    break;
                }
        } else if (verb == u"arrive") {
            seedNow(m_e.ben.id, arg);
        } else if (verb == u"poll") {
            poll();
        } else if (verb == u"pollBefore" || verb == u"pollBeforeReopen") {
            // A poll reads its page; before its answer lands, ben's message
            // dated inside that page's span is stored and heard by event
            // (and the chat is let go and held again): the page cannot know it.
            bool done = false;
            std::optional<QCoro::Task<>> reopened;
            fake.setBeforeAnswer([&](const LoggedRequest &r) {
                if (done || r.method != "GET" || r.path != u"/messages")
                    return;
                done = true;
                heardInsideTheNewestPage(arg);
                if (verb == u"pollBeforeReopen") {
                    m_chat->letGo();
                    m_chat->holdOpen();
                    reopened.emplace(m_chat->loadMessages());
                }
            });
            poll();
            fake.setBeforeAnswer({});
            QVERIFY(done);
            if (reopened)
                async::waitFor(std::move(*reopened));
        } else if (verb == u"pages") {
            for (int i = 0; i < 20 && m_chat->state().hasMore; ++i)
                async::waitFor(m_chat->loadMore());
        } else if (verb == u"reopen") {
            m_chat->letGo();
            m_chat->holdOpen();
            async::waitFor(m_chat->loadMessages());
        } else if (verb == u"restart") {
            m_chat->dispose();
            m_chat.reset();
            open();
        } else if (verb == u"deleteRefused") {
            fake.overrideRoute("DELETE", QStringLiteral("/messages/:id"),
                               Override::json(403, FakeService::failBody(QStringLiteral("No"))).once());
            for (const MessageModel &m : m_chat->state().messages)
                if (m.sender && m.sender->id == m_e.asha.id && !chatrules::isUnsent(m)) {
                    async::waitFor(m_chat->deleteMessage(m.id));
                    break;
                }
        } else {
            QFAIL(qPrintable(QStringLiteral("unknown step ") + op));
        }
    }

    void poll()
    {
        QSignalSpy ticks(m_chat.get(), &ChatNotifier::pollFinished);
        m_chat->pollNow();
        QVERIFY(ticks.wait(10000));
    }

    // Settled: a last poll, and every page up to the first message.
    void settle()
    {
        poll();
        for (int i = 0; i < 20 && m_chat->state().hasMore; ++i)
            async::waitFor(m_chat->loadMore());
    }

    // What the oracle expects and finds, as one text each, so a failure shows both.
    QString expected() const
    {
        QStringList stored;
        for (const FakeMessage &m : m_e.fake.state().messages)
            if (m.conversationId == m_e.chatId)
                stored << m.id;
        QStringList unsent;
        for (const Send &s : m_sends)
            if (s.stored.isEmpty())
                unsent << s.text;
        unsent.sort();
        return stored.join(u' ') + QStringLiteral(" | unsent: ") + unsent.join(u' ');
    }
    static QString shown(const QList<MessageModel> &rows)
    {
        QStringList stored, unsent;
        for (const MessageModel &m : rows)
            (chatrules::isUnsent(m) ? unsent : stored) << (chatrules::isUnsent(m) ? m.text.value_or(QString()) : m.id);
        unsent.sort();
        return stored.join(u' ') + QStringLiteral(" | unsent: ") + unsent.join(u' ');
    }
    QString storedTwice() const
    {
        QStringList twice;
        for (const Send &s : m_sends)
            if (s.stored.size() > 1)
                twice << s.text;
        return twice.join(u' ');
    }

    // Messages the chat reported delivered more than once.
    QString deliveredTwice() const
    {
        QHash<QString, int> reports;
        for (const LoggedRequest &r : m_e.fake.requests())
            if (r.method == "PATCH" && r.path.endsWith(u"/status")
                && r.json.toObject().value(QStringLiteral("status")).toString() == u"delivered")
                ++reports[r.path];
        QStringList twice;
        for (auto it = reports.cbegin(); it != reports.cend(); ++it)
            if (it.value() > 1)
                twice << it.key();
        return twice.join(u' ');
    }

private:
    struct Send {
        QString text;
        QStringList stored;
    };

    void sync()
    {
        const quint64 revision = m_chat->messagesRevision();
        if (m_synced && revision == m_revision)
            return;
        const auto changes = m_synced ? m_chat->changesSince(m_revision) : std::nullopt;
        m_revision = revision;
        m_synced = true;
        if (!changes || !m_model.applyChanges(*changes))
            m_model.setMessages(m_chat->state().messages);
    }
    // Stored now, stamped in whole seconds as the service stamps its own.
    QString seedNow(const QString &sender, const QString &text)
    {
        const QString id = m_e.seed(sender, text);
        stored(m_e.fake, id)->createdAt = QDateTime::fromSecsSinceEpoch(m_e.fake.nowMs() / 1000, Qt::UTC).toString(Qt::ISODate);
        return id;
    }
    // Ben's message stored now but dated between the oldest and the newest
    // message of the newest page, where the service's order puts it too;
    // heard by event at once.
    void heardInsideTheNewestPage(const QString &text)
    {
        QList<FakeMessage> &all = m_e.fake.state().messages;
        const QString id = m_e.seed(m_e.ben.id, text);
        FakeMessage added = *stored(m_e.fake, id);
        all.removeIf([&](const FakeMessage &m) { return m.id == id; });
        QList<qsizetype> ours;
        for (qsizetype i = 0; i < all.size(); ++i)
            if (all[i].conversationId == m_e.chatId)
                ours << i;
        QVERIFY2(ours.size() >= 4, "too few messages to land inside a page");
        const qsizetype from = ours[std::max<qsizetype>(0, ours.size() - 20)];
        const QDateTime a = QDateTime::fromString(all[from].createdAt, Qt::ISODate);
        const QDateTime b = QDateTime::fromString(all[ours.last()].createdAt, Qt::ISODate);
        QVERIFY2(a.secsTo(b) >= 2, "the newest page spans no time");
        const QDateTime mid = a.addSecs(a.secsTo(b) / 2);
        added.createdAt = mid.toString(Qt::ISODate);
        qsizetype at = ours.last() + 1;
        for (const qsizetype i : std::as_const(ours))
            if (QDateTime::fromString(all[i].createdAt, Qt::ISODate) > mid) {
                at = i;
                break;
            }
        all.insert(at, added);
        m_chat->onEvent(m_e.event(QStringLiteral("new_message"),
                                  QJsonObject{{QStringLiteral("message"), wireJson(added)}}));
    }
    void seedPast(const QString &sender, const QString &text)
    {
        const QString id = m_e.seed(sender, text);
        // Whole seconds, one apart, well before anything the run sends.
        stored(m_e.fake, id)->createdAt =
            QDateTime::currentDateTimeUtc().addSecs(-3600 + m_seeded).toString(Qt::ISODate);
    }
    QSet<QString> storeIds() const
    {
        QSet<QString> ids;
        for (const FakeMessage &m : m_e.fake.state().messages)
            ids.insert(m.id);
        return ids;
    }
    QStringList newIds(const QSet<QString> &before) const
    {
        QStringList ids;
        for (const FakeMessage &m : m_e.fake.state().messages)
            if (!before.contains(m.id))
                ids << m.id;
        return ids;
    }

    ChatEnv &m_e;
    std::unique_ptr<ChatNotifier> m_chat;
    ChatMessageListModel m_model;
    quint64 m_revision = 0;
    bool m_synced = false;
    int m_seeded = 0;
    bool m_past = false;
    QList<Send> m_sends;
};

// Where two "ids | unsent: texts" forms part, for the failure message.
QString difference(const QString &got, const QString &want)
{
    const QStringList a = got.split(u' '), b = want.split(u' ');
    qsizetype i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i])
        ++i;
    QSet<QString> extra(a.cbegin(), a.cend()), missing(b.cbegin(), b.cend());
    extra.subtract(QSet<QString>(b.cbegin(), b.cend()));
    missing.subtract(QSet<QString>(a.cbegin(), a.cend()));
    return QStringLiteral("first difference at word %1 of %2/%3; shown but not in the store: %4; in the store but not shown: %5; tail shown: %6; tail wanted: %7")
        .arg(i)
        .arg(a.size())
        .arg(b.size())
        .arg(QStringList(extra.cbegin(), extra.cend()).join(u','), QStringList(missing.cbegin(), missing.cend()).join(u','),
             a.mid(i).join(u' ').left(300), b.mid(i).join(u' ').left(300));
}
#define COMPARE_SHOWN(got, want) \
    QVERIFY2((got) == (want), qPrintable(difference(got, want) + QStringLiteral(" after ") + run.log.join(u' ')))

void checkAgainstTheStore(Run &run)
{
    run.settle();
    const QString want = run.expected();
    COMPARE_SHOWN(Run::shown(run.chat().state().messages), want);
    COMPARE_SHOWN(Run::shown(run.model().messages()), want);
    QVERIFY2(run.storedTwice().isEmpty(), qPrintable(QStringLiteral("stored twice: ") + run.storedTwice()));
    // Receipts leave one after another: the last ones are given time to come
    // before "none twice" is checked.
    QTest::qWait(300);
    QVERIFY2(run.deliveredTwice().isEmpty(),
             qPrintable(QStringLiteral("reported delivered twice: ") + run.deliveredTwice() + QStringLiteral(" after ")
                        + run.log.join(u' ')));
    // A restart reads the cache, then the service: the same list.
    run.step(QStringLiteral("restart"));
    run.settle();
    COMPARE_SHOWN(Run::shown(run.chat().state().messages), want);
    COMPARE_SHOWN(Run::shown(run.model().messages()), want);
}

} // namespace

class TestChatOracle : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { qputenv("NOLU_QUIET_LOGS", "1"); }

    void runsMatchTheStore_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<int>("clockAhead"); // seconds this desktop's clock is ahead
        const auto row = [](const char *name, const char *script, int ahead = 0) {
            QTest::newRow(name) << QString::fromLatin1(script) << ahead;
        };
        row("the same text twice, the first cut off", "seed:3 cut:ok send:ok poll");
        row("the same text twice, the first stored unheard", "seed:3 lost:ok send:ok poll");
        row("the first stored unheard, its copy by event before the second", "seed:3 lost:ok ownEvent send:ok");
        row("the same text twice, both stored unheard", "seed:3 lost:ok lost:ok poll");
        row("refused, then retried", "seed:3 refused:a send:b retry:a");
        row("two stored unheard, retried together", "seed:3 lost:a lost:a retry:a");
        row("cut off twice, retried together", "seed:3 cut:b cut:b retry:b");
        row("arrivals by event and by poll", "seed:10 event:x arrive:y poll event:z send:mine poll");
        row("pages up, reopens and arrivals", "seed:130 pages event:x reopen arrive:y pages reopen");
        row("restarts with unsent messages", "seed:5 cut:gone refused:no restart send:yes restart");
        row("messages without a time", "seed:60 untimed:u1 seed:70 restart pages untimed:u2 poll reopen pages");
        row("a refused deletion", "seed:4 send:mine deleteRefused poll");
        row("a clock 10 s fast on a first send", "seed:3 lost:hello poll", 10);
        row("a clock 10 s fast, retried", "seed:3 lost:hello retry:hello", 10);
        // What the account's sends measured stays for its next run.
        row("a clock 10 s fast, a restart, a first send lost", "seed:3 send:first restart lost:hello poll", 10);
        row("a clock 90 s fast, a restart, a first send lost and retried",
            "seed:3 send:first restart lost:hello retry:hello", 90);
        row("a poll read before an arrival lands after it", "seed:40 reopen arrive:y pollBefore:inside poll pages", 0);
        row("a poll read before an arrival and a reopen lands after them", "seed:40 reopen arrive:y pollBeforeReopen:inside poll", 0);
        // The newest page holds the second's copy but not the first's: the
        // one read both retries share goes back to the older of the two.
        row("retries pressed together, far apart",
            "seed:3 tenMinutesAgo lost:first tenMinutesAgo lost:second between:60 lost:late retry:*");
    }
    void runsMatchTheStore()
    {
        QFETCH(QString, script);
        QFETCH(int, clockAhead);
        FastClock fast;
        fast.aheadSecs = clockAhead;
        if (clockAhead)
            async::Clock::setInstance(&fast);
        const auto restore = qScopeGuard([] { async::Clock::setInstance(nullptr); });
        ChatEnv e;
        Run run(e);
        for (const QString &op : script.split(u' ')) {
            run.step(op);
            if (QTest::currentTestFailed())
                return;
        }
        checkAgainstTheStore(run);
    }

    // The same oracle over runs drawn at random (the seed is printed when one fails).
    void randomRunsMatchTheStore()
    {
        const quint32 seed = qEnvironmentVariableIsSet("NOLU_ORACLE_SEED")
                                 ? quint32(qEnvironmentVariableIntValue("NOLU_ORACLE_SEED"))
                                 : QRandomGenerator::global()->generate();
        // Each send has a text of its own here: two failed sends of one text
        // and one stored copy are the scripted cases' (which send it is, is
        // not known then, and nothing is folded).
        const QStringList ops{"send", "lost", "cut", "refused", "retry", "event", "arrive", "poll", "ownEvent", "reopen", "untimed", "pages", "restart"};
        QRandomGenerator rng(seed);
        for (int r = 0; r < 3; ++r) {
            ChatEnv e;
            Run run(e);
            run.step(QStringLiteral("seed:%1").arg(rng.bounded(3, 70)));
            for (int i = 0; i < 8; ++i) {
                const QString op = ops[int(rng.bounded(int(ops.size())))];
                if (op == u"retry") {
                    QStringList failed;
                    for (const MessageModel &m : run.chat().state().messages)
                        if (m.status == QLatin1String("failed"))
                            failed << m.text.value_or(QString());
                    if (!failed.isEmpty())
                        run.step(QStringLiteral("retry:") + failed[int(rng.bounded(int(failed.size())))]);
                } else if (op == u"poll" || op == u"ownEvent" || op == u"reopen" || op == u"pages" || op == u"restart") {
                    run.step(op);
                } else {
                    run.step(op + QStringLiteral(":r%1s%2").arg(r).arg(i));
                }
            }
            const auto failed = qScopeGuard([&] {
                if (QTest::currentTestFailed())
                    qWarning().noquote() << "seed" << seed << "run" << r << ":" << run.log.join(u' ');
            });
            checkAgainstTheStore(run);
            if (QTest::currentTestFailed())
                return;
        }
    }
};

QTEST_GUILESS_MAIN(TestChatOracle)
#include "tst_chatoracle.moc"
