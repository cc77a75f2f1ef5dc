// A bounded chaos run: two clients (the real app module and shell, each in
// its own process) send and receive in one chat while the fake service
// answers requests at random with a 500, a garbage body, silence past the
// time-out or a dropped connection. Each client retries its failed messages
// as a user would. Pass: no crash; every message typed is on the service
// exactly once or is still shown as failed with its retry; no client shows a
// message twice. Prints the counts. NOLU_CHAOS_SECONDS bounds the run (120).

#include "support/TwoClientChat.h"

#include <QGuiApplication>
#include <QJsonArray>
#include <QProcess>
#include <QRandomGenerator>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <iostream>

using namespace nolu;
using namespace nolu::test;

namespace {

const char *kRows = "(function() { const r = RootNavigator.currentPage.controller.rows; const out = [];"
                    " for (let i = 0; i < r.count; ++i) out.push(r.rowAt(i)); return JSON.stringify(out) })()";

QJsonArray rowsOf(engine::ViewController &c)
{
    return QJsonDocument::fromJson(eval(c, QString::fromLatin1(kRows)).toString().toUtf8()).array();
}

// One client: sign in, open the chat, type messages at random moments,
// retry failed ones; on "SETTLE" retry what is left, wait, print the rows.
int runClient(const QString &conversationId, const QString &peerId, const QString &tag)
{
    auto c = startClient();
    if (!c->view() || !c->view()->rootObject())
        return 2;
    if (!waitSignedIn(*c))
        return 3;
    if (!openChat(*c, conversationId, QStringLiteral("Peer"), peerId)
        || !waitUntil([&] { return eval(*c, "!!RootNavigator.currentPage.controller.session").toBool(); }, 10000))
        return 4;
    std::printf("OPEN\n");
    std::fflush(stdout);

    bool settle = false;
    QSocketNotifier input(0, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        std::string line;
        if (std::getline(std::cin, line) && line == "SETTLE")
            settle = true;
    });

    int typed = 0, retried = 0;
    QElapsedTimer nextRetry;
    nextRetry.start();
    auto *rng = QRandomGenerator::global();
    while (!settle) {
        QTest::qWait(300 + int(rng->bounded(900)));
        const QString text = QStringLiteral("%1-%2").arg(tag).arg(typed + 1);
        eval(*c, QStringLiteral("RootNavigator.currentPage.composer.textEdited('%1', true)").arg(text));
        if (eval(*c, "RootNavigator.currentPage.composer.send()").toBool()) {
            ++typed;
            std::printf("TYPED %s\n", qPrintable(text));
            std::fflush(stdout);
        }
        if (nextRetry.elapsed() > 3000) {
            nextRetry.restart();
            for (const auto &v : rowsOf(*c)) {
                const QJsonObject row = v.toObject();
                if (row.value(QStringLiteral("status")).toString() == u"failed" && row.value(QStringLiteral("isMine")).toBool()) {
                    eval(*c, QStringLiteral("RootNavigator.currentPage.composer.retry('%1')").arg(row.value(QStringLiteral("messageId")).toString()));
                    ++retried;
                }
            }
        }
    }
    // Faults have stopped: one more retry of what failed, then let the feed catch up.
    QTest::qWait(1500);
    for (const auto &v : rowsOf(*c)) {
        const QJsonObject row = v.toObject();
        if (row.value(QStringLiteral("status")).toString() == u"failed" && row.value(QStringLiteral("isMine")).toBool()) {
            eval(*c, QStringLiteral("RootNavigator.currentPage.composer.retry('%1')").arg(row.value(QStringLiteral("messageId")).toString()));
            ++retried;
        }
    }
    waitUntil(
        [&] {
            for (const auto &v : rowsOf(*c))
                if (v.toObject().value(QStringLiteral("status")).toString() == u"pending")
                    return false;
            return true;
        },
        90000);
    QTest::qWait(8000); // a feed poll and a newest-page poll
    std::printf("RETRIED %d\nROWS %s\n", retried, QJsonDocument(rowsOf(*c)).toJson(QJsonDocument::Compact).constData());
    std::fflush(stdout);
    QTest::qWait(200);
    return 0;
}

} // namespace

class TestChatChaos : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void sendAndReceiveUnderRandomFaults()
    {
        const int seconds = qEnvironmentVariableIsSet("NOLU_CHAOS_SECONDS") ? qEnvironmentVariableIntValue("NOLU_CHAOS_SECONDS") : 120;
        TwoClientChat chat;
        FakeService &fake = chat.fake;
        const Account &asha = chat.asha, &ben = chat.ben;

        struct Client {
            QString tag, userId, peerId;
            QTemporaryDir dir;
            QProcess process;
            QByteArray out;
        };
        Client clients[2];
        clients[0].tag = QStringLiteral("A");
        clients[0].userId = asha.id;
        clients[0].peerId = ben.id;
        clients[1].tag = QStringLiteral("B");
        clients[1].userId = ben.id;
        clients[1].peerId = asha.id;
        for (auto &c : clients) {
            connect(&c.process, &QProcess::readyReadStandardOutput, this, [&c] { c.out += c.process.readAllStandardOutput(); });
            startClientProcess(c.process, c.dir.path(), fake.origin(), {QStringLiteral("--client"), chat.chatId, c.peerId, c.tag});
            QVERIFY(c.process.waitForStarted());
            // One at a time, so each link session is approved as its own user.
            QVERIFY2(waitUntil([&c] { return c.out.contains("OPEN\n") || c.process.state() != QProcess::Running; }, 60000)
                         && c.out.contains("OPEN\n"),
                     c.process.readAllStandardError().right(2000).constData());
        }

        // Faults, one request at a time, at random.
        int faults = 0;
        auto *rng = QRandomGenerator::global();
        QTimer chaos;
        chaos.setInterval(120);
        connect(&chaos, &QTimer::timeout, this, [&] {
            if (rng->bounded(100) >= 45)
                return;
            Override o;
            switch (rng->bounded(4)) {
            case 0: o = Override::json(500, FakeService::failBody(QStringLiteral("Internal error"))); break;
            case 1: o = Override::raw(200, "<html>not json", "text/html"); break;
            case 2: o = Override::silence(); break;
            default: o = Override::drop(); break;
            }
            fake.overrideRoute("*", QStringLiteral("/*"), o.once());
            ++faults;
        });
        chaos.start();
        QElapsedTimer run;
        run.start();
        while (run.elapsed() < seconds * 1000) {
            QTest::qWait(500);
            for (auto &c : clients)
                QVERIFY2(c.process.state() == QProcess::Running, qPrintable(c.tag + QStringLiteral(" crashed")));
        }
        chaos.stop();
        fake.clearOverrides();
        // Silenced requests hold their connections until the clients give up on them.
        QVERIFY(waitUntil([&] { return fake.heldConnections() == 0; }, 60000));
        for (auto &c : clients)
            c.process.write("SETTLE\n");
        for (auto &c : clients) {
            QVERIFY2(waitUntil([&c] { return c.process.state() != QProcess::Running; }, 120000),
                     qPrintable(c.tag + QStringLiteral(" did not finish")));
            QCOMPARE(c.process.exitStatus(), QProcess::NormalExit);
            QCOMPARE(c.process.exitCode(), 0);
            c.out += c.process.readAllStandardOutput();
        }

        // What each client typed, showed and retried.
        int typedTotal = 0, failedTotal = 0, retriedTotal = 0;
        QHash<QString, QJsonArray> rows;
        QHash<QString, QStringList> typed;
        for (auto &c : clients) {
            for (const QByteArray &line : c.out.split('\n')) {
                if (line.startsWith("TYPED "))
                    typed[c.tag] << QString::fromUtf8(line.mid(6));
                else if (line.startsWith("RETRIED "))
                    retriedTotal += line.mid(8).toInt();
                else if (line.startsWith("ROWS "))
                    rows[c.tag] = QJsonDocument::fromJson(line.mid(5)).array();
            }
            typedTotal += typed[c.tag].size();
        }
        int onService = 0;
        for (auto &c : clients) {
            // Nothing shown twice, on either side.
            QHash<QString, int> shown;
            for (const auto &v : rows[c.tag])
                ++shown[v.toObject().value(QStringLiteral("text")).toString()];
            for (auto it = shown.cbegin(); it != shown.cend(); ++it) {
                if (it.value() == 1)
                    continue;
                // Each row, and the service's copy of it: who sent it, with which client id, when.
                QStringList seen;
                for (const auto &v : rows[c.tag]) {
                    if (v.toObject().value(QStringLiteral("text")).toString() != it.key())
                        continue;
                    seen << QString::fromUtf8(QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact));
                    for (const auto &m : fake.state().messages)
                        if (m.id == v.toObject().value(QStringLiteral("messageId")).toString()) {
                            int posts = 0;
                            for (const auto &r : fake.requests("POST", QStringLiteral("/messages")))
                                posts += r.json.toObject().value(QStringLiteral("client_message_id")).toString() == m.clientMessageId ? 1 : 0;
                            seen << QStringLiteral("(stored by %1 as %2 at %3; %4 posts of it)")
                                        .arg(m.senderId, m.clientMessageId, m.createdAt)
                                        .arg(posts);
                        }
                }
                QFAIL(qPrintable(c.tag + QStringLiteral(" shows twice: ") + it.key() + u' ' + seen.join(u' ')));
            }

            int mineOnService = 0;
            for (const auto &m : fake.state().messages)
                mineOnService += m.senderId == c.userId ? 1 : 0;
            int failedShown = 0;
            QSet<QString> serverIds;
            for (const auto &v : rows[c.tag]) {
                const QJsonObject r = v.toObject();
                if (!r.value(QStringLiteral("isMine")).toBool())
                    continue;
                if (r.value(QStringLiteral("status")).toString() == u"failed")
                    ++failedShown;
                else
                    serverIds << r.value(QStringLiteral("messageId")).toString();
            }
            // Nothing is left sending once the faults have stopped.
            for (const auto &v : rows[c.tag])
                QVERIFY2(v.toObject().value(QStringLiteral("status")).toString() != u"pending",
                         qPrintable(c.tag + QStringLiteral(" still sending: ") + v.toObject().value(QStringLiteral("text")).toString()));
            // Every typed message is shown by its sender: on the service once, or failed.
            for (const QString &t : typed[c.tag])
                QVERIFY2(shown.value(t) == 1, qPrintable(c.tag + QStringLiteral(" lost ") + t));
            for (const auto &m : fake.state().messages)
                if (m.senderId == c.userId && !serverIds.contains(m.id)) {
                    QString seen;
                    for (const auto &v : rows[c.tag])
                        if (v.toObject().value(QStringLiteral("text")).toString() == m.content)
                            seen = QString::fromUtf8(QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact));
                    QFAIL(qPrintable(c.tag + QStringLiteral(" has an extra copy on the service: ") + m.id + u' ' + m.content + u' ' + m.createdAt
                                     + QStringLiteral(" shown as ") + seen));
                }
            QCOMPARE(mineOnService + failedShown, int(typed[c.tag].size()));
            onService += mineOnService;
            failedTotal += failedShown;
        }
        std::printf("chaos: seconds=%d typed=%d sent=%d failed=%d retried=%d faults=%d\n", seconds, typedTotal,
                    onService, failedTotal, retriedTotal, faults);
        std::fflush(stdout);
        QVERIFY(typedTotal > 0);
        QVERIFY(faults > 0);
    }
};

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    const qsizetype at = args.indexOf(QStringLiteral("--client"));
    if (at >= 0 && args.size() > at + 3)
        return runClient(args.at(at + 1), args.at(at + 2), args.at(at + 3));
    TestChatChaos test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_chatchaos.moc"
