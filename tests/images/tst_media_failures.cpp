// Failed media downloads as the person sees them in the chat: the photo,
// voice note and document bubbles say so with a Retry, a bubble drawn again
// asks the network for nothing, and only the Retry (a click on it) fetches
// again. The byte cap and the lowest rate hold through the real bubble path.
// Only failures that describe the medium are kept for the next start, in a
// file that stays readable and is shared with the account's other windows.

#include "core/async/Async.h"
#include "core/config/AppConfig.h"
#include "core/net/DownloadFailures.h"
#include "core/services/MediaCacheService.h"
#include "core/utils/MediaHttpDownload.h"
#include "core/utils/MediaToken.h"
#include "engine/PluginRegistry.h"
#include "media/MediaTestServer.h"
#include "support/FakePresenters.h"
#include "support/BubbleView.h"
#include "support/ScreenItems.h"
#include "support/fakes/FakeAudioPlayer.h"
#include "support/fakes/FakeVideoPlayer.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLockFile>
#include <QSaveFile>
#include <QTcpServer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTemporaryDir>
#include <QTest>

using namespace nolu;
using nolu::test::findItem;
using nolu::test::MediaRoute;
using nolu::test::MediaTestServer;
using namespace std::chrono_literals;

namespace {
QStringList g_warnings;
QtMessageHandler g_previous = nullptr;

void collect(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type == QtWarningMsg && (message.contains(QLatin1String(".qml")) || message.contains(QLatin1String("QML"))))
        g_warnings << message;
    g_previous(type, context, message);
}

QByteArray png()
{
    QImage image(QSize(40, 30), QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

constexpr qint64 kCap = 1024 * 1024;
const QString kPhoto = QStringLiteral("7a1b2c3d-0000-4000-8000-00000000aa01");
const QString kDripPhoto = QStringLiteral("7a1b2c3d-0000-4000-8000-00000000aa02");
} // namespace

class TestMediaFailures : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    std::unique_ptr<MediaTestServer> m_api;
    std::unique_ptr<MediaTestServer> m_other;
    std::unique_ptr<QQuickView> m_view;
    test::FakeAudioPlayer m_audio;
    test::FakeVideoPlayer m_video;

    QQuickItem *bubble(const QVariantMap &fields)
    {
        QVariantMap props{{"text", QVariant()}, {"showAvatar", false}};
        for (auto it = fields.cbegin(); it != fields.cend(); ++it)
            props.insert(it.key(), it.value());
        return test::showBubble(m_view, props);
    }
    void click(QQuickItem *item)
    {
        const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        QTest::mouseClick(m_view.get(), Qt::LeftButton, {}, centre.toPoint());
    }
    static bool shown(QQuickItem *item) { return item && item->isVisible(); }
    QByteArray mediaPath(const QString &id) const { return "/api/v1/media/" + id.toLatin1(); }
    // A start after this one: what it knows is only what the file kept.
    static void restart()
    {
        DownloadFailures::instance().waitForWrites();
        DownloadFailures::instance().useAccount(QStringLiteral("u-other"));
        DownloadFailures::instance().useAccount(QStringLiteral("u1"));
    }
    // The digests the account's file holds, oldest first.
    static QStringList keptInFile()
    {
        QFile file(DownloadFailures::storePath(QStringLiteral("u1")));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        QStringList digests;
        for (const QJsonValue &entry : QJsonDocument::fromJson(file.readAll()).object().value("failures").toArray())
            digests << entry["digest"].toString();
        return digests;
    }
    static QString digest(const QString &address) { return QString::fromLatin1(DownloadFailures::digestOf(address)); }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        MediaCacheService::instance().setBaseDir(m_dir.path());
        // Documents and voice notes are kept in the signed-in account's folder.
        MediaCacheService::instance().useAccount(QStringLiteral("u1"), false);
        DownloadFailures::instance().useAccount(QStringLiteral("u1"));
        MediaToken::instance().setSources([] { return QStringLiteral("tok"); },
                                          []() -> QCoro::Task<QString> { co_return QStringLiteral("tok"); });
        engine::PluginRegistry::instance().registerPlugin(QLatin1String(engine::AudioPlayerPlugin::kRegistrationName), &m_audio);
        engine::PluginRegistry::instance().registerPlugin(QLatin1String(engine::VideoPlayerPlugin::kRegistrationName), &m_video);
        g_previous = qInstallMessageHandler(collect);
    }
    void cleanupTestCase()
    {
        qInstallMessageHandler(g_previous);
        engine::PluginRegistry::instance().clear();
    }
    void init()
    {
        nolu::test::serveApiAndOtherOrigin(m_api, m_other);
        AppConfig config = AppConfig::current();
        config.documentsDir = m_dir.path();
        AppConfig::setCurrent(config);
        test::installFakePresenters();
        downloadCaps() = DownloadCaps{};
        downloadCaps().apiBytes = kCap;
        DownloadFailures::instance().clear();
        m_audio.opened.clear();
        m_video.created.clear();
        g_warnings.clear();
    }
    void cleanup()
    {
        m_view.reset();
        downloadCaps() = DownloadCaps{};
        m_api.reset();
        m_other.reset();
        QVERIFY2(g_warnings.isEmpty(), qPrintable(g_warnings.join(QLatin1Char('\n'))));
    }

    // An endless photo without a length: read to the cap and no further,
    // shown as failed, not asked for when drawn again; the Retry asks once.
    void endlessPhotoFailsOnceAndOnlyRetryFetchesAgain()
    {
        MediaRoute endless{200};
        endless.streamBytes = 8LL * 1024 * 1024 * 1024;
        m_api->route(mediaPath(kPhoto), endless);
        const QVariantMap photo{{"type", "image"}, {"mediaId", kPhoto}};
        QQuickItem *root = bubble(photo);
        QVERIFY(root);
        QTRY_VERIFY_WITH_TIMEOUT(shown(findItem(root, QStringLiteral("photoFailureText"))), 10000);
        QCOMPARE(findItem(root, QStringLiteral("photoFailureText"))->property("text").toString(),
                 QStringLiteral("Couldn't load photo · Retry"));
        QVERIFY(findItem(root, QStringLiteral("photoFailureReason"))->property("text").toString().startsWith(QLatin1String("The file is larger than")));
        // What the client read is held to the cap and the read buffer (see
        // tst_download_limits); the server's count adds the sockets' buffers.
        QTest::qWait(200);
        QVERIFY2(m_api->streamed(mediaPath(kPhoto)) <= kCap + 16 * 1024 * 1024,
                 QByteArray::number(m_api->streamed(mediaPath(kPhoto))));
        QCOMPARE(m_api->hits(mediaPath(kPhoto)), 1);

        // Drawn again (scrolled back into view): the failure at once, no request.
        root = bubble(photo);
        QVERIFY(root);
        QVERIFY(shown(findItem(root, QStringLiteral("photoFailureText"))));
        QTest::qWait(300);
        QCOMPARE(m_api->hits(mediaPath(kPhoto)), 1);

        m_api->route(mediaPath(kPhoto), MediaRoute{200, png()});
        click(findItem(root, QStringLiteral("photoFallback")));
        QTRY_COMPARE(m_api->hits(mediaPath(kPhoto)), 2);
        // The picture itself (the sender's avatar holds a "photo" too).
        QTRY_VERIFY(shown(findItem(findItem(root, QStringLiteral("imageBlock")), QStringLiteral("photo"))));
        QVERIFY(!shown(findItem(root, QStringLiteral("photoFallback"))));
        QCOMPARE(m_api->hits(mediaPath(kPhoto)), 2);
    }

    // A photo that drips a byte now and then ends by the lowest rate, with
    // its reason, and its spinner stops.
    void drippingPhotoEndsWithItsReason()
    {
        downloadCaps().minRate = 1024;
        downloadCaps().rateWindow = 200ms;
        MediaRoute drip{200};
        drip.dripMs = 30;
        m_api->route(mediaPath(kDripPhoto), drip);
        QQuickItem *root = bubble({{"type", "image"}, {"mediaId", kDripPhoto}});
        QVERIFY(root);
        QTRY_VERIFY(shown(findItem(root, QStringLiteral("placeholder"))));
        QTRY_VERIFY_WITH_TIMEOUT(shown(findItem(root, QStringLiteral("photoFailureText"))), 3000);
        QCOMPARE(findItem(root, QStringLiteral("photoFailureReason"))->property("text").toString(),
                 QStringLiteral("The download was too slow and was stopped"));
        QVERIFY(!shown(findItem(root, QStringLiteral("placeholder"))));
    }

    // A download's spinner moves only as its bytes arrive: one that waits
    // for bytes draws nothing, one that gets ten a second draws a few frames
    // a second. On the software rasteriser each frame renders the window.
    void waitingMediaDrawsOnlyAsBytesArrive_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("spinner");
        QTest::addColumn<QString>("tap"); // what starts the wait; empty: shown is enough
        QTest::newRow("photo") << QStringLiteral("image") << QStringLiteral("spinner") << QString();
        QTest::newRow("voice note") << QStringLiteral("audio") << QStringLiteral("voiceLoading") << QStringLiteral("playButton");
        QTest::newRow("document") << QStringLiteral("document") << QStringLiteral("documentBusy") << QStringLiteral("documentBox");
        QTest::newRow("video") << QStringLiteral("video") << QStringLiteral("videoLoading") << QStringLiteral("videoBox");
    }
    void waitingMediaDrawsOnlyAsBytesArrive()
    {
        QFETCH(QString, type);
        QFETCH(QString, spinner);
        QFETCH(QString, tap);
        const auto framesWhileWaiting = [&](const QString &id) {
            QQuickItem *root = bubble({{"type", type}, {"mediaId", id}, {"text", type == u"document" ? QVariant("r.pdf") : QVariant()}});
            if (!root)
                return -1;
            if (!tap.isEmpty()) {
                if (!QTest::qWaitFor([&] { return shown(findItem(root, tap)); }))
                    return -2;
                click(findItem(root, tap));
            }
            if (!QTest::qWaitFor([&] { return shown(findItem(root, spinner)); }))
                return -3;
            QTest::qWait(300);
            int frames = 0;
            const auto counting = connect(m_view.get(), &QQuickWindow::frameSwapped, this, [&frames] { ++frames; });
            QTest::qWait(2000);
            disconnect(counting);
            return shown(findItem(root, spinner)) ? frames : -4;
        };

        // Half the body, then nothing more.
        MediaRoute stalled{200, QByteArray(64 * 1024, 'x')};
        stalled.stall = true;
        const QString stalledId = QStringLiteral("%1-stalled").arg(type);
        m_api->route(mediaPath(stalledId), stalled);
        const int quiet = framesWhileWaiting(stalledId);
        QVERIFY2(quiet >= 0 && quiet <= 1, QByteArray::number(quiet));

        MediaRoute drip{200};
        drip.dripMs = 100;
        const QString dripId = QStringLiteral("%1-drip").arg(type);
        m_api->route(mediaPath(dripId), drip);
        const int dripping = framesWhileWaiting(dripId);
        QVERIFY2(dripping >= 3 && dripping <= 10, QByteArray::number(dripping));
    }

    // The voice note and the document alike: the failure with a Retry, no
    // request when drawn again, one on the Retry.
    // What a player plays: an endless body is read once, to the cap, by the
    // download; the player is never given the address to stream it again.
    // Drawn again it asks nothing; its Retry asks exactly once.
    void endlessPlayedMediaIsAskedForOnce_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QString>("tap"); // what starts the load; empty: shown is enough
        QTest::newRow("video") << QStringLiteral("video") << QStringLiteral("videoError") << QStringLiteral("videoBox");
        QTest::newRow("voice note") << QStringLiteral("audio") << QStringLiteral("voiceFailure") << QString();
    }
    void endlessPlayedMediaIsAskedForOnce()
    {
        QFETCH(QString, type);
        QFETCH(QString, failure);
        QFETCH(QString, tap);
        const QString id = QStringLiteral("7a1b2c3d-0000-4000-8000-0000000%1").arg(type == u"video" ? "0bb01" : "0bb02");
        MediaRoute endless{200};
        endless.streamBytes = 8LL * 1024 * 1024 * 1024;
        m_api->route(mediaPath(id), endless);
        const QVariantMap fields{{"type", type}, {"mediaId", id}};
        QQuickItem *root = bubble(fields);
        QVERIFY(root);
        auto streamedPlayers = [this] {
            int n = 0;
            for (const auto &o : m_audio.opened)
                n += o.source.isLocalFile() ? 0 : 1;
            for (const auto &c : m_video.created)
                n += c.source.isLocalFile() ? 0 : 1;
            return n;
        };
        if (!tap.isEmpty()) {
            QTRY_VERIFY(shown(findItem(root, tap)));
            click(findItem(root, tap));
        }
        QTRY_VERIFY_WITH_TIMEOUT(shown(findItem(root, failure)), 10000);
        QTest::qWait(300);
        QCOMPARE(m_api->hits(mediaPath(id)), 1);
        QCOMPARE(streamedPlayers(), 0);
        {
            // The download over, nothing draws.
            int frames = 0;
            const auto counting = connect(m_view.get(), &QQuickWindow::frameSwapped, this, [&frames] { ++frames; });
            QTest::qWait(1500);
            disconnect(counting);
            QVERIFY2(frames <= 1, QByteArray::number(frames));
        }

        root = bubble(fields);
        QVERIFY(root);
        if (!tap.isEmpty())
            QVERIFY(shown(findItem(root, failure)));
        QTRY_VERIFY(shown(findItem(root, failure)));
        QTest::qWait(300);
        QCOMPARE(m_api->hits(mediaPath(id)), 1);

        QQuickItem *retry = findItem(root, type == u"video" ? QStringLiteral("retryButton") : failure);
        QVERIFY(retry);
        click(retry);
        QTRY_COMPARE(m_api->hits(mediaPath(id)), 2);
        QTRY_VERIFY_WITH_TIMEOUT(shown(findItem(root, failure)), 10000);
        QTest::qWait(300);
        QCOMPARE(m_api->hits(mediaPath(id)), 2);
        QCOMPARE(streamedPlayers(), 0);
    }

    void voiceNoteAndDocumentShowTheFailure_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QString>("text");
        QTest::newRow("voice note") << QStringLiteral("audio") << QStringLiteral("voiceFailure")
                                    << QStringLiteral("Couldn't load voice note · Retry");
        QTest::newRow("document") << QStringLiteral("document") << QStringLiteral("documentFailure")
                                  << QStringLiteral("Couldn't load document · Retry");
    }
    void voiceNoteAndDocumentShowTheFailure()
    {
        QFETCH(QString, type);
        QFETCH(QString, failure);
        QFETCH(QString, text);
        const QString id = QStringLiteral("%1-1").arg(type);
        m_api->route(mediaPath(id), MediaRoute{500, "broken"});
        const QVariantMap fields{{"type", type}, {"mediaId", id}, {"text", type == u"document" ? QVariant("r.pdf") : QVariant()}};
        QQuickItem *root = bubble(fields);
        QVERIFY(root);
        const bool isDocument = type == u"document";
        if (isDocument) // fetched only when tapped
            click(findItem(root, QStringLiteral("documentBox")));
        QTRY_VERIFY(shown(findItem(root, failure)));
        QCOMPARE(findItem(root, failure)->property("text").toString(), text);
        QCOMPARE(m_api->hits(mediaPath(id)), 1);

        root = bubble(fields);
        QVERIFY(root);
        QTRY_VERIFY(shown(findItem(root, failure)));
        QTest::qWait(300);
        QCOMPARE(m_api->hits(mediaPath(id)), 1);

        click(findItem(root, isDocument ? QStringLiteral("documentBox") : failure));
        QTRY_COMPARE(m_api->hits(mediaPath(id)), 2);
        QTRY_VERIFY(shown(findItem(root, failure))); // it failed again, and says so
    }

    // Which answers are kept for the next start: those that describe the
    // medium. No answer, the server's trouble and its "later" hold for this
    // run only (an hour-long outage must not leave its media unfetched for good).
    void onlyFailuresOfTheMediumAreKeptAfterARestart_data()
    {
        QTest::addColumn<int>("status"); // 0: nothing listens
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("kept");
        QTest::newRow("no answer") << 0 << QString() << false;
        QTest::newRow("404") << 404 << QString() << true;
        QTest::newRow("410") << 410 << QString() << true;
        QTest::newRow("413") << 413 << QString() << true;
        QTest::newRow("size cap") << 200 << QStringLiteral("large") << true;
        QTest::newRow("time cap") << 200 << QStringLiteral("stall") << true;
        QTest::newRow("drip") << 200 << QStringLiteral("drip") << true;
        QTest::newRow("500") << 500 << QString() << false;
        QTest::newRow("503") << 503 << QString() << false;
        QTest::newRow("429") << 429 << QString() << false;
        QTest::newRow("408") << 408 << QString() << false;
    }
    void onlyFailuresOfTheMediumAreKeptAfterARestart()
    {
        QFETCH(int, status);
        QFETCH(QString, how);
        QFETCH(bool, kept);
        const QString id = QStringLiteral("7a1b2c3d-0000-4000-8000-")
                           + QString::fromLatin1(QCryptographicHash::hash(QTest::currentDataTag(), QCryptographicHash::Md5).toHex().left(12));
        QString url = m_api->url(QString::fromLatin1(mediaPath(id)));
        std::unique_ptr<QTcpServer> closed;
        if (status == 0) {
            closed = std::make_unique<QTcpServer>();
            QVERIFY(closed->listen(QHostAddress::LocalHost));
            url = QStringLiteral("http://127.0.0.1:%1%2").arg(closed->serverPort()).arg(QString::fromLatin1(mediaPath(id)));
            closed->close();
        } else if (how == u"large") {
            m_api->route(mediaPath(id), MediaRoute{200, QByteArray(2 * kCap, 'x')});
        } else if (how == u"stall") {
            downloadCaps().apiDeadline = 300ms;
            m_api->route(mediaPath(id), MediaRoute{200, QByteArray(64 * 1024, 'x'), {}, 0, true});
        } else if (how == u"drip") {
            downloadCaps().minRate = 1024;
            downloadCaps().rateWindow = 200ms;
            MediaRoute drip{200};
            drip.dripMs = 30;
            m_api->route(mediaPath(id), drip);
        } else {
            m_api->route(mediaPath(id), MediaRoute{status, "no"});
        }
        QVERIFY(!async::waitFor(MediaCacheService::instance().getOrDownloadFile(url)));
        // This run: not asked for again.
        QVERIFY(DownloadFailures::instance().failed(url));
        const int asked = m_api->hits(mediaPath(id));
        QVERIFY(!async::waitFor(MediaCacheService::instance().getOrDownloadFile(url)));
        QCOMPARE(m_api->hits(mediaPath(id)), asked);

        restart();
        QCOMPARE(DownloadFailures::instance().failed(url), kept);
        QCOMPARE(keptInFile().contains(digest(url)), kept);
    }

    // As many failures as are kept, of addresses of 4 KiB each (other
    // people's messages choose them): the file stays below what its reader
    // takes, holds no address, is written once for all of them, and a
    // restart reads every one.
    void twoThousandLongAddressesAreStillReadAfterARestart()
    {
        QStringList addresses;
        for (int i = 0; i < DownloadFailures::kMostKept; ++i)
            addresses << m_api->url(QStringLiteral("/api/v1/media/%1?").arg(i)) + QString(4096, QLatin1Char('a' + i % 26));
        const quint64 writesBefore = DownloadFailures::instance().writesDone();
        for (const QString &address : std::as_const(addresses))
            DownloadFailures::instance().remember(address, QStringLiteral("Server answered 404 Not Found"));
        restart();
        QCOMPARE(DownloadFailures::instance().writesDone() - writesBefore, quint64(1));
        const QString path = DownloadFailures::storePath(QStringLiteral("u1"));
        QVERIFY2(QFileInfo(path).size() < DownloadFailures::kReadLimit, QByteArray::number(QFileInfo(path).size()));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(!file.readAll().contains(QString(4096, QLatin1Char('a')).toUtf8()));
        for (const QString &address : std::as_const(addresses))
            QVERIFY2(DownloadFailures::instance().failed(address), qPrintable(address.left(60)));
        QCOMPARE(DownloadFailures::instance().reason(addresses.last()), QStringLiteral("Server answered 404 Not Found"));
    }

    // Another window of the account writes the same file. Its Retry (the
    // failure gone from the file) is not written back by this window's next
    // failure, what it added stays, and this window's own Retry drops what
    // it retried only. No write waits on the interface's thread while the
    // other window holds the file.
    void anotherWindowsRetryIsNotUndone()
    {
        const QString x = m_api->url(QStringLiteral("/api/v1/media/x"));
        const QString y = m_api->url(QStringLiteral("/api/v1/media/y"));
        const QString z = m_api->url(QStringLiteral("/api/v1/media/z"));
        const QString w = m_api->url(QStringLiteral("/api/v1/media/w"));
        DownloadFailures &failures = DownloadFailures::instance();
        failures.remember(x, QStringLiteral("gone"));
        failures.remember(y, QStringLiteral("gone"));
        failures.waitForWrites();
        QCOMPARE(keptInFile(), (QStringList{digest(x), digest(y)}));

        // The other window: Retry of x, a failure of w of its own.
        const QString path = DownloadFailures::storePath(QStringLiteral("u1"));
        {
            QLockFile lock(path + QStringLiteral(".lock"));
            QVERIFY(lock.tryLock(1000));
            QSaveFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            const QJsonArray entries{QJsonObject{{"digest", digest(y)}, {"reason", "gone"}},
                                     QJsonObject{{"digest", digest(w)}, {"reason", "gone"}}};
            file.write(QJsonDocument(QJsonObject{{"failures", entries}}).toJson());
            QVERIFY(file.commit());

            // Held by the other window while this one fails once more: the
            // failure is shown at once, and written when the file is free.
            failures.remember(z, QStringLiteral("gone"));
            QVERIFY(failures.failed(z));
            QCoreApplication::processEvents();
        }
        failures.waitForWrites();
        QCOMPARE(keptInFile(), (QStringList{digest(y), digest(w), digest(z)}));

        failures.forget(y);
        failures.waitForWrites();
        QCOMPARE(keptInFile(), (QStringList{digest(w), digest(z)}));
    }

    // What failed for the medium itself stays failed for the account in the next run: the photo,
    // the voice note and the sender's avatar ask for nothing then, until the
    // person's Retry of one asks for that one once.
    void failuresAreKeptForTheNextRun()
    {
        const QString photo = QStringLiteral("7a1b2c3d-0000-4000-8000-00000000cc01");
        const QString voice = QStringLiteral("7a1b2c3d-0000-4000-8000-00000000cc02");
        const QString avatar = QStringLiteral("7a1b2c3d-0000-4000-8000-00000000cc03");
        for (const QString &id : {photo, voice, avatar})
            m_api->route(mediaPath(id), MediaRoute{404, "gone"});
        const QVariantMap voiceNote{{"type", "audio"}, {"mediaId", voice}};
        const QVariantMap photoFromAvatar{{"type", "image"}, {"mediaId", photo}, {"showAvatar", true}, {"senderAvatar", avatar}};
        const auto hits = [&] {
            return QList<int>{m_api->hits(mediaPath(photo)), m_api->hits(mediaPath(voice)), m_api->hits(mediaPath(avatar))};
        };

        QQuickItem *root = bubble(voiceNote);
        QVERIFY(root);
        QTRY_VERIFY(shown(findItem(root, QStringLiteral("voiceFailure"))));
        root = bubble(photoFromAvatar);
        QVERIFY(root);
        QTRY_VERIFY(shown(findItem(root, QStringLiteral("photoFailureText"))));
        QTRY_VERIFY(DownloadFailures::instance().failed(m_api->url(QString::fromLatin1(mediaPath(avatar)))));
        QCOMPARE(hits(), (QList<int>{1, 1, 1}));

        // The next run: nothing in memory, the account's folder remembers.
        m_view.reset();
        DownloadFailures::instance().waitForWrites();
        DownloadFailures::instance().useAccount(QStringLiteral("u-other"));
        QVERIFY(!DownloadFailures::instance().failed(m_api->url(QString::fromLatin1(mediaPath(photo)))));
        DownloadFailures::instance().useAccount(QStringLiteral("u1"));
        root = bubble(voiceNote);
        QVERIFY(root);
        QTRY_VERIFY(shown(findItem(root, QStringLiteral("voiceFailure"))));
        root = bubble(photoFromAvatar);
        QVERIFY(root);
        QTRY_VERIFY(shown(findItem(root, QStringLiteral("photoFailureText"))));
        QTest::qWait(500);
        QCOMPARE(hits(), (QList<int>{1, 1, 1}));

        m_api->route(mediaPath(photo), MediaRoute{200, png()});
        click(findItem(root, QStringLiteral("photoFallback")));
        QTRY_VERIFY(shown(findItem(findItem(root, QStringLiteral("imageBlock")), QStringLiteral("photo"))));
        QCOMPARE(hits(), (QList<int>{2, 1, 1}));

        // Signed out: nothing of it is kept for the next sign-in.
        DownloadFailures::instance().signOut();
        DownloadFailures::instance().waitForWrites();
        QVERIFY(!QFile::exists(DownloadFailures::storePath(QStringLiteral("u1"))));
        DownloadFailures::instance().useAccount(QStringLiteral("u1"));
        QVERIFY(!DownloadFailures::instance().failed(m_api->url(QString::fromLatin1(mediaPath(voice)))));
    }
};

QTEST_MAIN(TestMediaFailures)
#include "tst_media_failures.moc"
