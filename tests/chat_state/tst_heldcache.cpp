// Two windows of one profile: the first holds the account's message cache.
// The second sends while offline; what it does lives in its memory and
// opens no box of that cache (the first window keeps reading its own rows).
// Once the first lets go and the second takes the cache, the second's failed
// message is in it, beside the first window's rows, which stay whole.

#include "chat_state/ChatTestEnv.h"

#include "core/database/Box.h"

#include <QFileInfo>

using namespace nolu;
using namespace nolu::test;

class TestHeldCache : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void secondWindowsUnsentRowJoinsTheCacheItTakes()
    {
        ChatEnv e;
        const QString box = QStringLiteral("messages_") + e.chatId.toLower();
        // The first window's account cache, with a send of its own that failed.
        QVERIFY(async::waitFor(LocalDb::useAccount(e.asha.id)));
        const QVariantMap firstsFailed{{"id", "temp_first"}, {"conversation_id", e.chatId}, {"type", "text"}, {"content", "from the first window"}, {"status", "failed"}, {"created_at", "2024-05-01T10:00:00.000Z"}};
        async::waitFor(LocalDb::upsertMessage(e.chatId, firstsFailed));
        LocalDb::resetForTesting();
        const QString folder = LocalDb::accountFolder(e.asha.id);
        auto firstConversations = db::Box::openFile(folder, QStringLiteral("conversations"));
        auto firstMessages = db::Box::openFile(folder, box);

        // The second window: the cache is in use; offline, its send fails.
        QVERIFY(!async::waitFor(LocalDb::useAccount(e.asha.id)));
        QVERIFY(LocalDb::accountHeldElsewhere());
        e.fake.overrideRoute("POST", QStringLiteral("/messages"), Override::drop());
        auto chat = e.chat();
        async::waitFor(chat->loadMessages());
        const ChatSendResult result = async::waitFor(chat->sendMessage(QStringLiteral("sent while offline")));
        QCOMPARE(result.status, ChatSendResult::Status::Failed);
        QCOMPARE(chat->state().messages.size(), 1);
        const QString failedId = chat->state().messages[0].id;
        QCOMPARE(chat->state().messages[0].status, QStringLiteral("failed"));
        // The first window still reads its own rows from its box.
        QCOMPARE(firstMessages->get(QStringLiteral("list")).toList().size(), 1);

        // The first window lets go; the second takes the cache.
        firstMessages.reset();
        firstConversations.reset();
        QVERIFY(async::waitFor(LocalDb::useAccount(e.asha.id)));
        const QVariantList rows = async::waitFor(LocalDb::getMessages(e.chatId));
        QStringList ids;
        for (const QVariant &row : rows)
            ids << row.toMap().value("id").toString();
        QCOMPARE(ids, (QStringList{"temp_first", failedId}));
        QCOMPARE(rows[0].toMap().value("content").toString(), QStringLiteral("from the first window"));
        QCOMPARE(rows[1].toMap().value("status").toString(), QStringLiteral("failed"));
    }
};

QTEST_GUILESS_MAIN(TestHeldCache)
#include "tst_heldcache.moc"
