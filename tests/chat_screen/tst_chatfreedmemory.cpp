// Freed memory goes back, through the real app module and shell against the
// fake service: three 10 MB texts arrive in asha's chat (a client in a
// process of its own), in the open chat one by one or all while it is closed,
// and are shown; they are deleted for everyone, and the chat is closed and
// opened again. Her process's resident memory then comes back to within
// 50 MiB of where it was before they came.

#include "support/TwoClientChat.h"

#include <QAbstractItemModel>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QQuickItem>
#include <QQuickView>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>

using namespace nolu;
using namespace nolu::test;

namespace {

const char *kSession = "RootNavigator.currentPage.controller.session";
const char *kRows = "RootNavigator.currentPage.controller.rows";

void say(const QByteArray &line)
{
    std::printf("%s\n", line.constData());
    std::fflush(stdout);
}

bool settled(engine::ViewController &c)
{
    return waitUntil([&] { return eval(c, QStringLiteral("!!%1 && !%1.loading").arg(kSession)).toBool(); }, 20000);
}

// The open chat's rows, read in C++: a script's row map would hold each
// text in the QML engine until its next collection.
QAbstractItemModel *rows(engine::ViewController &c)
{
    return qobject_cast<QAbstractItemModel *>(eval(c, QString::fromLatin1(kRows)).value<QObject *>());
}

QVariant roleAt(QAbstractItemModel &model, int row, const QByteArray &role)
{
    return model.data(model.index(row, 0), model.roleNames().key(role, -1));
}

QString newestShown(engine::ViewController &c)
{
    QAbstractItemModel *model = rows(c);
    if (!model || model->rowCount() == 0 || !eval(c, "RootNavigator.currentPage.messageList.visible").toBool())
        return {};
    return roleAt(*model, model->rowCount() - 1, "messageId").toString();
}

bool shownDeleted(engine::ViewController &c, const QString &id)
{
    QAbstractItemModel *model = rows(c);
    if (!model)
        return false;
    for (int row = 0; row < model->rowCount(); ++row)
        if (roleAt(*model, row, "messageId").toString() == id)
            return roleAt(*model, row, "isDeleted").toBool();
    return false;
}

bool reopen(engine::ViewController &c, const QString &conversationId, const QString &peerId)
{
    eval(c, QStringLiteral("Router.popPage()"));
    if (!waitUntil([&] { return !eval(c, QString::fromLatin1(kOpenChat)).toBool(); }, 10000))
        return false;
    QTest::qWait(1000);
    return openChat(c, conversationId, QStringLiteral("Ben"), peerId) && settled(c);
}

// Asha's side: open the chat (twice, so the screen was made once before);
// "READY"; "SHOWN <id>" as each of `big` is the newest row on screen; once
// all of them show deleted, wait past the chat list's next refresh, close
// and reopen the chat, and say "REOPENED". Runs until the parent ends it.
// With `closedWhileArriving` the chat closes after "READY" ("CLOSED"), the
// texts reach the chat list, and the chat opens again to show them.
int runClient(const QString &conversationId, const QString &peerId, const QStringList &big, bool closedWhileArriving)
{
    auto c = startClient();
    if (!c->view() || !c->view()->rootObject())
        return 2;
    if (!waitSignedIn(*c))
        return 3;
    if (!openChat(*c, conversationId, QStringLiteral("Ben"), peerId) || !settled(*c))
        return 4;
    if (!reopen(*c, conversationId, peerId))
        return 5;
    QTest::qWait(2000);
    say("READY");
    if (closedWhileArriving) {
        eval(*c, QStringLiteral("Router.popPage()"));
        if (!waitUntil([&] { return !eval(*c, QString::fromLatin1(kOpenChat)).toBool(); }, 10000))
            return 9;
        say("CLOSED");
        QTest::qWait(12000); // the list's 10 s refresh brings the last of them
        if (!openChat(*c, conversationId, QStringLiteral("Ben"), peerId) || !settled(*c))
            return 10;
    }
    for (const QString &id : big) {
        // Arrived together, the last of them is the newest.
        const QString newest = closedWhileArriving ? big.last() : id;
        if (!waitUntil([&] { return newestShown(*c) == newest; }, 60000))
            return 6;
        QTest::qWait(500);
        say("SHOWN " + id.toUtf8());
    }
    const auto allDeleted = [&] {
        for (const QString &id : big)
            if (!shownDeleted(*c, id))
                return false;
        return true;
    };
    if (!waitUntil(allDeleted, 60000))
        return 7;
    QTest::qWait(12000); // the list's 10 s refresh brings the deleted last message
    if (!reopen(*c, conversationId, peerId) || !waitUntil(allDeleted, 10000))
        return 8;
    QTest::qWait(2000);
    say("REOPENED");
    for (;;)
        QTest::qWait(1000);
}

// VmRSS of a process, in MiB; -1 where /proc does not tell.
double residentMib(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return -1;
}

// Words with a line break every few hundred characters, as a pasted book.
QString bigText(qsizetype size, QChar mark)
{
    const QString words = QStringLiteral("lorem ipsum dolor sit amet, consectetur adipiscing elit sed do eiusmod ");
    QString text;
    text.reserve(size + words.size());
    text += mark;
    for (int i = 1; text.size() < size; ++i) {
        text += words;
        if (i % 6 == 0)
            text.back() = QLatin1Char('\n');
    }
    return text;
}

} // namespace

class TestChatFreedMemory : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void deletedBigTextsLeaveTheMemory_data()
    {
        QTest::addColumn<bool>("closedWhileArriving");
        QTest::newRow("they arrive in the open chat") << false;
        QTest::newRow("they arrive while it is closed") << true;
    }
    void deletedBigTextsLeaveTheMemory()
    {
        QFETCH(bool, closedWhileArriving);
        TwoClientChat chat;
        FakeService &fake = chat.fake;
        const auto add = [&](const QString &id, const QString &content) {
            FakeMessage m;
            m.id = id;
            m.conversationId = chat.chatId;
            m.senderId = chat.ben.id;
            m.type = QStringLiteral("text");
            m.content = content;
            m.createdAt = QDateTime::fromMSecsSinceEpoch(fake.nowMs() / 1000 * 1000, Qt::UTC).toString(Qt::ISODate);
            fake.state().messages.append(m);
        };
        for (int i = 0; i < 20; ++i)
            add(fake::newId(), QStringLiteral("Message %1, a few words so it wraps like a real one would").arg(i));
        const QStringList big{fake::newId(), fake::newId(), fake::newId()};

        QTemporaryDir dir;
        QProcess client;
        client.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QByteArray out;
        connect(&client, &QProcess::readyReadStandardOutput, this, [&] { out += client.readAllStandardOutput(); });
        startClientProcess(client, dir.path(), fake.origin(),
                           {QStringLiteral("--client"), chat.chatId, chat.ben.id, big.join(QLatin1Char(',')),
                            closedWhileArriving ? QStringLiteral("closed") : QStringLiteral("open")});
        QVERIFY(client.waitForStarted());
        const auto said = [&](const QByteArray &line, int timeoutMs) {
            return waitUntil([&] { return out.contains(line + '\n') || client.state() == QProcess::NotRunning; },
                             timeoutMs)
                   && out.contains(line + '\n');
        };
        QVERIFY2(said("READY", 90000), qPrintable(QStringLiteral("exit %1").arg(client.exitCode())));
        const double before = residentMib(client.processId());

        if (closedWhileArriving) {
            QVERIFY(said("CLOSED", 20000));
            for (int i = 0; i < big.size(); ++i)
                add(big[i], bigText(10 * 1024 * 1024, QChar(u'A' + i)));
        }
        for (int i = 0; i < big.size(); ++i) {
            if (!closedWhileArriving)
                add(big[i], bigText(10 * 1024 * 1024, QChar(u'A' + i)));
            QVERIFY2(said("SHOWN " + big[i].toUtf8(), 70000), qPrintable(QStringLiteral("exit %1").arg(client.exitCode())));
        }
        const double shown = residentMib(client.processId());

        // Deleted for everyone: what the sender's delete leaves on the
        // service; asha's chat shows it by its next poll.
        for (FakeMessage &m : fake.state().messages) {
            if (big.contains(m.id)) {
                m.deleted = true;
                m.content.clear();
            }
        }
        QVERIFY2(said("REOPENED", 120000), qPrintable(QStringLiteral("exit %1").arg(client.exitCode())));
        const double after = residentMib(client.processId());
        client.kill();
        client.waitForFinished(5000);

        qInfo("asha's resident MiB: before %.1f, shown %.1f, deleted and reopened %.1f", before, shown, after);
        // The texts were held while shown (else this would measure nothing)...
        QVERIFY2(shown - before > 60, qPrintable(QStringLiteral("before %1, shown %2").arg(before).arg(shown)));
        // ...and their memory went back once they were gone.
        QVERIFY2(after - before < 50, qPrintable(QStringLiteral("before %1, after %2").arg(before).arg(after)));
    }
};

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    const qsizetype at = args.indexOf(QStringLiteral("--client"));
    if (at >= 0 && args.size() > at + 4)
        return runClient(args.at(at + 1), args.at(at + 2), args.at(at + 3).split(QLatin1Char(',')),
                         args.at(at + 4) == u"closed");
    TestChatFreedMemory test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_chatfreedmemory.moc"
