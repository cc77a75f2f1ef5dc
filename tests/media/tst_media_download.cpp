/*
 * Runs MediaDownloadHelper's two flows, saving media where the user chooses and opening a local
 * copy in another app, against test HTTP servers. Before each run init() builds fresh servers,
 * fakes and folders. A test then sets a route and the fakes' answers, drives the coroutine to its
 * end with waitFor(), and checks what reached the server, the disk, the snack bar and the opener.
 * The clock, media cache and token sources are shared and set up once, so init() does not reset
 * them between tests.
 */
#include "core/async/Async.h"
#include "core/config/AppConfig.h"
#include "core/di/Container.h"
#include "core/permissions/FakeDialogPresenter.h"
#include "core/platform/media/FakeFileOpener.h"
#include "core/services/MediaCacheService.h"
#include "core/utils/MediaDownloadHelper.h"
#include "core/utils/MediaDownloadNotices.h"
#include "core/utils/MediaToken.h"
#include "engine/PluginRegistry.h"
#include "media/MediaTestServer.h"
#include "support/FakePresenters.h"
#include "support/fakes/FakeFileSelector.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace nolu;
using nolu::test::MediaRoute;
using nolu::test::MediaTestServer;
using namespace std::chrono_literals;

namespace {
// Gives a marker text when the file can't be opened, so a failed comparison tells a missing file
// from an empty one.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}
// WriteOnly truncates, so earlier content is replaced whole. A failed open is silent and shows
// only in the test's later checks.
void writeFile(const QString &path, const QByteArray &data)
{
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(data);
}
} // namespace

class TestMediaDownload : public QObject {
    Q_OBJECT
    QTemporaryDir m_root;
    // m_api plays the origin that receives the token, m_other one that must not. Both are rebuilt
    // for each run, so their request logs start empty.
    std::unique_ptr<MediaTestServer> m_api;
    std::unique_ptr<MediaTestServer> m_other;
    // The registry holds this pointer, but the class deletes it, so it has to be unregistered
    // first.
    test::FakeFileSelector *m_selector = nullptr;
    // The three presenter fakes are borrowed from installFakePresenters() and are not deleted
    // here.
    FakeFileOpener *m_opener = nullptr;
    FakeSnackPresenter *m_snacks = nullptr;
    FakeDialogPresenter *m_dialogs = nullptr;
    // Plays the screen that starts a download; destroying it is how a test closes the screen.
    std::unique_ptr<QObject> m_screen;
    // Tests compare generated names with nowMs() read after the call, which works only while the
    // clock stands still.
    async::ManualClock m_clock;
    QString m_saveDir;
    QString m_openDir;

private Q_SLOTS:
    void initTestCase()
    {
        async::Clock::setInstance(&m_clock);
        MediaCacheService::instance().setBaseDir(m_root.filePath(QStringLiteral("docs")));
        // The two sources return different tokens so that a test can tell which one was used: the
        // save test expects "Bearer stored", from the asynchronous source, not "memtok".
        MediaToken::instance().setSources([] { return QStringLiteral("memtok"); },
                                          []() -> QCoro::Task<QString> { co_return QStringLiteral("stored"); });
    }
    void init()
    {
        nolu::test::serveApiAndOtherOrigin(m_api, m_other);
        m_selector = new test::FakeFileSelector();
        engine::PluginRegistry::instance().registerPlugin(QLatin1String(engine::FileSelectorPlugin::kRegistrationName),
                                                          m_selector);
        const test::FakePresenters presenters = test::installFakePresenters();
        m_opener = presenters.opener;
        m_snacks = presenters.snacks;
        m_dialogs = presenters.dialogs;
        m_screen = std::make_unique<QObject>();
        // Grows on every init(), data rows included, so the third run uses save3 and open3 and no
        // leftover file can satisfy or break a check. The save line does the increment and must
        // come before the open line.
        static int run = 0;
        m_saveDir = m_root.filePath(QStringLiteral("save%1").arg(++run));
        m_openDir = m_root.filePath(QStringLiteral("open%1").arg(run));
        // Only the save folder is made in advance. openWith() has to create the open folder itself
        // before it can store a copy.
        QDir().mkpath(m_saveDir);
        MediaDownloadHelper::settings().openFolder = m_openDir;
        // These settings outlive a test. One test lowers saveInactivity to 150 ms, and without
        // this reset the saves after it would inherit that limit.
        MediaDownloadHelper::settings().saveInactivity = 60000ms;
        MediaDownloadHelper::settings().openReceive = 30000ms;
    }
    void cleanup()
    {
        engine::PluginRegistry::instance().unregisterPlugin(QLatin1String(engine::FileSelectorPlugin::kRegistrationName));
        delete m_selector;
        m_api.reset();
        m_other.reset();
    }

    void saveDownloadsWithTokenAndOffersOpen()
    {
        m_api->route("/api/v1/media/abc", MediaRoute{200, "BYTES"});
        const QString target = m_saveDir + QStringLiteral("/photo.jpg");
        // Longer than the download on purpose: writing BYTES over it in place would leave
        // "BYTESONTENT THAT IS LONGER".
        writeFile(target, "OLD CONTENT THAT IS LONGER");
        m_selector->saveAnswer = target;
        // The proposed name is trimmed, then the colon and the question mark each become an
        // underscore, giving a_b_.jpg. The user's answer is photo.jpg, so the file's final name
        // shows that the answer wins over the proposal.
        async::waitFor(MediaDownloadHelper::saveMedia(m_screen.get(), QStringLiteral(" a:b?.jpg "),
                                                      m_api->url(QStringLiteral("/api/v1/media/abc"))));
        QCOMPARE(m_selector->calls.size(), 1);
        QCOMPARE(m_selector->calls[0].kind, QStringLiteral("save"));
        QCOMPARE(m_selector->calls[0].title, QStringLiteral("Save As..."));
        QCOMPARE(m_selector->calls[0].suggestedName, QStringLiteral("a_b_.jpg"));
        QCOMPARE(m_api->requests.value(0).headers.value("authorization"), QByteArray("Bearer stored"));
        QCOMPARE(readFile(target), QByteArray("BYTES")); // replaced whole
        // A single entry means that no temporary or partial file stays beside the target.
        QCOMPARE(QDir(m_saveDir).entryList(QDir::Files), QStringList{QStringLiteral("photo.jpg")});

        QCOMPARE(m_snacks->shown.size(), 1);
        const SnackNotice notice = m_snacks->shown[0];
        QCOMPARE(notice.text, QStringLiteral("File saved to ") + target);
        QCOMPARE(notice.background, QColor(0x00, 0x5C, 0x4B));
        QCOMPARE(notice.actionLabel, QStringLiteral("OPEN"));
        QCOMPARE(notice.actionColor, QColor(0xFF, 0x99, 0x33));
        QVERIFY(notice.action);
        notice.action();
        // Opening may finish after the action returns, so this polls with the event loop running
        // instead of comparing once.
        QTRY_COMPARE(m_opener->opened, QStringList{target});
    }

    // A cancelled dialog can answer with no value or with an empty string. Both must end without a
    // snack or a request, so the dialog has to come before the download.
    void saveProposesTimedNameAndCancelShowsNothing()
    {
        m_selector->saveAnswer = std::nullopt;
        async::waitFor(MediaDownloadHelper::saveMedia(m_screen.get(), QStringLiteral("  "), m_api->url("/x")));
        QCOMPARE(m_selector->calls.value(0).suggestedName, QStringLiteral("media_%1").arg(m_clock.nowMs()));
        m_selector->saveAnswer = QString();
        async::waitFor(MediaDownloadHelper::saveMedia(m_screen.get(), QStringLiteral("x.png"), m_api->url("/x")));
        QVERIFY(m_snacks->shown.isEmpty());
        QVERIFY(m_api->requests.isEmpty());
    }

    // The dialog's answer is the folder and the name the user typed.
    void saveWritesTheTypedNameInTheChosenFolder_data()
    {
        QTest::addColumn<QString>("chosen"); // under the save folder
        QTest::addColumn<QString>("saved");  // the file written, or empty
        QTest::addColumn<QString>("failure");
        // clang-format off: one case a line
        QTest::newRow("typed name") << "/My report (1).pdf"
                                    << "My report (1).pdf" << QString();
        // These characters have a meaning in URLs. Handling the path as a URL could cut the name
        // at the hash or misread the percent sign.
        QTest::newRow("hash and percent") << "/trip #2 100%.pdf"
                                          << "trip #2 100%.pdf" << QString();
        // A typed name is cleaned like a proposed one: the colon, question mark and asterisk give
        // one underscore each.
        QTest::newRow("forbidden characters") << "/a:b?*.pdf"
                                              << "a_b__.pdf" << QString();
        // Windows reserves CON as a device name even with an extension, so an underscore goes in
        // front.
        QTest::newRow("device name") << "/CON.txt"
                                     << "_CON.txt" << QString();
        // A missing folder is reported, not created. The test fills in {dir}, since the folder
        // changes with each run.
        QTest::newRow("no such folder") << "/missing/x.pdf" << QString() << "Failed to save file: the folder {dir}/missing does not exist";
        // With nothing appended, the answer is the existing save folder itself, which must not be
        // taken for a file name.
        QTest::newRow("a folder, no name") << "" << QString() << "Failed to save file: no file name was given";
        QTest::newRow("trailing separator") << "/" << QString() << "Failed to save file: no file name was given";
        // clang-format on
    }
    void saveWritesTheTypedNameInTheChosenFolder()
    {
        QFETCH(QString, chosen);
        QFETCH(QString, saved);
        QFETCH(QString, failure);
        m_api->route("/api/v1/media/doc", MediaRoute{200, "DOC"});
        m_selector->saveAnswer = m_saveDir + chosen;
        // The proposed name matches no expected name in the table, so falling back to it would be
        // noticed.
        async::waitFor(MediaDownloadHelper::saveMedia(m_screen.get(), QStringLiteral("proposed.pdf"),
                                                      m_api->url(QStringLiteral("/api/v1/media/doc"))));
        QCOMPARE(m_snacks->shown.size(), 1);
        // An empty "saved" marks a row that must fail before any request is sent and leave the
        // folder empty.
        if (saved.isEmpty()) {
            QCOMPARE(m_snacks->shown[0].text, failure.replace(QStringLiteral("{dir}"), QDir::toNativeSeparators(m_saveDir)));
            QVERIFY(QDir(m_saveDir).entryList(QDir::Files).isEmpty());
            QVERIFY(m_api->requests.isEmpty());
            return;
        }
        QCOMPARE(QDir(m_saveDir).entryList(QDir::Files), QStringList{saved});
        QCOMPARE(readFile(m_saveDir + QLatin1Char('/') + saved), QByteArray("DOC"));
        QCOMPARE(m_snacks->shown[0].text, QStringLiteral("File saved to ") + m_saveDir + QLatin1Char('/') + saved);
    }

    void saveFailureKeepsTheExistingFile_data()
    {
        QTest::addColumn<MediaRoute>("route");
        QTest::addColumn<QString>("error");
        QTest::newRow("404") << MediaRoute{404, "nope"} << QStringLiteral("Failed to save file: Server answered 404 Not Found");
        // The route never completes, so only the inactivity limit can end this save.
        QTest::newRow("stalled") << MediaRoute{200, QByteArray(2048, 'x'), {}, 0, true}
                                 << QStringLiteral("Failed to save file: The download stalled and was stopped");
    }
    void saveFailureKeepsTheExistingFile()
    {
        QFETCH(MediaRoute, route);
        QFETCH(QString, error);
        MediaDownloadHelper::settings().saveInactivity = 150ms;
        m_api->route("/f.pdf", route);
        const QString target = m_saveDir + QStringLiteral("/f.pdf");
        writeFile(target, "KEEP");
        m_selector->saveAnswer = target;
        async::waitFor(MediaDownloadHelper::saveMedia(m_screen.get(), QStringLiteral("f.pdf"), m_api->url("/f.pdf")));
        QCOMPARE(m_snacks->shown.size(), 1);
        QCOMPARE(m_snacks->shown[0].text, error);
        QCOMPARE(m_snacks->shown[0].background, QColor(0xEA, 0x00, 0x38));
        // The old content survives only if the target stays untouched until the download has
        // succeeded. The listing after it checks that the failed attempt leaves no partial file.
        QCOMPARE(readFile(target), QByteArray("KEEP"));
        QCOMPARE(QDir(m_saveDir).entryList(QDir::Files), QStringList{QStringLiteral("f.pdf")});
    }

    void saveWithoutFileDialogReportsFailure()
    {
        // cleanup() unregisters the same name again, so the registry has to accept a name that is
        // already gone.
        engine::PluginRegistry::instance().unregisterPlugin(QLatin1String(engine::FileSelectorPlugin::kRegistrationName));
        async::waitFor(MediaDownloadHelper::saveMedia(m_screen.get(), QStringLiteral("a"), m_api->url("/x")));
        QCOMPARE(m_snacks->shown.value(0).text, QStringLiteral("Failed to save file: no file dialog is available"));
    }

    // A download from another origin still works, but without the authorization header, so the
    // token stays with the API.
    void saveTokenOnlyForApiOrigin()
    {
        m_other->route("/pic.png", MediaRoute{200, "P"});
        m_selector->saveAnswer = m_saveDir + QStringLiteral("/pic.png");
        async::waitFor(MediaDownloadHelper::saveMedia(m_screen.get(), QStringLiteral("pic.png"), m_other->url("/pic.png")));
        QCOMPARE(m_other->requests.size(), 1);
        QVERIFY(!m_other->requests[0].hasHeader("authorization"));
        QCOMPARE(readFile(m_saveDir + QStringLiteral("/pic.png")), QByteArray("P"));
    }

    // The first open copies the media cache's file without a request; a copy
    // opened before (the person may have edited it) opens as it is.
    void openWithUsesCachedCopyWithoutRequest()
    {
        const QString url = m_api->url(QStringLiteral("/api/v1/media/11111111-2222-3333-4444-555555555555"));
        m_api->route("/api/v1/media/11111111-2222-3333-4444-555555555555", MediaRoute{200, "CACHED"});
        // Fills the cache first. Clearing the log afterwards means that a request found later was
        // made by openWith().
        QVERIFY(async::waitFor(MediaCacheService::instance().getOrDownloadFile(url)));
        m_api->requests.clear();
        const QString copy = m_openDir + QStringLiteral("/doc.pdf");
        async::waitFor(MediaDownloadHelper::openWith(m_screen.get(), QStringLiteral("doc.pdf"), url));
        QVERIFY(m_api->requests.isEmpty());
        QCOMPARE(readFile(copy), QByteArray("CACHED"));
        QCOMPARE(m_opener->opened, QStringList{copy});
        QCOMPARE(m_snacks->shown.size(), 1);
        QCOMPARE(m_snacks->shown[0].text, QStringLiteral("Opening file…"));
        QCOMPARE(m_snacks->shown[0].durationMs, 2000);

        // Plays the user's edit. Opening the same name and address again must not overwrite it
        // from the cache.
        writeFile(copy, "EDITED FILE");
        async::waitFor(MediaDownloadHelper::openWith(m_screen.get(), QStringLiteral("doc.pdf"), url));
        QVERIFY(m_api->requests.isEmpty());
        QCOMPARE(readFile(copy), QByteArray("EDITED FILE"));
        QCOMPARE(m_opener->opened, (QStringList{copy, copy}));
    }

    void openWithFailureTexts_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("openerOk");
        QTest::addColumn<QString>("text");
        // With 200 the download works and the opener's refusal supplies the text after the colon.
        // With 500 the opener is not reached, so its result has no effect.
        QTest::newRow("no app") << 200 << false << QStringLiteral("No app found to open this file: no handler here");
        QTest::newRow("download") << 500 << true << QStringLiteral("Could not open file: Server answered 500 Internal Server Error");
    }
    void openWithFailureTexts()
    {
        QFETCH(int, status);
        QFETCH(bool, openerOk);
        QFETCH(QString, text);
        m_api->route("/d.xyz", MediaRoute{status, "DATA"});
        m_opener->result = OpenResult{openerOk, QStringLiteral("no handler here")};
        m_dialogs->answer = QStringLiteral("open"); // a file of no known kind asks first
        // The empty name becomes nolu_ plus the clock's milliseconds. It has no suffix, which is
        // why the dialog needs an answer.
        async::waitFor(MediaDownloadHelper::openWith(m_screen.get(), QString(), m_api->url("/d.xyz")));
        // The first snack is the progress notice, the second the error.
        QCOMPARE(m_snacks->shown.size(), 2);
        QCOMPARE(m_snacks->shown[1].text, text);
        QCOMPARE(m_snacks->shown[1].background, QColor(0xEA, 0x00, 0x38));
        QCOMPARE(m_snacks->shown[1].actionIcon, QStringLiteral("close"));
        QCOMPARE(m_snacks->shown[1].actionColor, QColor(Qt::white));
        QVERIFY(!m_snacks->shown[1].action);
        const QString name = QStringLiteral("nolu_%1").arg(m_clock.nowMs());
        // The copy stays on disk even when no app takes it, while a failed download leaves none.
        // The fake opener logs an attempt whether or not it succeeds.
        QCOMPARE(QFileInfo::exists(m_openDir + QLatin1Char('/') + name), status == 200);
        QCOMPARE(m_opener->opened.size(), status == 200 ? 1 : 0);
    }

    void runnableFileOpensOnlyAfterConfirmation_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<int>("opened");
        // Only the answer "open" lets the file through; a null answer blocks it just as "cancel"
        // does.
        QTest::newRow("declined") << QString() << 0;
        QTest::newRow("cancel") << QStringLiteral("cancel") << 0;
        QTest::newRow("confirmed") << QStringLiteral("open") << 1;
    }
    void runnableFileOpensOnlyAfterConfirmation()
    {
        QFETCH(QString, answer);
        QFETCH(int, opened);
        m_api->route("/setup.exe", MediaRoute{200, "MZ..."});
        m_dialogs->answer = answer;
        async::waitFor(MediaDownloadHelper::openWith(m_screen.get(), QStringLiteral("setup.exe"), m_api->url("/setup.exe")));
        QCOMPARE(m_dialogs->asked.size(), 1);
        QVERIFY(m_dialogs->asked[0].text.contains(QStringLiteral("setup.exe")));
        QCOMPARE(m_opener->opened.size(), opened);
        // Opened files never get the executable bit from us.
        QVERIFY(!QFileInfo(m_openDir + QStringLiteral("/setup.exe")).isExecutable());
    }

    void closedScreenStopsBeforeOpening()
    {
        m_api->route("/late.pdf", MediaRoute{200, "PDF", {}, 100});
        auto task = MediaDownloadHelper::openWith(m_screen.get(), QStringLiteral("late.pdf"), m_api->url("/late.pdf"));
        // Destroyed before the download can finish. The task has to notice this and stop short of
        // the opener, yet the finished copy is kept.
        m_screen.reset();
        async::waitFor(std::move(task));
        QVERIFY(m_opener->opened.isEmpty());
        QCOMPARE(m_snacks->shown.size(), 1); // only "Opening file…"
        QCOMPARE(readFile(m_openDir + QStringLiteral("/late.pdf")), QByteArray("PDF"));
    }
};

// Needs no display, as the presenters are fakes. The moc include below is required because the
// Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestMediaDownload)
#include "tst_media_download.moc"
