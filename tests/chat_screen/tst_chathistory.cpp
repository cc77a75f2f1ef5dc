// The whole history of a long chat through the real app module and shell:
// 1,000 messages on the fake service, the newest 600 of them in the local
// cache as an earlier run left it. The person opens the chat and turns the
// mouse wheel over the list until it stops: every message shows, once, in
// the service's order, and nothing announces more.

#include "support/TwoClientChat.h"

#include <QDateTime>
#include <QGuiApplication>
#include <QJsonArray>
#include <QQuickItem>
#include <QQuickView>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>

using namespace nolu;
using namespace nolu::test;

namespace {

const char *kRows = "RootNavigator.currentPage.controller.rows";
const char *kSession = "RootNavigator.currentPage.controller.session";

QQuickItem *findItem(engine::ViewController &c, const char *name)
{
    QList<QQuickItem *> todo{c.view()->contentItem()};
    while (!todo.isEmpty()) {
        QQuickItem *item = todo.takeLast();
        if (item->objectName() == QLatin1String(name) && item->isVisible())
            return item;
        todo += item->childItems();
    }
    return nullptr;
}

// One notch of the wheel, upwards, over `item`'s middle.
void wheelUp(QQuickWindow *window, QQuickItem *item)
{
    const QPointF at = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QWheelEvent e(at, window->mapToGlobal(at.toPoint()), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                  Qt::NoScrollPhase, false);
    // The view reads the wheel's speed from the events' times, as a real wheel gives them.
    static QElapsedTimer clock;
    if (!clock.isValid())
        clock.start();
    e.setTimestamp(ulong(clock.elapsed() + 1000));
    QGuiApplication::sendEvent(window, &e);
}

} // namespace

class TestChatHistory : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void wheelReachesTheFirstOfAThousandMessages()
    {
        const QString prepare = qEnvironmentVariable("NOLU_CACHE_PREPARE");
        QVERIFY2(QFile::exists(prepare), qPrintable(prepare));
        TwoClientChat chat;
        FakeService &fake = chat.fake;
        chat.approveAs.clear(); // signed in from the stored session

        constexpr int kMessages = 1000;
        constexpr int kCached = 600;
        const qint64 start = QDateTime::currentMSecsSinceEpoch() - qint64(kMessages) * 60000;
        QStringList ids;
        QJsonArray cached;
        for (int i = 0; i < kMessages; ++i) {
            FakeMessage m;
            m.id = fake::newId();
            m.conversationId = chat.chatId;
            m.senderId = i % 3 ? chat.ben.id : chat.asha.id;
            m.type = QStringLiteral("text");
            m.content = QStringLiteral("Message %1").arg(i);
            m.status = QStringLiteral("read");
            m.createdAt = QDateTime::fromMSecsSinceEpoch(start + qint64(i) * 60000, Qt::UTC).toString(Qt::ISODateWithMs);
            fake.state().messages.append(m);
            ids << m.id;
            if (i >= kMessages - kCached)
                cached.append(QJsonObject{{QStringLiteral("id"), m.id},
                                          {QStringLiteral("conversation_id"), chat.chatId},
                                          {QStringLiteral("type"), m.type},
                                          {QStringLiteral("content"), m.content},
                                          {QStringLiteral("status"), m.status},
                                          {QStringLiteral("created_at"), m.createdAt},
                                          {QStringLiteral("sender"), QJsonObject{{QStringLiteral("id"), m.senderId}}}});
        }

        QTemporaryDir dir;
        const QString config = writeConfig(dir.path(), fake.origin());
        QFile file(dir.path() + QStringLiteral("/cached.json"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QJsonDocument(cached).toJson(QJsonDocument::Compact));
        file.close();
        QProcess p;
        p.setProcessChannelMode(QProcess::ForwardedChannels);
        p.start(prepare, {config, chat.asha.token, chat.asha.id, chat.chatId, file.fileName()});
        QVERIFY(p.waitForFinished(120000));
        QCOMPARE(p.exitCode(), 0);

        qputenv("NOLU_CONFIG", config.toUtf8());
        auto a = startClient();
        QVERIFY(a->view() && a->view()->rootObject());
        QVERIFY(waitSignedIn(*a));
        QVERIFY(openChat(*a, chat.chatId, QStringLiteral("Ben"), chat.ben.id));
        QVERIFY(waitUntil([&] { return eval(*a, QStringLiteral("!!%1 && !%1.loading").arg(kSession)).toBool(); }, 10000));

        const auto count = [&] { return eval(*a, QStringLiteral("%1.count").arg(kRows)).toInt(); };
        const auto atTop = [&] {
            QQuickItem *list = findItem(*a, "messageList");
            return list && list->property("atYBeginning").toBool()
                   && !eval(*a, QStringLiteral("%1.hasMore || %1.loadingMore").arg(kSession)).toBool();
        };
        // The wheel until the list rests at its top with nothing more to load.
        QElapsedTimer clock;
        clock.start();
        int restingAtTop = 0;
        while (restingAtTop < 10 && clock.elapsed() < 150000) {
            QQuickItem *list = findItem(*a, "messageList");
            QVERIFY(list);
            wheelUp(a->view(), list);
            QTest::qWait(15);
            restingAtTop = atTop() ? restingAtTop + 1 : 0;
        }
        QQuickItem *list = findItem(*a, "messageList");
        const QString where = QStringLiteral("stopped at %1 rows of %2, more=%3, loading=%4; contentY=%5 originY=%6 "
                                             "contentHeight=%7 height=%8 atYBeginning=%9")
                                  .arg(count())
                                  .arg(kMessages)
                                  .arg(eval(*a, QStringLiteral("%1.hasMore").arg(kSession)).toBool())
                                  .arg(eval(*a, QStringLiteral("%1.loadingMore").arg(kSession)).toBool())
                                  .arg(list->property("contentY").toDouble())
                                  .arg(list->property("originY").toDouble())
                                  .arg(list->property("contentHeight").toDouble())
                                  .arg(list->height())
                                  .arg(list->property("atYBeginning").toBool());
        QVERIFY2(restingAtTop >= 10, qPrintable(where));
        QCOMPARE(count(), kMessages);
        QStringList shown;
        for (int i = 0; i < kMessages; ++i)
            shown << eval(*a, QStringLiteral("%1.rowAt(%2).messageId").arg(kRows).arg(i)).toString();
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
