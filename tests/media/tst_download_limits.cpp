// What any media download may take: the byte cap by origin (from the
// Content-Length and while the body streams), the total deadline of outside
// addresses and of the app's own guarded fetches, the address guard on every
// redirect hop, and no file left behind when a download is refused.

#include "core/async/Async.h"
#include "core/config/AppConfig.h"
#include "core/net/AddressGuard.h"
#include "core/net/DownloadActivity.h"
#include "core/net/DownloadFailures.h"
#include "core/net/GuardedFetch.h"
#include "core/services/MediaCacheService.h"
#include "core/utils/MediaHttpDownload.h"
#include "media/MediaTestServer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QNetworkAccessManager>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace nolu;
using nolu::test::MediaRoute;
using nolu::test::MediaTestServer;
using namespace std::chrono_literals;

namespace {
constexpr qint64 kApiCap = 512 * 1024;
constexpr qint64 kOutsideCap = 128 * 1024;

MediaRoute streamed(qint64 bytes)
{
    MediaRoute route{200};
    route.streamBytes = bytes;
    return route;
}
MediaRoute dripping(int everyMs)
{
    MediaRoute route{200};
    route.dripMs = everyMs;
    return route;
}

// Runs the download and hands back the error it ended with (empty: none).
QString downloadInto(const QString &url, const QString &path, DownloadLimits limits = {5000ms, 5000ms, 5},
                     bool *refused = nullptr)
{
    QNetworkAccessManager nam;
    try {
        async::waitFor(downloadToFile(nam, QUrl(url), QStringLiteral("tok"), path, limits));
    } catch (const DownloadError &e) {
        if (refused)
            *refused = e.refused();
        return e.message();
    }
    return {};
}
} // namespace

class TestDownloadLimits : public QObject {
    Q_OBJECT
    std::unique_ptr<MediaTestServer> m_api;
    std::unique_ptr<MediaTestServer> m_other;
    std::unique_ptr<QTemporaryDir> m_dir;

    QStringList filesLeft() const { return QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden | QDir::System); }

private Q_SLOTS:
    void init()
    {
        nolu::test::serveApiAndOtherOrigin(m_api, m_other);
        m_dir = std::make_unique<QTemporaryDir>();
        downloadCaps() = DownloadCaps{kApiCap, kOutsideCap, 3000ms};
        DownloadFailures::instance().clear();
    }
    void cleanup()
    {
        downloadCaps() = DownloadCaps{};
        m_api.reset();
        m_other.reset();
    }

    // The cap of the first address's origin, whether the server names a
    // length or only streams; past it the download fails and leaves no file
    // (no partial one, no temporary one).
    void bodyIsHeldToTheCapOfItsOrigin_data()
    {
        QTest::addColumn<bool>("outside");
        QTest::addColumn<bool>("withLength");
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<bool>("kept");
        QTest::newRow("API, length, at the cap") << false << true << kApiCap << true;
        QTest::newRow("API, length, one byte over") << false << true << kApiCap + 1 << false;
        QTest::newRow("API, no length, at the cap") << false << false << kApiCap << true;
        QTest::newRow("API, no length, streams past") << false << false << kApiCap * 8 << false;
        QTest::newRow("outside, size the API may send") << true << true << kOutsideCap * 2 << false;
        QTest::newRow("outside, no length, streams past") << true << false << kOutsideCap * 8 << false;
        QTest::newRow("outside, no length, at the cap") << true << false << kOutsideCap << true;
    }
    void bodyIsHeldToTheCapOfItsOrigin()
    {
        QFETCH(bool, outside);
        QFETCH(bool, withLength);
        QFETCH(qint64, bytes);
        QFETCH(bool, kept);
        MediaTestServer &server = outside ? *m_other : *m_api;
        server.route("/m", withLength ? MediaRoute{200, QByteArray(bytes, 'L')} : streamed(bytes));
        const QString target = m_dir->filePath(QStringLiteral("note.m4a"));
        bool refused = false;
        const QString error = downloadInto(server.url(QStringLiteral("/m")), target, {5000ms, 5000ms, 5}, &refused);
        // An unsized body ends only with the close, and a close that races the
        // last read may make the HTTP layer send the GET again: only a sized
        // answer has a fixed count.
        if (withLength)
            QCOMPARE(server.hits("/m"), 1);
        if (kept) {
            QVERIFY2(error.isEmpty(), qPrintable(error));
            QCOMPARE(QFileInfo(target).size(), bytes);
            QCOMPARE(filesLeft(), QStringList{QStringLiteral("note.m4a")});
        } else {
            QVERIFY(refused);
            QVERIFY2(error.startsWith(QLatin1String("The file is larger than")), qPrintable(error));
            QCOMPARE(filesLeft(), QStringList());
        }
    }

    // The media cache over the same fixture: no entry, nothing in its folder.
    void mediaCacheKeepsNothingOfARefusedDownload()
    {
        MediaCacheService cache;
        cache.setBaseDir(m_dir->path());
        m_other->route("/avatar.png", streamed(kOutsideCap * 16));
        const QString url = m_other->url(QStringLiteral("/avatar.png"));
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression("download failed for .*/avatar\\.png: The file is larger than"));
        QCOMPARE(async::waitFor(cache.getOrDownloadFile(url)), std::nullopt);
        QVERIFY(QDir(m_dir->filePath(QStringLiteral("nolu_media_cache"))).entryList(QDir::Files | QDir::Hidden).isEmpty());
        QCOMPARE(cache.getSyncCachedFile(url), std::nullopt);
    }

    // A server that sends a byte now and then never lets the inactivity
    // limit fire: an outside download and a guarded fetch still end on time.
    void drippingServerMeetsTheDeadline()
    {
        downloadCaps().outsideDeadline = 700ms;
        m_other->route("/drip.jpg", dripping(40));
        QElapsedTimer clock;
        clock.start();
        bool refused = false;
        const QString error =
            downloadInto(m_other->url(QStringLiteral("/drip.jpg")), m_dir->filePath(QStringLiteral("d.jpg")), {5000ms, 300ms, 5}, &refused);
        QVERIFY2(clock.elapsed() < 4000, QByteArray::number(clock.elapsed()));
        QVERIFY(refused);
        QCOMPARE(error, QStringLiteral("The download took too long and was stopped"));
        QCOMPARE(filesLeft(), QStringList());

        QNetworkAccessManager nam;
        net::GuardedGet get;
        get.url = QUrl(m_other->url(QStringLiteral("/drip.jpg")));
        get.connectTimeout = 2000ms;
        get.receiveTimeout = 300ms;
        get.totalTimeout = 700ms;
        get.cutAtLimit = false;
        clock.restart();
        QVERIFY_THROWS_EXCEPTION(net::FetchError, async::waitFor(net::guardedGet(nam, get)));
        QVERIFY2(clock.elapsed() < 4000, QByteArray::number(clock.elapsed()));
    }

    // An answer of the API origin that redirects elsewhere is judged by the
    // address guard like any outside address: a refused host gets no request.
    void redirectToARefusedHostIsRefused_data()
    {
        QTest::addColumn<QString>("location");
        QTest::newRow("private address") << QStringLiteral("http://10.1.2.3/x.m4a");
        QTest::newRow("loopback, not allowed") << QStringLiteral("{other}/x.m4a");
        QTest::newRow("this network") << QStringLiteral("http://0.0.0.0:{port}/x.m4a");
    }
    void redirectToARefusedHostIsRefused()
    {
        QFETCH(QString, location);
        AppConfig config = AppConfig::current();
        config.allowLoopbackFetches = false;
        AppConfig::setCurrent(config);
        location.replace(QLatin1String("{other}"), m_other->origin()).replace(QLatin1String("{port}"), QString::number(m_other->port()));
        m_other->route("/x.m4a", MediaRoute{200, QByteArray(2048, 'x')});
        m_api->route("/api/v1/media/n1", MediaRoute{302, {}, {{"Location", location.toLatin1()}}});
        const QString target = m_dir->filePath(QStringLiteral("note.m4a"));
        bool refused = false;
        const QString error = downloadInto(m_api->url(QStringLiteral("/api/v1/media/n1")), target, {5000ms, 5000ms, 5}, &refused);
        QVERIFY(refused);
        QVERIFY2(error.startsWith(QLatin1String("Address refused")), qPrintable(error));
        QCOMPARE(m_api->hits("/api/v1/media/n1"), 1);
        QVERIFY(m_other->requests.isEmpty());
        QCOMPARE(filesLeft(), QStringList());
    }

    // A body without a length and without an end is cut as soon as the
    // bytes pass the cap, not after the socket's buffers fill: the server
    // gets to hand over little more than the cap.
    void endlessBodyStopsAtTheCap_data()
    {
        QTest::addColumn<bool>("outside");
        QTest::newRow("API") << false;
        QTest::newRow("outside") << true;
    }
    void endlessBodyStopsAtTheCap()
    {
        QFETCH(bool, outside);
        MediaTestServer &server = outside ? *m_other : *m_api;
        const qint64 cap = outside ? kOutsideCap : kApiCap;
        server.route("/endless", streamed(4LL * 1024 * 1024 * 1024));
        QElapsedTimer clock;
        clock.start();
        QNetworkAccessManager nam;
        std::optional<DownloadError> error;
        try {
            async::waitFor(downloadToFile(nam, QUrl(server.url(QStringLiteral("/endless"))), QStringLiteral("tok"),
                                          m_dir->filePath(QStringLiteral("e.jpg")), {5000ms, 5000ms, 5}));
        } catch (const DownloadError &e) {
            error = e;
        }
        QVERIFY(error && error->refused());
        QVERIFY2(error->message().startsWith(QLatin1String("The file is larger than")), qPrintable(error->message()));
        QVERIFY(error->received() > cap);
        QVERIFY2(error->received() <= cap + 1024 * 1024, QByteArray::number(error->received()));
        // The server's count adds what the sockets' buffers hold on both ends
        // (a few MiB on loopback), never a runaway read.
        QTest::qWait(200);
        QVERIFY2(server.streamed("/endless") <= cap + 16 * 1024 * 1024, QByteArray::number(server.streamed("/endless")));
        QVERIFY2(clock.elapsed() < 3000, QByteArray::number(clock.elapsed()));
        QCOMPARE(filesLeft(), QStringList());
    }

    // The API's own media too: a drip fails the lowest rate, a steady trickle
    // the total time (which only a size can stretch).
    void everyDownloadHasATotalTimeAndALowestRate_data()
    {
        QTest::addColumn<bool>("outside");
        QTest::addColumn<qint64>("minRate");
        QTest::addColumn<QString>("expected");
        QTest::newRow("API, drip") << false << qint64(1024) << QStringLiteral("The download was too slow and was stopped");
        QTest::newRow("outside, drip") << true << qint64(1024) << QStringLiteral("The download was too slow and was stopped");
        QTest::newRow("API, trickle past the total") << false << qint64(0) << QStringLiteral("The download took too long and was stopped");
    }
    void everyDownloadHasATotalTimeAndALowestRate()
    {
        QFETCH(bool, outside);
        QFETCH(qint64, minRate);
        QFETCH(QString, expected);
        downloadCaps().apiDeadline = 900ms;
        downloadCaps().outsideDeadline = 900ms;
        downloadCaps().minRate = minRate;
        downloadCaps().rateWindow = 250ms;
        MediaTestServer &server = outside ? *m_other : *m_api;
        server.route("/drip.m4a", dripping(20));
        QElapsedTimer clock;
        clock.start();
        bool refused = false;
        // The inactivity limit alone would never fire: a byte comes every 20 ms.
        const QString error =
            downloadInto(server.url(QStringLiteral("/drip.m4a")), m_dir->filePath(QStringLiteral("d.m4a")), {5000ms, 5000ms, 5}, &refused);
        QCOMPARE(error, expected);
        QVERIFY(refused);
        QVERIFY2(clock.elapsed() < (minRate > 0 ? 800 : 2500), QByteArray::number(clock.elapsed()));
        QVERIFY(clock.elapsed() >= (minRate > 0 ? 200 : 850));
        QCOMPARE(filesLeft(), QStringList());
    }

    // The total time grows with the announced size: the same paced body
    // (eight parts over about 0.8 s, past the 0.3 s base) fits the time of
    // a slow budget and not that of a fast one.
    void totalTimeGrowsWithTheAnnouncedSize_data()
    {
        QTest::addColumn<qint64>("budgetRate");
        QTest::addColumn<bool>("fits");
        QTest::newRow("two seconds more") << qint64(64 * 1024) << true;
        QTest::newRow("a tenth of a second more") << qint64(1024 * 1024) << false;
    }
    void totalTimeGrowsWithTheAnnouncedSize()
    {
        QFETCH(qint64, budgetRate);
        QFETCH(bool, fits);
        downloadCaps().apiDeadline = 300ms;
        downloadCaps().budgetRate = budgetRate;
        downloadCaps().minRate = 0;
        MediaRoute route{200, QByteArray(128 * 1024, 'b')};
        route.paceMs = 100;
        m_api->route("/big.pdf", route);
        const QString error = downloadInto(m_api->url(QStringLiteral("/big.pdf")), m_dir->filePath(QStringLiteral("b.pdf")));
        if (fits)
            QVERIFY2(error.isEmpty(), qPrintable(error));
        else
            QCOMPARE(error, QStringLiteral("The download took too long and was stopped"));
    }

    // What a download shows moves with its bytes, at most every 250 ms:
    // eight parts over 0.8 s are told three times or so, not eight, only
    // for their address, and nothing is told once the download ended.
    void arrivingBytesAreToldAFewTimesASecond()
    {
        MediaRoute route{200, QByteArray(8 * 1024, 'p')};
        route.paceMs = 100;
        m_api->route("/paced.bin", route);
        const QString url = m_api->url(QStringLiteral("/paced.bin"));
        QStringList told;
        const auto listening = connect(&DownloadActivity::instance(), &DownloadActivity::moved, this,
                                       [&told](const QString &address) { told << address; });
        const QString error = downloadInto(url, m_dir->filePath(QStringLiteral("p.bin")));
        QVERIFY2(error.isEmpty(), qPrintable(error));
        const qsizetype atEnd = told.size();
        QTest::qWait(2 * DownloadActivity::kIntervalMs);
        disconnect(listening);
        QVERIFY2(atEnd >= 2 && atEnd <= 4, qPrintable(told.join(QLatin1Char(' '))));
        QCOMPARE(told.size(), atEnd);
        QCOMPARE(told.count(url), told.size());
    }
};

QTEST_GUILESS_MAIN(TestDownloadLimits)
#include "tst_download_limits.moc"
