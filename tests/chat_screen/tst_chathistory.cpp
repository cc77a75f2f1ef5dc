// The whole history of a long chat through the real app module and shell:
// 1,000 messages on the fake service, the newest 600 of them in the local
// cache as an earlier run left it. The person opens the chat and turns the
// mouse wheel over the list until it stops: every message shows, once, in
// the service's order, and nothing announces more.

#include "support/SeededChat.h"

#include <QTest>

using namespace nolu;
using namespace nolu::test;

class TestChatHistory : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void wheelReachesTheFirstOfAThousandMessages()
    {
        TwoClientChat chat;
        constexpr int kMessages = 1000;
        QTemporaryDir dir;
        const QStringList ids = seedChat(chat, dir, kMessages, 600);
        QVERIFY2(!ids.isEmpty(), "the chat and its cache could not be made");

        auto a = startClient();
        QVERIFY(a->view() && a->view()->rootObject());
        QVERIFY(waitSignedIn(*a));
        QVERIFY(openChat(*a, chat.chatId, QStringLiteral("Ben"), chat.ben.id));
        QVERIFY(waitUntil([&] { return eval(*a, QStringLiteral("!!%1 && !%1.loading").arg(kChatSession)).toBool(); }, 10000));

        const auto count = [&] { return eval(*a, QStringLiteral("%1.count").arg(kChatRows)).toInt(); };
        const auto atTop = [&] {
            QQuickItem *list = findShown(a->view(), QStringLiteral("messageList"));
            return list && list->property("atYBeginning").toBool()
                   && !eval(*a, QStringLiteral("%1.hasMore || %1.loadingMore").arg(kChatSession)).toBool();
        };
        // The wheel until the list rests at its top with nothing more to load.
        QElapsedTimer clock;
        clock.start();
        int restingAtTop = 0;
        while (restingAtTop < 10 && clock.elapsed() < 150000) {
            QQuickItem *list = findShown(a->view(), QStringLiteral("messageList"));
            QVERIFY(list);
            wheelUp(a->view(), list);
            QTest::qWait(15);
            restingAtTop = atTop() ? restingAtTop + 1 : 0;
        }
        QQuickItem *list = findShown(a->view(), QStringLiteral("messageList"));
        const QString where = QStringLiteral("stopped at %1 rows of %2, more=%3, loading=%4; contentY=%5 originY=%6 "
                                             "contentHeight=%7 height=%8 atYBeginning=%9")
                                  .arg(count())
                                  .arg(kMessages)
                                  .arg(eval(*a, QStringLiteral("%1.hasMore").arg(kChatSession)).toBool())
                                  .arg(eval(*a, QStringLiteral("%1.loadingMore").arg(kChatSession)).toBool())
                                  .arg(list->property("contentY").toDouble())
                                  .arg(list->property("originY").toDouble())
                                  .arg(list->property("contentHeight").toDouble())
                                  .arg(list->height())
                                  .arg(list->property("atYBeginning").toBool());
        QVERIFY2(restingAtTop >= 10, qPrintable(where));
        QCOMPARE(count(), kMessages);
        QStringList shown;
        for (int i = 0; i < kMessages; ++i)
            shown << eval(*a, QStringLiteral("%1.rowAt(%2).messageId").arg(kChatRows).arg(i)).toString();
        QCOMPARE(shown, ids);
        a.reset();
    }
};

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    TestChatHistory test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_chathistory.moc"
