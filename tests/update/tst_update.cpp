// The update check against two fakes (the API host and the second version
// host), the sheet's download, verification, cancel, reuse and install, and
// the texts of bytes, speed and time left.

#include "fake/FakeService.h"
#include "media/MediaTestServer.h"

#include "core/async/Async.h"
#include "features/settings/data/update/Sha256Stream.h"
#include "features/settings/data/update/UpdateRules.h"
#include "features/settings/data/update/UpdateService.h"

#include <QCryptographicHash>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace nolu;
using namespace nolu::test;
using namespace nolu::update;
using Phase = UpdateSheetController::Phase;
using nolu::test::MediaRoute;
using nolu::test::MediaTestServer;

namespace {

// Stands in for starting a program: it notes the path first and then answers by its flag. The
// lists therefore hold attempts, including those that were answered with false.
class RecordingLauncher : public InstallerLauncher {
public:
    QCoro::Task<bool> start(QString path) override
    {
        started << path;
        co_return startWorks;
    }
    QCoro::Task<bool> openWithDefault(QString path) override
    {
        opened << path;
        co_return openWorks;
    }
    QStringList started, opened;
    bool startWorks = true;
    bool openWorks = true;
};

// Gives 64 lower-case hex digits, computed apart from the streaming class that the tests compare
// it with.
QString hexOf(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// The default build 11 is one above the installed build 10, which makes the document an offer.
// Version 1.1.0 is also what gives the installer its file name, nolu-1.1.0.exe.
QJsonObject offerDoc(const QString &url, const QString &sha, qint64 build = 11)
{
    return QJsonObject{{"build", build}, {"version", "1.1.0"}, {"windows_setup_url", url}, {"sha256", sha}};
}

} // namespace

// Two local hosts serve the version document, check() runs the service against them, and the
// replaced presentSheet dependency puts each opened controller into sheets. Tests then drive that
// controller directly and look at the launcher, the snack texts, the exit count and the folder to
// see what came of it. init() rebuilds the hosts, folder, window and service for every test and
// every data row.
class TestUpdate : public QObject {
    Q_OBJECT

    std::unique_ptr<FakeService> api, second;
    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<QQuickWindow> window;
    // Owned by its parent, the window's content item, so it dies with the window and is never
    // deleted here.
    QQuickItem *context = nullptr;
    std::unique_ptr<UpdateService> service;
    RecordingLauncher launcher;
    // Time moves only when a test advances it. It is not set back between tests, so use distances
    // and not absolute times.
    async::ManualClock clock;
    QStringList snacks;
    // Weak pointers, because a controller can go away before the test ends; cleanup() skips the
    // entries that have become null.
    QList<QPointer<UpdateSheetController>> sheets;
    int exits = 0;
    // 18 bytes repeated 5000 times, so the body is 90,000 bytes.
    const QByteArray installer = QByteArray("MZ installer body ").repeated(5000);

    // Starts from the system set and replaces what would touch the real network hosts, folders,
    // programs or screen. The closures read the members when they are called, so they see the
    // objects that init() made for the current test.
    UpdateDeps deps()
    {
        UpdateDeps d = UpdateDeps::system();
        d.apiOrigin = [this] { return api->origin(); };
        d.versionHost = [this] { return second->origin(); };
        // The installed version for the whole class: an offer needs a build above 10, and the
        // up-to-date text names v1.0.0.
        d.packageInfo = [] { return PackageInfo{QStringLiteral("1.0.0"), QStringLiteral("10")}; };
        d.installerFolder = [this] { return dir->path(); };
        d.launcher = [this]() -> InstallerLauncher & { return launcher; };
        d.exitApp = [this] { ++exits; };
        // Kept short so that a wait of 150 ms is enough to prove that no exit was scheduled.
        d.exitDelayMs = 50;
        d.snack = [this](QQuickItem *, const QString &text) { snacks << text; };
        // Stays open until the test closes it, as a sheet on screen would.
        d.presentSheet = [this](QQuickItem *, UpdateSheetController *c) -> QCoro::Task<> {
            // Recorded before the suspension, since check() takes a longer list as the sign that a
            // sheet has opened.
            sheets << c;
            // A sheet already closed will not emit the signal again, and waiting for it then would
            // hang the check for good.
            if (!c->isClosed())
                co_await qCoro(c, &UpdateSheetController::closed);
        };
        return d;
    }

    // Runs one check to its end, or until its sheet opened.
    void check(bool silent)
    {
        // The check outlives this call while its sheet stays open.
        auto done = std::make_shared<bool>(false);
        const int before = int(sheets.size());
        // The lambda captures nothing and gets everything as parameters. The closure object is
        // gone after this statement, while the parameters are kept with the suspended coroutine,
        // and the shared flag stays valid after check() has returned.
        [](UpdateService *s, QQuickItem *ctx, bool silent, std::shared_ptr<bool> done) -> QCoro::Task<> {
            co_await s->checkForUpdate(ctx, silent);
            *done = true;
        }(service.get(), context, silent, done);
        // A check that opens no sheet must finish, and one that opens a sheet must lengthen the
        // list; if neither happens within 20 s, the test fails.
        QVERIFY(QTest::qWaitFor([&] { return *done || sheets.size() > before; }, 20000));
    }

    // Adds up the four addresses a check may ask, two paths on each of two hosts. The paths are
    // spelled as the fakes log them.
    int documentRequests() const
    {
        return api->requestCount("GET", "/../version.json") + api->requestCount("GET", "/app/version")
               + second->requestCount("GET", "/../version.json") + second->requestCount("GET", "/app/version");
    }

    // Uses a silent check, which the throttle may skip after an earlier sheet, so a second offer
    // in one test needs the clock moved on first. If this check opens nothing, the result is the
    // previous sheet, or null when there is none or it has been destroyed.
    UpdateSheetController *openSheetFor(const QJsonObject &doc)
    {
        api->state().versionDocument = doc;
        check(true);
        return sheets.isEmpty() ? nullptr : sheets.last().data();
    }

    // Hidden and system files count too, so a partial download under such a name would be noticed.
    QStringList leftovers() const { return QDir(dir->path()).entryList(QDir::Files | QDir::Hidden | QDir::System); }

private Q_SLOTS:
    void init()
    {
        api = std::make_unique<FakeService>();
        second = std::make_unique<FakeService>();
        QVERIFY(api->start());
        QVERIFY(second->start());
        dir = std::make_unique<QTemporaryDir>();
        window = std::make_unique<QQuickWindow>();
        window->resize(200, 200);
        context = new QQuickItem(window->contentItem());
        window->show();
        // The clock is put in place before the service is built, so the service starts on test
        // time.
        async::Clock::setInstance(&clock);
        service = std::make_unique<UpdateService>(deps());
        // The dependency hands out a reference to this member, so assigning a fresh value resets
        // the launcher the new service already uses.
        launcher = RecordingLauncher();
        snacks.clear();
        sheets.clear();
        exits = 0;
    }
    void cleanup()
    {
        // Closing resumes the checks that are suspended on their sheets, and they still hold a
        // plain pointer to the service, so this comes before the reset. close() is used because a
        // forced sheet ignores requestClose().
        for (const auto &s : std::as_const(sheets))
            if (s)
                s->close();
        service.reset();
        async::Clock::setInstance(nullptr);
        window.reset();
        api.reset();
        second.reset();
    }

    // The three numbers depend on the kind. Bytes and speed use only the first; eta takes
    // received, total and bytes per second; rate takes bytes and elapsed milliseconds.
    void formats_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<qint64>("a");
        QTest::addColumn<qint64>("b");
        QTest::addColumn<qint64>("c");
        QTest::addColumn<QString>("expected");
        QTest::newRow("bytes 0") << "bytes" << 0LL << 0LL << 0LL << "0 B";
        QTest::newRow("bytes 1023") << "bytes" << 1023LL << 0LL << 0LL << "1023 B";
        QTest::newRow("bytes 1024") << "bytes" << 1024LL << 0LL << 0LL << "1.0 KB";
        QTest::newRow("bytes half up") << "bytes" << 1280LL << 0LL << 0LL << "1.3 KB"; // 1.25
        QTest::newRow("bytes 1536") << "bytes" << 1536LL << 0LL << 0LL << "1.5 KB";
        // 1048575 / 1024 is 1023.999, which rounds to 1024.0. The unit is chosen before rounding,
        // so it stays KB.
        QTest::newRow("bytes below MB") << "bytes" << 1048575LL << 0LL << 0LL << "1024.0 KB";
        QTest::newRow("bytes 1 MB") << "bytes" << 1048576LL << 0LL << 0LL << "1.0 MB";
        QTest::newRow("bytes 1.5 MB") << "bytes" << 1572864LL << 0LL << 0LL << "1.5 MB";
        QTest::newRow("bytes MB half up") << "bytes" << 1310720LL << 0LL << 0LL << "1.3 MB"; // 1.25
        QTest::newRow("speed 1023") << "speed" << 1023LL << 0LL << 0LL << "1023 B/s";
        // Speeds in KB have no decimals: 1536 / 1024 is 1.5 and rounds up to 2.
        QTest::newRow("speed 1536") << "speed" << 1536LL << 0LL << 0LL << "2 KB/s";
        QTest::newRow("speed half up") << "speed" << 2560LL << 0LL << 0LL << "3 KB/s"; // 2.5
        QTest::newRow("speed MB") << "speed" << 1572864LL << 0LL << 0LL << "1.5 MB/s";
        QTest::newRow("eta 59") << "eta" << 0LL << 59LL << 1LL << "59s left";
        QTest::newRow("eta 60") << "eta" << 0LL << 60LL << 1LL << "1m 0s left";
        // (2510 - 10) / 20 is 125 seconds, thus 2 minutes and 5 seconds.
        QTest::newRow("eta 125 truncated") << "eta" << 10LL << 2510LL << 20LL << "2m 5s left";
        // Without a speed, or with an unknown total given as -1, there is no estimate and the text
        // is empty.
        QTest::newRow("eta no speed") << "eta" << 0LL << 100LL << 0LL << "";
        QTest::newRow("eta no total") << "eta" << 0LL << -1LL << 10LL << "";
        // Below 1000 ms the rate is 0, so the first moments of a download give no wild figure and,
        // through the row above, no time left.
        QTest::newRow("rate under a second") << "rate" << 5000LL << 999LL << 0LL << "0";
        // 5 bytes in 2000 ms are 2.5 per second, rounded to 3.
        QTest::newRow("rate rounds half up") << "rate" << 5LL << 2000LL << 0LL << "3";
    }
    void formats()
    {
        QFETCH(QString, kind);
        QFETCH(qint64, a);
        QFETCH(qint64, b);
        QFETCH(qint64, c);
        QFETCH(QString, expected);
        // Whatever is not bytes, speed or eta ends in the rate branch, so a misspelt kind in a row
        // would be taken for a rate.
        const QString got = kind == u"bytes"   ? fmtBytes(a)
                            : kind == u"speed" ? fmtSpeed(a)
                            : kind == u"eta"   ? fmtEta(a, b, c)
                                               : QString::number(speedOf(a, b));
        QCOMPARE(got, expected);
    }

    // The fields may sit inside "data" or at the top level. A wrong type makes the whole document
    // unusable, whereas an absent or null field only moves the search on.
    void document_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("usable");
        QTest::addColumn<qint64>("build");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("forced");
        QTest::newRow("inside data") << QByteArray(R"({"data":{"build":12,"version":"1.2"}})") << true << 12LL << "1.2" << false;
        QTest::newRow("top level") << QByteArray(R"({"build":12,"version":"1.2"})") << true << 12LL << "1.2" << false;
        // A null "data" counts as absent, so the top level is read. The fraction is cut off, not
        // rounded: 7.9 gives 7.
        QTest::newRow("data null") << QByteArray(R"({"data":null,"version_code":7.9,"version_name":"x"})") << true << 7LL << "x" << false;
        // A list in "data" is refused outright, although the top level has a valid build.
        QTest::newRow("data a list") << QByteArray(R"({"data":[],"build":12})") << false << 0LL << "" << false;
        // The first build key present decides. As text it spoils the document, even with a proper
        // number under the next key.
        QTest::newRow("build as text") << QByteArray(R"({"build":"46","version_code":47})") << false << 0LL << "" << false;
        QTest::newRow("null build falls to next key") << QByteArray(R"({"build":null,"build_number":5})") << true << 5LL << "" << false;
        // A missing build gives 0 and the document stays usable; a numeric version is turned into
        // text.
        QTest::newRow("no build key") << QByteArray(R"({"version":1.5})") << true << 0LL << "1.5" << false;
        QTest::newRow("force text is not force") << QByteArray(R"({"force":"true"})") << true << 0LL << "" << false;
        // Either key can force the update, so a false under the first does not cancel a true under
        // the second.
        QTest::newRow("force_update true") << QByteArray(R"({"force":false,"force_update":true})") << true << 0LL << "" << true;
        QTest::newRow("not an object") << QByteArray(R"([1,2])") << false << 0LL << "" << false;
    }
    void document()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, usable);
        // The reader takes a JSON value, so the root is wrapped as an object or as an array, and
        // the list row reaches it as a list.
        const auto doc = readVersionDocument(QJsonDocument::fromJson(json).isObject()
                                                 ? QJsonValue(QJsonDocument::fromJson(json).object())
                                                 : QJsonValue(QJsonDocument::fromJson(json).array()));
        QCOMPARE(doc.has_value(), usable);
        // For an unusable document the other columns are only fillers and are not compared.
        if (!doc)
            return;
        QTEST(doc->build, "build");
        QTEST(doc->versionName, "name");
        QTEST(doc->forced, "forced");
    }

    // When several keys are present, the Windows address wins over the general one and "sha256"
    // over "apk_sha256".
    void documentFieldsAndPrecedence()
    {
        const auto doc = readVersionDocument(QJsonObject{{"windows_url", "w"},
                                                         {"url", "u"},
                                                         {"sha256", "S"},
                                                         {"apk_sha256", "a"},
                                                         {"release_notes", "notes"}});
        QVERIFY(doc);
        QCOMPARE(doc->installerUrl.value_or("none"), QStringLiteral("w"));
        QCOMPARE(doc->sha256, QStringLiteral("S"));
        QCOMPARE(doc->notes, QStringLiteral("notes"));
        // An empty object is still a document: it has no installer address and gets the default
        // notes.
        const auto bare = readVersionDocument(QJsonObject{});
        QVERIFY(bare && !bare->installerUrl);
        QCOMPARE(bare->notes, QStringLiteral("Bug fixes and performance improvements."));
    }

    void candidates_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QStringList>("expected");
        const QString a = QStringLiteral("https://api.example:8443");
        const QString b = QStringLiteral("https://updates.example");
        // A relative address belongs to no host, so it is tried on the API host first and then on
        // the second one.
        QTest::newRow("relative") << "dl/setup.exe" << QStringList{a + "/dl/setup.exe", b + "/dl/setup.exe"};
        QTest::newRow("leading slash") << " /dl/setup.exe " << QStringList{a + "/dl/setup.exe", b + "/dl/setup.exe"};
        // A full address on one of the two hosts keeps that host first, and the same path on the
        // other becomes the fallback.
        QTest::newRow("on second host") << b + "/x.exe" << QStringList{b + "/x.exe", a + "/x.exe"};
        // An address on a foreign host has no counterpart on the two hosts, so it stands alone.
        QTest::newRow("elsewhere") << "https://cdn.example/x.exe" << QStringList{"https://cdn.example/x.exe"};
    }
    void candidates()
    {
        QFETCH(QString, address);
        QFETCH(QStringList, expected);
        const QString a = QStringLiteral("https://api.example:8443");
        const QString b = QStringLiteral("https://updates.example");
        // The two functions work as a chain: the first trims the text and makes it absolute
        // against the API host, the second lists where to fetch it.
        QCOMPARE(downloadCandidates(absoluteInstallerAddress(address, a), a, b), expected);
    }

    void trustAndFileNames()
    {
        const QString a = QStringLiteral("https://api.example");
        const QString b = QStringLiteral("https://updates.example");
        QVERIFY(isTrustedInstallerAddress("https://updates.example/x.exe", a, b));
        // Port 443 is the default for https, so writing it out names the same origin.
        QVERIFY(isTrustedInstallerAddress("https://api.example:443/x.exe", a, b));
        QVERIFY(!isTrustedInstallerAddress("http://api.example/x.exe", a, b));
        QVERIFY(!isTrustedInstallerAddress("https://cdn.example/x.exe", a, b));
        // The API origin is a plain text prefix of this address, so the host has to be compared as
        // a whole.
        QVERIFY(!isTrustedInstallerAddress("https://api.example.evil/x.exe", a, b));
        QCOMPARE(installerFileName("1.2.0-beta_1").value_or(""), QStringLiteral("nolu-1.2.0-beta_1.exe"));
        // The version becomes part of a file name inside the installer folder, so separators,
        // spaces, other special characters and an empty text give no name at all.
        QVERIFY(!installerFileName("../../x"));
        QVERIFY(!installerFileName("1.0 & calc"));
        QVERIFY(!installerFileName(""));
        // Surrounding spaces are cut and capitals lowered before comparing; the result must be
        // exactly 64 hex digits, so 63 digits or a letter g give nothing.
        QCOMPARE(expectedDigest(" " + QString(64, 'A') + " ").value_or(""), QString(64, 'a'));
        QVERIFY(!expectedDigest(QString(63, 'a')));
        QVERIFY(!expectedDigest(QString(64, 'g')));
    }

    // Which addresses a check asks, in order, when the first one answers so.
    void addressWalk_data()
    {
        QTest::addColumn<QString>("firstAnswer");
        QTest::addColumn<int>("secondHostRequests");
        QTest::addColumn<QStringList>("snacks");
        const QStringList upToDate{QStringLiteral("NOLU Messenger is up to date (v1.0.0)")};
        QTest::newRow("no connection") << "closed" << 1 << upToDate;
        QTest::newRow("500") << "500" << 1 << upToDate;
        QTest::newRow("empty body") << "empty" << 1 << upToDate;
        // An answer with content that is not a JSON object stops the walk: the second host is not
        // asked, and even a visible check shows no text.
        QTest::newRow("not JSON ends the walk") << "html" << 0 << QStringList();
        QTest::newRow("a list ends the walk") << "list" << 0 << QStringList();
    }
    // Only the first address is altered for each row. The 500 answer carries build 99, which would
    // be newer, so the row also shows that the body of a failed answer is not read.
    void addressWalk()
    {
        QFETCH(QString, firstAnswer);
        QFETCH(int, secondHostRequests);
        const QString path = QStringLiteral("/../version.json");
        if (firstAnswer == u"closed")
            api->stop();
        else if (firstAnswer == u"500")
            api->overrideRoute("GET", path, Override::json(500, QJsonObject{{"build", 99}}));
        else if (firstAnswer == u"empty")
            api->overrideRoute("GET", path, Override::raw(200, QByteArray(), "application/json"));
        else if (firstAnswer == u"html")
            api->overrideRoute("GET", path, Override::raw(200, "<html>", "text/html"));
        else
            api->overrideRoute("GET", path, Override::json(200, QJsonArray{1}));
        // The same build as the installed one, so reaching the second host ends in the up-to-date
        // text and not in a sheet.
        second->state().versionDocument = QJsonObject{{"build", 10}};
        check(false);
        // A stopped host cannot log anything, so the attempt counts as 0 there.
        QCOMPARE(api->requestCount("GET", path), firstAnswer == u"closed" ? 0 : 1);
        // The second host's version.json is asked before this path on the first host, which is why
        // it stays at 0 when the first address fails.
        QCOMPARE(api->requestCount("GET", "/app/version"), 0);
        QCOMPARE(second->requestCount("GET", path), secondHostRequests);
        QCOMPARE(second->requestCount("GET", "/app/version"), 0);
        QTEST(snacks, "snacks");
        QVERIFY(sheets.isEmpty());
    }

    // Three addresses fail and the last one answers with the installed build. The order between
    // the two hosts cannot be read from the joined list; addressWalk() covers that part.
    void walkReachesTheFourthAddressInOrder()
    {
        second->state().versionDocument = QJsonObject{{"build", 10}};
        second->overrideRoute("GET", "/../version.json", Override::json(503, QJsonObject{}));
        check(false);
        QStringList order;
        for (FakeService *f : {api.get(), second.get()})
            for (const LoggedRequest &r : f->requests())
                order << QStringLiteral("%1%2").arg(f == api.get() ? "A" : "B", r.path);
        QCOMPARE(order.size(), 4);
        // Both fakes log separately: each host saw its two paths in order.
        QCOMPARE(order, (QStringList{"A/../version.json", "A/app/version", "B/../version.json", "B/app/version"}));
        // The version request carries no login header.
        QVERIFY(!api->lastRequest("GET", "/app/version")->hasHeader("Authorization"));
        QCOMPARE(snacks, QStringList{"NOLU Messenger is up to date (v1.0.0)"});
    }

    // The steps build on each other: the snack list is not cleared in between, so each count
    // includes the texts from the steps before.
    void outcomesWhenNotOffered()
    {
        // All four fail: nothing shown even when not silent.
        check(false);
        QCOMPARE(documentRequests(), 4);
        QVERIFY(snacks.isEmpty());
        // A walk in which every address failed does not count as a check, so no time is kept.
        QVERIFY(!service->lastCheckMs());
        // No build key: "Could not check"; silent shows nothing.
        api->state().versionDocument = QJsonObject{{"version", "2.0"}, {"url", "x.exe"}};
        check(false);
        QCOMPARE(snacks, QStringList{"Could not check for updates"});
        check(true);
        QCOMPARE(snacks.size(), 1);
        // Newer build without an installer address reads as up to date.
        api->state().versionDocument = QJsonObject{{"build", 50}};
        check(false);
        QCOMPARE(snacks.last(), QStringLiteral("NOLU Messenger is up to date (v1.0.0)"));
        // The build as text ends silently.
        api->state().versionDocument = QJsonObject{{"build", "46"}, {"version_code", 47}, {"url", "x.exe"}};
        check(false);
        // Still two texts: one for the missing build and one for the build without an address.
        QCOMPARE(snacks.size(), 2);
        QVERIFY(sheets.isEmpty());
    }

    // A silent check is skipped for 900 seconds, but only once a sheet has been shown. The clock
    // stands still unless advanced, so the limit can be tested to the second.
    void silentThrottleAfterASheet()
    {
        api->state().versionDocument = QJsonObject{{"build", 10}};
        check(true);
        check(true);
        QCOMPARE(documentRequests(), 2); // before any sheet every silent check runs

        api->state().versionDocument = offerDoc("/downloads/x.exe", hexOf(installer));
        check(true);
        QCOMPARE(sheets.size(), 1);
        QVERIFY(service->sheetShown());
        sheets.last()->requestClose();
        // The check has to finish with this sheet first, because no second sheet opens while one
        // is open.
        QTRY_VERIFY(!service->openSheet());
        api->clearLog();
        second->clearLog();

        // One second short of the limit, so the silent check asks no address at all.
        clock.advance(899 * 1000);
        check(true);
        QCOMPARE(documentRequests(), 0);
        check(false); // a visible check is never skipped
        QCOMPARE(documentRequests(), 1);
        // The visible check opened a sheet of its own, which must be closed before the next step.
        sheets.last()->requestClose();
        QTRY_VERIFY(!service->openSheet());
        clock.advance(900 * 1000);
        check(true);
        // Exactly 900 seconds are enough. The log was not cleared, so this is the visible check's
        // request plus one more.
        QCOMPARE(documentRequests(), 2);
    }

    // The full path from offer to exit. The address is relative and the digest untidy, so both
    // have to be put right before the download can be accepted.
    void newerBuildDownloadsVerifiesAndInstalls()
    {
        api->state().downloads.insert("x.exe", installer);
        // Upper case with spaces still verifies.
        UpdateSheetController *sheet = openSheetFor(offerDoc("downloads/x.exe", "  " + hexOf(installer).toUpper() + " "));
        QVERIFY(sheet);
        QCOMPARE(sheet->versionName(), QStringLiteral("1.1.0"));
        QCOMPARE(sheet->build(), 11);
        QCOMPARE(sheet->phase(), Phase::Idle);
        sheet->startDownload();
        QTRY_COMPARE(sheet->phase(), Phase::ReadyToInstall);
        QCOMPARE(sheet->installerPath(), dir->filePath("nolu-1.1.0.exe"));
        QFile file(sheet->installerPath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), installer);
        QCOMPARE(sheet->received(), installer.size());
        QCOMPARE(sheet->progress(), 1.0);
        QCOMPARE(sheet->percentText(), QStringLiteral("100% downloaded"));
        // Only the finished file is left, so whatever the download used on the way has been
        // renamed or removed.
        QCOMPARE(leftovers(), QStringList{"nolu-1.1.0.exe"});
        sheet->install();
        QTRY_COMPARE(launcher.started, QStringList{sheet->installerPath()});
        // The exit comes 50 ms after a successful start, so it is polled for.
        QTRY_COMPARE(exits, 1);
        QVERIFY(launcher.opened.isEmpty());
    }

    void startFailureOpensWithDefault()
    {
        api->state().downloads.insert("x.exe", installer);
        UpdateSheetController *sheet = openSheetFor(offerDoc("/downloads/x.exe", hexOf(installer)));
        QVERIFY(sheet);
        sheet->startDownload();
        QTRY_COMPARE(sheet->phase(), Phase::ReadyToInstall);
        // With a refused start, the file is handed to the default program instead. That counts as
        // no error, and the app must stay open.
        launcher.startWorks = false;
        sheet->install();
        QTRY_COMPARE(launcher.opened, QStringList{sheet->installerPath()});
        // Three times the exit delay, so a scheduled exit would have been counted by now.
        QTest::qWait(150);
        QCOMPARE(exits, 0);
        QCOMPARE(sheet->phase(), Phase::ReadyToInstall);
        QVERIFY(!sheet->installing());
        QCOMPARE(sheet->errorText(), QString());

        // Nothing takes it: the sheet says so and Install Now works again.
        launcher.openWorks = false;
        sheet->install();
        QTRY_VERIFY(!sheet->errorText().isEmpty());
        // The text names the file in the platform's own notation, so that the user can find and
        // run it by hand.
        QVERIFY(sheet->errorText().contains(QDir::toNativeSeparators(sheet->installerPath())));
        QVERIFY(!sheet->installing());
        QCOMPARE(sheet->phase(), Phase::ReadyToInstall);
        // Two attempts so far, both refused. The third one below succeeds and has to clear the old
        // error text.
        QCOMPARE(launcher.started.size(), 2);
        launcher.startWorks = true;
        sheet->install();
        QTRY_COMPARE(exits, 1);
        QCOMPARE(sheet->errorText(), QString());
    }

    void unverifiedFileIsDeletedAndNeverStarted_data()
    {
        QTest::addColumn<QString>("digest");
        QTest::addColumn<QString>("error");
        QTest::addColumn<int>("downloads");
        // A wrong file is corrupted; a document without a usable digest is
        // told apart and nothing is fetched for it.
        QTest::newRow("different") << hexOf("something else") << UpdateSheetController::kCorrupted << 1;
        QTest::newRow("missing") << "" << UpdateSheetController::kNoDigest << 0;
        QTest::newRow("short") << hexOf(installer).left(63) << UpdateSheetController::kNoDigest << 0;
        QTest::newRow("not hex") << QString(64, QLatin1Char('z')) << UpdateSheetController::kNoDigest << 0;
    }
    // Whatever the reason, the sheet must return to idle with no path and an empty folder, so that
    // install() has nothing to start.
    void unverifiedFileIsDeletedAndNeverStarted()
    {
        QFETCH(QString, digest);
        QFETCH(QString, error);
        QFETCH(int, downloads);
        api->state().downloads.insert("x.exe", installer);
        UpdateSheetController *sheet = openSheetFor(offerDoc("/downloads/x.exe", digest));
        QVERIFY(sheet);
        sheet->startDownload();
        QTRY_COMPARE(sheet->errorText(), error);
        // Both hosts are added up. With a wrong digest the sum is 1, so a file that fails the
        // comparison does not lead to a try on the other host.
        QCOMPARE(api->requestCount("GET", "/../downloads/x.exe") + second->requestCount("GET", "/../downloads/x.exe"), downloads);
        QCOMPARE(sheet->phase(), Phase::Idle);
        QVERIFY(sheet->installerPath().isEmpty());
        QVERIFY(leftovers().isEmpty());
        // Called without a finished download on purpose. The pause gives a late start the time to
        // show up in the lists.
        sheet->install();
        QTest::qWait(100);
        QVERIFY(launcher.started.isEmpty() && launcher.opened.isEmpty());
    }

    // The digest is computed again at install time, because the file lies in a folder where it can
    // change after the download. On a mismatch it is deleted and neither way of opening it is
    // tried.
    void fileChangedAfterVerificationIsNotStarted()
    {
        api->state().downloads.insert("x.exe", installer);
        UpdateSheetController *sheet = openSheetFor(offerDoc("/downloads/x.exe", hexOf(installer)));
        QVERIFY(sheet);
        sheet->startDownload();
        QTRY_COMPARE(sheet->phase(), Phase::ReadyToInstall);
        QFile file(sheet->installerPath());
        QVERIFY(file.open(QIODevice::Append));
        file.write("tampered");
        // Closed before install() so that the added bytes are on disk when the file is read again.
        file.close();
        sheet->install();
        QTRY_COMPARE(sheet->errorText(), UpdateSheetController::kCorrupted);
        QVERIFY(launcher.started.isEmpty() && launcher.opened.isEmpty());
        QVERIFY(!QFile::exists(dir->filePath("nolu-1.1.0.exe")));
    }

    void downloadFailures()
    {
        // Both candidates answer 404: the connection message.
        UpdateSheetController *sheet = openSheetFor(offerDoc("/downloads/missing.exe", hexOf(installer)));
        QVERIFY(sheet);
        sheet->startDownload();
        // Each host is asked once and not again, and the error appears only after both have
        // failed.
        QTRY_COMPARE(sheet->errorText(), UpdateSheetController::kFailed);
        QCOMPARE(api->requestCount("GET", "/../downloads/missing.exe"), 1);
        QCOMPARE(second->requestCount("GET", "/../downloads/missing.exe"), 1);
        QVERIFY(leftovers().isEmpty());
        sheet->requestClose();
        QTRY_VERIFY(!service->openSheet());

        // Another host than the two configured: nothing is fetched.
        clock.advance(3600 * 1000);
        // The offer still opens a sheet; the foreign host is refused only when the download is
        // asked for.
        UpdateSheetController *foreign = openSheetFor(offerDoc("http://127.0.0.2:1/x.exe", hexOf(installer)));
        QVERIFY(foreign);
        foreign->startDownload();
        QTRY_COMPARE(foreign->errorText(), UpdateSheetController::kFailed);
    }

    // A redirect is followed only within the two configured origins.
    void redirectsStayWithinTheConfiguredOrigins()
    {
        // The second origin answers with redirects: elsewhere, or to the API origin.
        MediaTestServer redirecting, elsewhere;
        // The foreign host holds the right file, so its digest would match. Only the rule about
        // origins can stop this download.
        elsewhere.route("/x.exe", MediaRoute{200, installer});
        redirecting.route("/away.exe", MediaRoute{302, {}, {{"Location", elsewhere.url("/x.exe").toLatin1()}}});
        redirecting.route("/hop.exe", MediaRoute{302, {}, {{"Location", (api->origin() + "/downloads/x.exe").toLatin1()}}});
        api->state().downloads.insert("x.exe", installer);
        UpdateDeps d = deps();
        d.versionHost = [&redirecting] { return redirecting.origin(); };
        // Replaces the service from init() so that the redirecting server counts as the configured
        // second host. This has to come before any sheet opens, because a running check points to
        // its service.
        service = std::make_unique<UpdateService>(d);

        UpdateSheetController *sheet = openSheetFor(offerDoc(redirecting.url("/away.exe"), hexOf(installer)));
        QVERIFY(sheet);
        sheet->startDownload();
        QTRY_COMPARE(sheet->errorText(), UpdateSheetController::kFailed);
        // One hit proves that the redirect was received; the empty log of the other server proves
        // that it was not followed.
        QCOMPARE(redirecting.hits("/away.exe"), 1);
        QVERIFY(elsewhere.requests.isEmpty());
        QVERIFY(leftovers().isEmpty());
        sheet->requestClose();
        QTRY_VERIFY(!service->openSheet());

        // Within the configured origins: followed, and the digest decides.
        clock.advance(3600 * 1000);
        UpdateSheetController *hop = openSheetFor(offerDoc(redirecting.url("/hop.exe"), hexOf(installer)));
        QVERIFY(hop);
        hop->startDownload();
        QTRY_COMPARE(hop->phase(), Phase::ReadyToInstall);
        // This request can only come from the redirect, since the fallback on the API host would
        // have asked for /hop.exe.
        QCOMPARE(api->requestCount("GET", "/../downloads/x.exe"), 1);
        hop->requestClose();
        QTRY_VERIFY(!service->openSheet());
    }

    // The second host has no such file, so the first candidate fails and the API host delivers it.
    void hostSwapTriesTheApiHostSecond()
    {
        api->state().downloads.insert("x.exe", installer);
        UpdateSheetController *sheet = openSheetFor(offerDoc(second->origin() + "/downloads/x.exe", hexOf(installer)));
        QVERIFY(sheet);
        sheet->startDownload();
        QTRY_COMPARE(sheet->phase(), Phase::ReadyToInstall);
        const auto first = second->lastRequest("GET", "/../downloads/x.exe");
        const auto then = api->lastRequest("GET", "/../downloads/x.exe");
        QVERIFY(first && then);
        // Both requests can fall into the same millisecond, so equal times are accepted.
        QVERIFY(first->receivedMs <= then->receivedMs);
    }

    void cancelLeavesNothingAndSaysNothing()
    {
        api->state().downloads.insert("x.exe", installer);
        // The second host could deliver the file, so a fallback after the cancel would succeed and
        // be seen.
        second->state().downloads.insert("x.exe", installer);
        api->overrideRoute("GET", "/../downloads/x.exe", Override::silence());
        UpdateSheetController *sheet = openSheetFor(offerDoc("/downloads/x.exe", hexOf(installer)));
        QVERIFY(sheet);
        QPointer<UpdateSheetController> guard(sheet);
        sheet->startDownload();
        // The host stays silent, so the download is certain to be under way when the sheet is
        // closed.
        QVERIFY(api->waitForRequest("GET", "/../downloads/x.exe"));
        QCOMPARE(sheet->phase(), Phase::Downloading);
        sheet->requestClose();
        QTRY_VERIFY(!service->openSheet());
        // Leaves time for a late fallback request, file or message before the checks that nothing
        // came.
        QTest::qWait(100);
        // The other host is not tried after a cancel.
        QCOMPARE(second->requestCount("GET", "/../downloads/x.exe"), 0);
        QVERIFY(leftovers().isEmpty());
        QVERIFY(snacks.isEmpty());
        QVERIFY(launcher.started.isEmpty());
    }

    // The sheet outlives the test body; cleanup() ends it with close(), which does not ask whether
    // it is forced.
    void forcedSheetIgnoresClose()
    {
        QJsonObject doc = offerDoc("/downloads/x.exe", hexOf(installer));
        doc.insert("force", true);
        UpdateSheetController *sheet = openSheetFor(doc);
        QVERIFY(sheet && sheet->forced());
        sheet->requestClose();
        QVERIFY(!sheet->isClosed());
        // A second check while it is open opens no second sheet.
        check(false);
        // The second check was a visible one, so the throttle cannot be the reason that no sheet
        // was added.
        QCOMPARE(sheets.size(), 1);
    }

    // The file is put in place before the offer, under the name its version gives. Opening the
    // sheet is enough to reach the ready state; startDownload() is not called.
    void verifiedFileIsReused()
    {
        QFile existing(dir->filePath("nolu-1.1.0.exe"));
        QVERIFY(existing.open(QIODevice::WriteOnly));
        existing.write(installer);
        existing.close();
        UpdateSheetController *sheet = openSheetFor(offerDoc("/downloads/x.exe", hexOf(installer)));
        QVERIFY(sheet);
        QTRY_COMPARE(sheet->phase(), Phase::ReadyToInstall);
        QCOMPARE(sheet->installerPath(), existing.fileName());
        QCOMPARE(api->requestCount("GET", "/../downloads/x.exe"), 0);

        // A file with another digest is not reused.
        sheet->requestClose();
        QTRY_VERIFY(!service->openSheet());
        // Opening for writing empties the file, so its whole content becomes "old" under the same
        // name.
        QVERIFY(existing.open(QIODevice::WriteOnly));
        existing.write("old");
        existing.close();
        clock.advance(3600 * 1000);
        UpdateSheetController *again = openSheetFor(offerDoc("/downloads/x.exe", hexOf(installer)));
        QVERIFY(again);
        // Idle is also the starting phase, so the file check gets time to finish before the phase
        // is compared.
        QTest::qWait(200);
        QCOMPARE(again->phase(), Phase::Idle);
    }

    // 16 bytes repeated 200,000 times make 3.2 million bytes, so the digest has to be carried over
    // from chunk to chunk.
    void streamedDigestMatchesTheWholeFile()
    {
        QFile file(dir->filePath("blob"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        const QByteArray big = QByteArray("0123456789abcdef").repeated(200000); // beyond one read chunk
        file.write(big);
        file.close();
        QCOMPARE(Sha256Stream::ofFile(file.fileName()).value_or(""), hexOf(big));
        // A file that cannot be opened gives no digest at all, which keeps it apart from an empty
        // file.
        QVERIFY(!Sha256Stream::ofFile(dir->filePath("absent")));
    }
};

// Brings up a GUI application, which the window in init() needs. The include below is required
// because the test class with its slots is declared in this .cpp.
QTEST_MAIN(TestUpdate)
#include "tst_update.moc"
