/*
 * Runs the host's start-up, message loop and window handling against a fake window API and a fake
 * engine, so calls can be recorded and failures switched on at will. Tests of a whole run go
 * through HostRun, which gives both fakes one log, so that the order of calls across them can be
 * compared. The others build a MainWindow directly and send it messages, or call one helper. The
 * plug-in registry is shared by the whole process, so cleanup() empties it after each test and
 * also checks that no window or window class is left over.
 */
#include "engine/PluginRegistry.h"
#include "host/FakeEngineLibrary.h"
#include "host/HostMain.h"
#include "host/MainWindow.h"
#include "host/PlatformTheme.h"
#include "host/platform/FakeWinApi.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>

using namespace nolu::host;
using namespace nolu::host::platform;

namespace {
// Copies the UTF-16 units as they are, without a conversion that could replace them. The unpaired
// surrogate in the argument tests has to reach the host unchanged.
std::u16string u16(const QString &s)
{
    return std::u16string(reinterpret_cast<const char16_t *>(s.utf16()), std::size_t(s.size()));
}

// Whether a library whose file name holds `part` is mapped into this process.
bool mapped(const QByteArray &part)
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    // A map that cannot be opened counts as "not mapped".
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains(part);
}

// Compares whole entries, arguments included: "ShowWindow 1" is found only if that exact call was
// logged.
bool contains(const std::vector<std::string> &log, const std::string &entry)
{
    return std::find(log.begin(), log.end(), entry) != log.end();
}

// Position of the first equal entry, or -1 if there is none. As -1 is smaller than any real
// position, an order check such as released < gone means something only once both are known to be
// 0 or more.
std::ptrdiff_t indexOf(const std::vector<std::string> &log, const std::string &entry)
{
    auto it = std::find(log.begin(), log.end(), entry);
    return it == log.end() ? -1 : it - log.begin();
}

// One host run with shared call log; by default the engine draws its first
// frame when the loop goes idle and the user then closes the window.
struct HostRun {
    // Declared before the two fakes because they are given its address: members are built in this
    // order and destroyed in reverse, so the log outlives both.
    std::vector<std::string> log;
    FakeWinApi api{&log};
    FakeEngineLibrary engine{&log};
    bool closeAfterFrame = true;
    // Neither of the results the tests expect (0 or 1), so a run that has not finished cannot pass
    // for one that has.
    int exitCode = -1;

    // Installs the idle hook, then blocks in HostMain until the loop ends. drawFrame() reports
    // true when a frame callback was waiting, and that callback is used up by the call, so the
    // close message is posted for the first frame and not again on later idles. The hook keeps a
    // pointer to this object, which must therefore stay where it is afterwards.
    int run()
    {
        api.onIdle = [this] {
            if (engine.drawFrame() && closeAfterFrame)
                api.post(api.lastCreated(), wm::kClose);
        };
        exitCode = HostMain(api, engine);
        return exitCode;
    }
};

// Deletes the loaded plug-ins, then forgets the names. The isLoaded() test matters, since plugin()
// loads a library on first look-up and would otherwise bring in what is meant to be cleared.
// Deleting comes first because the instances are reached through the registered names.
void clearPlugins()
{
    auto &registry = nolu::engine::PluginRegistry::instance();
    for (const QString &name : registry.registrationOrder())
        if (registry.isLoaded(name))
            delete registry.plugin(name);
    registry.clear();
}
} // namespace

class TestHostLogic : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // An empty expected theme means that the host leaves the setting alone. With a bus, the portal
    // wins and gtk3 is the fallback; without a bus the result is empty even if a portal is
    // installed; a theme the user has chosen is not overridden.
    void platformThemeForFileDialogs_data()
    {
        QTest::addColumn<QByteArray>("chosen");
        QTest::addColumn<bool>("bus");
        QTest::addColumn<bool>("portal");
        QTest::addColumn<QByteArray>("theme");
        QTest::newRow("portal on the session bus") << QByteArray() << true << true << QByteArray("xdgdesktopportal");
        QTest::newRow("no portal installed") << QByteArray() << true << false << QByteArray("gtk3");
        QTest::newRow("no session bus") << QByteArray() << false << true << QByteArray();
        QTest::newRow("no session bus, no portal") << QByteArray() << false << false << QByteArray();
        QTest::newRow("the user's choice stays") << QByteArray("kde") << true << true << QByteArray();
    }
    void platformThemeForFileDialogs()
    {
        QFETCH(QByteArray, chosen);
        QFETCH(bool, bus);
        QFETCH(bool, portal);
        QTEST(nolu::host::platformThemeFor({chosen, bus, portal}), "theme");
    }
    // Qt Test calls this after each data row as well as after each plain test. The windows are
    // locals of the test functions, so they are already destroyed here and the count has to be
    // back at 0.
    void cleanup()
    {
        clearPlugins();
        QCOMPARE(Win32Window::liveWindowCount(), 0);
        QVERIFY(!Win32Window::windowClassRegistered());
    }

    void arguments_data()
    {
        QTest::addColumn<QString>("commandLine");
        QTest::addColumn<bool>("splitFails");
        QTest::addColumn<QList<QByteArray>>("expected");

        // The quoted program path starts each command line and must not turn up among the expected
        // arguments.
        const QString program = QStringLiteral("\"C:\\Program Files\\NOLU\\nolu_app.exe\"");
        QTest::newRow("none") << program << false << QList<QByteArray>{};
        QTest::newRow("two, second quoted with a space")
            << program + QStringLiteral(" first \"second arg\"") << false
            << QList<QByteArray>{"first", "second arg"};
        // The arguments arrive as UTF-8: each accented letter becomes two bytes, and the surrogate
        // pair becomes one character of four bytes.
        QTest::newRow("non-ASCII") << program + QStringLiteral(" \u00e9t\u00e9 \U0001F600") << false
                                   << QList<QByteArray>{"\xc3\xa9t\xc3\xa9", "\xf0\x9f\x98\x80"};
        // Splits into a, b?c and d, where ? is the lone surrogate. The middle one cannot be
        // converted and becomes empty, but it still takes its place, so d stays third.
        QTest::newRow("unpaired surrogate keeps its place as empty")
            << program + QStringLiteral(" a b") + QChar(0xD800) + QStringLiteral("c d") << false
            << QList<QByteArray>{"a", "", "d"};
        // 32770 units go in and 32767 come out; the argument is shortened, not dropped.
        QTest::newRow("longer than 32767 units is cut")
            << program + QLatin1Char(' ') + QString(32770, QLatin1Char('x')) << false
            << QList<QByteArray>{QByteArray(32767, 'x')};
        // The cut falls between the halves of a pair: strict conversion fails.
        QTest::newRow("cut inside a surrogate pair")
            << program + QLatin1Char(' ') + QString(32766, QLatin1Char('x')) + QStringLiteral("\U0001F600") << false
            << QList<QByteArray>{""};
        QTest::newRow("backslashes and escaped quotes")
            << program + QStringLiteral(" C:\\dir\\ \"a\\\"b\" \"c:\\end\\\\\" \"\"") << false
            << QList<QByteArray>{"C:\\dir\\", "a\"b", "c:\\end\\", ""};
        // A failed split does not stop the start: the engine still gets its project, with an empty
        // argument list.
        QTest::newRow("split fails") << program + QStringLiteral(" a") << true << QList<QByteArray>{};
    }

    // Follows the command line through HostMain to the project handed to the engine. Failing the
    // view ends the run early, but after the project has been passed on, so the fake still has it
    // to look at.
    void arguments()
    {
        QFETCH(QString, commandLine);
        QFETCH(bool, splitFails);
        QFETCH(QList<QByteArray>, expected);

        HostRun host;
        host.api.commandLine = u16(commandLine);
        host.api.splitFails = splitFails;
        host.engine.failView = true; // only the project is of interest
        host.run();

        QList<QByteArray> received;
        // Compares raw bytes; going through QString could hide a wrong encoding.
        for (const auto &arg : host.engine.project.entrypointArguments)
            received.append(QByteArray::fromStdString(arg));
        QCOMPARE(received, expected);
        QVERIFY(host.engine.project.aotLibraryPath.endsWith(QStringLiteral("data/app.so")));
        QVERIFY(host.engine.project.icuDataPath.endsWith(QStringLiteral("data/icudtl.dat")));
    }

    // A null pointer and an empty string both give an empty result, so a caller cannot tell them
    // apart by it.
    void wideToUtf8Null()
    {
        FakeWinApi api;
        QCOMPARE(WideToUtf8(api, nullptr), std::string());
        QCOMPARE(WideToUtf8(api, u""), std::string());
    }

    // The expected lists show where the sequence stops. Attaching to the parent's console ends it
    // at once; failing that, a console is allocated only under a debugger; the streams are touched
    // only if that allocation worked.
    void console_data()
    {
        QTest::addColumn<bool>("attach");
        QTest::addColumn<bool>("debugger");
        QTest::addColumn<bool>("alloc");
        QTest::addColumn<bool>("reopen");
        QTest::addColumn<QStringList>("expected");

        const QStringList opened{"AttachConsole", "IsDebuggerPresent", "AllocConsole", "ReopenStdout CONOUT$ w",
                                 "ReopenStderr CONOUT$ w", "SyncWithStdio", "ResyncOutputStreams"};
        QTest::newRow("from a console, even under a debugger") << true << true << true << true
                                                               << QStringList{"AttachConsole"};
        QTest::newRow("from the desktop") << false << false << true << true
                                          << QStringList{"AttachConsole", "IsDebuggerPresent"};
        QTest::newRow("from the desktop under a debugger") << false << true << true << true << opened;
        QTest::newRow("console cannot be allocated")
            << false << true << false << true << QStringList{"AttachConsole", "IsDebuggerPresent", "AllocConsole"};
        // Each stream that cannot be reopened is replaced by a duplicate onto its descriptor, 1
        // for output and 2 for errors, right after its own failed attempt. The two synchronising
        // calls still follow.
        QTest::newRow("streams cannot be reopened")
            << false << true << true << false
            << QStringList{"AttachConsole", "IsDebuggerPresent", "AllocConsole", "ReopenStdout CONOUT$ w",
                           "DupStdoutOnto 1", "ReopenStderr CONOUT$ w", "DupStdoutOnto 2", "SyncWithStdio",
                           "ResyncOutputStreams"};
    }

    void console()
    {
        QFETCH(bool, attach);
        QFETCH(bool, debugger);
        QFETCH(bool, alloc);
        QFETCH(bool, reopen);
        QFETCH(QStringList, expected);

        HostRun host;
        host.api.attachResult = attach;
        host.api.debuggerPresent = debugger;
        host.api.allocResult = alloc;
        host.api.reopenOutputResult = reopen;
        host.api.reopenErrorResult = reopen;
        host.engine.failView = true;
        host.run();

        // Everything before COM comes up is console handling.
        QStringList before;
        for (const auto &entry : host.log) {
            // rfind with position 0 is a prefix test, so the search stops at this call whatever
            // its argument is.
            if (entry.rfind("CoInitializeEx", 0) == 0)
                break;
            before.append(QString::fromStdString(entry));
        }
        QCOMPARE(before, expected);
        // The number of collected entries is also the index of the first one left out. With
        // {"AttachConsole"} collected, entry 1 has to be the COM call with argument 2.
        QCOMPARE(host.log.at(std::size_t(before.size())), std::string("CoInitializeEx 2"));
    }

    // The engine comes up after the native window, so a missing view is found when the window
    // class is already registered. The run must undo that, and must not have asked for plug-in
    // registrars or attached a view. This early exit returns 1 without a CoUninitialize call.
    void engineWithoutViewExitsWithOneAndNoWindow()
    {
        HostRun host;
        host.engine.failView = true;
        QCOMPARE(host.run(), 1);
        QVERIFY(!contains(host.log, "ShowWindow 1"));
        QVERIFY(!contains(host.log, "CoUninitialize"));
        QVERIFY(!contains(host.log, "SetParent"));
        QCOMPARE(host.engine.registrarLookups.size(), 0);
        QVERIFY(!host.engine.controllerAlive());
        QVERIFY(contains(host.log, "UnregisterClass"));
    }

    // The native window is created first; if that fails, the engine is not asked for a controller
    // at all.
    void windowCreationFailureExitsWithOne()
    {
        HostRun host;
        host.api.createFails = true;
        QCOMPARE(host.run(), 1);
        QCOMPARE(host.engine.controllersCreated, 0);
        QVERIFY(!contains(host.log, "CoUninitialize"));
    }

    void closingTheWindowEndsTheLoopWithZero()
    {
        HostRun host;
        QCOMPARE(host.run(), 0);
        QVERIFY(!host.api.starved);
        // The engine goes before the native window; the loop ends on quit(0)
        // and COM is released after it.
        const auto released = indexOf(host.log, "ReleaseController");
        const auto gone = indexOf(host.log, "WindowGone");
        const auto quit = indexOf(host.log, "PostQuitMessage 0");
        const auto uninit = indexOf(host.log, "CoUninitialize");
        QVERIFY(released >= 0 && gone >= 0 && quit >= 0 && uninit >= 0);
        QVERIFY(released < gone);
        QVERIFY(quit < uninit);
        // The window class is dropped after COM has been released, as the very last call of the
        // run.
        QCOMPARE(host.log.back(), std::string("UnregisterClass"));
    }

    // The window lies within the monitor's work area: one smaller than the
    // scaled window gets it moved and, where needed, narrowed.
    void windowFitsTheWorkArea_data()
    {
        // The wanted window is 1280 x 720 at (10, 10), scaled by dpi / 96. At 1280 wide its right
        // edge of 1290 sticks out by 10, so it moves to x = 0 and keeps its size. At 144 dpi it
        // would be 1920 x 1080 at (15, 15); in a 1920 x 1040 area it moves to the corner and loses
        // 40 of its height.
        QTest::addColumn<int>("dpi");
        QTest::addColumn<QRect>("work");
        QTest::addColumn<QRect>("outer");
        QTest::newRow("room to spare") << 96 << QRect(0, 0, 1920, 1040) << QRect(10, 10, 1280, 720);
        QTest::newRow("1280 wide") << 96 << QRect(0, 0, 1280, 800) << QRect(0, 10, 1280, 720);
        QTest::newRow("1024 x 600") << 96 << QRect(0, 0, 1024, 600) << QRect(0, 0, 1024, 600);
        QTest::newRow("task bar on top") << 96 << QRect(0, 40, 1366, 728) << QRect(10, 40, 1280, 720);
        QTest::newRow("second monitor") << 96 << QRect(-1280, 0, 1280, 1024) << QRect(-1280, 10, 1280, 720);
        QTest::newRow("scaled past the screen") << 144 << QRect(0, 0, 1920, 1040) << QRect(0, 0, 1920, 1040);
    }
    void windowFitsTheWorkArea()
    {
        QFETCH(int, dpi);
        QFETCH(QRect, work);
        QFETCH(QRect, outer);
        HostRun host;
        host.engine.dpi = dpi;
        // The right and bottom edges are computed, because QRect::right() is left + width - 1
        // while Rect holds the edge just past the area. For a width of 1280 that is 1279 against
        // 1280.
        host.api.workArea = Rect{work.left(), work.top(), work.left() + work.width(), work.top() + work.height()};
        QCOMPARE(host.run(), 0);
        auto *w = host.api.window(host.api.lastCreated());
        QVERIFY(w);
        QCOMPARE(QRect(w->rect.left, w->rect.top, w->rect.width(), w->rect.height()), outer);
    }

    // Position and size are both multiplied by dpi / 96, with fractions cut off. At 108 the factor
    // is 1.125, so 10 gives 11.25 and then 11, while 1280 and 720 give exactly 1440 and 810. At
    // 120, 12.5 becomes 12, not 13.
    void dpiScaling_data()
    {
        QTest::addColumn<int>("dpi");
        QTest::addColumn<QRect>("outer");
        QTest::newRow("96") << 96 << QRect(10, 10, 1280, 720);
        QTest::newRow("120") << 120 << QRect(12, 12, 1600, 900);
        QTest::newRow("144") << 144 << QRect(15, 15, 1920, 1080);
        QTest::newRow("108 truncates") << 108 << QRect(11, 11, 1440, 810);
    }

    void dpiScaling()
    {
        QFETCH(int, dpi);
        QFETCH(QRect, outer);
        HostRun host;
        host.engine.dpi = dpi;
        host.closeAfterFrame = true;
        QCOMPARE(host.run(), 0);

        auto *w = host.api.window(host.api.lastCreated());
        QVERIFY(w);
        QCOMPARE(QRect(w->rect.left, w->rect.top, w->rect.width(), w->rect.height()), outer);
        QVERIFY(w->title == u"NOLU Messenger");
        QCOMPARE(w->style, kWsOverlappedWindow);
        // The view gets the client area, not the outer size.
        QCOMPARE(host.engine.controllerSize.width, outer.width() - 16);
        QCOMPARE(host.engine.controllerSize.height, outer.height() - 39);
    }

    // Open() succeeds with the window still hidden; the callback for the first frame is what shows
    // it. The callback therefore has to be set before the redraw that triggers it.
    void shownOnlyAfterFirstFrame()
    {
        std::vector<std::string> log;
        FakeWinApi api(&log);
        FakeEngineLibrary engine(&log);
        MainWindow window(api, engine, {});
        QVERIFY(window.Open(u"NOLU Messenger", {10, 10}, {1280, 720}));
        const Hwnd hwnd = window.windowHandle();
        QVERIFY(!api.window(hwnd)->visible);
        QVERIFY(!contains(log, "ShowWindow 1"));
        // The redraw is forced after the callback is in place.
        QVERIFY(indexOf(log, "SetNextFrameCallback") < indexOf(log, "ForceRedraw"));
        QVERIFY(indexOf(log, "SetParent") >= 0);
        // The view is the child and comes first in the pair; the host window is its parent.
        QCOMPARE(api.parents.back().first, FakeEngineLibrary::viewWindow());
        QCOMPARE(api.parents.back().second, hwnd);

        QVERIFY(engine.drawFrame());
        QVERIFY(api.window(hwnd)->visible);
        QCOMPARE(api.window(hwnd)->showCalls, 1);
        // The callback is gone after its first use, so a second frame finds nothing to call and
        // does not show the window again.
        QVERIFY(!engine.drawFrame()); // called once
        QCOMPARE(api.window(hwnd)->showCalls, 1);
    }

    void titleBarAttributes()
    {
        FakeWinApi api;
        FakeEngineLibrary engine;
        MainWindow window(api, engine, {});
        QVERIFY(window.Open(u"NOLU Messenger", {10, 10}, {1280, 720}));
        api.send(window.windowHandle(), wm::kDwmColorizationColorChanged);

        // Three attributes are set by Open() and the same three again when the system reports a
        // colour change, which makes six.
        QCOMPARE(api.attributes.size(), std::size_t(6));
        const std::pair<UInt, std::uint32_t> expected[] = {{20, 1}, {35, 0x00211B11}, {36, 0x00EFEDE9}};
        // i % 3 runs through the expected list twice: entries 0 and 3 are compared with the first
        // pair, 1 and 4 with the second. The order within each round is thus checked too.
        for (std::size_t i = 0; i < api.attributes.size(); ++i) {
            QCOMPARE(api.attributes[i].window, window.windowHandle());
            QCOMPARE(api.attributes[i].attribute, expected[i % 3].first);
            QCOMPARE(api.attributes[i].value, expected[i % 3].second);
        }
    }

    void fontChangeReloadsFontsOnlyWithController()
    {
        FakeWinApi api;
        FakeEngineLibrary engine;
        {
            MainWindow window(api, engine, {});
            QVERIFY(window.Open(u"NOLU Messenger", {10, 10}, {1280, 720}));
            api.send(window.windowHandle(), wm::kFontChange);
            QCOMPARE(engine.fontReloads, 1);
            // ...and the message still reaches the default handling.
            QCOMPARE(std::count(api.defaultHandled.begin(), api.defaultHandled.end(), wm::kFontChange), 1);
        }
        // An engine that failed to start leaves no engine to reload.
        FakeEngineLibrary noView;
        noView.failEngine = true;
        MainWindow window(api, noView, {});
        QVERIFY(!window.Open(u"NOLU Messenger", {10, 10}, {1280, 720}));
        QVERIFY(window.windowHandle()); // the native window is still there
        api.send(window.windowHandle(), wm::kFontChange);
        QCOMPARE(noView.fontReloads, 0);
        // Both windows share one fake API, so this total includes the message sent to the first
        // window. The second one adds its own although it has no engine.
        QCOMPARE(std::count(api.defaultHandled.begin(), api.defaultHandled.end(), wm::kFontChange), 2);
    }

    void messageTable()
    {
        FakeWinApi api;
        FakeEngineLibrary engine;
        MainWindow window(api, engine, {});
        QVERIFY(window.Open(u"NOLU Messenger", {10, 10}, {1280, 720}));
        const Hwnd hwnd = window.windowHandle();
        const Hwnd view = FakeEngineLibrary::viewWindow();

        // Changes the stored rectangle without sending a message. With the frame of 16 and 39
        // taken off, 816 x 639 leaves a client area of 800 x 600, which the view must fill after
        // the size message.
        api.window(hwnd)->rect = Rect{0, 0, 816, 639};
        // Drops moves recorded while the window was opening, so the one counted below comes from
        // the message.
        api.moves.clear();
        QCOMPARE(api.send(hwnd, wm::kSize), 0);
        QCOMPARE(api.moves.size(), std::size_t(1));
        QCOMPARE(api.moves[0].window, view);
        QCOMPARE(api.moves[0].rect, (Rect{0, 0, 800, 600}));
        QVERIFY(api.moves[0].repaint);

        api.focused.clear();
        api.send(hwnd, wm::kActivate, kWaActive);
        QCOMPARE(api.focused, std::vector<Hwnd>{view});

        Rect suggested{30, 40, 1950, 1120};
        // The suggested rectangle travels as an address in the last parameter. The window takes it
        // over unchanged, without scaling it again.
        api.send(hwnd, wm::kDpiChanged, 0, reinterpret_cast<LParam>(&suggested));
        QCOMPARE(api.placements.size(), std::size_t(1));
        QCOMPARE(api.placements[0].rect, suggested);
        QCOMPARE(api.placements[0].flags, kSwpNoZOrder | kSwpNoActivate);

        // A message the view handles never reaches the window's own table.
        engine.handledMessage = std::make_pair(wm::kSize, LResult(42));
        api.moves.clear();
        QCOMPARE(api.send(hwnd, wm::kSize), LResult(42));
        QVERIFY(api.moves.empty());
    }

    // The class is shared by the windows of the process. Opening a second one must not register it
    // again, and closing the first must not drop it while the second still uses it. The pointers
    // let the test choose the moment each window goes.
    void classRegisteredOnceAndDroppedWithLastWindow()
    {
        FakeWinApi api;
        FakeEngineLibrary engine;
        auto first = std::make_unique<MainWindow>(api, engine, nolu::engine::EngineProject{});
        auto second = std::make_unique<MainWindow>(api, engine, nolu::engine::EngineProject{});
        QVERIFY(first->Open(u"a", {0, 0}, {100, 100}));
        QVERIFY(second->Open(u"b", {0, 0}, {100, 100}));
        QCOMPARE(api.registeredClasses, 1);
        first.reset();
        QVERIFY(api.classRegistered(Win32Window::kWindowClassName));
        second.reset();
        QVERIFY(!api.classRegistered(Win32Window::kWindowClassName));
    }

    void pluginsRegisteredInOrder()
    {
        HostRun host;
        // Leaves one registrar out. All 14 names must still be looked up, while the registry ends
        // up with the other 13 in unchanged order.
        host.engine.registrarsMissing = {QStringLiteral("accent_color")};
        QCOMPARE(host.run(), 0);
        const QStringList order{"connectivity", "accent_color", "emoji_picker", "file_selector", "firebase_core",
                                "secure_storage", "webrtc", "audio_player", "local_auth", "permissions",
                                "audio_capture", "share", "url_launcher", "video_player"};
        QCOMPARE(host.engine.registrarLookups, order);
        // Registered by name in order; a missing registrar skips only its
        // own plug-in.
        auto &registry = nolu::engine::PluginRegistry::instance();
        QStringList registered = order;
        registered.removeAll(QStringLiteral("accent_color"));
        QCOMPARE(registry.registrationOrder(), registered);
        // Nothing was loaded by the start.
        for (const QString &name : registered)
            QVERIFY2(!registry.isLoaded(name), qPrintable(name));
        // The common prefix covers every plug-in library named that way in one check. It relies on
        // no earlier test having left one mapped, and Qt Test runs the slots in the order they are
        // declared here.
        QVERIFY(!mapped("nolu_plugin_"));
        QVERIFY(!mapped("libgstreamer"));
        QVERIFY(!mapped("libQt6Multimedia"));

        // The first look-up loads the library from beside the host, that one only.
        QVERIFY(registry.plugin(QStringLiteral("url_launcher")));
        QVERIFY(mapped("libnolu_plugin_url_launcher"));
        QVERIFY(!mapped("libnolu_plugin_webrtc"));
        QVERIFY(registry.isLoaded(QStringLiteral("url_launcher")));
        QCOMPARE(registry.registrationOrder(), registered);
        QVERIFY(registry.plugin(QStringLiteral("firebase_core")));
    }

    // Points the plug-in folder at an empty directory. Registration still takes all 14 names
    // because it opens no library; the failure appears at the first look-up and stays with the
    // plug-in concerned.
    void missingPluginLibraryIsUnavailable()
    {
        QTemporaryDir empty;
        FakeEngineLibrary engine;
        auto controller = engine.createViewController(100, 100, {});
        MainWindow::RegisterNativePlugins(*controller->engine(), empty.path());
        auto &registry = nolu::engine::PluginRegistry::instance();
        QCOMPARE(registry.registrationOrder().size(), 14);

        // Has to be set before the look-up that warns. Qt Test also fails the test if the
        // announced message does not come.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("the webrtc service is unavailable: .*nolu_plugin_webrtc"));
        QVERIFY(!registry.plugin(QStringLiteral("webrtc")));
        QVERIFY(registry.loadError(QStringLiteral("webrtc")).contains(QStringLiteral("nolu_plugin_webrtc")));
        // Not retried on every call, and nothing else is affected.
        QVERIFY(!registry.plugin(QStringLiteral("webrtc")));
        // Found in spite of the empty folder, so this one does not depend on a library there.
        QVERIFY(registry.plugin(QStringLiteral("firebase_core")));
        // A plug-in nobody has asked for has no load error yet, even though its library is missing
        // as well.
        QVERIFY(registry.loadError(QStringLiteral("audio_player")).isEmpty());
    }
};

// No GUI application is needed, as the window calls end in the fakes.
QTEST_GUILESS_MAIN(TestHostLogic)
#include "tst_hostlogic.moc"
