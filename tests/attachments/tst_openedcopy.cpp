// A received document opened through the real app module and shell, with the
// desktop's opener (xdg-open) a script that notes what it was asked to open:
// the copy sits in the account's own documents folder, closed to other
// users, and a copy the person edited is opened again as it is, by a tap and
// by "Open with...", never fetched over.

#include "support/QmlWarningLog.h"
#include "support/ShellInput.h"
#include "support/TwoClientChat.h"

#include <QDateTime>
#include <QDir>
#include <QGuiApplication>
#include <QQuickView>
#include <QTemporaryDir>
#include <QTest>

using namespace nolu;
using namespace nolu::test;

namespace {

QStringList linesOf(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QByteArray contentOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool closedToOthers(const QString &dir)
{
    constexpr QFile::Permissions kOthers = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther
                                           | QFile::WriteOther | QFile::ExeOther;
    return QFileInfo(dir).isDir() && !(QFile::permissions(dir) & kOthers);
}

} // namespace

class TestOpenedCopy : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QmlWarningLog::install(); }
    void cleanupTestCase() { QmlWarningLog::uninstall(); }

    void editedCopyIsOpenedAgainNotFetchedOver()
    {
        TwoClientChat chat;
        FakeService &fake = chat.fake;
        const QByteArray original = "Quarterly figures, as sent.\n";
        FakeMessage m;
        m.id = fake::newId();
        m.conversationId = chat.chatId;
        m.senderId = chat.ben.id;
        m.type = QStringLiteral("document");
        m.content = QStringLiteral("report.txt");
        m.mediaId = fake::newId();
        m.status = QStringLiteral("delivered");
        m.createdAt = QDateTime::currentDateTimeUtc().addSecs(-60).toString(Qt::ISODate);
        fake.state().messages.append(m);
        fake.state().media.insert(m.mediaId, MediaBlob{m.mediaId, chat.ben.id, QStringLiteral("report.txt"),
                                                       QStringLiteral("text/plain"), QStringLiteral("document"), original});
        const QString mediaPath = QStringLiteral("/media/") + m.mediaId;

        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // The desktop's opener: notes each path it is given.
        QVERIFY(QDir().mkpath(dir.filePath("bin")));
        const QString opened = dir.filePath("opened.log");
        {
            QFile script(dir.filePath("bin/xdg-open"));
            QVERIFY(script.open(QIODevice::WriteOnly));
            script.write(QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$1\" >> '%1'\n").arg(opened).toUtf8());
            script.close();
            QVERIFY(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        }
        qputenv("PATH", dir.filePath("bin").toUtf8() + ':' + qgetenv("PATH"));
        chat.configureThisProcess(dir.path());

        auto a = startClient();
        QVERIFY(a->view() && a->view()->rootObject());
        QVERIFY(waitSignedIn(*a));
        QVERIFY(openChat(*a, chat.chatId, QStringLiteral("Ben"), chat.ben.id));
        QVERIFY(waitUntil([&] { return findShown(*a, QStringLiteral("documentBox")) != nullptr; }, 10000));

        // A tap downloads it once and opens the copy.
        // The chat settles at its end first: a click lands where the box rests.
        QPointF last(-1, -1);
        int still = 0;
        QVERIFY(waitUntil(
            [&] {
                QQuickItem *box = findShown(*a, QStringLiteral("documentBox"));
                const QPointF at = box ? box->mapToScene(QPointF(0, 0)) : QPointF(-1, -1);
                still = at == last ? still + 1 : 0;
                last = at;
                return box && still >= 10;
            },
            10000));
        QVERIFY(clickOn(*a, QStringLiteral("documentBox")));
        QVERIFY(waitUntil([&] { return linesOf(opened).size() == 1; }, 10000));
        const QString copy = linesOf(opened).at(0);
        QCOMPARE(QFileInfo(copy).fileName(), QStringLiteral("report.txt"));
        QVERIFY2(QDir::cleanPath(copy).startsWith(QDir::cleanPath(dir.filePath("documents")) + QLatin1Char('/')),
                 qPrintable(copy));
        QCOMPARE(contentOf(copy), original);
        // Its folders are the person's alone: the documents folder and the account's above it.
        const QString documents = QFileInfo(QFileInfo(copy).absolutePath()).absolutePath();
        QCOMPARE(QFileInfo(documents).fileName(), QStringLiteral("nolu_documents"));
        QVERIFY2(closedToOthers(documents), qPrintable(documents));
        QVERIFY2(closedToOthers(QFileInfo(documents).absolutePath()), qPrintable(QFileInfo(documents).absolutePath()));
        QCOMPARE(fake.requests("GET", mediaPath).size(), 1);

        // The person edits the opened copy, then opens it again both ways.
        const QByteArray edited = "Quarterly figures, with my notes.\n";
        {
            QFile file(copy);
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(edited);
        }
        struct Again {
            const char *button;
        };
        const Again again[] = {{"openWithButton"}, {"documentBox"}};
        int expected = 1;
        for (const Again &row : again) {
            QVERIFY2(clickOn(*a, QString::fromLatin1(row.button)), row.button);
            ++expected;
            QVERIFY2(waitUntil([&] { return linesOf(opened).size() == expected; }, 10000), row.button);
            QCOMPARE(linesOf(opened).at(expected - 1), copy);
            QCOMPARE(contentOf(copy), edited);
        }
        QCOMPARE(fake.requests("GET", mediaPath).size(), 1);

        a.reset();
        QVERIFY2(QmlWarningLog::warnings().isEmpty(), qPrintable(QmlWarningLog::warnings().join(QLatin1Char('\n'))));
    }
};

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    TestOpenedCopy test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_openedcopy.moc"
