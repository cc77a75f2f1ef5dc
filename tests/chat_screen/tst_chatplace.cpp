// A chat keeps the reader's place through the real app module and shell
// when the window changes layout (wide, narrow, wide again): the chat built
// anew shows the message that was at the top, and a chat chosen anew opens
// at its newest message.

#include "ChatRows.h"
#include "support/ShellInput.h"
#include "support/TwoClientChat.h"

#include <QAbstractItemModel>
#include <QGuiApplication>
#include <QJSValue>
#include <QQuickItem>
#include <QQuickView>
#include <QTemporaryDir>
#include <QTest>

using namespace nolu;
using namespace nolu::test;

class TestChatPlace : public QObject {
    Q_OBJECT
    // One service and one desktop's folders for the whole run: the app reads
    // where its service is once per process.
    std::unique_ptr<TwoClientChat> m_chat;
    QTemporaryDir m_dir;

    // 45 messages of `chatId` between asha and `peerId`, of many heights, one a
    // second from `offsetSecs` - 600 s on; their ids in order.
    QStringList seed(const QString &chatId, const QString &peerId, int offsetSecs, const QString &word)
    {
        QStringList ids;
        for (int i = 0; i < 45; ++i) {
            FakeMessage m;
            m.id = fake::newId();
            m.conversationId = chatId;
            m.senderId = i % 2 ? m_chat->asha.id : peerId;
            m.type = QStringLiteral("text");
            m.content = QStringLiteral("%1 %2 ").arg(word).arg(i).repeated(1 + i % 5);
            m.status = QStringLiteral("read");
            m.createdAt = QDateTime::currentDateTimeUtc().addSecs(offsetSecs - 600 + i).toString(Qt::ISODateWithMs);
            m_chat->fake.state().messages.append(m);
            ids << m.id;
        }
        return ids;
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_chat = std::make_unique<TwoClientChat>();
        m_chat->configureThisProcess(m_dir.path());
    }

    // The window goes narrow and back while the reader sits far up a chat:
    // the chat built anew shows the same message at the top, not its newest.
    // Choosing the chat again from the list opens it at its newest message.
    void aChatKeepsItsPlaceAcrossALayoutSwitch()
    {
        TwoClientChat &chat = *m_chat;
        seed(chat.chatId, chat.ben.id, 0, QStringLiteral("Line"));
        auto a = startClient();
        QVERIFY(a->view() && a->view()->rootObject());
        QVERIFY(openWide(*a, chat.chatId));
        const auto list = [&] { return findShown(*a, QStringLiteral("messageList")); };
        QVERIFY(waitUntil([&] { return list() && list()->property("count").toInt() == 45; }, 10000));
        // The message at the top of the open chat's view.
        const auto topId = [&] {
            QQuickItem *l = list();
            QVariant id;
            if (l)
                QMetaObject::invokeMethod(l->parentItem(), "topMessageId", Q_RETURN_ARG(QVariant, id));
            return id.toString();
        };
        const auto atNewest = [&] { return list() && list()->parentItem()->property("atBottom").toBool(); };
        // The open has taken the view to its newest message's end.
        QVERIFY(waitUntil([&] { return atNewest() && list()->property("atYEnd").toBool(); }, 5000));
        // Far up, as a reader who scrolled there.
        QVERIFY(QMetaObject::invokeMethod(list(), "positionViewAtIndex", Q_ARG(int, 8), Q_ARG(int, 1 /* Beginning */)));
        QVERIFY(waitUntil([&] { return !topId().isEmpty() && !atNewest(); }, 3000));
        QVERIFY(listRests(list()));
        QTest::qWait(400); // the place is taken once the view rests (its 300 ms timer)
        const QString before = topId();

        a->view()->resize(600, 700);
        QVERIFY(waitUntil([&] { return findShown(*a, QStringLiteral("narrowLayout")) != nullptr; }, 10000));
        a->view()->resize(900, 700);
        QVERIFY(waitUntil([&] { return findShown(*a, QStringLiteral("wideLayout")) != nullptr; }, 10000));
        QVERIFY(waitUntil([&] { return list() && list()->property("count").toInt() == 45; }, 10000));
        QVERIFY(waitUntil([&] { return topId() == before; }, 5000));
        QVERIFY(listRests(list())); // and stays there past the open's own scrolls
        QCOMPARE(topId(), before);

        // Closed and chosen again from the list: its newest message.
        eval(*a, QStringLiteral("RootNavigator.currentPage.controller.closeConversation()"));
        QVERIFY(waitUntil([&] { return !list(); }, 5000));
        QVERIFY(openFromRow(*a, chat.chatId, true));
        QVERIFY(waitUntil([&] { return list() && list()->property("count").toInt() == 45; }, 10000));
        QVERIFY(waitUntil(atNewest, 5000));
        QVERIFY(listRests(list()));
        QVERIFY(atNewest());
    }

    // The cache holds a chat the service no longer has as it was (its store was
    // seeded anew): signed in again, the chat shows the service's messages only
    // and opens at the newest of them.
    void aChatOpensAtItsNewestWhateverTheCacheHeld_data()
    {
        QTest::addColumn<int>("shift");      // seconds from the cached messages to the service's new ones
        QTest::addColumn<bool>("newSignIn"); // the stored session refused: a sign-in by link
        QTest::newRow("newer messages, the stored session") << 3600 << false;
        QTest::newRow("older messages, the stored session") << -86400 << false;
        QTest::newRow("newer messages, a new sign-in") << 3600 << true;
        QTest::newRow("older messages, a new sign-in") << -86400 << true;
    }
    void aChatOpensAtItsNewestWhateverTheCacheHeld()
    {
        QFETCH(int, shift);
        QFETCH(bool, newSignIn);
        TwoClientChat &chat = *m_chat;
        FakeService &fake = chat.fake;
        // A chat of its own for each case.
        static int cases = 0;
        const Account peer = fake.addUser({.username = QStringLiteral("peer%1").arg(++cases)});
        const QString chatId = fake::newId();
        fake.state().conversations.insert(chatId, FakeConversation{.id = chatId,
                                                                   .type = QStringLiteral("private"),
                                                                   .members = {chat.asha.id, peer.id},
                                                                   .createdBy = chat.asha.id});
        seed(chatId, peer.id, 0, QStringLiteral("Before"));
        const auto list = [](engine::ViewController &c) { return findShown(c, QStringLiteral("messageList")); };
        const auto rowIds = [&](engine::ViewController &c) {
            QStringList ids;
            if (QQuickItem *l = list(c))
                if (auto *model = l->property("model").value<QAbstractItemModel *>())
                    for (int r = 0; r < model->rowCount(); ++r)
                        ids << model->data(model->index(r, 0), model->roleNames().key("messageId")).toString();
            return ids;
        };
        {
            auto a = startClient();
            QVERIFY(openWide(*a, chatId));
            QVERIFY(waitUntil([&] { return rowIds(*a).size() == 45; }, 10000));
            QTest::qWait(300); // written to the cache
        }

        fake.state().messages.removeIf([&](const FakeMessage &m) { return m.conversationId == chatId; });
        const QStringList onService = seed(chatId, peer.id, shift, QStringLiteral("After"));
        if (newSignIn) {
            fake.state().tokens.clear();
            chat.approveAs = {chat.asha.id};
        }

        auto a = startClient();
        // The stored session shows home until the service refuses it.
        if (newSignIn)
            QVERIFY(waitUntil([&] { return eval(*a, QStringLiteral("Router.location")).toString() != u"/home"; }, 20000));
        QVERIFY(openWide(*a, chatId));
        const auto onServiceOf = [&] {
            int n = 0;
            for (const QString &id : rowIds(*a))
                n += onService.contains(id) ? 1 : 0;
            return QStringLiteral("%1 rows, %2 of them on the service").arg(rowIds(*a).size()).arg(n);
        };
        QVERIFY2(waitUntil([&] { return rowIds(*a) == onService; }, 10000), qPrintable(onServiceOf()));
        QVERIFY(waitUntil([&] { return list(*a)->parentItem()->property("atBottom").toBool(); }, 5000));
        QVERIFY(listRests(list(*a))); // and stays there past the open's own scrolls
        QVERIFY(list(*a)->parentItem()->property("atBottom").toBool());
        QCOMPARE(rowIds(*a), onService);
    }
};

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    TestChatPlace test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_chatplace.moc"
