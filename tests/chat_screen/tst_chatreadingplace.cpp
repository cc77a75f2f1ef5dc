// The reader's place inside tall messages through the real app module and
// shell: a chat whose newest message is taller than the view opens at that
// message's end and stays there across a change of layout and a page pushed
// over it; a place in the middle of a long message survives a change of
// layout; one reach of the top after a restart asks for one older page.

#include "ChatRows.h"
#include "support/SeededChat.h"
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

// The session of the chat beside the list.
const char *kOpenSession = "RootNavigator.currentPage.openChat.controller.session";

class TestChatReadingPlace : public QObject {
    Q_OBJECT
    std::unique_ptr<TwoClientChat> m_chat;
    QTemporaryDir m_dir;

    // A chat of asha's with a peer of its own, `count` messages one a second
    // up to a minute ago; those at `tall` are 50 lines long. Its id and the
    // messages' ids in order.
    QPair<QString, QStringList> seed(int count, const QList<int> &tall)
    {
        FakeService &fake = m_chat->fake;
        static int chats = 0;
        const Account peer = fake.addUser({.username = QStringLiteral("reader%1").arg(++chats)});
        const QString chatId = fake::newId();
        fake.state().conversations.insert(chatId, FakeConversation{.id = chatId,
                                                                   .type = QStringLiteral("private"),
                                                                   .members = {m_chat->asha.id, peer.id},
                                                                   .createdBy = m_chat->asha.id});
        QStringList ids;
        for (int i = 0; i < count; ++i) {
            FakeMessage m;
            m.id = fake::newId();
            m.conversationId = chatId;
            m.senderId = i % 2 ? m_chat->asha.id : peer.id;
            m.type = QStringLiteral("text");
            if (tall.contains(i)) {
                QStringList lines;
                for (int l = 0; l < 50; ++l)
                    lines << QStringLiteral("Long message %1, line %2").arg(i).arg(l);
                m.content = lines.join(u'\n');
            } else {
                m.content = QStringLiteral("Message %1").arg(i);
            }
            m.status = QStringLiteral("read");
            m.createdAt = QDateTime::currentDateTimeUtc().addSecs(-60 - count + i).toString(Qt::ISODateWithMs);
            fake.state().messages.append(m);
            ids << m.id;
        }
        return {chatId, ids};
    }

    static QQuickItem *list(engine::ViewController &c) { return findShown(c, QStringLiteral("messageList")); }
    static int count(engine::ViewController &c) { return list(c) ? list(c)->property("count").toInt() : -1; }
    static bool atEnd(engine::ViewController &c) { return list(c) && list(c)->property("atYEnd").toBool(); }
    static bool jumpShown(engine::ViewController &c) { return findShown(c, QStringLiteral("jumpDownButton")); }
    static QString rowId(engine::ViewController &c, int row)
    {
        auto *model = list(c) ? list(c)->property("model").value<QAbstractItemModel *>() : nullptr;
        return model ? model->data(model->index(row, 0), model->roleNames().key("messageId")).toString() : QString();
    }
    static int rowOf(engine::ViewController &c, const QString &id)
    {
        auto *model = list(c) ? list(c)->property("model").value<QAbstractItemModel *>() : nullptr;
        for (int r = 0; model && r < model->rowCount(); ++r)
            if (rowId(c, r) == id)
                return r;
        return -1;
    }
    // The message at the top of the view and how far the view's top lies
    // below that message's top.
    static QPair<QString, double> top(engine::ViewController &c)
    {
        QQuickItem *l = list(c);
        if (!l)
            return {};
        const double y = l->property("contentY").toDouble() + l->property("topMargin").toDouble() + 1;
        int row = -1;
        QMetaObject::invokeMethod(l, "indexAt", Q_RETURN_ARG(int, row), Q_ARG(qreal, l->width() / 2), Q_ARG(qreal, y));
        QQuickItem *item = nullptr;
        if (row >= 0)
            QMetaObject::invokeMethod(l, "itemAtIndex", Q_RETURN_ARG(QQuickItem *, item), Q_ARG(int, row));
        return item ? qMakePair(rowId(c, row), y - 1 - item->y()) : QPair<QString, double>{};
    }
    static QString where(engine::ViewController &c)
    {
        QQuickItem *l = list(c);
        if (!l)
            return QStringLiteral("no list");
        const auto t = top(c);
        return QStringLiteral("contentY=%1 originY=%2 contentHeight=%3 height=%4 atYEnd=%5 jump=%6 top=%7+%8")
            .arg(l->property("contentY").toDouble())
            .arg(l->property("originY").toDouble())
            .arg(l->property("contentHeight").toDouble())
            .arg(l->height())
            .arg(atEnd(c))
            .arg(jumpShown(c))
            .arg(t.first)
            .arg(t.second);
    }
    static bool switchLayout(engine::ViewController &c)
    {
        c.view()->resize(600, 700);
        if (!waitUntil([&] { return findShown(c, QStringLiteral("narrowLayout")) != nullptr; }, 10000))
            return false;
        c.view()->resize(900, 700);
        return waitUntil([&] { return findShown(c, QStringLiteral("wideLayout")) != nullptr; }, 10000);
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_chat = std::make_unique<TwoClientChat>();
        m_chat->configureThisProcess(m_dir.path());
    }

    // The newest message is taller than the view: the chat shows its end,
    // chosen anew, after a change of layout and after a page over it closed.
    void aTallNewestMessageShowsItsEnd()
    {
        const auto [chatId, ids] = seed(20, {19});
        auto a = startClient();
        QVERIFY(a->view() && a->view()->rootObject());
        QVERIFY(openWide(*a, chatId));
        QVERIFY(waitUntil([&] { return count(*a) == 20; }, 10000));
        QVERIFY2(list(*a)->property("contentHeight").toDouble() > 2 * list(*a)->height(), qPrintable(where(*a)));
        QTest::qWait(800); // past the open's own scrolls
        QVERIFY2(atEnd(*a) && !jumpShown(*a), qPrintable(where(*a)));
        QCOMPARE(top(*a).first, ids.last());

        QVERIFY(switchLayout(*a));
        QVERIFY(waitUntil([&] { return count(*a) == 20; }, 10000));
        QTest::qWait(800);
        QVERIFY2(atEnd(*a) && !jumpShown(*a), qPrintable(where(*a)));

        // New Chat over the chat, then back.
        eval(*a, QStringLiteral("Router.pushPage('/search')"));
        QVERIFY(waitUntil([&] { return !list(*a); }, 5000));
        QTest::qWait(300);
        eval(*a, QStringLiteral("Router.popPage()"));
        QVERIFY(waitUntil([&] { return list(*a) != nullptr; }, 5000));
        QTest::qWait(800);
        QVERIFY2(atEnd(*a) && !jumpShown(*a), qPrintable(where(*a)));
        // The keys are back in the composer.
        QVERIFY(waitUntil(
            [&] {
                QQuickItem *field = findShown(*a, QStringLiteral("messageField"));
                return field && field->hasActiveFocus();
            },
            3000));
    }

    // The reader sits in the middle of a long message: after a change of
    // layout the same message is at the top, as far into it.
    void aPlaceInsideALongMessageHolds()
    {
        const auto [chatId, ids] = seed(30, {12});
        auto a = startClient();
        QVERIFY(openWide(*a, chatId));
        QVERIFY(waitUntil([&] { return count(*a) == 30; }, 10000));
        QTest::qWait(600);
        const int row = rowOf(*a, ids.at(12));
        QVERIFY(row >= 0);
        QVERIFY(QMetaObject::invokeMethod(list(*a), "positionViewAtIndex", Q_ARG(int, row), Q_ARG(int, 1 /* Beginning */)));
        list(*a)->setProperty("contentY", list(*a)->property("contentY").toDouble() + 300);
        QVERIFY2(waitUntil([&] { return top(*a).first == ids.at(12) && top(*a).second > 250; }, 3000), qPrintable(where(*a)));
        QTest::qWait(800); // the place is taken once the view rests
        const auto before = top(*a);

        QVERIFY(switchLayout(*a));
        QVERIFY(waitUntil([&] { return count(*a) == 30; }, 10000));
        QTest::qWait(800); // past the open's own scrolls
        const auto after = top(*a);
        QVERIFY2(after.first == before.first && qAbs(after.second - before.second) < 2,
                 qPrintable(QStringLiteral("before %1+%2, %3").arg(before.first).arg(before.second).arg(where(*a))));
        QVERIFY(jumpShown(*a));
    }

    // After a restart (the chat's newest page in the cache), the wheel turned
    // up until the list reaches its top asks for one older page, and the
    // view keeps its rows rather than running to the chat's first message.
    void oneReachOfTheTopAsksOnePage()
    {
        const auto [chatId, ids] = seed(300, {});
        FakeService &fake = m_chat->fake;
        const auto pages = [&] {
            int n = 0;
            for (const LoggedRequest &r : fake.requests("GET", QStringLiteral("/messages")))
                n += r.query.hasQueryItem(QStringLiteral("before")) ? 1 : 0;
            return n;
        };
        {
            auto a = startClient();
            QVERIFY(openWide(*a, chatId));
            QVERIFY(waitUntil([&] { return count(*a) > 0 && !eval(*a, QStringLiteral("%1.loading").arg(kOpenSession)).toBool(); }, 10000));
            QTest::qWait(500); // written to the cache
        }
        auto a = startClient();
        QVERIFY(openWide(*a, chatId));
        QVERIFY(waitUntil([&] { return count(*a) > 0 && !eval(*a, QStringLiteral("%1.loading || !%1.hasMore").arg(kOpenSession)).toBool(); }, 10000));
        QTest::qWait(800);
        const int shown = count(*a);
        QVERIFY(shown < 300);
        QVERIFY(QMetaObject::invokeMethod(list(*a), "positionViewAtIndex", Q_ARG(int, 8), Q_ARG(int, 1 /* Beginning */)));
        QTest::qWait(500);
        const int before = pages();
        QCOMPARE(before, 0);
        for (int notch = 0; notch < 40 && pages() == before; ++notch) {
            wheelUp(a->view(), list(*a));
            QTest::qWait(50);
        }
        QVERIFY2(pages() == before + 1, qPrintable(where(*a)));
        QVERIFY(waitUntil([&] { return count(*a) > shown; }, 5000));
        QTest::qWait(1500); // nothing more is asked for
        QVERIFY2(pages() == before + 1, qPrintable(QStringLiteral("%1 pages; %2").arg(pages() - before).arg(where(*a))));
        QVERIFY2(top(*a).first != ids.first() && !list(*a)->property("atYBeginning").toBool(), qPrintable(where(*a)));
    }
};

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    TestChatReadingPlace test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_chatreadingplace.moc"
