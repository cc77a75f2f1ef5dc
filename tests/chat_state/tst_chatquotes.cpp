// A reply's quote never shows more than the message it quotes: a deletion
// for everyone leaves "Message deleted" in it, on the deleting side and on
// the other, live, in the cache and after a reopen; an edit's text follows
// into it cut to a quote's length.

#include "ChatTestEnv.h"

#include "features/chat/state/ChatMessageRules.h"

using namespace nolu;
using namespace nolu::test;

namespace {
// Empty both when no message has the id and when the one found quotes nothing, so a test that must
// tell a missing quote from a wrong text checks the optional first.
std::optional<ReplyInfo> quoteIn(const QList<MessageModel> &messages, const QString &replyId)
{
    for (const auto &m : messages)
        if (m.id == replyId)
            return m.replyTo;
    return std::nullopt;
}

// The quote texts every cached entry holds.
QStringList cachedQuotes(const QVariantList &cached)
{
    QStringList quotes;
    for (const auto &entry : cached) {
        // An entry without "reply_to" gives an empty map and is skipped, so the result can be
        // shorter than the cache. A quote without text still adds an empty string.
        const QVariantMap reply = entry.toMap().value(QStringLiteral("reply_to")).toMap();
        if (!reply.isEmpty())
            quotes << reply.value(QStringLiteral("text")).toString();
    }
    return quotes;
}
} // namespace

// Each test starts from a fresh ChatEnv with a message and a reply to it, loads a chat, changes
// the quoted message, then checks the quote in the open chat and in a second chat that has only
// the cache to read.
class TestChatQuotes : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void deletedQuoteShowsMessageDeleted_data()
    {
        QTest::addColumn<bool>("ownDeletion"); // the quoted message is the user's, deleted here
        QTest::newRow("the other side's deletion, by the poll") << false;
        QTest::newRow("the user's own deletion") << true;
    }
    void deletedQuoteShowsMessageDeleted()
    {
        QFETCH(bool, ownDeletion);
        ChatEnv e;
        const QString quotedSender = ownDeletion ? e.asha.id : e.ben.id;
        const QString replySender = ownDeletion ? e.ben.id : e.asha.id;
        const QString quoted = e.seed(quotedSender, QStringLiteral("secret words"), 60);
        const QString reply = e.seed(replySender, QStringLiteral("about that"), 30);
        // The link is set on the service's own record, and before the load, because the chat
        // learns of the quote from the page it fetches.
        stored(e.fake, reply)->replyTo = quoted;
        auto chat = e.chat();
        async::waitFor(chat->loadMessages());
        // Shows that the quote held the words to begin with; without this the later checks would
        // not prove that the deletion replaced them.
        QCOMPARE(quoteIn(chat->state().messages, reply)->text, QStringLiteral("secret words"));

        if (ownDeletion) {
            QVERIFY(async::waitFor(chat->deleteMessage(quoted)));
        } else {
            // Only the service's record changes here, so the open chat can learn of the deletion
            // only from the page the tick fetches. The quote is compared once pollFinished has
            // come.
            stored(e.fake, quoted)->deleted = true;
            QSignalSpy ticks(chat.get(), &ChatNotifier::pollFinished);
            chat->pollNow();
            QVERIFY(ticks.wait(3000));
        }
        QCOMPARE(quoteIn(chat->state().messages, reply)->text, ReplyInfo::kDeletedText);
        QCOMPARE(quoteIn(chat->state().messages, reply)->preview(), QStringLiteral("Message deleted"));

        // Nothing of the old words stays in the cache, and a reopen shows the same.
        QTRY_VERIFY(cachedQuotes(e.cached()).contains(ReplyInfo::kDeletedText));
        chat->dispose();
        // With the page request dropped, the reopened chat can show only what the cache holds, so
        // a fresh page cannot hide a stale cached quote.
        e.fake.overrideRoute("GET", QStringLiteral("/messages"), Override::drop());
        auto reopened = e.chat();
        async::waitFor(reopened->loadMessages());
        QCOMPARE(quoteIn(reopened->state().messages, reply)->text, ReplyInfo::kDeletedText);
        // The wait above is met by one right entry, so every cached quote is checked here for
        // leftover words.
        for (const QString &quote : cachedQuotes(e.cached()))
            QVERIFY2(!quote.contains(QLatin1String("secret")), qPrintable(quote));
    }

    // The service refuses the user's deletion: the reply's quote reads the
    // message again, in the list, in the cache and after a reopen.
    void refusedDeletionLeavesTheQuote()
    {
        ChatEnv e;
        const QString quoted = e.seed(e.asha.id, QStringLiteral("kept words"), 60);
        const QString reply = e.seed(e.ben.id, QStringLiteral("about that"), 30);
        stored(e.fake, reply)->replyTo = quoted;
        auto chat = e.chat();
        async::waitFor(chat->loadMessages());
        // The original quote must be in the cache before the refused deletion, or the later cache
        // check could pass on a first write that landed late.
        QTRY_VERIFY(cachedQuotes(e.cached()).contains(QStringLiteral("kept words")));
        e.fake.overrideRoute("DELETE", QStringLiteral("/messages/:id"),
                             Override::json(403, FakeService::failBody(QStringLiteral("Not allowed"))).once());
        QVERIFY(!async::waitFor(chat->deleteMessage(quoted)));
        QCOMPARE(quoteIn(chat->state().messages, reply)->text, QStringLiteral("kept words"));
        // Compares the whole list: exactly one quote, with its words back. A "Message deleted"
        // left in any entry would fail it.
        QTRY_COMPARE(cachedQuotes(e.cached()), QStringList{QStringLiteral("kept words")});
        chat->dispose();
        e.fake.overrideRoute("GET", QStringLiteral("/messages"), Override::drop());
        auto reopened = e.chat();
        async::waitFor(reopened->loadMessages());
        QCOMPARE(quoteIn(reopened->state().messages, reply)->text, QStringLiteral("kept words"));
    }

    void editedQuoteIsCutWhereverItGoes()
    {
        ChatEnv e;
        // Seeded 60 seconds back against the reply's 30, so the quoted message sorts first; the
        // check through first() below relies on that.
        const QString quoted = e.seed(e.ben.id, QStringLiteral("short"), 60);
        const QString reply = e.seed(e.asha.id, QStringLiteral("answer"), 30);
        stored(e.fake, reply)->replyTo = quoted;
        auto chat = e.chat();
        async::waitFor(chat->loadMessages());

        const QString longText = QString(1000, QLatin1Char('w'));
        // The event carries the text encrypted. If encryption failed, the empty string would make
        // the comparison with longText fail.
        chat->onEvent(e.event(QStringLiteral("message_edited"),
                              {{QStringLiteral("message_uuid"), quoted},
                               {QStringLiteral("text"), e.e2ee->encryptMessage(longText, e.chatId).value_or(QString())}}));
        QCOMPARE(chat->state().messages.first().text, longText);
        const std::optional<ReplyInfo> quote = quoteIn(chat->state().messages, reply);
        QVERIFY(quote && quote->text);
        // The message keeps all 1000 characters while its quote stops at exactly kQuoteChars, so
        // the cut applies to the quote alone.
        QCOMPARE(quote->text->size(), ReplyInfo::kQuoteChars);
        QVERIFY(quote->text->startsWith(QLatin1String("www")));

        // A cache an older build wrote with the whole quote reads back cut.
        QTRY_VERIFY(std::any_of(e.cached().cbegin(), e.cached().cend(), [&](const QVariant &entry) {
            return entry.toMap().value(QStringLiteral("id")) == reply;
        }));
        QVariantList whole;
        for (const QVariant &entry : e.cached()) {
            QVariantMap m = entry.toMap();
            if (m.value(QStringLiteral("id")) == reply) {
                // These maps are copies: the changed quote has to go back into the entry, and the
                // entry into the new list, or the long text would be lost.
                QVariantMap r = m.value(QStringLiteral("reply_to")).toMap();
                r.insert(QStringLiteral("text"), longText);
                m.insert(QStringLiteral("reply_to"), r);
            }
            whole << m;
        }
        // Saved straight to the box, past the chat's own cutting, so the stored quote really has
        // 1000 characters and only the read can shorten it.
        async::waitFor(LocalDb::saveMessages(e.chatId, whole));
        chat->dispose();
        e.fake.overrideRoute("GET", QStringLiteral("/messages"), Override::drop());
        auto reopened = e.chat();
        async::waitFor(reopened->loadMessages());
        const std::optional<ReplyInfo> fromCache = quoteIn(reopened->state().messages, reply);
        QVERIFY(fromCache && fromCache->text);
        QVERIFY(fromCache->text->size() <= ReplyInfo::kQuoteChars);
    }
};

// Runs without a GUI. The moc include below is needed because the Q_OBJECT class is defined in a
// .cpp file.
QTEST_GUILESS_MAIN(TestChatQuotes)
#include "tst_chatquotes.moc"
