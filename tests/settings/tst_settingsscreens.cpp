// The real settings pages in an offscreen window, signed in against the fake
// service: the hub's rows and logout, the about screen handing over to the
// update sheet (downloading, then ready to install), the storage screen's
// count and clear, and the help screen's answers and copy.

#include "api/ApiTestEnv.h"
#include "support/AppSession.h"
#include "support/ScreenCase.h"
#include "support/SignedInWindow.h"
#include "support/ScreenItems.h"
#include "fake/FakeService.h"

#include "core/async/Async.h"
#include "core/config/AppConfig.h"
#include "core/database/LocalDb.h"
#include "core/router/Router.h"
#include "core/theme/NoluTheme.h"
#include "core/theme/ThemeNotifier.h"
#include "core/ui/SnackBarHost.h"
#include "core/utils/AppTempFolder.h"
#include "features/auth/state/AuthNotifier.h"
#include "features/settings/data/update/PackageInfo.h"
#include "features/settings/data/update/UpdateService.h"

#include <QClipboard>
#include <QCryptographicHash>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickView>
#include <QTemporaryDir>
#include <QTest>

using namespace nolu;
using namespace nolu::test;

namespace {
// Runs the settings pages of one signed-in window that all the tests here share. Before the home
// page opens, initTestCase puts local replacements in for the version host, temp root, package
// version, installer launcher and exit call. A test then calls open(), which goes home and pushes
// a route, and finds items by object name with find(). The update path runs from the version
// document through the download to m_launcher.started and m_exits, and neither of these is reset
// between tests. QML problems are cleared before a test and checked after it.
class NoLauncher : public InstallerLauncher {
public:
    // Answers true at once, so the update flow carries on as if the installer had started, while
    // no process is launched.
    QCoro::Task<bool> start(QString path) override
    {
        started << path;
        co_return true;
    }
    QCoro::Task<bool> openWithDefault(QString) override { co_return true; }
    QStringList started;
};
} // namespace

class TestSettingsScreens : public QObject {
    Q_OBJECT
    SignedInWindow m_app;
    // Its origin becomes versionHost in initTestCase, so a check sent to that host stays on a
    // local service.
    FakeService m_second;
    QTemporaryDir m_temp;
    // Handed to UpdateService by reference, so it must outlive the service's use of it.
    NoLauncher m_launcher;
    // Counts calls to exitApp, which would otherwise end the test process.
    int m_exits = 0;
    // 16 bytes repeated 40000 times, 640000 bytes in all. The download and its expected hash both
    // come from this one value.
    const QByteArray m_installer = QByteArray("installer bytes ").repeated(40000);

    // Searches from the window's content item and not from the current page, so sheets and dialogs
    // are found too. The result is null when no item has the name, which the tests use to check
    // absence.
    QQuickItem *find(const char *name) { return findItem(m_app.view->contentItem(), QLatin1String(name)); }
    QQuickItem *page() { return currentPage(*m_app.view); }
    // Going home first gives the tests the same starting route. The wait ends once a page other
    // than HomeScreen is current; if it times out, the test is marked failed but only this helper
    // returns.
    void open(const QString &route)
    {
        routerProvider().go(QStringLiteral("/home"));
        routerProvider().push(route);
        QTRY_VERIFY(page() && page()->property("name").toString() != u"HomeScreen");
    }
    QString snack() const { return snackBarHostProvider().message(); }
    bool shot(const QString &name) { return shootBothThemes(*m_app.view, name); }

private Q_SLOTS:
    void initTestCase()
    {
        QmlProblemWatch::install();
        QVERIFY(m_app.startService());
        QVERIFY(m_second.start());
        // Changes one field of a copy, so the rest of the current configuration carries over.
        AppConfig config = AppConfig::current();
        config.versionHost = m_second.origin();
        AppConfig::setCurrent(config);
        AppTempFolder::setRoot(m_temp.filePath("nolu"));
        // Build 10 is the installed build that the update test's build 11 is compared with.
        PackageInfo::setSource([] { return PackageInfo{"1.0.0", "10"}; });
        UpdateDeps &deps = UpdateService::instance().deps();
        deps.launcher = [this]() -> InstallerLauncher & { return m_launcher; };
        deps.exitApp = [this] { ++m_exits; };
        // Without an animation, a picture taken after a theme switch cannot show a blend of the
        // two themes.
        noluThemeProvider().setAnimationDuration(0);

        // The service's user and the signed-in client's user carry the same name and number, which
        // the hub test expects to read back.
        const auto me = m_app.fake.addUser({.username = "asha", .displayName = "Asha Verma", .phone = "9876500001"});
        signInAs(me, {.username = QStringLiteral("asha"),
                      .displayName = "Asha Verma",
                      .phoneNumber = QStringLiteral("9876500001"),
                      .about = QStringLiteral("Building things")});
        QString error;
        QVERIFY2(m_app.openHome(error), qPrintable(error));
    }
    void cleanupTestCase()
    {
        // The update service's callbacks refer to members of this object, so it is reset while
        // they exist. The window goes next, before the package source and temp root its pages may
        // read are taken back.
        UpdateService::instance().reset();
        m_app.view.reset();
        PackageInfo::setSource({});
        AppTempFolder::setRoot({});
    }
    // Problems gathered earlier are dropped, so a QML warning counts against the test that caused
    // it.
    void init() { QmlProblemWatch::problems().clear(); }
    void cleanup() { verifyNoQmlProblems(); }

    void hubShowsTheUserAndOpensItsPages()
    {
        open(QStringLiteral("/settings"));
        QTRY_COMPARE(find("profileName")->property("text").toString(), QStringLiteral("Asha Verma"));
        QCOMPARE(find("profileSubtitle")->property("text").toString(), QStringLiteral("9876500001"));
        QCOMPARE(find("rowAbout")->property("subtitle").toString(), QStringLiteral("v1.0.0 • Tap for app info & updates"));
        QVERIFY(shot(QStringLiteral("hub")));

        click(find("rowSecurity"));
        QTRY_COMPARE(routerProvider().location(), QStringLiteral("/auth/2fa"));
        // The extras, and not the path, say that this is a setup, so comparing the path alone
        // would miss a row that forgot them.
        QCOMPARE(routerProvider().pages().last().extras, (QVariantMap{{"is_setup", true}}));
        routerProvider().popPage();
        // The next row sits on the hub, so the hub must be current again before it is looked up.
        QTRY_COMPARE(routerProvider().location(), QStringLiteral("/settings"));
        click(find("rowPrivacy"));
        QTRY_COMPARE(routerProvider().location(), QStringLiteral("/settings/privacy"));
        QVERIFY(routerProvider().pages().last().extras.isEmpty());
    }

    void logoutAsksFirst()
    {
        // Two messages of the account never reached the service: the question says so.
        if (!LocalDb::initialized())
            async::waitFor(LocalDb::init());
        const QString chat = QStringLiteral("chat-with-unsent");
        async::waitFor(LocalDb::saveConversations({QVariantMap{{"id", chat}}}));
        // Of the three messages, the read one does not count; the failed and the pending one do,
        // which gives the 2 in the question below.
        async::waitFor(LocalDb::saveMessages(
            chat, {QVariantMap{{"id", "m-sent"}, {"status", "read"}}, QVariantMap{{"id", "temp_1_1"}, {"status", "failed"}},
                   QVariantMap{{"id", "temp_2_2"}, {"status", "pending"}}}));
        open(QStringLiteral("/settings"));
        click(find("logoutButton"));
        QTRY_VERIFY(find("logoutCancel"));
        QTRY_COMPARE(find("logoutQuestion")->property("text").toString(),
                     QStringLiteral("Are you sure you want to logout?\nYou have 2 unsent messages."));
        click(find("logoutCancel"));
        // That nothing happens cannot be polled for, so a fixed wait gives a wrong logout time to
        // show before the session and the request count are checked.
        QTest::qWait(100);
        QVERIFY(authProvider().authenticated());
        QCOMPARE(m_app.fake.requestCount("POST", "/auth/logout"), 0);
        // Removes the messages and then the conversation, so later tests do not inherit the unsent
        // ones.
        async::waitFor(LocalDb::saveMessages(chat, {}));
        async::waitFor(LocalDb::saveConversations({}));
    }

    void aboutHandsOverToTheUpdateSheet()
    {
        // Build 11 against the installed 10 makes this an update. The hash is taken from the bytes
        // served below, so the finished download matches it.
        m_app.fake.state().versionDocument = QJsonObject{
            {"build", 11},
            {"version", "1.1.0"},
            {"changelog", "Faster sync."},
            {"windows_setup_url", "/downloads/setup.exe"},
            {"sha256", QString::fromLatin1(QCryptographicHash::hash(m_installer, QCryptographicHash::Sha256).toHex())}};
        m_app.fake.state().downloads.insert("setup.exe", m_installer);
        open(QStringLiteral("/settings/about"));
        QTRY_COMPARE(find("updateStatus")->property("text").toString(), QStringLiteral("v1.1.0 available!"));
        QCOMPARE(find("updateIcon")->property("name").toString(), QStringLiteral("system_update"));
        QCOMPARE(find("versionPill")->property("text").toString(), QStringLiteral("v1.0.0 (Build 10)"));
        QVERIFY(shot(QStringLiteral("about")));

        // The download waits so the sheet can be seen while it runs.
        m_app.fake.overrideRoute("GET", "/../downloads/setup.exe", Override::delayed(1500).once());
        click(find("downloadAndInstall"));
        QTRY_VERIFY(find("updateSheet"));
        QCOMPARE(find("updateVersionLine")->property("text").toString(), QStringLiteral("NOLU v1.1.0 (Build 11)"));
        // "Later" is offered before the download, hidden while it runs, and used again at the end
        // to close the sheet.
        QVERIFY(find("updateLater")->isVisible());
        click(find("updateMain"));
        QTRY_VERIFY(find("updateBytesLine")->isVisible());
        QCOMPARE(find("updateMain")->property("text").toString(), QStringLiteral("Downloading…"));
        QVERIFY(!find("updateLater")->isVisible());
        QVERIFY(shot(QStringLiteral("update-sheet-downloading")));

        // The answer alone is held back for 1.5 seconds and the file must still arrive and be
        // checked, hence more than the default five seconds.
        QTRY_COMPARE_WITH_TIMEOUT(find("updateMain")->property("text").toString(), QStringLiteral("Install Now"), 10000);
        QVERIFY(shot(QStringLiteral("update-sheet-ready")));
        click(find("updateMain"));
        QTRY_COMPARE(m_launcher.started.size(), 1);
        // The signed-in account's own installer folder: no other account is offered it.
        QVERIFY(m_launcher.started.first().startsWith(AppTempFolder::accountSubfolder(AppTempFolder::kUpdates) + "/"));
        // The check above would also pass if the account's folder were a shared one; this one pins
        // it below "accounts".
        QVERIFY(m_launcher.started.first().startsWith(AppTempFolder::root() + "/accounts/"));
        // The exit is only counted, so the sheet is still there to be closed.
        QTRY_COMPARE(m_exits, 1);
        click(find("updateLater"));
        QTRY_VERIFY(!find("updateSheet"));
    }

    void aboutFailedCheckShowsNoCheckMark()
    {
        // The refusal applies once, so the second check further down gets the service's normal
        // answer.
        m_app.fake.overrideRoute("GET", "/app/version", Override::json(500, QJsonObject{{"success", false}, {"message", "down"}}).once());
        open(QStringLiteral("/settings/about"));
        QTRY_COMPARE(find("updateStatus")->property("text").toString(), QStringLiteral("Check failed"));
        QCOMPARE(find("updateIcon")->property("name").toString(), QStringLiteral("error_outline"));
        QCOMPARE(find("updateIcon")->property("color").value<QColor>(), find("updateStatus")->property("color").value<QColor>());
        // Checking again with an answer: the up-to-date sign.
        click(find("checkAgain"));
        // "Checking..." follows the click, so both that text and the old failure must be gone.
        // Which answer comes depends on the version document an earlier test may have set, so just
        // the error icon is ruled out.
        QTRY_VERIFY(find("updateStatus")->property("text").toString() != QStringLiteral("Check failed")
                    && find("updateStatus")->property("text").toString() != QStringLiteral("Checking..."));
        QVERIFY(find("updateIcon")->property("name").toString() != QStringLiteral("error_outline"));
    }

    void storageCountsAndClearsTheAppFolder()
    {
        const QString root = AppTempFolder::root();
        // Files left by earlier tests, such as a downloaded installer, would change the size
        // expected below.
        QDir(root).removeRecursively();
        QDir().mkpath(root + "/nolu_open");
        QFile f(root + "/nolu_open/doc.pdf");
        QVERIFY(f.open(QIODevice::WriteOnly));
        // 1536 / 1024 = 1.5, the "1.5 KB" the screen must show.
        f.write(QByteArray(1536, 'x'));
        f.close();
        QTemporaryDir outside;
        QFile keep(outside.filePath("keep.bin"));
        QVERIFY(keep.open(QIODevice::WriteOnly));
        keep.write(QByteArray(9000, 'k'));
        keep.close();
        // If the count followed this link, it would add the 9000 bytes outside and show over 10
        // KB.
        QVERIFY(QFile::link(outside.path(), root + "/linked"));

        open(QStringLiteral("/settings/storage"));
        QTRY_COMPARE(find("cacheSize")->property("text").toString(), QStringLiteral("1.5 KB"));
        QVERIFY(shot(QStringLiteral("storage")));
        click(find("clearCache"));
        QTRY_COMPARE(snack(), QStringLiteral("Cache cleared successfully"));
        QCOMPARE(find("cacheSize")->property("text").toString(), QStringLiteral("0 B"));
        // Clearing must not reach through the link and delete what lies outside the app folder.
        QVERIFY(QFile::exists(keep.fileName()));
    }

    void helpAnswersAndCopiesTheAddress()
    {
        open(QStringLiteral("/settings/help"));
        // The entries are numbered from 0, so finding faq5 but no faq6 means there are six.
        QTRY_VERIFY(find("faq5"));
        QVERIFY(!find("faq6"));
        QQuickItem *third = find("faq2");
        QQuickItem *answer = findItem(third, "answer");
        QVERIFY(!answer->isVisible());
        // QVERIFY covers the invocation here, not the result of setProperty; the wait below shows
        // that the answer really opened.
        QVERIFY(QMetaObject::invokeMethod(third, [third] { third->setProperty("expanded", true); }));
        QTRY_VERIFY(answer->isVisible());
        // The line count depends on the text, the font and the window's width, so a change to one
        // of these can alter it.
        QCOMPARE(answer->property("lineCount").toInt(), 3);
        // Opening one answer must leave its neighbour closed.
        QVERIFY(!findItem(find("faq3"), "answer")->isVisible());
        QVERIFY(shot(QStringLiteral("help")));
        click(find("contactSupport"));
        const QString address = AppConfig::current().supportEmail;
        QCOMPARE(QGuiApplication::clipboard()->text(), address);
        QCOMPARE(snack(), QStringLiteral("Support email copied: ") + address);
    }
};

QTEST_MAIN(TestSettingsScreens)
#include "tst_settingsscreens.moc"
