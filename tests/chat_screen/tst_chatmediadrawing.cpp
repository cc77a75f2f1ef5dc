// A chat whose photo and voice note come in a byte now and then, through the
// real app module and shell: the window draws nothing while no byte arrives
// and a few frames a second while bytes trickle in, for each of them. On the
// software rasteriser every frame renders the whole window, so frames drawn
// for a waiting download are the cost of that download. The run draws no QML
// warning.

#include "support/QmlWarningLog.h"
#include "support/ShellInput.h"
#include "support/TwoClientChat.h"

#include <QDateTime>
#include <QGuiApplication>
#include <QPointer>
#include <QQuickView>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace nolu;
using namespace nolu::test;

namespace {

// A media answer that sends its head and then only the bytes the test asks for.
struct HeldAnswer {
    QPointer<QTcpSocket> socket;
    Override override()
    {
        return Override::socket([this](QTcpSocket *s) {
            socket = s;
            s->write("HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nConnection: close\r\n\r\n");
        });
    }
};

// Frames the window rendered during `ms`, while `during` runs every 100 ms.
int framesDuring(QQuickWindow *window, int ms, const std::function<void()> &during = {})
{
    int frames = 0;
    const auto counting = QObject::connect(window, &QQuickWindow::frameSwapped, window, [&frames] { ++frames; });
    QTimer tick;
    if (during) {
        QObject::connect(&tick, &QTimer::timeout, during);
        tick.start(100);
    }
    QTest::qWait(ms);
    tick.stop();
    QObject::disconnect(counting);
    return frames;
}

} // namespace

class TestChatMediaDrawing : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QmlWarningLog::install(); }
    void cleanupTestCase() { QmlWarningLog::uninstall(); }

    void waitingDownloadsDrawOnlyAsBytesArrive()
    {
        TwoClientChat chat;
        FakeService &fake = chat.fake;
        const qint64 now = QDateTime::currentSecsSinceEpoch() * 1000;
        const auto add = [&](const QString &type, const QString &text, qint64 at) {
            FakeMessage m;
            m.id = fake::newId();
            m.conversationId = chat.chatId;
            m.senderId = chat.ben.id;
            m.type = type;
            m.content = text;
            m.mediaId = fake::newId();
            m.createdAt = QDateTime::fromMSecsSinceEpoch(at, Qt::UTC).toString(Qt::ISODate);
            fake.state().messages.append(m);
            return m.mediaId;
        };
        const QString photo = add(QStringLiteral("image"), QStringLiteral("📷 Photo"), now - 60000);
        const QString voice = add(QStringLiteral("audio"), QStringLiteral("🎤 Voice message"), now - 30000);
        HeldAnswer photoAnswer, voiceAnswer;
        fake.overrideRoute("GET", QStringLiteral("/media/") + photo, photoAnswer.override());
        fake.overrideRoute("GET", QStringLiteral("/media/") + voice, voiceAnswer.override());

        QTemporaryDir dir;
        chat.configureThisProcess(dir.path());
        auto a = startClient();
        QVERIFY(a->view() && a->view()->rootObject());
        QVERIFY(waitSignedIn(*a));
        QVERIFY(openChat(*a, chat.chatId, QStringLiteral("Ben"), chat.ben.id));
        // Both are asked for as soon as they show; the photo waits with its spinner.
        QVERIFY(waitUntil([&] { return photoAnswer.socket && voiceAnswer.socket; }, 10000));
        QVERIFY(waitUntil([&] { return findShown(*a, QStringLiteral("placeholder")) != nullptr; }, 10000));
        // The composer's blinking cursor draws frames of its own: focus leaves it.
        QQuickItem *field = findShown(*a, QStringLiteral("messageField"));
        QVERIFY(field);
        field->setFocus(false);
        QVERIFY(!field->hasActiveFocus());

        struct Row {
            const char *name;
            HeldAnswer *answer;
            const char *spinner;
            const char *tap; // what shows the spinner, when the download alone does not
        };
        const Row rows[] = {
            {"photo", &photoAnswer, "placeholder", nullptr},
            // A tap on play while the note is still coming in waits for it with a spinner.
            {"voice note", &voiceAnswer, "voiceLoading", "playButton"},
        };
        for (const Row &row : rows) {
            if (row.tap)
                QVERIFY(clickOn(*a, QString::fromLatin1(row.tap)));
            QVERIFY2(waitUntil([&] { return findShown(*a, QString::fromLatin1(row.spinner)) != nullptr; }, 5000), row.name);
            QTest::qWait(500); // settled after the change

            // It waits and no byte comes: nothing to draw.
            const int quiet = framesDuring(a->view(), 2000);
            QVERIFY2(quiet <= 2, qPrintable(QStringLiteral("%1: %2 frames with no byte arriving").arg(row.name).arg(quiet)));

            // Ten bytes a second: its spinner moves, a few times a second.
            HeldAnswer *held = row.answer;
            const int dripping = framesDuring(a->view(), 2000, [held] {
                if (held->socket)
                    held->socket->write("x");
            });
            qInfo("%s: %d frames without bytes, %d with them", row.name, quiet, dripping);
            QVERIFY2(dripping >= 3 && dripping <= 12,
                     qPrintable(QStringLiteral("%1: %2 frames in 2 s with bytes arriving").arg(row.name).arg(dripping)));
            QVERIFY2(findShown(*a, QString::fromLatin1(row.spinner)), row.name);
        }

        a.reset();
        QVERIFY2(QmlWarningLog::warnings().isEmpty(), qPrintable(QmlWarningLog::warnings().join(QLatin1Char('\n'))));
    }
};

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    TestChatMediaDrawing test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_chatmediadrawing.moc"
