// The real app module and shell against the fake service: a start with nobody
// signed in writes no cache file into the Documents folder, and a new
// wallpaper of all chats, chosen from the chat list's menu, repaints the chat
// already open beside the list.

#include "support/QmlWarningLog.h"
#include "support/ScreenItems.h"
#include "support/ShellInput.h"
#include "support/TwoClientChat.h"

#include <QDirIterator>
#include <QQmlExpression>
#include <QQuickItem>
#include <QTemporaryDir>

using namespace nolu;
using namespace nolu::test;

class TestWallpaperShell : public QObject {
    Q_OBJECT
    std::unique_ptr<TwoClientChat> m_chat;
    QTemporaryDir m_dir;
    std::unique_ptr<engine::ViewController> m_client;
    QStringList m_filesBeforeSignIn;

    bool waitShown(const QString &name, int timeoutMs = 10000)
    {
        return waitUntil([&] { return findShown(*m_client, name) != nullptr; }, timeoutMs);
    }
    // The colours the open chat's wallpaper draws, top then bottom.
    QStringList wallpaperColours()
    {
        QQuickItem *fill = findShown(*m_client, QStringLiteral("wallpaperFill"));
        if (!fill)
            return {};
        QQmlExpression e(qmlContext(fill), fill, QStringLiteral("[String(gradient.stops[0].color), String(gradient.stops[1].color)]"));
        const QStringList colours = e.evaluate().toStringList();
        if (e.hasError())
            qWarning() << "wallpaper colours:" << e.error().toString();
        return colours;
    }
    // The visible entry of an open menu that reads `text`.
    QQuickItem *menuEntry(const QString &text)
    {
        QList<QQuickItem *> todo{m_client->view()->contentItem()};
        while (!todo.isEmpty()) {
            QQuickItem *item = todo.takeLast();
            if (item->inherits("QQuickMenuItem") && item->property("text").toString() == text && isShown(item))
                return item;
            todo << item->childItems();
        }
        return nullptr;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QmlWarningLog::install();
        m_chat = std::make_unique<TwoClientChat>();
        // The sign-in waits until the signed-out start has been looked at.
        m_chat->approveAs.clear();
        QString linkSession;
        connect(&m_chat->fake, &FakeService::linkSessionOpened, this, [&](const QString &sid) { linkSession = sid; });
        m_chat->configureThisProcess(m_dir.path());
        m_client = startClient();
        QVERIFY(m_client->view() && m_client->view()->rootObject());
        QVERIFY(waitUntil([&] { return !linkSession.isEmpty(); }, 30000));
        QDirIterator files(m_dir.filePath(QStringLiteral("documents")), QDir::Files | QDir::Hidden,
                           QDirIterator::Subdirectories);
        while (files.hasNext())
            m_filesBeforeSignIn << files.next();
        m_chat->fake.approveLink(linkSession, m_chat->asha.id);
        QVERIFY(waitSignedIn(*m_client));
    }
    void cleanupTestCase()
    {
        m_client.reset();
        QmlWarningLog::uninstall();
    }

    void aSignedOutStartWritesNoCacheFile()
    {
        QCOMPARE(m_filesBeforeSignIn, QStringList{});
    }

    void anOpenChatFollowsANewWallpaperOfAllChats()
    {
        // The chat open beside the list, drawn over the theme's background.
        const QString dark = QStringLiteral("#0b141a");
        const QString light = QStringLiteral("#efeae2");
        const QString row = QStringLiteral("conversationTile_") + m_chat->chatId;
        // The home page takes no input while it moves in.
        QVERIFY(waitUntil(
            [&] {
                return eval(*m_client, QStringLiteral("RootNavigator.currentPage ? RootNavigator.currentPage.objectName : ''"))
                               .toString()
                           == u"homeScreen"
                       && !eval(*m_client, QStringLiteral("RootNavigator.currentPage.StackView.view.busy")).toBool();
            },
            10000));
        QVERIFY(waitShown(row, 15000));
        QVERIFY(clickOn(*m_client, row));
        QVERIFY(waitShown(QStringLiteral("messageField")));
        QVERIFY(findShown(*m_client, QStringLiteral("chatsMenuButton"))); // the list is still beside it
        QVERIFY(waitUntil([&] { return !wallpaperColours().isEmpty(); }, 5000));
        const QStringList before = wallpaperColours();
        QVERIFY2(before == (QStringList{light, light}) || before == (QStringList{dark, dark}), qPrintable(before.join(u' ')));

        QVERIFY(clickOn(*m_client, QStringLiteral("chatsMenuButton")));
        QQuickItem *entry = nullptr;
        QVERIFY(waitUntil([&] { return (entry = menuEntry(QStringLiteral("Wallpaper"))) != nullptr; }, 5000));
        QTest::qWait(200); // the menu's enter transition
        QTest::mouseClick(m_client->view(), Qt::LeftButton, {}, centreOf(entry));
        QObject *sheet = nullptr;
        QVERIFY(waitUntil(
            [&] {
                sheet = shownPopup(*m_client, QStringLiteral("globalWallpaperSheet"));
                return sheet && sheet->property("opened").toBool();
            },
            5000));
        auto *content = sheet->property("contentItem").value<QQuickItem *>();
        QQuickItem *ocean = nullptr;
        QVERIFY(waitUntil([&] { return content && (ocean = findItem(content, QStringLiteral("swatch_Ocean"))) != nullptr; },
                          5000));
        // A click on the swatch's square.
        QTest::mouseClick(m_client->view(), Qt::LeftButton, {}, ocean->mapToScene(QPointF(ocean->width() / 2, 27)).toPoint());
        QVERIFY2(waitUntil([&] { return wallpaperColours() == QStringList{"#0c4a6e", "#0369a1"}; }, 5000),
                 qPrintable(wallpaperColours().join(u' ')));

        // "Default" again: the chat goes back to the theme's background.
        QQuickItem *plain = findItem(content, QStringLiteral("swatch_Default"));
        QVERIFY(plain);
        QTest::mouseClick(m_client->view(), Qt::LeftButton, {}, plain->mapToScene(QPointF(plain->width() / 2, 27)).toPoint());
        QVERIFY2(waitUntil([&] { return wallpaperColours() == before; }, 5000),
                 qPrintable(wallpaperColours().join(u' ')));
        QMetaObject::invokeMethod(sheet, "close");
        QVERIFY(waitUntil([&] { return !sheet->property("visible").toBool(); }, 5000));
    }

    void noQmlWarnings()
    {
        QVERIFY2(QmlWarningLog::warnings().isEmpty(), qPrintable(QmlWarningLog::warnings().join(QLatin1Char('\n'))));
    }
};

QTEST_MAIN(TestWallpaperShell)
#include "tst_wallpapershell.moc"
