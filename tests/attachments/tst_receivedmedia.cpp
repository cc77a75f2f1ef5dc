// Received media through the real app module and shell. A document, with the
// desktop's opener (xdg-open) a script that notes what it was asked to open:
// the copy sits in the account's own documents folder, closed to other
// users, and a copy the person edited is opened again as it is, by a tap and
// by "Open with...", never fetched over. A photo in the viewer: the pointer
// over it zooms and toggles, a click beside it closes.

#include "support/QmlWarningLog.h"
#include "support/ScreenItems.h"
#include "support/ShellInput.h"
#include "support/TwoClientChat.h"

#include <QBuffer>
#include <QDateTime>
#include <QElapsedTimer>
#include <QImage>
#include <QWheelEvent>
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

// Waits until `name` rests where it is drawn (the chat settles at its end first).
bool restingShown(engine::ViewController &c, const QString &name)
{
    QPointF last(-1, -1);
    int still = 0;
    return waitUntil(
        [&] {
            QQuickItem *item = findShown(c, name);
            const QPointF at = item ? item->mapToScene(QPointF(0, 0)) : QPointF(-1, -1);
            still = item && at == last ? still + 1 : 0;
            last = at;
            return still >= 10;
        },
        10000);
}

QByteArray png(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

void wheel(QQuickWindow *window, QPointF at, int delta, Qt::KeyboardModifiers modifiers)
{
    QWheelEvent e(at, window->mapToGlobal(at.toPoint()), QPoint(), QPoint(0, delta), Qt::NoButton, modifiers,
                  Qt::NoScrollPhase, false);
    // Times as a real wheel gives them, after the clicks QTest sent.
    static QElapsedTimer clock;
    if (!clock.isValid())
        clock.start();
    e.setTimestamp(ulong(QTest::lastMouseTimestamp + clock.elapsed() + 1000));
    QGuiApplication::sendEvent(window, &e);
}

const QString kLastWord = QStringLiteral("LASTWORD");

// The piece of the sheet that ends the text lies with its last line inside the sheet's view.
bool lastLineInSight(QQuickItem *list)
{
    QList<QQuickItem *> todo{list};
    while (!todo.isEmpty()) {
        QQuickItem *item = todo.takeFirst();
        todo += item->childItems();
        if (item->objectName() != u"messageTextPiece" || !item->isVisible()
            || !item->property("text").toString().endsWith(kLastWord))
            continue;
        const qreal bottom = item->mapToItem(list, QPointF(0, item->height())).y();
        const qreal lineHeight = item->height() / qMax(1, item->property("lineCount").toInt());
        return bottom <= list->height() + 0.5 && bottom - lineHeight >= -0.5;
    }
    return false;
}

bool closedToOthers(const QString &dir)
{
    constexpr QFile::Permissions kOthers = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther
                                           | QFile::WriteOther | QFile::ExeOther;
    return QFileInfo(dir).isDir() && !(QFile::permissions(dir) & kOthers);
}

} // namespace

class TestReceivedMedia : public QObject {
    Q_OBJECT
    // One client for the run: the app module keeps its configuration for the process.
    std::unique_ptr<TwoClientChat> m_chat;
    QTemporaryDir m_dir;
    std::unique_ptr<engine::ViewController> m_client;
    QString m_documentMedia;
    const QByteArray m_original = "Quarterly figures, as sent.\n";

    QString addMessage(const QString &type, const QString &text, const QString &fileName, const QString &mime,
                       const QByteArray &bytes, int secondsAgo)
    {
        FakeService &fake = m_chat->fake;
        FakeMessage m;
        m.id = fake::newId();
        m.conversationId = m_chat->chatId;
        m.senderId = m_chat->ben.id;
        m.type = type;
        m.content = text;
        m.mediaId = fake::newId();
        m.status = QStringLiteral("delivered");
        m.createdAt = QDateTime::currentDateTimeUtc().addSecs(-secondsAgo).toString(Qt::ISODate);
        fake.state().messages.append(m);
        fake.state().media.insert(m.mediaId, MediaBlob{m.mediaId, m_chat->ben.id, fileName, mime, type, bytes});
        return m.mediaId;
    }
    QString openedLog() const { return m_dir.filePath("opened.log"); }

private Q_SLOTS:
    void initTestCase()
    {
        QmlWarningLog::install();
        QVERIFY(m_dir.isValid());
        m_chat = std::make_unique<TwoClientChat>();
        m_documentMedia = addMessage(QStringLiteral("document"), QStringLiteral("report.txt"), QStringLiteral("report.txt"),
                                     QStringLiteral("text/plain"), m_original, 120);
        // Larger than the window and wider than its shape: fitted, it is shown
        // smaller than its own size, with bands above and below.
        addMessage(QStringLiteral("image"), QStringLiteral("📷 Photo"), QStringLiteral("photo.png"), QStringLiteral("image/png"),
                   png({2400, 600}), 60);

        // The oldest: a long text, read whole in "Read more".
        {
            FakeMessage m;
            m.id = fake::newId();
            m.conversationId = m_chat->chatId;
            m.senderId = m_chat->ben.id;
            m.type = QStringLiteral("text");
            for (int i = 0; m.content.size() < 5000; ++i)
                m.content += QStringLiteral("word%1").arg(i) + (i % 23 == 22 ? QStringLiteral("\n") : QStringLiteral(" "));
            m.content += kLastWord;
            m.status = QStringLiteral("delivered");
            m.createdAt = QDateTime::currentDateTimeUtc().addSecs(-180).toString(Qt::ISODate);
            m_chat->fake.state().messages.prepend(m);
        }

        // The desktop's opener: notes each path it is given.
        QVERIFY(QDir().mkpath(m_dir.filePath("bin")));
        {
            QFile script(m_dir.filePath("bin/xdg-open"));
            QVERIFY(script.open(QIODevice::WriteOnly));
            script.write(QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$1\" >> '%1'\n").arg(openedLog()).toUtf8());
            script.close();
            QVERIFY(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        }
        qputenv("PATH", m_dir.filePath("bin").toUtf8() + ':' + qgetenv("PATH"));
        m_chat->configureThisProcess(m_dir.path());

        m_client = startClient();
        QVERIFY(m_client->view() && m_client->view()->rootObject());
        QVERIFY(waitSignedIn(*m_client));
        QVERIFY(openChat(*m_client, m_chat->chatId, QStringLiteral("Ben"), m_chat->ben.id));
    }
    void cleanupTestCase()
    {
        m_client.reset();
        const QStringList warnings = QmlWarningLog::warnings();
        QmlWarningLog::uninstall();
        QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join(QLatin1Char('\n'))));
    }

    void editedCopyIsOpenedAgainNotFetchedOver()
    {
        engine::ViewController *a = m_client.get();
        FakeService &fake = m_chat->fake;
        const QString mediaPath = QStringLiteral("/media/") + m_documentMedia;
        const QString opened = openedLog();

        // A tap downloads it once and opens the copy.
        QVERIFY(restingShown(*a, QStringLiteral("documentBox")));
        QVERIFY(clickOn(*a, QStringLiteral("documentBox")));
        QVERIFY(waitUntil([&] { return linesOf(opened).size() == 1; }, 10000));
        const QString copy = linesOf(opened).at(0);
        QCOMPARE(QFileInfo(copy).fileName(), QStringLiteral("report.txt"));
        QVERIFY2(QDir::cleanPath(copy).startsWith(QDir::cleanPath(m_dir.filePath("documents")) + QLatin1Char('/')),
                 qPrintable(copy));
        QCOMPARE(contentOf(copy), m_original);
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
    }

    void photoViewerTakesThePointerOverThePhoto()
    {
        engine::ViewController *a = m_client.get();
        QVERIFY(restingShown(*a, QStringLiteral("imageBlock")));
        QQuickWindow *window = a->view();

        const auto openViewer = [&]() -> QQuickItem * {
            if (!clickOn(*a, QStringLiteral("imageBlock")))
                return nullptr;
            QQuickItem *photo = nullptr;
            waitUntil(
                [&] {
                    QQuickItem *viewer = findShown(*a, QStringLiteral("photoViewer"));
                    photo = viewer ? findItem(viewer, QStringLiteral("photo")) : nullptr;
                    return photo && photo->property("status").toInt() == 1 && shownPopup(*a, QStringLiteral("photoViewerLayer"))
                           && shownPopup(*a, QStringLiteral("photoViewerLayer"))->property("opened").toBool();
                },
                10000);
            return photo;
        };
        QQuickItem *photo = openViewer();
        QVERIFY(photo);
        const auto scale = [&] { return photo->property("scale").toReal(); };
        const qreal fit = scale();
        const QPointF onPhoto = photo->mapToScene(QPointF(photo->width() * 0.75, photo->height() / 2));

        // The wheel over the photo zooms about the pointer: the point under it stays.
        const QPointF under = photo->mapFromScene(onPhoto);
        wheel(window, onPhoto, 120, Qt::NoModifier);
        QVERIFY(waitUntil([&] { return scale() > fit * 1.05; }, 5000));
        QVERIFY2((photo->mapToScene(under) - onPhoto).manhattanLength() < 2, "the point under the pointer moved");
        // Ctrl and the wheel zoom too; down again, back to the fitted photo.
        const qreal zoomed = scale();
        wheel(window, onPhoto, 120, Qt::ControlModifier);
        QVERIFY(waitUntil([&] { return scale() > zoomed * 1.05; }, 5000));
        for (int i = 0; i < 40 && scale() > fit; ++i)
            wheel(window, onPhoto, -120, Qt::NoModifier);
        QVERIFY(waitUntil([&] { return qFuzzyCompare(scale(), fit); }, 5000));

        // A double-click on the photo shows it at its own size, another fits it again.
        const QPointF centre = photo->mapToScene(QPointF(photo->width() / 2, photo->height() / 2));
        QTest::mouseDClick(window, Qt::LeftButton, {}, centre.toPoint());
        QVERIFY(waitUntil([&] { return qFuzzyCompare(scale(), 1.0); }, 5000));
        QTest::mouseDClick(window, Qt::LeftButton, {}, centre.toPoint());
        QVERIFY(waitUntil([&] { return qFuzzyCompare(scale(), fit); }, 5000));
        QVERIFY(shownPopup(*a, QStringLiteral("photoViewerLayer")));

        // A click in the band beside the photo closes the viewer.
        const QPointF band(window->width() / 2.0, window->height() - 10);
        QVERIFY(photo->mapToScene(QPointF(0, photo->height())).y() < band.y());
        QTest::mouseClick(window, Qt::LeftButton, {}, band.toPoint());
        QVERIFY(waitUntil([&] { return !shownPopup(*a, QStringLiteral("photoViewerLayer")); }, 5000));
    }

    // "Read more" of a 5,000-character message, opened by a click in the chat:
    // the wheel over the text reaches its last line, and End does.
    void readMoreReachesTheLastLine()
    {
        engine::ViewController *a = m_client.get();
        QQuickWindow *window = a->view();
        // The chat shows its end: the wheel brings the link into sight.
        QQuickItem *chatList = findShown(*a, QStringLiteral("messageList"));
        QVERIFY(chatList);
        const QRectF inSight = chatList->mapRectToScene(QRectF(0, 0, chatList->width(), chatList->height()));
        const auto linkInSight = [&] {
            QQuickItem *link = findShown(*a, QStringLiteral("readMore"));
            return link && inSight.contains(link->mapRectToScene(QRectF(0, 0, link->width(), link->height())));
        };
        for (int i = 0; i < 80 && !linkInSight(); ++i) {
            wheel(window, inSight.center(), 120, Qt::NoModifier);
            QTest::qWait(30);
        }
        QVERIFY(waitUntil(linkInSight, 5000));
        QVERIFY(restingShown(*a, QStringLiteral("readMore")));
        QVERIFY(linkInSight());
        QVERIFY(clickOn(*a, QStringLiteral("readMore")));
        QQuickItem *list = nullptr;
        QVERIFY(waitUntil(
            [&] {
                list = findShown(*a, QStringLiteral("messageTextPieces"));
                QObject *sheet = shownPopup(*a, QStringLiteral("messageTextSheet"));
                return list && list->height() > 0 && sheet && sheet->property("opened").toBool();
            },
            10000));
        QVERIFY(!lastLineInSight(list));
        const QPointF over = list->mapToScene(QPointF(list->width() / 2, list->height() / 2));
        for (int i = 0; i < 400 && !lastLineInSight(list); ++i) {
            wheel(window, over, -120, Qt::NoModifier);
            QTest::qWait(10);
        }
        QVERIFY(waitUntil([&] { return lastLineInSight(list); }, 5000));

        QTest::keyClick(window, Qt::Key_Home);
        QVERIFY(waitUntil([&] { return !lastLineInSight(list) && list->property("atYBeginning").toBool(); }, 5000));
        QTest::keyClick(window, Qt::Key_End);
        QVERIFY(waitUntil([&] { return lastLineInSight(list); }, 5000));
        QTest::keyClick(window, Qt::Key_Escape);
        QVERIFY(waitUntil([&] { return !shownPopup(*a, QStringLiteral("messageTextSheet")); }, 5000));
    }
};

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    TestReceivedMedia test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_receivedmedia.moc"
