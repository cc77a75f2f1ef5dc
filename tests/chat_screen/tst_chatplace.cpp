// A chat keeps the reader's place through the real app module and shell
// when the window changes layout (wide, narrow, wide again): the chat built
// anew shows the message that was at the top, and a chat chosen anew opens
// at its newest message.

#include "ChatRows.h"
#include "support/ShellInput.h"
#include "support/TwoClientChat.h"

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

private Q_SLOTS:
    // The window goes narrow and back while the reader sits far up a chat:
    // the chat built anew shows the same message at the top, not its newest.
    // Choosing the chat again from the list opens it at its newest message.
    void aChatKeepsItsPlaceAcrossALayoutSwitch()
    {
        TwoClientChat chat;
        FakeService &fake = chat.fake;
        for (int i = 0; i < 45; ++i) {
            FakeMessage m;
            m.id = fake::newId();
            m.conversationId = chat.chatId;
            m.senderId = i % 2 ? chat.asha.id : chat.ben.id;
            m.type = QStringLiteral("text");
            m.content = QStringLiteral("Line %1 ").arg(i).repeated(1 + i % 5);
            m.status = QStringLiteral("read");
            m.createdAt = QDateTime::currentDateTimeUtc().addSecs(-600 + i).toString(Qt::ISODateWithMs);
            fake.state().messages.append(m);
        }
        QTemporaryDir dir;
        chat.configureThisProcess(dir.path());
        auto a = startClient();
        QVERIFY(a->view() && a->view()->rootObject());
        QVERIFY(waitSignedIn(*a));
        a->view()->resize(900, 700);
        QVERIFY(waitUntil([&] { return findShown(*a, QStringLiteral("wideLayout")) != nullptr; }, 10000));
        QVERIFY(openFromRow(*a, chat.chatId, true));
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
        const QString newestTop = topId();
        // Far up, as a reader who scrolled there.
        QVERIFY(QMetaObject::invokeMethod(list(), "positionViewAtIndex", Q_ARG(int, 8), Q_ARG(int, 1 /* Beginning */)));
        QVERIFY(waitUntil([&] { return !topId().isEmpty() && topId() != newestTop; }, 3000));
        QTest::qWait(600); // the place is taken once the view rests
        const QString before = topId();

        a->view()->resize(600, 700);
        QVERIFY(waitUntil([&] { return findShown(*a, QStringLiteral("narrowLayout")) != nullptr; }, 10000));
        a->view()->resize(900, 700);
        QVERIFY(waitUntil([&] { return findShown(*a, QStringLiteral("wideLayout")) != nullptr; }, 10000));
        QVERIFY(waitUntil([&] { return list() && list()->property("count").toInt() == 45; }, 10000));
        QTest::qWait(600); // past the open's own scrolls
        QCOMPARE(topId(), before);

        // Closed and chosen again from the list: its newest message.
        eval(*a, QStringLiteral("RootNavigator.currentPage.controller.closeConversation()"));
        QVERIFY(waitUntil([&] { return !list(); }, 5000));
        QVERIFY(openFromRow(*a, chat.chatId, true));
        QVERIFY(waitUntil([&] { return list() && list()->property("count").toInt() == 45; }, 10000));
        QTest::qWait(600);
        QCOMPARE(topId(), newestTop);
    }
};

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    TestChatPlace test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_chatplace.moc"
