// A person who turns the mouse wheel up as soon as a chat shows, through
// the real app module and shell: the chat scrolls to its newest message when
// it shows and once more a moment later to settle, and neither sends them
// back down.

#include "support/SeededChat.h"

#include <QTest>

#include <functional>

using namespace nolu;
using namespace nolu::test;

// Calls back on each move of the view it is connected to.
class MoveProbe : public QObject {
    Q_OBJECT
public:
    explicit MoveProbe(std::function<void()> onMove) : m_onMove(std::move(onMove)) {}
public Q_SLOTS:
    void moved() { m_onMove(); }

private:
    std::function<void()> m_onMove;
};

class TestChatSettle : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void wheelAtOnceIsNotUndone()
    {
        TwoClientChat chat;
        QTemporaryDir dir;
        QVERIFY2(!seedChat(chat, dir, 120, 50).isEmpty(), "the chat and its cache could not be made");
        auto a = startClient();
        QVERIFY(a->view() && a->view()->rootObject());
        QVERIFY(waitSignedIn(*a));
        eval(*a, QStringLiteral("Router.pushPage('/chat/' + encodeURIComponent('%1'), {name: 'Ben', otherUserId: '%2'})")
                     .arg(chat.chatId, chat.ben.id));
        QQuickItem *list = nullptr;
        QVERIFY(waitUntil(
            [&] {
                list = findShown(a->view(), QStringLiteral("messageList"));
                return list && list->property("count").toInt() > 0;
            },
            10000));

        // Where the view stands against its end, at every move it makes: past
        // the list's 80 px of slack the reader has left the end, and a jump
        // back to it (the end shows a few pixels of margin) sends them back.
        const auto fromEnd = [list] {
            const double end = list->property("originY").toDouble() + list->property("contentHeight").toDouble()
                               + list->property("bottomMargin").toDouble() - list->height();
            return end - list->property("contentY").toDouble();
        };
        bool left = false;
        int sentBack = 0;
        MoveProbe probe([&] {
            const double away = fromEnd();
            if (away > 120)
                left = true;
            else if (left && away < 40)
                ++sentBack;
        });
        QVERIFY(QObject::connect(list, SIGNAL(contentYChanged()), &probe, SLOT(moved())));

        // The wheel from the first rows on, for half a second.
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 800) {
            if (clock.elapsed() < 500)
                wheelUp(a->view(), list);
            QTest::qWait(15);
        }
        QVERIFY2(left, "the wheel did not move the view");
        QCOMPARE(sentBack, 0);
        QVERIFY(fromEnd() > 200);
        a.reset();
    }
};

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    TestChatSettle test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_chatsettle.moc"
