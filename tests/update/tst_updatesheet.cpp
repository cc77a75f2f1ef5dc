// The update sheet on screen (the app's own sheet, in a window of its own):
// it draws no frame while nothing is under way, offered or downloaded, and a
// second Install Now after a failed one tries again.

#include "fake/FakeService.h"

#include "core/async/Async.h"
#include "core/storage/TokenStorage.h"
#include "core/utils/AppTempFolder.h"
#include "features/settings/data/update/UpdateService.h"
#include "support/ScreenItems.h"

#include <QCryptographicHash>
#include <QDir>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTemporaryDir>
#include <QTest>

using namespace nolu;
using namespace nolu::test;
using Phase = UpdateSheetController::Phase;

namespace {

// Stands in for the system's way of starting an installer. Both methods record the path and answer
// false, so an install attempt ends in failure and the sheet has to offer the button again.
class RecordingLauncher : public InstallerLauncher {
public:
    QCoro::Task<bool> start(QString path) override
    {
        started << path;
        co_return false;
    }
    QCoro::Task<bool> openWithDefault(QString path) override
    {
        opened << path;
        co_return false;
    }
    // The two lists count attempts separately. After one failed press each holds one path, after
    // the second press two.
    QStringList started, opened;
};

// Frames `window` drew during `ms`.
int framesDuring(QQuickWindow *window, int ms)
{
    int frames = 0;
    // The lambda writes to the local `frames` by reference, so the connection must be cut before
    // the function returns; a later frame would otherwise write to a dead variable.
    const auto counting = QObject::connect(window, &QQuickWindow::frameSwapped, window, [&frames] { ++frames; });
    QTest::qWait(ms);
    QObject::disconnect(counting);
    return frames;
}

QQuickItem *findAnywhere(QQuickWindow *window, const QString &name)
{
    return findItem(window->contentItem(), name);
}

} // namespace

class TestUpdateSheet : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void idleSheetDrawsNothingAndInstallTriesAgain()
    {
        // `api` gets the version document and the installer; `second` is started only to give the
        // version host an origin of its own and stays at its defaults.
        FakeService api, second;
        QVERIFY(api.start());
        QVERIFY(second.start());
        // The text is 18 bytes long, so the body is 90000 bytes. The announced sha256 is computed
        // from these same bytes, which lets the download pass its check.
        const QByteArray installer = QByteArray("MZ installer body ").repeated(5000);
        api.state().downloads.insert("x.exe", installer);
        api.state().versionDocument = QJsonObject{
            {"build", 11},
            {"version", "1.1.0"},
            {"windows_setup_url", "/downloads/x.exe"},
            {"sha256", QString::fromLatin1(QCryptographicHash::hash(installer, QCryptographicHash::Sha256).toHex())}};
        QTemporaryDir dir;
        RecordingLauncher launcher;

        QQuickView view;
        view.engine()->addImportPath(QStringLiteral("qrc:/"));
        view.resize(600, 560);
        QQmlComponent component(view.engine());
        component.setData("import QtQuick\nItem { width: 600; height: 560 }", QUrl());
        auto *root = qobject_cast<QQuickItem *>(component.create());
        QVERIFY2(root, qPrintable(component.errorString()));
        view.setContent(QUrl(), &component, root);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));

        UpdateDeps d = UpdateDeps::system();
        // These lambdas capture locals by reference. Those locals are declared before `service`,
        // so they are destroyed after it.
        d.apiOrigin = [&] { return api.origin(); };
        d.versionHost = [&] { return second.origin(); };
        // Build 10 and version 1.0.0 lie below the announced 11 and 1.1.0, which is what makes the
        // sheet appear.
        d.packageInfo = [] { return PackageInfo{QStringLiteral("1.0.0"), QStringLiteral("10")}; };
        d.installerFolder = [&] { return dir.path(); };
        d.launcher = [&]() -> InstallerLauncher & { return launcher; };
        // Replaced by nothing, so that no path through the install can end the test process.
        d.exitApp = [] {};
        d.snack = [](QQuickItem *, const QString &) {};
        UpdateService service(d);
        // Spawned, not awaited: the test has to go on and press buttons while the check and its
        // sheet are alive.
        async::spawn(service.checkForUpdate(root, true), "test");

        QQuickItem *main = nullptr;
        // The lookup is repeated on each try because the button does not exist until the sheet has
        // been built.
        QTRY_VERIFY_WITH_TIMEOUT((main = findAnywhere(&view, QStringLiteral("updateMain"))) && main->isVisible(), 20000);
        QTest::qWait(800); // the sheet's own entrance has ended

        // Offered, nothing under way: no frame.
        int frames = framesDuring(&view, 2000);
        // One frame is tolerated as a straggler. A running animation would draw far more, about
        // 120 in two seconds at 60 Hz.
        QVERIFY2(frames <= 1, qPrintable(QStringLiteral("%1 frames with the offer idle").arg(frames)));

        // Downloaded and verified, waiting for Install Now: no frame either.
        QTest::mouseClick(&view, Qt::LeftButton, {}, main->mapToScene(QPointF(main->width() / 2, main->height() / 2)).toPoint());
        // The same item changes its text from stage to stage, so `main` stays valid as the button
        // for the presses below.
        QTRY_COMPARE_WITH_TIMEOUT(main->property("text").toString(), QStringLiteral("Install Now"), 20000);
        QTest::qWait(500);
        frames = framesDuring(&view, 2000);
        QVERIFY2(frames <= 1, qPrintable(QStringLiteral("%1 frames with the installer ready").arg(frames)));

        // Nothing takes the installer: the sheet says so; the next press tries again.
        const QPoint button = main->mapToScene(QPointF(main->width() / 2, main->height() / 2)).toPoint();
        QTest::mouseClick(&view, Qt::LeftButton, {}, button);
        QTRY_COMPARE_WITH_TIMEOUT(launcher.opened.size(), 1, 10000);
        // A disabled item takes no mouse press, so clicking before this would lose the second
        // attempt.
        QTRY_VERIFY(main->isEnabled());
        QTest::mouseClick(&view, Qt::LeftButton, {}, button);
        // A second entry in both lists shows that the press ran the whole attempt again, not just
        // its last part.
        QTRY_COMPARE_WITH_TIMEOUT(launcher.started.size(), 2, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(launcher.opened.size(), 2, 10000);
        QTRY_VERIFY(main->isEnabled());
        QTest::qWait(500);
        frames = framesDuring(&view, 2000);
        QVERIFY2(frames <= 1, qPrintable(QStringLiteral("%1 frames after the failed install").arg(frames)));
    }

    // The installer one account downloaded is never offered to another, nor
    // to another profile (HOME) of this system user: their folders differ and
    // only this user can enter them.
    void installersAreTheAccountsOwnAndTemporaryFilesPerHome()
    {
        // Holds the group and other bits without the owner's. A folder with mode 0700 gives zero
        // when masked with it, one with 0750 does not.
        constexpr QFile::Permissions kOthers = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup
                                               | QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
        QTemporaryDir base;
        AppTempFolder::setRoot(base.filePath("nolu"));
        const UpdateDeps d = UpdateDeps::system();
        TokenMemory::instance().setUserUuid(QStringLiteral("user-a"));
        const QString ofA = d.installerFolder();
        TokenMemory::instance().setUserUuid(QStringLiteral("user-b"));
        const QString ofB = d.installerFolder();
        // The user is process-wide state, so it is cleared before the checks: a failing QVERIFY
        // returns at once and would leave user-b behind.
        TokenMemory::instance().setUserUuid(QString());
        QVERIFY(ofA.endsWith(QLatin1String("/updates")) && ofB.endsWith(QLatin1String("/updates")));
        QVERIFY(ofA != ofB);
        // The parents are checked as well as the updates folder, since a closed parent also bars
        // the way to what lies beneath it.
        for (const QString &folder : {ofA, QFileInfo(ofA).absolutePath(), base.filePath("nolu/accounts")})
            QVERIFY2(QFileInfo(folder).isDir() && !(QFile::permissions(folder) & kOthers), qPrintable(folder));
        // The override has to go, as root() must follow HOME in the part below.
        AppTempFolder::setRoot(QString());

        const QByteArray home = qgetenv("HOME");
        QTemporaryDir homeA, homeB;
        qputenv("HOME", homeA.path().toUtf8());
        const QString rootA = AppTempFolder::root();
        qputenv("HOME", homeB.path().toUtf8());
        const QString rootB = AppTempFolder::root();
        // HOME is put back before the checks, so a failing one cannot leave the process on a
        // temporary home.
        qputenv("HOME", home);
        QVERIFY(!rootA.isEmpty() && !rootB.isEmpty());
        QVERIFY(rootA != rootB);
        QVERIFY(!(QFile::permissions(rootA) & kOthers));
        // rmdir removes a folder only when it is empty, so a root with something in it stays.
        QDir().rmdir(rootA);
        QDir().rmdir(rootB);
    }
};

// The first test shows a real window, which needs a GUI application object.
QTEST_MAIN(TestUpdateSheet)
#include "tst_updatesheet.moc"
