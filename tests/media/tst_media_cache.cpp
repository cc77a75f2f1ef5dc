#include "core/async/Async.h"
#include "core/config/AppConfig.h"
#include "core/net/DownloadFailures.h"
#include "core/services/MediaCacheService.h"
#include "media/MediaTestServer.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace nolu;
using nolu::test::MediaRoute;
using nolu::test::MediaTestServer;
using namespace std::chrono_literals;

namespace {
const QByteArray kUuid = "0b6f1c2d-aaaa-4bbb-9ccc-0123456789ab";

QStringList leftovers(const QString &dir)
{
    return QDir(dir).entryList({QStringLiteral("*.tmp_*")}, QDir::Files);
}
} // namespace

class TestMediaCache : public QObject {
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<MediaCacheService> m_cache;
    std::unique_ptr<MediaTestServer> m_api;
    std::unique_ptr<MediaTestServer> m_other;
    QString m_cacheDir;

private Q_SLOTS:
    void init()
    {
        nolu::test::serveApiAndOtherOrigin(m_api, m_other);
        m_dir = std::make_unique<QTemporaryDir>();
        m_cache = std::make_unique<MediaCacheService>();
        m_cache->setBaseDir(m_dir->path());
        m_cacheDir = m_dir->filePath(QStringLiteral("nolu_media_cache"));
        DownloadFailures::instance().clear();
    }
    void cleanup()
    {
        m_cache.reset();
        m_api.reset();
        m_other.reset();
    }

    void concurrentRequestsShareOneDownload()
    {
        const QByteArray path = "/api/v1/media/" + kUuid;
        m_api->route(path, MediaRoute{200, "PHOTO", {}, 80});
        const QString url = m_api->url(QString::fromLatin1(path));
        std::optional<QString> a, b;
        bool aDone = false, bDone = false;
        auto run = [&](std::optional<QString> &out, bool &done) -> QCoro::Task<> {
            out = co_await m_cache->getOrDownloadFile(url, QStringLiteral("t"));
            done = true;
        };
        run(a, aDone);
        run(b, bDone);
        QTRY_VERIFY(aDone && bDone);
        QCOMPARE(m_api->hits(path), 1);
        QVERIFY(a && b);
        QCOMPARE(*a, *b);
        QCOMPARE(*a, m_cacheDir + QLatin1Char('/') + QString::fromLatin1(kUuid) + QStringLiteral(".bin"));
        QFile f(*a);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("PHOTO"));

        // Served from disk afterwards, also under an address with the same id.
        QCOMPARE(m_cache->getSyncCachedFile(url), a);
        QCOMPARE(async::waitFor(m_cache->getOrDownloadFile(url + QStringLiteral("?thumb=1"))), a);
        QCOMPARE(m_api->requests.size(), 1);
    }

    // An address on another origin that carries a media id is another file:
    // it never takes the id's entry, in either order.
    void sameIdOnAnotherOriginNeverSharesTheEntry_data()
    {
        QTest::addColumn<bool>("outsideFirst");
        QTest::newRow("outside first") << true;
        QTest::newRow("API first") << false;
    }
    void sameIdOnAnotherOriginNeverSharesTheEntry()
    {
        QFETCH(bool, outsideFirst);
        const QByteArray mediaPath = "/api/v1/media/" + kUuid;
        m_api->route(mediaPath, MediaRoute{200, "REAL"});
        const QString real = m_api->url(QString::fromLatin1(mediaPath));
        const QString fake = m_other->url(QString::fromLatin1(mediaPath) + QStringLiteral(".jpg"));
        m_other->route(mediaPath + ".jpg", MediaRoute{200, "FAKE"});
        const auto read = [](const std::optional<QString> &file) {
            QFile f(file.value_or(QString()));
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<none>");
        };
        std::optional<QString> realFile, fakeFile;
        if (outsideFirst) {
            fakeFile = async::waitFor(m_cache->getOrDownloadFile(fake));
            QCOMPARE(m_cache->getSyncCachedFile(real), std::nullopt);
            realFile = async::waitFor(m_cache->getOrDownloadFile(real, QStringLiteral("t")));
        } else {
            realFile = async::waitFor(m_cache->getOrDownloadFile(real, QStringLiteral("t")));
            QCOMPARE(m_cache->getSyncCachedFile(fake), std::nullopt);
            fakeFile = async::waitFor(m_cache->getOrDownloadFile(fake));
        }
        QCOMPARE(read(realFile), QByteArray("REAL"));
        QCOMPARE(read(fakeFile), QByteArray("FAKE"));
        QVERIFY(realFile != fakeFile);
        QCOMPARE(m_api->requests.size(), 1);
        QCOMPARE(m_other->requests.size(), 1);
        // Also after a restart, from the folder alone.
        MediaCacheService again;
        again.setBaseDir(m_dir->path());
        async::waitFor(again.init());
        QCOMPARE(read(again.getSyncCachedFile(real)), QByteArray("REAL"));
        QCOMPARE(read(again.getSyncCachedFile(fake)), QByteArray("FAKE"));
        // A file an earlier run cached under the id still serves the API address.
        QCOMPARE(*realFile, m_cacheDir + QLatin1Char('/') + QString::fromLatin1(kUuid) + QStringLiteral(".bin"));
    }

    // Addresses the service did not give go through the address guard.
    void outsideAddressesPassTheAddressGuard()
    {
        AppConfig config = AppConfig::current();
        config.allowLoopbackFetches = false;
        AppConfig::setCurrent(config);
        m_other->route("/a.png", MediaRoute{200, "A"});
        m_api->route("/b.png", MediaRoute{200, "B"});
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression("^\\[MediaCacheService\\] download failed for .*/a\\.png: Address refused"));
        QCOMPARE(async::waitFor(m_cache->getOrDownloadFile(m_other->url(QStringLiteral("/a.png")))), std::nullopt);
        QVERIFY(m_other->requests.isEmpty());
        // The API origin is the service itself.
        QVERIFY(async::waitFor(m_cache->getOrDownloadFile(m_api->url(QStringLiteral("/b.png")))));
    }

    void errorStatusYieldsNoneAndNoTemporaryFile_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("404") << 404 << QByteArray("missing");
        QTest::newRow("500") << 500 << QByteArray("oops");
        QTest::newRow("200 empty") << 200 << QByteArray();
    }
    void errorStatusYieldsNoneAndNoTemporaryFile()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        m_api->route("/m/a.png", MediaRoute{status, body});
        const QString url = m_api->url(QStringLiteral("/m/a.png"));
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression("^\\[MediaCacheService\\] download failed for .*/m/a\\.png: "));
        QCOMPARE(async::waitFor(m_cache->getOrDownloadFile(url)), std::nullopt);
        QVERIFY(QDir(m_cacheDir).entryList(QDir::Files).isEmpty());
        QVERIFY(DownloadFailures::instance().reason(url).has_value());
        // Asked again (the view drawn again): no request until the person retries.
        m_api->route("/m/a.png", MediaRoute{200, "PNG"});
        QCOMPARE(async::waitFor(m_cache->getOrDownloadFile(url)), std::nullopt);
        QCOMPARE(m_api->hits("/m/a.png"), 1);
        DownloadFailures::instance().forget(url);
        QVERIFY(async::waitFor(m_cache->getOrDownloadFile(url)).has_value());
        QCOMPARE(m_api->hits("/m/a.png"), 2);
    }

    void tokenGoesOnlyToTheApiOrigin()
    {
        m_api->route("/a.png", MediaRoute{200, "A"});
        m_other->route("/b.png", MediaRoute{200, "B"});
        m_cache->setTokenSource([] { return QStringLiteral("memtoken"); });
        QVERIFY(async::waitFor(m_cache->getOrDownloadFile(m_api->url(QStringLiteral("/a.png")))));
        QVERIFY(async::waitFor(m_cache->getOrDownloadFile(m_other->url(QStringLiteral("/b.png")), QStringLiteral("given"))));
        QCOMPARE(m_api->requests.value(0).headers.value("authorization"), QByteArray("Bearer memtoken"));
        QVERIFY(!m_other->requests.value(0).hasHeader("authorization"));
    }

    void redirectToAnotherOriginDropsTheToken()
    {
        m_other->route("/final.png", MediaRoute{200, "IMG"});
        m_api->route("/hop.png", MediaRoute{302, {}, {{"Location", m_other->url(QStringLiteral("/final.png")).toLatin1()}}});
        const auto file = async::waitFor(m_cache->getOrDownloadFile(m_api->url(QStringLiteral("/hop.png")), QStringLiteral("tok")));
        QVERIFY(file);
        QCOMPARE(m_api->requests.value(0).headers.value("authorization"), QByteArray("Bearer tok"));
        QCOMPARE(m_other->requests.size(), 1);
        QVERIFY(!m_other->requests.value(0).hasHeader("authorization"));
    }

    void emptyTokenSendsNoHeader()
    {
        m_api->route("/a.png", MediaRoute{200, "A"});
        QVERIFY(async::waitFor(m_cache->getOrDownloadFile(m_api->url(QStringLiteral("/a.png")), QString())));
        QVERIFY(!m_api->requests.value(0).hasHeader("authorization"));
    }

    void initIndexesOnlyCompleteFiles()
    {
        QDir().mkpath(m_cacheDir);
        auto write = [&](const QString &name, const QByteArray &data) {
            QFile f(m_cacheDir + QLatin1Char('/') + name);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(data);
        };
        const QString kept = QStringLiteral("11111111-2222-3333-4444-555555555555");
        const QString empty = QStringLiteral("22222222-2222-3333-4444-555555555555");
        const QString partial = QStringLiteral("33333333-2222-3333-4444-555555555555");
        write(kept + QStringLiteral(".jpg"), "JPG");
        write(empty + QStringLiteral(".bin"), "");
        write(partial + QStringLiteral(".tmp_1700000000000_abc"), "HALF");
        async::waitFor(m_cache->init());
        // The index finds a file whatever extension the address suggests.
        QCOMPARE(m_cache->getSyncCachedFile(m_api->url(QStringLiteral("/api/v1/media/") + kept)),
                 m_cacheDir + QLatin1Char('/') + kept + QStringLiteral(".jpg"));
        QCOMPARE(m_cache->getSyncCachedFile(m_api->url(QStringLiteral("/api/v1/media/") + empty)), std::nullopt);
        QCOMPARE(m_cache->getSyncCachedFile(m_api->url(QStringLiteral("/api/v1/media/") + partial)), std::nullopt);
        QCOMPARE(m_cache->getSyncCachedFile(QString()), std::nullopt);

        // A zero-byte final file is downloaded again and replaced.
        m_api->route(QStringLiteral("/api/v1/media/%1").arg(empty).toLatin1(), MediaRoute{200, "NEW"});
        const auto file = async::waitFor(m_cache->getOrDownloadFile(m_api->url(QStringLiteral("/api/v1/media/") + empty)));
        QVERIFY(file);
        QFile f(*file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("NEW"));
    }

    void stalledDownloadEndsAfterReceiveTimeout()
    {
        m_cache->setTimeouts(2000ms, 150ms);
        m_api->route("/slow.mp4", MediaRoute{200, QByteArray(4096, 'x'), {}, 0, true});
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression("download failed for .*/slow\\.mp4: .*stalled"));
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(async::waitFor(m_cache->getOrDownloadFile(m_api->url(QStringLiteral("/slow.mp4")))), std::nullopt);
        QVERIFY(clock.elapsed() < 1500);
        QVERIFY(leftovers(m_cacheDir).isEmpty());
        QVERIFY(QDir(m_cacheDir).entryList(QDir::Files).isEmpty());
    }

    void unreachableServerYieldsNone()
    {
        const QString url = m_other->url(QStringLiteral("/x.png"));
        m_other.reset(); // nothing listens there any more
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression("download failed for "));
        QCOMPARE(async::waitFor(m_cache->getOrDownloadFile(url)), std::nullopt);
        QCOMPARE(async::waitFor(m_cache->getOrDownloadFile(QString())), std::nullopt);
    }
};

QTEST_GUILESS_MAIN(TestMediaCache)
#include "tst_media_cache.moc"
