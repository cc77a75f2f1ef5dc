/*
 * Drives the desktop plugin classes through their public calls and compares the answers. Plugin
 * calls that return QCoro tasks go through run(), which hands back the value, or through
 * errorCode(), which hands back the code of a thrown exception, so a test body reads as plain
 * sequential code. Each test builds its own plugin objects and no plugin state passes between
 * tests. URL handlers and the clipboard belong to the whole process, so the URL test removes its
 * handlers when it ends. The connectivity tests swap in their own interface list and let the event
 * loop run so that polling can happen.
 */
#include "plugins/accent_color/SystemAccentColor.h"
#include "plugins/connectivity/NetworkConnectivity.h"
#include "plugins/firebase_core/LocalFirebaseCore.h"
#include "plugins/local_auth/UnavailableLocalAuth.h"
#include "plugins/permissions/DesktopPermissions.h"
#include "plugins/share/ClipboardShare.h"

#include <QClipboard>
#include <QGuiApplication>
#include "plugins/url_launcher/DesktopUrlLauncher.h"

#include <QCoroTask>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QTest>

using namespace nolu::plugins;
using nolu::engine::ConnectivityPlugin;
using nolu::engine::FirebaseCoreException;
using nolu::engine::FirebaseOptions;

namespace {
// The tasks here finish without suspending; an exception comes back as its code.
template <typename T> T run(QCoro::Task<T> task)
{
    // Needs a T that can be default-constructed and assigned, so a Task<void> cannot go through
    // here.
    T result{};
    bool done = false;
    // The lambda captures nothing: a coroutine's parameters are kept in its own frame, while
    // captures would die with the temporary closure. A QCoro task starts running at once, so both
    // locals are normally set before the next statement.
    [](QCoro::Task<T> t, T &out, bool &finished) -> QCoro::Task<void> {
        out = co_await std::move(t);
        finished = true;
    }(std::move(task), result, done);
    // A suspended task would leave only the default value here and would later write into locals
    // that are gone, so the run is aborted instead.
    if (!done)
        qFatal("task did not finish");
    return result;
}

// Takes a callable instead of a task so that the plugin call itself happens inside the try block.
// An empty result stands for a call that threw no FirebaseCoreException.
template <typename F> QString errorCode(F &&call)
{
    QString code;
    [](F &c, QString &out) -> QCoro::Task<void> {
        try {
            co_await c();
        } catch (const FirebaseCoreException &e) {
            out = e.code();
        }
    }(call, code);
    return code;
}

// Two calls with the same project compare equal, and another project changes exactly one field,
// which is what the duplicate-app check needs.
FirebaseOptions options(const QString &project = QStringLiteral("nolu"))
{
    FirebaseOptions o;
    o.apiKey = QStringLiteral("key");
    o.appId = QStringLiteral("1:2:desktop:3");
    o.messagingSenderId = QStringLiteral("2");
    o.projectId = project;
    return o;
}
} // namespace

// QDesktopServices calls a handler by the name of a slot, hence a QObject whose slot name must
// match the "open" given at registration.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public Q_SLOTS:
    void open(const QUrl &url) { opened.append(url); }
};

class TestPlugins : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The launchable rows are http and https with a host, and mailto. "https:" has a permitted
    // scheme but is still refused, because it names no host.
    void urlLauncher_data()
    {
        QTest::addColumn<QUrl>("url");
        QTest::addColumn<bool>("launchable");
        QTest::newRow("https") << QUrl("https://nolu.example/chat?to=1") << true;
        QTest::newRow("http") << QUrl("http://nolu.example") << true;
        // QUrl lower-cases the scheme while parsing, so this row counts as https.
        QTest::newRow("upper-case scheme") << QUrl("HTTPS://nolu.example") << true;
        QTest::newRow("mailto") << QUrl("mailto:help@nolu.example") << true;
        QTest::newRow("file") << QUrl("file:///tmp/setup.exe") << false;
        QTest::newRow("custom scheme") << QUrl("ms-settings:privacy") << false;
        QTest::newRow("javascript") << QUrl("javascript:alert(1)") << false;
        QTest::newRow("relative") << QUrl("/chat") << false;
        QTest::newRow("https without host") << QUrl("https:") << false;
    }

    void urlLauncher()
    {
        QFETCH(QUrl, url);
        QFETCH(bool, launchable);
        UrlCatcher catcher;
        // The refused schemes get a handler too: a link wrongly passed on then lands in the
        // catcher and fails the comparison, instead of opening a program on the test machine.
        for (const char *scheme : {"http", "https", "mailto", "file", "ms-settings", "javascript"})
            QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &catcher, "open");
        DesktopUrlLauncher launcher;
        QCOMPARE(run(launcher.canLaunch(url)), launchable);
        QCOMPARE(run(launcher.launch(url)), launchable);
        // Exactly one entry for a launchable link also shows that canLaunch() did not open it.
        QCOMPARE(catcher.opened, launchable ? QList<QUrl>{url} : QList<QUrl>{});
        // The registrations outlive this function unless removed, and they point at the local
        // catcher.
        for (const char *scheme : {"http", "https", "mailto", "file", "ms-settings", "javascript"})
            QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
    }

    // The steps build on one registry and depend on their order: empty, one default app, refused
    // additions, changed flags, deletion, empty again.
    void firebaseCoreApps()
    {
        LocalFirebaseCore core;
        QVERIFY(run(core.initializeCore()).isEmpty());

        // A null name selects the default app, which reports itself as "[DEFAULT]".
        const auto app = run(core.initializeApp(QString(), options()));
        QCOMPARE(app.name, QStringLiteral("[DEFAULT]"));
        QVERIFY(app.options == options());
        QVERIFY(app.automaticDataCollectionEnabled);
        QVERIFY(!app.automaticResourceManagementEnabled);

        // Same options again: the existing app; other options: refused.
        QCOMPARE(run(core.initializeApp(QStringLiteral("[DEFAULT]"), options())).name, app.name);
        QCOMPARE(errorCode([&] { return core.initializeApp(QString(), options(QStringLiteral("other"))); }),
                 QStringLiteral("duplicate-app"));
        // The name "b" is still free, so the refusal can only come from the empty options.
        QCOMPARE(errorCode([&] { return core.initializeApp(QStringLiteral("b"), FirebaseOptions{}); }),
                 QStringLiteral("invalid-options"));

        // The setters return Task<void>, which run() cannot hold, so a small coroutine awaits them
        // in turn. The flags checked below show whether both took effect.
        [](LocalFirebaseCore &c) -> QCoro::Task<void> {
            co_await c.setAutomaticDataCollectionEnabled(QStringLiteral("[DEFAULT]"), false);
            co_await c.setAutomaticResourceManagementEnabled(QStringLiteral("[DEFAULT]"), true);
        }(core);
        // Calling this again lists the registered apps. One entry means that neither refused call
        // left an app behind, and both flags now differ from their starting values.
        const auto apps = run(core.initializeCore());
        QCOMPARE(apps.size(), 1);
        QVERIFY(!apps[0].automaticDataCollectionEnabled);
        QVERIFY(apps[0].automaticResourceManagementEnabled);

        QCOMPARE(errorCode([&] { return core.optionsFromResource(); }), QStringLiteral("no-options"));
        QCOMPARE(errorCode([&] { return core.setAutomaticDataCollectionEnabled(QStringLiteral("x"), true); }),
                 QStringLiteral("no-app"));
        // An empty code means the deletion succeeded; deleting the same name again must then
        // report that no such app exists.
        QCOMPARE(errorCode([&] { return core.deleteApp(QStringLiteral("[DEFAULT]")); }), QString());
        QVERIFY(run(core.initializeCore()).isEmpty());
        QCOMPARE(errorCode([&] { return core.deleteApp(QStringLiteral("[DEFAULT]")); }), QStringLiteral("no-app"));
    }

    // The base states differ in type and in their middle flags: loopback sets the second of the
    // four, the tunnel the third.
    void connectivityFromInterfaces_data()
    {
        using T = ConnectivityPlugin::ConnectionType;
        using S = NetworkConnectivity::InterfaceState;
        QTest::addColumn<QList<S>>("interfaces");
        QTest::addColumn<QList<T>>("expected");
        const S loopback{QNetworkInterface::Loopback, true, true, false, true};
        const S ethernet{QNetworkInterface::Ethernet, true, false, false, true};
        const S wifi{QNetworkInterface::Wifi, true, false, false, true};
        const S tunnel{QNetworkInterface::Virtual, true, false, true, true};
        // Copies of usable interfaces with one field cleared, so that field alone can be the
        // reason they are ignored.
        S down = ethernet;
        down.up = false;
        S noAddress = wifi;
        noAddress.hasAddress = false;
        QTest::newRow("loopback only") << QList<S>{loopback} << QList<T>{T::None};
        QTest::newRow("down or unaddressed") << QList<S>{down, noAddress} << QList<T>{T::None};
        // Loopback is dropped and the repeated ethernet is reported once, so four interfaces give
        // two types.
        QTest::newRow("ethernet and wifi") << QList<S>{loopback, ethernet, wifi, ethernet}
                                           << QList<T>{T::Ethernet, T::Wifi};
        QTest::newRow("tunnel") << QList<S>{tunnel} << QList<T>{T::Vpn};
    }

    void connectivityFromInterfaces()
    {
        QFETCH(QList<NetworkConnectivity::InterfaceState>, interfaces);
        QFETCH(QList<ConnectivityPlugin::ConnectionType>, expected);
        QCOMPARE(NetworkConnectivity::fromInterfaces(interfaces), expected);
    }

    void connectivityChangeIsPolledOnlyWhileListened()
    {
        using S = NetworkConnectivity::InterfaceState;
        NetworkConnectivity connectivity;
        // With the system backend off, the list supplied below is what the plugin sees, whatever
        // the machine's real network does.
        connectivity.setUseSystemBackend(false);
        connectivity.setPollInterval(10);
        QList<S> interfaces;
        int polls = 0;
        connectivity.setInterfaceSource([&] {
            ++polls;
            return interfaces;
        });
        // This check is the first poll, and its answer, None for an empty list, is the state later
        // polls are compared with.
        QCOMPARE(run(connectivity.checkConnectivity()), QList{ConnectivityPlugin::ConnectionType::None});

        // Four poll intervals long, so a running timer would have raised the count above one.
        QTest::qWait(40);
        QCOMPARE(polls, 1); // nobody listens: no polling

        // Connecting the spy is what starts the polling. The list changes before the event loop
        // runs again, so the next timed poll finds Wifi where None was known.
        QSignalSpy spy(&connectivity, &ConnectivityPlugin::connectivityChanged);
        interfaces = {S{QNetworkInterface::Wifi, true, false, false, true}};
        QVERIFY(spy.wait(5000));
        QCOMPARE(spy.at(0).at(0).value<QList<ConnectivityPlugin::ConnectionType>>(),
                 QList{ConnectivityPlugin::ConnectionType::Wifi});
        QTest::qWait(40);
        QCOMPARE(spy.size(), 1); // no change, no signal
    }

    // checkConnectivity must leave the last state in place, or the next poll reports a change
    // that did not happen.
    void connectivityCheckKeepsTheLastState()
    {
        using S = NetworkConnectivity::InterfaceState;
        NetworkConnectivity connectivity;
        connectivity.setUseSystemBackend(false);
        connectivity.setPollInterval(10);
        const QList<S> interfaces{S{QNetworkInterface::Wifi, true, false, false, true}};
        connectivity.setInterfaceSource([&] { return interfaces; });
        // The spy comes first so that polling is already active around both checks.
        QSignalSpy spy(&connectivity, &ConnectivityPlugin::connectivityChanged);
        QCOMPARE(run(connectivity.checkConnectivity()), QList{ConnectivityPlugin::ConnectionType::Wifi});
        QCOMPARE(run(connectivity.checkConnectivity()), QList{ConnectivityPlugin::ConnectionType::Wifi});
        // Six intervals give a falsely reported change time to appear.
        QTest::qWait(60);
        QCOMPARE(spy.size(), 0);
    }

    void desktopAnswers()
    {
        using P = nolu::engine::PermissionsPlugin;
        DesktopPermissions permissions;
        QCOMPARE(run(permissions.checkStatus(P::Permission::Microphone)), P::Status::Granted);
        // The answer holds one entry for each permission asked for.
        const auto granted = run(permissions.request({P::Permission::Camera, P::Permission::Contacts}));
        QCOMPARE(granted.size(), 2);
        QCOMPARE(granted.value(P::Permission::Camera), P::Status::Granted);
        QCOMPARE(granted.value(P::Permission::Contacts), P::Status::Granted);
        QVERIFY(!run(permissions.shouldShowRequestRationale(P::Permission::Camera)));

        // A device without support must answer false to authenticate() as well, never let the user
        // through.
        UnavailableLocalAuth auth;
        QVERIFY(!run(auth.isDeviceSupported()));
        QVERIFY(!run(auth.authenticate(QStringLiteral("Unlock chat"), false)));

        // No share sheet: a text goes to the clipboard; files are not shared.
        ClipboardShare share;
        QVERIFY(share.isAvailable());
        QVERIFY(share.copiesToClipboard());
        QVERIFY(run(share.shareText(QStringLiteral("hi there"), QStringLiteral("Subject"))));
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("hi there"));
        QVERIFY(!run(share.shareText(QString(), QString())));
        QVERIFY(!run(share.shareFiles({QStringLiteral("/tmp/a.png")}, QString())));

        SystemAccentColor accent;
        QVERIFY(!accent.accentColor().has_value());
    }
};

// The clipboard and desktop services need a GUI application, which this macro creates.
QTEST_MAIN(TestPlugins)
#include "tst_plugins.moc"
