// Two signed-in clients, each the real app module in its own process with
// the real shell, talking through the fake service: asha (this process)
// sends from her open chat; ben's open chat (a child process) shows the
// message through the event feed, and ben's read receipt comes back to
// asha's chat; a reply of asha's shows its quote on ben's side, and her
// deletion for everyone shows there as deleted. Both sign in the way a user
// does, by an approved desktop link.

#include "support/TwoClientChat.h"

#include <QFile>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QProcess>
#include <QQmlContext>
#include <QQmlExpression>
#include <QQuickItem>
#include <QSignalSpy>
#include <QHash>
#include <QQuickView>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <memory>

using namespace nolu;
using namespace nolu::test;

namespace {

// Ben's side: sign in, open the chat, report each message his chat shows and
// the order of its rows; once `sendFile` exists, send its text from the composer.
int runPeer(const QString &conversationId, const QString &peerId, const QString &sendFile = {})
{
    auto c = startClient();
    if (!c->view() || !c->view()->rootObject())
        return 2;
    if (!waitSignedIn(*c))
        return 3;
    if (!openChat(*c, conversationId, QStringLiteral("Asha"), peerId))
        return 4;
    std::printf("OPEN\n");
    std::fflush(stdout);
    QStringList seen;
    QHash<QString, QString> rows; // message id -> what its row last showed
    QString order;
    // Runs until the parent ends it.
    for (;;) {
        if (!sendFile.isEmpty() && QFile::exists(sendFile)) {
            QFile f(sendFile);
            f.open(QIODevice::ReadOnly);
            const QString text = QString::fromUtf8(f.readAll()).trimmed();
            f.close();
            QFile::remove(sendFile);
            eval(*c, QStringLiteral("RootNavigator.currentPage.composer.textEdited('%1', true)").arg(text));
            eval(*c, "RootNavigator.currentPage.composer.send()");
        }
        const int n = eval(*c, "RootNavigator.currentPage.controller.rows.count").toInt();
        QStringList texts;
        for (int i = 0; i < n; ++i) {
            const QVariantMap row =
                eval(*c, QStringLiteral("RootNavigator.currentPage.controller.rows.rowAt(%1)").arg(i)).toMap();
            const QString text = row.value(QStringLiteral("text")).toString();
            texts << text;
            if (!text.isEmpty() && !seen.contains(text)) {
                seen << text;
                std::printf("SHOWN %s\n", qPrintable(text));
                std::fflush(stdout);
            }
            // "ROW <id> deleted=<0|1> quote=<the reply's text> text=<text>" on each change.
            const QString id = row.value(QStringLiteral("messageId")).toString();
            const QVariantMap reply = row.value(QStringLiteral("replyTo")).toMap();
            const QString shown = QStringLiteral("deleted=%1 quote=%2 text=%3")
                                      .arg(row.value(QStringLiteral("isDeleted")).toBool() ? 1 : 0)
                                      .arg(reply.value(QStringLiteral("text")).toString(), text);
            if (rows.value(id) != shown) {
                rows.insert(id, shown);
                std::printf("ROW %s %s\n", qPrintable(id), qPrintable(shown));
                std::fflush(stdout);
            }
        }
        if (texts.join(QLatin1Char('|')) != order) {
            order = texts.join(QLatin1Char('|'));
            std::printf("ORDER %s\n", qPrintable(order));
            std::fflush(stdout);
        }
        QTest::qWait(100);
    }
}

// Clicks the visible control with this object name anywhere in the window's
// items (popups stand in the overlay); false while there is none.
bool clickNamed(engine::ViewController &c, const char *name)
{
    QList<QQuickItem *> todo{c.view()->contentItem()};
    while (!todo.isEmpty()) {
        QQuickItem *item = todo.takeLast();
        if (item->objectName() == QLatin1String(name) && item->isVisible() && item->isEnabled())
            return QMetaObject::invokeMethod(item, "clicked");
        todo += item->childItems();
    }
    return false;
}

} // namespace

class TestChatTwoClients : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void messageReplyAndDeletionReachThePeer()
    {
        TwoClientChat chat;
        FakeService &fake = chat.fake;
        const Account &asha = chat.asha, &ben = chat.ben;

        QTemporaryDir dirA, dirB;
        chat.configureThisProcess(dirA.path());
        auto a = startClient();
        QVERIFY(a->view() && a->view()->rootObject());
        QVERIFY(waitSignedIn(*a));

        QProcess peer;
        peer.setProcessChannelMode(QProcess::SeparateChannels);
        const QString sendFile = dirB.path() + QStringLiteral("/send.txt");
        startClientProcess(peer, dirB.path(), fake.origin(), {QStringLiteral("--peer"), chat.chatId, asha.id, sendFile});
        QVERIFY(peer.waitForStarted());
        QByteArray peerOut;
        connect(&peer, &QProcess::readyReadStandardOutput, this, [&] { peerOut += peer.readAllStandardOutput(); });
        QVERIFY2(waitUntil([&] { return peerOut.contains("OPEN\n"); }, 60000), peer.readAllStandardError().constData());

        QVERIFY(openChat(*a, chat.chatId, QStringLiteral("Ben"), ben.id));
        QVERIFY(waitUntil([&] { return eval(*a, "!!RootNavigator.currentPage.controller.session && !RootNavigator.currentPage.controller.session.loading").toBool(); },
                          10000));
        eval(*a, "RootNavigator.currentPage.composer.textEdited('  Hello Ben, from the shell  ', true)");
        QVERIFY(eval(*a, "RootNavigator.currentPage.composer.send()").toBool());

        // On ben's open chat through the event feed.
        const bool shown = waitUntil([&] { return peerOut.contains("SHOWN Hello Ben, from the shell\n"); }, 30000);
        if (!shown) {
            qWarning() << "service holds" << fake.state().messages.size() << "messages; asha's rows:"
                       << eval(*a, "RootNavigator.currentPage.controller.rows.count").toInt()
                       << eval(*a, "JSON.stringify(RootNavigator.currentPage.controller.rows.rowAt(0))").toString();
            qWarning().noquote() << "peer:" << peerOut << peer.readAllStandardError().right(3000);
        }
        QVERIFY(shown);
        // Ben's chat marked it read; asha's chat learns it from her feed.
        const auto ashaStatus = [&] {
            const int n = eval(*a, "RootNavigator.currentPage.controller.rows.count").toInt();
            return n > 0 ? eval(*a, QStringLiteral("RootNavigator.currentPage.controller.rows.rowAt(%1).status").arg(n - 1))
                               .toString()
                         : QString();
        };
        QVERIFY2(waitUntil([&] { return ashaStatus() == u"read"; }, 30000), qPrintable(ashaStatus()));
        QCOMPARE(chat.messagesOnService(), 1);
        QVERIFY(fake.requestCount("PATCH", QStringLiteral("/messages/bulk-status")) + fake.requestCount("PATCH", QStringLiteral("/messages/:id/status")) >= 1);

        // A reply quoting that message: ben's row shows the quote in plain
        // text, read from the message's "reply_to" (the service keeps the
        // quoted text as it was posted, an encrypted payload).
        const QString first = eval(*a, "RootNavigator.currentPage.controller.rows.rowAt(0).messageId").toString();
        QVERIFY(!first.isEmpty());
        eval(*a, QStringLiteral("RootNavigator.currentPage.composer.setReplyTo('%1')").arg(first));
        QVERIFY(eval(*a, "RootNavigator.currentPage.composer.hasReply").toBool());
        eval(*a, "RootNavigator.currentPage.composer.textEdited('Quoting myself', true)");
        QVERIFY(eval(*a, "RootNavigator.currentPage.composer.send()").toBool());
        QVERIFY(waitUntil([&] { return eval(*a, "RootNavigator.currentPage.controller.rows.count").toInt() == 2; }, 10000));
        // The sender's own quote is plain text too, not the payload.
        QVERIFY(waitUntil(
            [&] {
                return eval(*a, "RootNavigator.currentPage.controller.rows.rowAt(1).replyTo.text").toString()
                       == u"Hello Ben, from the shell";
            },
            10000));
        const QString quoted = QStringLiteral(" deleted=0 quote=Hello Ben, from the shell text=Quoting myself\n");
        QVERIFY2(waitUntil([&] { return peerOut.contains(quoted.toUtf8()); }, 30000), peerOut.right(2000).constData());

        // Deleted for everyone from asha's options sheet: the feed carries no
        // deletion, so ben's chat shows it deleted by its next poll.
        QVERIFY(eval(*a, QStringLiteral("RootNavigator.currentPage.showMessageOptions('%1', true)").arg(first)).toBool());
        QVERIFY(waitUntil([&] { return clickNamed(*a, "entry_delete"); }, 5000));
        QVERIFY(waitUntil([&] { return clickNamed(*a, "deleteConfirm"); }, 5000));
        QVERIFY(fake.waitForRequest("DELETE", QStringLiteral("/messages/:id")));
        QVERIFY(waitUntil([&] { return eval(*a, "RootNavigator.currentPage.controller.rows.rowAt(0).isDeleted").toBool(); }, 5000));
        const QByteArray gone = QStringLiteral("ROW %1 deleted=1").arg(first).toUtf8();
        QVERIFY2(waitUntil([&] { return peerOut.contains(gone); }, 15000), peerOut.right(2000).constData());

        // Asha sends, and ben a moment later, before her message reached him:
        // each side shows its own at once and the other's when it comes, and
        // both end in the service's order, without a restart.
        eval(*a, "RootNavigator.currentPage.composer.textEdited('From Asha', true)");
        QVERIFY(eval(*a, "RootNavigator.currentPage.composer.send()").toBool());
        QVERIFY(waitUntil([&] { return chat.messagesOnService() == 3; }, 10000));
        QTest::qWait(300);
        {
            QFile f(sendFile + QStringLiteral(".part"));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("From Ben");
            f.close();
            QVERIFY(QFile::rename(f.fileName(), sendFile));
        }
        QVERIFY(waitUntil([&] { return chat.messagesOnService() == 4; }, 10000));
        const auto ashaOrder = [&] {
            QStringList texts;
            const int n = eval(*a, "RootNavigator.currentPage.controller.rows.count").toInt();
            for (int i = 0; i < n; ++i)
                texts << eval(*a, QStringLiteral("RootNavigator.currentPage.controller.rows.rowAt(%1).text").arg(i)).toString();
            return texts.join(QLatin1Char('|'));
        };
        const auto benOrder = [&] {
            const qsizetype at = peerOut.lastIndexOf("ORDER ");
            return at < 0 ? QString() : QString::fromUtf8(peerOut.mid(at + 6, peerOut.indexOf('\n', at) - at - 6));
        };
        QVERIFY2(waitUntil([&] { return ashaOrder().endsWith(u"From Asha|From Ben") && benOrder() == ashaOrder(); }, 30000),
                 qPrintable(QStringLiteral("asha: %1, ben: %2").arg(ashaOrder(), benOrder())));
        // And it stays so through the next polls of both.
        QTest::qWait(6000);
        QVERIFY(ashaOrder().endsWith(u"From Asha|From Ben"));
        QCOMPARE(benOrder(), ashaOrder());
        QVERIFY(!peerOut.contains("From Ben|From Asha"));

        peer.kill();
        peer.waitForFinished(5000);
        a.reset();
    }
};

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    const qsizetype at = args.indexOf(QStringLiteral("--peer"));
    if (at >= 0 && args.size() > at + 2)
        return runPeer(args.at(at + 1), args.at(at + 2), args.size() > at + 3 ? args.at(at + 3) : QString());
    TestChatTwoClients test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_chattwoclients.moc"
