/*
 * Runs the controllers behind voice notes, documents, videos and link taps through real downloads
 * from a fake service, with fakes in place of the players, the launcher and the file opener. A
 * test usually puts a medium into the service, drives a controller, then checks three things: how
 * many requests were made, what lies on disk and what the fakes recorded. Configuration, token,
 * cache, failure list and plug-in registry are shared by the process, so init sets them anew
 * before each test. async::waitFor runs a coroutine to its end, while the QTRY macros keep the
 * event loop going for work that was started without waiting.
 */
#include "core/async/Async.h"
#include "core/config/AppConfig.h"
#include "core/database/LocalDb.h"
#include "core/di/Container.h"
#include "core/permissions/FakeDialogPresenter.h"
#include "core/platform/media/FakeFileOpener.h"
#include "core/net/DownloadFailures.h"
#include "core/services/MediaCacheService.h"
#include "core/utils/MediaDownloadNotices.h"
#include "core/utils/MediaToken.h"
#include "engine/PluginRegistry.h"
#include "fake/FakeService.h"
#include "features/chat/ui/bubbles/AudioBubbleController.h"
#include "features/chat/ui/bubbles/BubbleRules.h"
#include "features/chat/ui/bubbles/BubbleSupport.h"
#include "features/chat/ui/bubbles/DocumentBubbleController.h"
#include "shared/ui/VideoMessagePlayer.h"
#include "support/FakePresenters.h"
#include "support/fakes/FakeAudioPlayer.h"
#include "support/fakes/FakeUrlLauncher.h"
#include "support/fakes/FakeVideoPlayer.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace nolu;
using namespace nolu::test;

namespace {
// Creates the missing folders first, so a test can plant a copy where a controller would look
// before any controller has run. A failed QVERIFY returns from this helper only; the calling test
// is marked as failed but goes on.
void writeFile(const QString &path, const QByteArray &data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(data);
}
// The marker keeps a file that cannot be opened apart from an empty one, and lets a test poll for
// a file that does not exist yet.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}
} // namespace

// The voice note, document and video bubbles against the fake service, with
// fake player, launcher and file opener plug-ins.
class TestMediaBubbles : public QObject {
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> m_root;
    // A new service for each test, so media ids and request counts start again from nothing.
    std::unique_ptr<FakeService> m_fake;
    // The account that init signs in. It stays the same when a test switches to another account,
    // so documents() without an id still means this one.
    Account m_user;
    // The two players and the launcher are created by init and deleted by cleanup. The registry is
    // only given their pointers.
    FakeAudioPlayer *m_audio = nullptr;
    FakeVideoPlayer *m_video = nullptr;
    FakeUrlLauncher *m_launcher = nullptr;
    // The opener, snack and dialog fakes come from installFakePresenters; cleanup does not delete
    // them.
    FakeFileOpener *m_opener = nullptr;
    FakeSnackPresenter *m_snacks = nullptr;
    FakeDialogPresenter *m_dialogs = nullptr;

    // Stores a medium and returns its id, numbered by the count so far: the first is m1, the next
    // m2. The owner is always m_user.
    QString addMedia(const QByteArray &bytes, const QString &name = QStringLiteral("f.bin"))
    {
        const QString id = QStringLiteral("m%1").arg(m_fake->state().media.size() + 1);
        m_fake->state().media.insert(id, MediaBlob{id, m_user.id, name, QStringLiteral("application/octet-stream"),
                                                   QStringLiteral("audio"), bytes});
        return id;
    }
    // Counts requests for any medium, since the route pattern does not look at the id. A test with
    // two media sees their sum.
    int mediaGets() const { return m_fake->requestCount("GET", QStringLiteral("/media/:id")); }
    // Where the signed-in account keeps its documents and voice notes.
    QString documents(const QString &sub, const QString &userId = {}) const
    {
        return LocalDb::accountFolder(userId.isEmpty() ? m_user.id : userId) + QLatin1Char('/') + sub;
    }

private Q_SLOTS:
    void init()
    {
        // Assigning the new folder deletes the one of the test before, along with its files.
        m_root = std::make_unique<QTemporaryDir>();
        m_fake = std::make_unique<FakeService>();
        QVERIFY(m_fake->start());
        m_user = m_fake->addUser({.username = QStringLiteral("asha")});
        AppConfig config;
        config.apiOrigin = m_fake->origin();
        config.documentsDir = m_root->filePath(QStringLiteral("docs"));
        AppConfig::setCurrent(config);
        const QString token = m_user.token;
        // Both sources, the immediate one and the coroutine, hold their own copy of the token.
        // Changing m_user later would not alter what is sent.
        MediaToken::instance().setSources([token] { return token; },
                                          [token]() -> QCoro::Task<QString> { co_return token; });
        // The folder and the account are set before init() runs, so that it works on the folder of
        // this test and for this account.
        MediaCacheService::instance().setBaseDir(m_root->filePath(QStringLiteral("cache")));
        MediaCacheService::instance().useAccount(m_user.id, false);
        // This test's folder, not the last one's (removed with its root).
        async::waitFor(MediaCacheService::instance().init());
        // Failed downloads are remembered beyond the life of a bubble, and the media ids start
        // again at m1, so a failure kept from an earlier test could stop a download here.
        DownloadFailures::instance().clear();

        m_audio = new FakeAudioPlayer;
        m_video = new FakeVideoPlayer;
        m_launcher = new FakeUrlLauncher;
        auto &registry = engine::PluginRegistry::instance();
        registry.registerPlugin(QLatin1String(engine::AudioPlayerPlugin::kRegistrationName), m_audio);
        registry.registerPlugin(QLatin1String(engine::VideoPlayerPlugin::kRegistrationName), m_video);
        registry.registerPlugin(QLatin1String(engine::UrlLauncherPlugin::kRegistrationName), m_launcher);
        // These pointers are taken anew for each test, so what they recorded belongs to the
        // running test alone.
        const FakePresenters presenters = installFakePresenters();
        m_opener = presenters.opener;
        m_snacks = presenters.snacks;
        m_dialogs = presenters.dialogs;
    }
    void cleanup()
    {
        // The plug-ins leave the registry before they are deleted; the other way round it would
        // hold pointers to freed objects for a moment.
        auto &registry = engine::PluginRegistry::instance();
        registry.unregisterPlugin(QLatin1String(engine::AudioPlayerPlugin::kRegistrationName));
        registry.unregisterPlugin(QLatin1String(engine::VideoPlayerPlugin::kRegistrationName));
        registry.unregisterPlugin(QLatin1String(engine::UrlLauncherPlugin::kRegistrationName));
        delete m_audio;
        delete m_video;
        delete m_launcher;
        MediaCacheService::instance().useAccount(QString(), false);
        m_fake.reset();
    }

    // Accounts share nothing: a copy another account fetched is neither
    // opened nor counted as this one's; the service is asked with this
    // account's token.
    void anotherAccountsCopyIsNeverServed_data()
    {
        QTest::addColumn<bool>("voiceNote");
        QTest::newRow("document") << false;
        QTest::newRow("voice note") << true;
    }
    void anotherAccountsCopyIsNeverServed()
    {
        QFETCH(bool, voiceNote);
        const QByteArray bytes(2048, 'b');
        const QString id = addMedia(bytes, QStringLiteral("report.pdf"));
        const QString url = bubbles::mediaAddress(id);
        // The planted file has exactly the name the controller would use for this medium, only in
        // the folder of the first account. The account folder is thus all that keeps the two
        // apart.
        const QString theirs = voiceNote ? documents(QStringLiteral("nolu_media/") + bubbles::audioFileName(url))
                                         : documents(QStringLiteral("nolu_documents/%1/report.pdf").arg(id));
        // Same size as the real medium but other bytes, so only the content tells which of the two
        // was used.
        writeFile(theirs, QByteArray(2048, 'a'));

        const Account other = m_fake->addUser({.username = QStringLiteral("ravi")});
        const QString token = other.token;
        // Switching accounts takes two steps: the token decides who the service sees, and
        // useAccount decides whose folder is used.
        MediaToken::instance().setSources([token] { return token; },
                                          [token]() -> QCoro::Task<QString> { co_return token; });
        MediaCacheService::instance().useAccount(other.id, false);

        QString opened;
        if (voiceNote) {
            AudioBubbleController note;
            note.setUrl(url);
            note.componentComplete();
            // componentComplete only starts the work, so the path is awaited here. It stays empty
            // until a copy is ready to play.
            QTRY_VERIFY(!note.localPath().isEmpty());
            opened = note.localPath();
            QCOMPARE(m_audio->opened.last().source, QUrl::fromLocalFile(opened));
        } else {
            DocumentBubbleController doc;
            doc.setMediaId(id);
            doc.setFileName(QStringLiteral("report.pdf"));
            // Stands for the screen from which the document is opened. It has to live until the
            // call is finished.
            QObject screen;
            async::waitFor(doc.openDocumentNow(&screen));
            QCOMPARE(m_opener->opened.size(), 1);
            opened = m_opener->opened.last();
        }
        QVERIFY(opened != theirs);
        QCOMPARE(readFile(opened), bytes);
        // The copy of the first account must also be left as it was, neither overwritten nor
        // removed.
        QCOMPARE(readFile(theirs), QByteArray(2048, 'a'));
        // One request proves that the bytes came from the service, and the header below proves
        // that the new account asked for them.
        QCOMPARE(mediaGets(), 1);
        QCOMPARE(m_fake->lastRequest("GET", QStringLiteral("/media/:id"))->header("authorization"),
                 ("Bearer " + other.token).toUtf8());
    }

    // --- voice notes ---

    void voiceNoteDownloadsOnceAndPlaysFromTheCopy()
    {
        const QByteArray bytes(2048, 'a');
        const QString url = bubbles::mediaAddress(addMedia(bytes));
        const QString copy = documents(QStringLiteral("nolu_media/")) + bubbles::audioFileName(url);
        {
            // The inner block destroys this bubble before the second one is made, so the second
            // can find nothing but the file on disk.
            AudioBubbleController first;
            first.setUrl(url);
            first.componentComplete();
            QTRY_COMPARE(first.localPath(), copy);
            // The length comes from the player once it has opened the file, which may be later
            // than the path, so it is awaited separately.
            QTRY_COMPARE(first.durationMs(), qint64(42000));
            QCOMPARE(readFile(copy), bytes);
            QCOMPARE(mediaGets(), 1);
            QCOMPARE(m_fake->lastRequest("GET", QStringLiteral("/media/:id"))->header("authorization"),
                     ("Bearer " + m_user.token).toUtf8());
            QCOMPARE(m_audio->opened.last().source, QUrl::fromLocalFile(copy));
            QCOMPARE(first.timeText(), QStringLiteral("00:42"));

            // Play: the running position; the end rewinds, pauses and shows the length again.
            async::waitFor(first.toggleNow());
            QVERIFY(first.playing());
            // The fake reports a position as a real player would: 5000 of 42,000 ms shows 00:05
            // and a progress of about 0.12.
            m_audio->report(m_audio->opened.last().playerId, 5000);
            QCOMPARE(first.timeText(), QStringLiteral("00:05"));
            QCOMPARE(first.progress(), 5000.0 / 42000.0);
            m_audio->finish(m_audio->opened.last().playerId);
            // The rewind is seen as a seek to 0 on the same player. Pausing and the return to the
            // full length are checked after it.
            QTRY_VERIFY(m_audio->calls.contains(QStringLiteral("seek:%1:0").arg(m_audio->opened.last().playerId)));
            QVERIFY(!first.playing());
            QCOMPARE(first.timeText(), QStringLiteral("00:42"));
        }
        // A second bubble of the same note reuses the copy without a request.
        AudioBubbleController second;
        second.setUrl(url);
        async::waitFor(second.prepare());
        QCOMPARE(second.localPath(), copy);
        QCOMPARE(mediaGets(), 1);
    }

    // A copy left under the earlier, hash-named file is still played; new
    // copies go only under the digest name.
    void voiceNoteCopyThreshold_data()
    {
        QTest::addColumn<bool>("legacyName");
        QTest::addColumn<int>("existing");
        QTest::addColumn<int>("requests");
        // A copy is reused only if it is larger than 500 bytes, so 501 and 500 stand on either
        // side of the limit. A smaller file is taken for an incomplete one and fetched again.
        QTest::newRow("501 bytes reused") << false << 501 << 0;
        QTest::newRow("500 bytes fetched again") << false << 500 << 1;
        QTest::newRow("old name, 501 bytes reused") << true << 501 << 0;
        QTest::newRow("old name, 500 bytes fetched under the new name") << true << 500 << 1;
    }
    void voiceNoteCopyThreshold()
    {
        QFETCH(bool, legacyName);
        QFETCH(int, existing);
        QFETCH(int, requests);
        // The service sends the letter n and the planted file holds o, so the content check at the
        // end shows that the new bytes replaced the old ones.
        const QString url = bubbles::mediaAddress(addMedia(QByteArray(1000, 'n')));
        const QString folder = documents(QStringLiteral("nolu_media/"));
        const QString copy = folder + bubbles::audioFileName(url);
        const QString old = folder + bubbles::legacyAudioFileName(url);
        writeFile(legacyName ? old : copy, QByteArray(existing, 'o'));
        AudioBubbleController bubble;
        bubble.setUrl(url);
        async::waitFor(bubble.prepare());
        QCOMPARE(mediaGets(), requests);
        // The old name is played only if that file was large enough. Whenever a request was made,
        // the result lies under the new name.
        const QString played = legacyName && requests == 0 ? old : copy;
        QCOMPARE(bubble.localPath(), played);
        QCOMPARE(m_audio->opened.last().source, QUrl::fromLocalFile(played));
        if (requests > 0)
            QCOMPARE(readFile(copy), QByteArray(1000, 'n'));
    }

    // A failed download is shown on the bubble and kept: neither streamed
    // nor fetched again when the bubble is built again, only on a tap.
    void voiceNote404IsShownNotStreamedAndOnlyATapRetries()
    {
        // No medium with this id was added, so the service answers 404.
        const QString url = bubbles::mediaAddress(QStringLiteral("missing"));
        // Streaming would work in this test. The empty list of opened sources below therefore
        // means that it was not tried, not that it failed.
        m_audio->streamWorks = true;
        AudioBubbleController bubble;
        bubble.setUrl(url);
        async::waitFor(bubble.prepare());
        QCOMPARE(mediaGets(), 1);
        // Hidden files are listed too, so a partial download left under a dotted name would be
        // noticed.
        QVERIFY(QDir(documents(QStringLiteral("nolu_media"))).entryList(QDir::Files | QDir::Hidden).isEmpty());
        QVERIFY(bubble.localPath().isEmpty());
        QVERIFY(m_audio->opened.isEmpty());
        QVERIFY(bubble.failure().contains(QLatin1String("404")));

        // A second controller knows nothing of the first, so the failure text it shows must come
        // from the shared record. The request count stays at 1.
        AudioBubbleController again;
        again.setUrl(url);
        async::waitFor(again.prepare());
        QCOMPARE(mediaGets(), 1);
        QCOMPARE(again.failure(), bubble.failure());

        // A tap is an explicit wish to try again and passes over the remembered failure, which
        // makes the second request.
        async::waitFor(again.toggleNow());
        QCOMPARE(mediaGets(), 2);
    }

    void voiceNoteTooSmallHasNoSourceAndTapPreparesAgain()
    {
        // These 100 bytes arrive without an error but are below the least size of a voice note, so
        // they are not accepted as a copy and no player is opened.
        const QString id = addMedia(QByteArray(100, 's'));
        const QString url = bubbles::mediaAddress(id);
        AudioBubbleController bubble;
        bubble.setUrl(url);
        async::waitFor(bubble.prepare());
        QVERIFY(bubble.localPath().isEmpty());
        QVERIFY(m_audio->opened.isEmpty());
        // The note is complete now: the tap prepares again and plays.
        m_fake->state().media[id].bytes = QByteArray(900, 's');
        // One tap does the whole chain: it finds no source, downloads again, accepts the 900 bytes
        // and starts playing, which the fake records as a resume.
        async::waitFor(bubble.toggleNow());
        QCOMPARE(mediaGets(), 2);
        QVERIFY(!bubble.localPath().isEmpty());
        QVERIFY(m_audio->calls.last().startsWith(QLatin1String("resume:")));
        QVERIFY(!bubble.loading());
    }

    void twoBubblesOfOneNoteShareOneDownload()
    {
        const QString url = bubbles::mediaAddress(addMedia(QByteArray(4096, 'd')));
        // The delay keeps the first download running while the second bubble asks for the same
        // note. Without it the second might simply find the finished file and prove nothing about
        // sharing.
        m_fake->overrideRoute("GET", QStringLiteral("/media/:id"), Override::delayed(200));
        AudioBubbleController a;
        AudioBubbleController b;
        a.setUrl(url);
        b.setUrl(url);
        a.componentComplete();
        b.componentComplete();
        // Both bubbles have to get a path. It would not be enough if only the one that started the
        // download were told of its end.
        QTRY_VERIFY(!a.localPath().isEmpty() && !b.localPath().isEmpty());
        QCOMPARE(mediaGets(), 1);
        QCOMPARE(readFile(a.localPath()).size(), 4096);
    }

    // --- documents ---

    void documentOpensThroughTheFileOpener()
    {
        const QString id = addMedia("%PDF-1.4 report body");
        DocumentBubbleController doc;
        doc.setMediaId(id);
        doc.setFileName(QStringLiteral("report.pdf"));
        QObject screen;
        async::waitFor(doc.openDocumentNow(&screen));
        // The folder is named after the medium and the file after the document, so the name seen
        // by the user stays readable and still cannot clash with another one.
        const QString path = documents(QStringLiteral("nolu_documents/%1/report.pdf").arg(id));
        QCOMPARE(m_opener->opened, QStringList{path});
        QCOMPARE(readFile(path), QByteArray("%PDF-1.4 report body"));
        QVERIFY(!doc.downloading());
        QVERIFY(m_snacks->shown.isEmpty());
        // Opened again from the copy.
        async::waitFor(doc.openDocumentNow(&screen));
        // The second opening adds no request but does reach the opener again.
        QCOMPARE(mediaGets(), 1);
        QCOMPARE(m_opener->opened.size(), 2);
    }

    void twoReportsNeverShareACopy()
    {
        // Both documents have the same name and the same length of 16 bytes, so only the folder
        // named after the id can keep them apart.
        const QString first = addMedia("first report....");
        const QString second = addMedia("second report...");
        QObject screen;
        for (const QString &id : {first, second}) {
            DocumentBubbleController doc;
            doc.setMediaId(id);
            doc.setFileName(QStringLiteral("report.pdf"));
            async::waitFor(doc.openDocumentNow(&screen));
        }
        QCOMPARE(m_opener->opened.size(), 2);
        QCOMPARE(readFile(m_opener->opened[0]), QByteArray("first report...."));
        QCOMPARE(readFile(m_opener->opened[1]), QByteArray("second report..."));
    }

    void documentCopyThreshold_data()
    {
        QTest::addColumn<int>("existing");
        QTest::addColumn<int>("requests");
        // The limit for documents is lower than for voice notes: 10 bytes are enough to reuse a
        // copy, 9 are not. A short text file is a valid document.
        QTest::newRow("9 bytes fetched again") << 9 << 1;
        QTest::newRow("10 bytes reused") << 10 << 0;
    }
    void documentCopyThreshold()
    {
        QFETCH(int, existing);
        const QString id = addMedia("the real document");
        DocumentBubbleController doc;
        doc.setMediaId(id);
        doc.setFileName(QStringLiteral("notes.txt"));
        writeFile(documents(QStringLiteral("nolu_documents/%1/notes.txt").arg(id)), QByteArray(existing, 'x'));
        QObject screen;
        async::waitFor(doc.openDocumentNow(&screen));
        QTEST(mediaGets(), "requests");
        // The document is opened in both rows, whether it came from the copy or from the service.
        QCOMPARE(m_opener->opened.size(), 1);
    }

    void document404ShowsFailureAndLeavesNoFile()
    {
        DocumentBubbleController doc;
        doc.setMediaId(QStringLiteral("gone"));
        doc.setFileName(QStringLiteral("a.pdf"));
        QObject screen;
        async::waitFor(doc.openDocumentNow(&screen));
        QVERIFY(m_opener->opened.isEmpty());
        // One message only, with the red background used for errors. The opener is not called, as
        // there is nothing to open.
        QCOMPARE(m_snacks->shown.size(), 1);
        QVERIFY(m_snacks->shown[0].text.startsWith(QLatin1String("Failed to download document: ")));
        QCOMPARE(m_snacks->shown[0].background, QColor(0xEA, 0x00, 0x38));
        QVERIFY(!doc.downloading());
        // Neither an empty file nor a hidden partial one may stay behind, or a later attempt could
        // find something other than the document.
        QVERIFY(QDir(documents(QStringLiteral("nolu_documents/gone"))).entryList(QDir::Files | QDir::Hidden).isEmpty());
    }

    void documentOpenFailureIsReported()
    {
        // The download succeeds here and only the opener refuses, so the message must name opening
        // as the cause and carry the reason given by the opener.
        m_opener->result = {false, QStringLiteral("no handler")};
        m_dialogs->answer = QStringLiteral("open"); // "document_<id>.bin" is of no known kind: it asks
        DocumentBubbleController doc;
        doc.setMediaId(addMedia("0123456789abc"));
        QObject screen;
        async::waitFor(doc.openDocumentNow(&screen));
        QCOMPARE(m_snacks->shown.value(0).text, QStringLiteral("Could not open file: no handler"));
    }

    void doubleTapRunsOneDownload()
    {
        const QString id = addMedia("slow document body");
        m_fake->overrideRoute("GET", QStringLiteral("/media/:id"), Override::delayed(200));
        DocumentBubbleController doc;
        doc.setMediaId(id);
        doc.setFileName(QStringLiteral("slow.pdf"));
        QObject screen;
        doc.openDocument(&screen);
        // The downloading state is set before openDocument returns. That is what lets the second
        // tap, which follows at once, be recognised as a repeat.
        QVERIFY(doc.downloading());
        doc.openDocument(&screen);
        QTRY_COMPARE(m_opener->opened.size(), 1);
        // Waits longer than the 200 ms delay of the service, so a second download or opening would
        // have had time to appear.
        QTest::qWait(300);
        QCOMPARE(mediaGets(), 1);
        QCOMPARE(m_opener->opened.size(), 1);
    }

    void peerScriptOpensOnlyAfterConfirmation_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<int>("opened");
        QTest::newRow("cancel") << QStringLiteral("cancel") << 0;
        QTest::newRow("open") << QStringLiteral("open") << 1;
    }
    void peerScriptOpensOnlyAfterConfirmation()
    {
        QFETCH(QString, answer);
        m_dialogs->answer = answer;
        DocumentBubbleController doc;
        // The script comes from the service like any other document; the question is asked because
        // of what kind of file it is.
        doc.setMediaId(addMedia("#!/bin/sh\nrm -rf ~\n"));
        doc.setFileName(QStringLiteral("setup.sh"));
        QObject screen;
        async::waitFor(doc.openDocumentNow(&screen));
        // The question is asked exactly once whatever the answer, and only "open" lets the file
        // reach the opener.
        QCOMPARE(m_dialogs->asked.size(), 1);
        QTEST(int(m_opener->opened.size()), "opened");
    }

    void droppedDocumentKeepsTheFileButDoesNotOpen()
    {
        const QString id = addMedia("dropped while downloading");
        m_fake->overrideRoute("GET", QStringLiteral("/media/:id"), Override::delayed(150));
        // The screen outlives the bubble, so if nothing opens, that is because the controller is
        // gone and not because the screen is.
        QObject screen;
        auto *doc = new DocumentBubbleController;
        doc->setMediaId(id);
        doc->setFileName(QStringLiteral("late.txt"));
        doc->openDocument(&screen);
        // Deleted while the delayed answer is still on its way. The download must not depend on
        // the controller or touch it afterwards.
        delete doc;
        const QString path = documents(QStringLiteral("nolu_documents/%1/late.txt").arg(id));
        // The file is still completed, so the bytes are not wasted and the next opening can use
        // the copy.
        QTRY_COMPARE(readFile(path), QByteArray("dropped while downloading"));
        // Leaves a moment after the file appears, in which a late opening or message would show
        // itself.
        QTest::qWait(50);
        QVERIFY(m_opener->opened.isEmpty());
        QVERIFY(m_snacks->shown.isEmpty());
    }

    // --- video ---

    void videoFetchesNothingBeforeTheTapThenPlaysTheCachedFile()
    {
        const QString url = bubbles::mediaAddress(addMedia(QByteArray(3000, 'v')));
        VideoMessageController video;
        video.setUrl(url);
        // Lets the event loop run, so that a download started in the background by setUrl would be
        // counted.
        QTest::qWait(50);
        QCOMPARE(mediaGets(), 0);
        QVERIFY(m_video->created.isEmpty());
        // Nothing is known of the video yet, so its height is the 130 used for an unknown aspect.
        QCOMPARE(video.videoHeight(), 130.0);

        video.load();
        QVERIFY(video.loading());
        video.load(); // a second tap while loading does nothing
        QTRY_VERIFY(video.ready());
        QCOMPARE(mediaGets(), 1);
        QCOMPARE(m_video->created.size(), 1);
        // The player is given the file on disk, not the address, and so needs no token in its
        // headers.
        QVERIFY(m_video->created[0].source.isLocalFile());
        QVERIFY(m_video->created[0].headers.isEmpty());
        QVERIFY(m_video->calls.contains(QStringLiteral("loop:1:0")));
        QVERIFY(m_video->calls.contains(QStringLiteral("play:1")));
        QVERIFY(video.playing());
        // Once the size is known, 640 by 360 at a width of 220 gives 123.75, so the bubble changes
        // height when the video is ready.
        QCOMPARE(video.videoHeight(), 220.0 * 360 / 640);

        // Another player of the same video: from the cache, no request.
        m_video->size = QSize(400, 200);
        VideoMessageController again;
        again.setUrl(url);
        async::waitFor(again.loadNow());
        QCOMPARE(mediaGets(), 1);
        QCOMPARE(again.videoHeight(), 110.0);
    }

    // A download that gives nothing is shown, not streamed from the address.
    void videoWhoseDownloadGivesNothingShowsTheErrorWithoutAPlayer()
    {
        const QString url = bubbles::mediaAddress(QStringLiteral("nothing"));
        VideoMessageController video;
        video.setUrl(url);
        async::waitFor(video.loadNow());
        // The loading ends in the error state with no player made. The single request shows that
        // there is no silent second try.
        QVERIFY(video.error());
        QVERIFY(!video.ready());
        QVERIFY(m_video->created.isEmpty());
        QCOMPARE(mediaGets(), 1);
    }

    void videoPlayerFailureShowsErrorAndRetryLoadsAgain()
    {
        // The 100 bytes would be too small for a voice note, but as a video they do reach the
        // player, and that is where this test needs the failure.
        const QString url = bubbles::mediaAddress(addMedia(QByteArray(100, 'v')));
        m_video->failWith = QStringLiteral("cannot decode");
        VideoMessageController video;
        video.setUrl(url);
        async::waitFor(video.loadNow());
        QVERIFY(video.error());
        QVERIFY(!video.loading());
        QVERIFY(!video.ready());
        m_video->failWith.clear();
        // Retry clears the error at once, before the new attempt has a result, so the bubble can
        // show that it is loading again.
        video.retry();
        QVERIFY(!video.error());
        QTRY_VERIFY(video.ready());
        // The failed attempt counts as a created player as well, so the retry must have made a new
        // one and not used the old one again.
        QCOMPARE(m_video->created.size(), 2);
    }

    // --- links ---

    void linkTapsOpenHttpAddressesOnly_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<QString>("opened");
        QTest::newRow("www gets https") << QStringLiteral("www.x.org/a") << QStringLiteral("https://www.x.org/a");
        QTest::newRow("upper-case scheme kept") << QStringLiteral("HTTP://X.ORG") << QStringLiteral("http://x.org");
        QTest::newRow("https") << QStringLiteral("https://a.io/p?q=1") << QStringLiteral("https://a.io/p?q=1");
        // A scheme without a host is refused, just like a scheme other than http or https.
        QTest::newRow("not an address") << QStringLiteral("https://") << QString();
        QTest::newRow("javascript") << QStringLiteral("javascript:alert(1)") << QString();
    }
    void linkTapsOpenHttpAddressesOnly()
    {
        QFETCH(QString, link);
        QFETCH(QString, opened);
        QObject bubble;
        const bool launched = async::waitFor(BubbleSupport::openLinkNow(&bubble, link));
        // The return value must agree with what happened: true only if an address went to the
        // launcher, false if the link was refused.
        QCOMPARE(launched, !opened.isEmpty());
        if (opened.isEmpty())
            QVERIFY(m_launcher->launched.isEmpty());
        else
            QCOMPARE(m_launcher->launched, QList<QUrl>{QUrl(opened)});
    }
};

// Unlike the tests of the pure rules, these run with the application object that QTEST_MAIN
// creates, whose event loop the downloads and the QTRY waits rely on.
QTEST_MAIN(TestMediaBubbles)
#include "tst_mediabubbles.moc"
