// The settings pages' rules: counting and clearing the app's temporary
// folder (links not followed, failures reported), the appearance switches
// over the theme mode, the about screen's version answer and status line,
// and the one temporary folder the app's files share.

#include "api/ApiTestEnv.h"
#include "fake/FakeService.h"

#include "core/async/Async.h"
#include "core/media/ImagePicker.h"
#include "core/theme/ThemeNotifier.h"
#include "core/utils/AppTempFolder.h"
#include "core/utils/JsonRead.h"
#include "core/utils/MediaDownloadHelper.h"
#include "features/settings/ui/about/AboutController.h"
#include "features/settings/ui/hub/SettingsHubController.h"
#include "core/storage/TokenStorage.h"
#include "features/settings/ui/storage/StorageController.h"
#include "features/settings/ui/storage/TempStorage.h"
#include "features/settings/data/update/PackageInfo.h"
#include "features/settings/data/update/UpdateRules.h"
#include "features/settings/data/update/UpdateService.h"
#include "core/services/placeholders/UpdateCheck.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTest>

using namespace nolu;
using namespace nolu::test;

namespace {
void writeFile(const QString &path, qint64 size)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(size, 'x'));
}
} // namespace

class TestSettings : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The home screen's silent check reaches the real service, not the placeholder.
    void homeCheckIsTheUpdateService()
    {
        QCOMPARE(dynamic_cast<UpdateService *>(&updateCheckProvider()), &UpdateService::instance());
    }

    void countsFilesUnderTheFolder_data()
    {
        QTest::addColumn<QList<qint64>>("sizes");
        QTest::addColumn<QString>("shown");
        QTest::newRow("empty") << QList<qint64>{} << "0 B";
        QTest::newRow("one file") << QList<qint64>{1536} << "1.5 KB";
        QTest::newRow("nested") << QList<qint64>{1048576, 1048576, 524288} << "2.5 MB";
    }
    void countsFilesUnderTheFolder()
    {
        QFETCH(QList<qint64>, sizes);
        QTemporaryDir dir;
        QString sub = dir.path();
        for (qint64 size : std::as_const(sizes)) {
            sub += QStringLiteral("/d");
            writeFile(sub + QStringLiteral("/f.bin"), size);
        }
        QTEST(update::fmtBytes(TempStorage::count(dir.path())), "shown");
    }

    void linksOutOfTheFolderAreNeitherCountedNorFollowed()
    {
        QTemporaryDir outside, root;
        writeFile(outside.filePath("big/keep.bin"), 5000);
        writeFile(outside.filePath("alone.bin"), 700);
        writeFile(root.filePath("own/a.bin"), 100);
        QVERIFY(QFile::link(outside.filePath("big"), root.filePath("own/linkedDir")));
        QVERIFY(QFile::link(outside.filePath("alone.bin"), root.filePath("linkedFile")));
        QCOMPARE(TempStorage::count(root.path()), 100);

        const ClearResult r = TempStorage::clear(root.path());
        QCOMPARE(r.failed, 0);
        QCOMPARE(r.remaining, 0);
        QVERIFY(QDir(root.path()).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot));
        QVERIFY(QFile::exists(outside.filePath("big/keep.bin")));
        QVERIFY(QFile::exists(outside.filePath("alone.bin")));
    }

    void aFileThatCannotBeRemovedIsReportedAndTheRestGoes()
    {
        QTemporaryDir root;
        writeFile(root.filePath("a/deep/x.bin"), 10);
        writeFile(root.filePath("locked.bin"), 300);
        writeFile(root.filePath("z.bin"), 20);
        const auto remover = [](const QFileInfo &entry) {
            return entry.fileName() != u"locked.bin" && TempStorage::removeEntry(entry);
        };
        const ClearResult r = TempStorage::clear(root.path(), remover);
        QCOMPARE(r.failed, 1);
        QCOMPARE(r.remaining, 300);
        QVERIFY(!QFile::exists(root.filePath("a")));
        QVERIFY(!QFile::exists(root.filePath("z.bin")));
        QCOMPARE(TempStorage::count(root.path()), 300);
    }

    void filesHeldOpenAreKeptAndReported()
    {
        QTemporaryDir root;
        writeFile(root.filePath("voice/playing.aac"), 400);
        writeFile(root.filePath("voice/done.aac"), 50);
        writeFile(root.filePath("open.pdf"), 30);
        writeFile(root.filePath("old.bin"), 20);
        QFile playing(root.filePath("voice/playing.aac"));
        QFile document(root.filePath("open.pdf"));
        QVERIFY(playing.open(QIODevice::ReadOnly) && document.open(QIODevice::ReadOnly));

        const ClearResult r = TempStorage::clear(root.path());
        QCOMPARE(r.failed, 0);
        QCOMPARE(r.inUse, 2);
        QCOMPARE(r.remaining, 430);
        QVERIFY(QFile::exists(root.filePath("voice/playing.aac")));
        QVERIFY(QFile::exists(root.filePath("open.pdf")));
        QVERIFY(!QFile::exists(root.filePath("voice/done.aac")));
        QVERIFY(!QFile::exists(root.filePath("old.bin")));
        QCOMPARE(StorageController::leftText(r), QStringLiteral("2 files in use were kept (430 B left)"));

        // Once closed, the next clear takes them.
        playing.close();
        document.close();
        const ClearResult again = TempStorage::clear(root.path());
        QCOMPARE(again.inUse, 0);
        QCOMPARE(again.remaining, 0);
    }

    void everyTemporaryFileSharesOneFolder()
    {
        QTemporaryDir base;
        AppTempFolder::setRoot(base.filePath("nolu"));
        MediaDownloadHelper::settings().openFolder.clear();
        const QString root = AppTempFolder::root();
        QCOMPARE(root, base.filePath("nolu"));
        QCOMPARE(ImagePicker::temporaryFolder(), root + "/nolu_picked");
        QCOMPARE(MediaDownloadHelper::openFolder(), root + "/nolu_open");
        QCOMPARE(AppTempFolder::subfolder(AppTempFolder::kUpdates), root + "/updates");
        // Signed in, each account has folders of its own; installers stay shared.
        TokenMemory::instance().setUserUuid(QStringLiteral("user-a"));
        const QString picksOfA = ImagePicker::temporaryFolder();
        const QString opensOfA = MediaDownloadHelper::openFolder();
        TokenMemory::instance().setUserUuid(QStringLiteral("../user-b"));
        const QString picksOfB = ImagePicker::temporaryFolder();
        QVERIFY(picksOfA.startsWith(root + "/accounts/") && picksOfA.endsWith("/nolu_picked"));
        QVERIFY(opensOfA.startsWith(root + "/accounts/") && opensOfA.endsWith("/nolu_open"));
        QVERIFY(picksOfB.startsWith(root + "/accounts/") && picksOfB != picksOfA);
        QVERIFY(QFileInfo(picksOfB).isDir());
        QCOMPARE(AppTempFolder::subfolder(AppTempFolder::kUpdates), root + "/updates");
        TokenMemory::instance().setUserUuid(QString());
        // A link in place of the folder is refused rather than followed.
        QTemporaryDir elsewhere;
        QVERIFY(QFile::link(elsewhere.path(), base.filePath("linked")));
        AppTempFolder::setRoot(base.filePath("linked"));
        QVERIFY(AppTempFolder::root().isEmpty());
        QVERIFY(ImagePicker::temporaryFolder().isEmpty());
        AppTempFolder::setRoot({});
    }

    // The two switches over the three modes.
    void appearanceSwitches_data()
    {
        QTest::addColumn<int>("start");
        QTest::addColumn<QString>("change");
        QTest::addColumn<int>("after");
        QTest::addColumn<bool>("dark");
        QTest::addColumn<bool>("follow");
        using M = ThemeNotifier::Mode;
        QTest::newRow("system: dark on") << int(M::System) << "dark:on" << int(M::Dark) << true << false;
        QTest::newRow("dark: dark off") << int(M::Dark) << "dark:off" << int(M::Light) << false << false;
        QTest::newRow("light: dark on") << int(M::Light) << "dark:on" << int(M::Dark) << true << false;
        QTest::newRow("light: follow on") << int(M::Light) << "follow:on" << int(M::System) << false << true;
        QTest::newRow("system: follow off gives dark") << int(M::System) << "follow:off" << int(M::Dark) << true << false;
    }
    void appearanceSwitches()
    {
        QFETCH(int, start);
        QFETCH(QString, change);
        ApiTestEnv env;
        themeProvider().select(ThemeNotifier::Mode(start));
        SettingsHubController hub;
        QCOMPARE(hub.darkMode(), start == int(ThemeNotifier::Mode::Dark));
        QCOMPARE(hub.followSystem(), start == int(ThemeNotifier::Mode::System));
        const bool on = change.endsWith(u"on");
        if (change.startsWith(u"dark"))
            hub.setDarkMode(on);
        else
            hub.setFollowSystem(on);
        QTEST(int(themeProvider().mode()), "after");
        QTEST(hub.darkMode(), "dark");
        QTEST(hub.followSystem(), "follow");
    }

    void versionAnswer_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("name");
        QTest::addColumn<qint64>("code");
        QTest::newRow("defaults") << QByteArray("{}") << true << "1.0.0" << 1LL;
        QTest::newRow("keys in order") << QByteArray(R"({"version_name":"2.0","version":"x","version_code":9.7,"build":3})") << true << "2.0" << 9LL;
        QTest::newRow("code as text") << QByteArray(R"({"version_code":"9"})") << false << "" << 0LL;
        QTest::newRow("force not bool") << QByteArray(R"({"force_update":"yes"})") << false << "" << 0LL;
        QTest::newRow("force bool") << QByteArray(R"({"force":true,"build":4})") << true << "1.0.0" << 4LL;
    }
    void versionAnswer()
    {
        QFETCH(QByteArray, data);
        QFETCH(bool, ok);
        try {
            const AppVersionInfo info = AppVersionInfo::fromJson(QJsonDocument::fromJson(data).object());
            QVERIFY(ok);
            QTEST(info.versionName, "name");
            QTEST(info.versionCode, "code");
        } catch (const json::FormatError &) {
            QVERIFY(!ok);
        }
    }

    // The status line through a sequence of answers from the fake.
    void aboutStatusLine()
    {
        FakeService fake;
        QVERIFY(fake.start());
        ApiTestEnv env(fake.origin());
        PackageInfo::setSource([] { return PackageInfo{"0.9", "x"}; }); // build 0
        AboutController about;
        about.start();
        QTRY_VERIFY(!about.checking());
        QCOMPARE(about.statusText(), QStringLiteral("Check failed")); // nothing published: 404

        fake.state().versionDocument = QJsonObject{};
        about.checkUpdate();
        QTRY_VERIFY(!about.checking());
        QCOMPARE(about.statusText(), QStringLiteral("v1.0.0 available!"));

        fake.overrideRoute("GET", "/app/version", Override::json(500, FakeService::failBody("down")).once());
        about.checkUpdate();
        QTRY_VERIFY(!about.checking());
        // The failure is told; the earlier answer stays beside it, and so does its update.
        QCOMPARE(about.statusText(), QStringLiteral("Check failed"));
        QCOMPARE(about.lastResultText(), QStringLiteral("Last result: v1.0.0 available!"));
        QVERIFY(about.updateAvailable());

        PackageInfo::setSource([] { return PackageInfo{"3.0", "7"}; });
        fake.state().versionDocument = QJsonObject{{"version_code", 7}};
        about.start();
        QTRY_VERIFY(!about.checking());
        QCOMPARE(about.statusText(), QStringLiteral("You are up to date"));

        fake.state().versionDocument = QJsonObject{{"version_code", "8"}};
        about.checkUpdate();
        QTRY_VERIFY(!about.checking());
        QCOMPARE(about.statusText(), QStringLiteral("Check failed"));
        QCOMPARE(about.lastResultText(), QStringLiteral("Last result: You are up to date"));
        QVERIFY(about.hasError());

        fake.state().versionDocument = QJsonObject{{"version_code", 7}};
        about.checkUpdate();
        QTRY_VERIFY(!about.checking());
        QCOMPARE(about.statusText(), QStringLiteral("You are up to date"));
        QCOMPARE(about.lastResultText(), QString());
        PackageInfo::setSource({});
    }
};

QTEST_MAIN(TestSettings)
#include "tst_settings.moc"
