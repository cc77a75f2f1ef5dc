// The host over the Qt layer and the real engine, which loads out/data/app.so.

#include "engine/PluginRegistry.h"
#include "host/HostMain.h"
#include "host/MainWindow.h"
#include "host/QtEngineLibrary.h"
#include "host/platform/QtWinApi.h"
#include "host/platform/Utf16.h"

#include <QFile>
#include <QQmlContext>
#include <QQmlExpression>
#include <QQuickItem>
#include <QGuiApplication>
#include <QQuickStyle>
#include <QQuickView>
#include <QScreen>
#include <QTest>
#include <QTimer>

using namespace nolu::host;
using namespace nolu::host::platform;

namespace {
// Returns the process's memory map as text; a library's file name in it means that the library is
// loaded.
QByteArray mappedFiles()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) ? maps.readAll() : QByteArray();
}
} // namespace

class TestHostQt : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { QQuickStyle::setStyle(QStringLiteral("Basic")); }

    // Follows one real window from Open() to its first frame and on to the sign-in screen, then
    // checks which libraries that start has loaded.
    void windowShownOnlyAfterFirstFrame()
    {
        QtWinApi api;
        QtEngineLibrary engine;
        auto project = nolu::engine::EngineProject::fromDataFolder(QStringLiteral("data"));
        MainWindow window(api, engine, project);
        QVERIFY(window.Open(u"NOLU Messenger", {10, 10}, {1280, 720}));
        const Hwnd hwnd = window.windowHandle();
        auto *view = qobject_cast<QQuickView *>(api.contentOf(hwnd));
        QVERIFY(view);
        QVERIFY(view->rootObject());

        bool framed = false;
        // Qt Quick may emit frameSwapped from its render thread. The direct connection runs the
        // lambda right there instead of queueing it for this thread.
        connect(
            view, &QQuickWindow::frameSwapped, this, [&] { framed = true; }, Qt::DirectConnection);
        // Checked before the event loop turns again, while the window still counts as hidden and
        // its view is fully transparent. Being shown goes along with an opacity of 1.
        QVERIFY(!api.isWindowVisible(hwnd));
        QCOMPARE(view->opacity(), 0.0);
        QTRY_VERIFY_WITH_TIMEOUT(framed, 5000);
        QTRY_VERIFY_WITH_TIMEOUT(api.isWindowVisible(hwnd), 5000);
        QCOMPARE(view->opacity(), 1.0);
        QCOMPARE(view->title(), QStringLiteral("NOLU Messenger"));
        // (10, 10) and 1280 x 720, kept within the screen's work area.
        const QRect work = view->screen()->availableGeometry();
        // Right and bottom edges are 10 + 1280 and 10 + 720. The expected place is worked out with
        // fitIntoWorkArea, so the test also holds on a screen too small for the full window.
        const Rect fitted = fitIntoWorkArea(Rect{10, 10, 1290, 730},
                                            Rect{work.left(), work.top(), work.left() + work.width(), work.top() + work.height()});
        QCOMPARE(view->size(), QSize(fitted.width(), fitted.height()));
        QCOMPARE(view->framePosition(), QPoint(fitted.left, fitted.top));
        if (work.width() >= 1290 && work.height() >= 730)
            QCOMPARE(view->framePosition(), QPoint(10, 10));
        // A start to the sign-in screen loads no media stack and no plug-in
        // it does not use.
        const auto location = [view] {
            QQmlExpression e(qmlContext(view->rootObject()), view->rootObject(), QStringLiteral("Router.location"));
            return e.evaluate().toString();
        };
        QTRY_COMPARE_WITH_TIMEOUT(location(), QStringLiteral("/auth/desktop-link"), 10000);
        // Gives a late load the chance to show up before the map is read.
        QTest::qWait(200);
        const QByteArray maps = mappedFiles();
        QVERIFY(!maps.contains("libgstreamer"));
        QVERIFY(!maps.contains("libQt6Multimedia"));
        QVERIFY(!maps.contains("libnolu_plugin_webrtc"));
        QVERIFY(!maps.contains("libnolu_plugin_emoji_picker"));
        QVERIFY(!maps.contains("libnolu_mediakit"));
        QVERIFY(nolu::engine::PluginRegistry::instance().plugin(QStringLiteral("url_launcher")));
    }

    // HostMain blocks until its loop ends, so the closing has to come from a timer that this loop
    // serves. It repeats because the window does not exist at first; the opacity test keeps it
    // from closing a window that is there but not yet shown.
    void closingTheViewEndsTheHostWithZero()
    {
        QtWinApi api;
        QtEngineLibrary engine;
        // Close the window as a user would, once it is shown.
        QTimer closer;
        closer.setInterval(20);
        connect(&closer, &QTimer::timeout, this, [&] {
            for (QWindow *w : QGuiApplication::topLevelWindows())
                if (w->isVisible() && w->opacity() == 1.0 && w->title() == QStringLiteral("NOLU Messenger"))
                    w->close();
        });
        closer.start();
        QCOMPARE(HostMain(api, engine), 0);
        for (QWindow *w : QGuiApplication::topLevelWindows())
            QVERIFY(!w->isVisible());
    }

    // Without a module Open() returns false and the window stays hidden, so the user sees no empty
    // frame before the host gives up.
    void missingModuleFailsWithoutWindow()
    {
        QtWinApi api;
        QtEngineLibrary engine;
        MainWindow window(api, engine, nolu::engine::EngineProject::fromDataFolder(QStringLiteral("no-such-data")));
        QVERIFY(!window.Open(u"NOLU Messenger", {10, 10}, {1280, 720}));
        QVERIFY(!api.isWindowVisible(window.windowHandle()));
        for (QWindow *w : QGuiApplication::topLevelWindows())
            QVERIFY(!w->isVisible());
    }

    // The second row holds what quoting gets wrong most easily. A backslash at the end would
    // escape a closing quote unless doubled, backslashes before a quote change their meaning, and
    // an empty argument disappears unless written as a pair of quotes. Blanks and tabs would split
    // an argument.
    void commandLineRoundTrip_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("plain") << QStringList{"/usr/bin/nolu_app", "a", "b"};
        QTest::newRow("blanks, quotes, backslashes")
            << QStringList{"/opt/my apps/nolu_app", "two words", "quote\"inside", "end\\", "back\\\\\"slash", "",
                           "\t"};
    }

    void commandLineRoundTrip()
    {
        QFETCH(QStringList, arguments);
        std::vector<std::u16string> in;
        for (const QString &a : arguments)
            in.emplace_back(reinterpret_cast<const char16_t *>(a.utf16()), std::size_t(a.size()));
        // Joining and splitting must be exact inverses, the program path in first place included.
        QCOMPARE(splitCommandLine(joinCommandLine(in)), in);
    }
};

QTEST_MAIN(TestHostQt)
#include "tst_hostqt.moc"
