// Pictures from other sites reach the screen only through the app's own
// loader: every hop passes the address guard, a host name is resolved here
// and the checked address is the one connected to, and only pictures within
// the limits come back. The preview card's Image never gets the address.

#include "support/ScreenItems.h"
#include "support/ScreenHarness.h"
#include "media/MediaTestServer.h"

#include "core/async/Async.h"
#include "core/config/AppConfig.h"
#include "core/net/AddressGuard.h"
#include "core/ui/images/RemoteImageProvider.h"
#include "features/chat/ui/bubbles/UrlPreviewController.h"

#include <QBuffer>
#include <QImage>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>

using namespace nolu;
using nolu::test::findItem;
using nolu::test::MediaRoute;
using nolu::test::MediaTestServer;

namespace {
// The default sides differ, 4 by 3, so a width and height mixed up by the decoder would show.
QByteArray png(int w = 4, int h = 3)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}
const QList<QPair<QByteArray, QByteArray>> kPng = {{"Content-Type", "image/png"}};

} // namespace

// Two servers play the parts of outside and inside. Both can be reached from this process, so a
// refused fetch is recognised by an empty request log and not by a failed connection. init()
// rebuilds the servers, the names and the loader's memory before each test and each data row.
class TestRemoteImages : public QObject {
    Q_OBJECT
    // The outside site: on loopback, which the setting opens for its port only.
    std::unique_ptr<MediaTestServer> m_site;
    // Something inside this machine, on every local address: never to be asked.
    std::unique_ptr<MediaTestServer> m_inside;
    // The whole name service of these tests: a host not listed here resolves to an empty list, and
    // no real lookup takes place.
    QHash<QString, QList<QHostAddress>> m_names;

    // Blocks until the loader has finished. No value means the picture was refused or could not be
    // had.
    std::optional<QByteArray> fetch(const QString &url) { return async::waitFor(RemoteImages::instance().fetch(url)); }
    QString fill(QString text) const
    {
        return text.replace(QStringLiteral("{site}"), QString::number(m_site->port()))
            .replace(QStringLiteral("{inside}"), QString::number(m_inside->port()));
    }

private Q_SLOTS:
    // Installed before the first QML is loaded, so that the card test can ask for problems at its
    // end.
    void initTestCase() { test::QmlProblemWatch::install(); }
    void init()
    {
        m_site = std::make_unique<MediaTestServer>();
        // Any covers IPv4 and IPv6, so the IPv6 rows would also reach this server if the guard let
        // them pass.
        m_inside = std::make_unique<MediaTestServer>(QHostAddress(QHostAddress::Any));
        AppConfig config;
        config.allowLoopbackFetches = true;
        AppConfig::setCurrent(config);
        // Loopback as a whole is allowed just above; this narrows it to the outside site's port.
        // The server must already be listening for its port to be known.
        net::setLoopbackPorts({m_site->port()});
        m_names.clear();
        // The map is read at lookup time, so a test may add names after this point.
        net::setHostLookup([this](const QString &host) { return m_names.value(host); });
        // The loader is one object for the whole process and remembers successes and failures. A
        // new server may get a port used before, and an old answer would then be returned for it.
        RemoteImages::instance().clear();
    }
    void cleanup()
    {
        // The installed lookup refers to this test object and the port list to a server about to
        // close, so both are withdrawn before the servers go.
        net::setHostLookup({});
        net::setLoopbackPorts({});
        m_site.reset();
        m_inside.reset();
    }

    void picturesArriveByAddressByNameAndAfterARedirect()
    {
        const QByteArray picture = png();
        m_site->route("/pic.png", MediaRoute{200, picture, kPng});
        // The relative target has to be resolved against the address of the redirecting page.
        m_site->route("/hop", MediaRoute{302, {}, {{"Location", "/pic.png"}}});
        // The name exists only in this map, so a request that arrives under it proves the loader
        // used this lookup.
        m_names.insert(QStringLiteral("pics.test"), {QHostAddress(QStringLiteral("127.0.0.1"))});

        QCOMPARE(fetch(m_site->url(QStringLiteral("/pic.png"))), std::optional<QByteArray>(picture));
        // A name is resolved here and the checked address asked; the name stays in Host.
        QCOMPARE(fetch(fill(QStringLiteral("http://pics.test:{site}/pic.png"))), std::optional<QByteArray>(picture));
        // Host carries the name together with the port, as the site would see it from a direct
        // request.
        QCOMPARE(m_site->requests.last().headers.value("host"), fill(QStringLiteral("pics.test:{site}")).toLatin1());
        // The site learns nothing about the user's session: neither credentials nor cookies are
        // sent.
        QVERIFY(!m_site->requests.last().hasHeader("authorization"));
        QVERIFY(!m_site->requests.last().hasHeader("cookie"));
        QCOMPARE(fetch(m_site->url(QStringLiteral("/hop"))), std::optional<QByteArray>(picture));
        // Three hits: by address, by name and through the redirect. The memory goes by the address
        // asked for, so the picture already fetched directly is requested again when it is reached
        // another way.
        QCOMPARE(m_site->hits("/pic.png"), 3);
        // Kept for the run: asked once per address.
        QCOMPARE(fetch(m_site->url(QStringLiteral("/pic.png"))), std::optional<QByteArray>(picture));
        QCOMPARE(m_site->hits("/pic.png"), 3);
        // An empty requested size leaves a small picture at its own size.
        QCOMPARE(RemoteImages::decode(picture, {}).size(), QSize(4, 3));
    }

    // Rows with {inside} try addresses of this machine on a port that is not opened. Rows with
    // {site} use the opened port, so there only the resolved addresses can cause the refusal.
    void inwardAddressesAreNeverAsked_data()
    {
        QTest::addColumn<QString>("target");
        QTest::newRow("loopback, a port the setting does not open") << "http://127.0.0.1:{inside}/x.png";
        QTest::newRow("localhost by name") << "http://localhost:{inside}/x.png";
        QTest::newRow("unspecified IPv4") << "http://0.0.0.0:{inside}/x.png";
        QTest::newRow("unspecified IPv6") << "http://[::]:{inside}/x.png";
        QTest::newRow("IPv6 loopback") << "http://[::1]:{inside}/x.png";
        QTest::newRow("mapped loopback") << "http://[::ffff:127.0.0.1]:{inside}/x.png";
        // Names whose addresses include a private one are refused whole,
        // though their other address would answer.
        QTest::newRow("name to a private address") << "http://intranet.test:{site}/x.png";
        QTest::newRow("name to link-local") << "http://metadata.test:{site}/x.png";
        QTest::newRow("name to unique-local IPv6") << "http://ula.test:{site}/x.png";
        QTest::newRow("name to a mapped private address") << "http://mapped.test:{site}/x.png";
        QTest::newRow("name to a NAT64 private address") << "http://nat64.test:{site}/x.png";
    }
    void inwardAddressesAreNeverAsked()
    {
        QFETCH(QString, target);
        target = fill(target);
        // The second address of each name is the permitted site. A loader that skipped the private
        // address and tried the next one would get a picture, and the test would fail.
        const QHostAddress site(QStringLiteral("127.0.0.1"));
        m_names.insert(QStringLiteral("intranet.test"), {QHostAddress(QStringLiteral("10.0.0.8")), site});
        m_names.insert(QStringLiteral("metadata.test"), {QHostAddress(QStringLiteral("169.254.169.254")), site});
        m_names.insert(QStringLiteral("ula.test"), {QHostAddress(QStringLiteral("fd00::5")), site});
        m_names.insert(QStringLiteral("mapped.test"), {QHostAddress(QStringLiteral("::ffff:192.168.1.4")), site});
        // The last 32 bits carry the IPv4 address: c0a8:104 is c0.a8.01.04, that is 192.168.1.4.
        m_names.insert(QStringLiteral("nat64.test"), {QHostAddress(QStringLiteral("64:ff9b::c0a8:104")), site});
        // Both servers offer the picture, so a slip of the guard yields a real picture and a
        // logged request.
        m_site->route("/x.png", MediaRoute{200, png(), kPng});
        m_inside->route("/x.png", MediaRoute{200, png(), kPng});
        // The first hop is permitted and only its target is not, which tests the check made on the
        // next hop.
        m_site->route("/hop", MediaRoute{302, {}, {{"Location", target.toLatin1()}}});

        // Asked for directly, and reached by a redirect from the outside site.
        QCOMPARE(fetch(target), std::nullopt);
        QCOMPARE(fetch(m_site->url(QStringLiteral("/hop"))), std::nullopt);
        // One hit proves the redirect was really reached, so the missing picture is due to its
        // target and not to an earlier failure.
        QCOMPARE(m_site->hits("/hop"), 1);
        QCOMPARE(m_site->hits("/x.png"), 0);
        QCOMPARE(m_inside->requests.size(), 0);
    }

    // Size 0 means the small picture as it is; any other value is the exact length of the whole
    // body.
    void onlyPicturesWithinTheLimits_data()
    {
        QTest::addColumn<QByteArray>("type");
        QTest::addColumn<int>("size");
        QTest::addColumn<bool>("kept");
        QTest::newRow("png") << QByteArray("image/png") << 0 << true;
        // Letter case and parameters of the type do not matter. The body is still a PNG, so at
        // this stage the declared type decides, not the content.
        QTest::newRow("type with parameters") << QByteArray("Image/JPEG; q=1") << 0 << true;
        QTest::newRow("a page") << QByteArray("text/html") << 0 << false;
        QTest::newRow("svg") << QByteArray("image/svg+xml") << 0 << false;
        QTest::newRow("no type") << QByteArray() << 0 << false;
        // The cap itself is still accepted; one byte more is refused.
        QTest::newRow("at the cap") << QByteArray("image/png") << int(RemoteImages::kMaxBytes) << true;
        QTest::newRow("past the cap") << QByteArray("image/png") << int(RemoteImages::kMaxBytes) + 1 << false;
    }
    void onlyPicturesWithinTheLimits()
    {
        QFETCH(QByteArray, type);
        QFETCH(int, size);
        QFETCH(bool, kept);
        QByteArray body = png();
        // The padding is reduced by the picture's own length, so the body is exactly size bytes
        // and not size plus the picture.
        if (size > 0)
            body.append(QByteArray(size - body.size(), '\0'));
        QList<QPair<QByteArray, QByteArray>> headers;
        if (!type.isEmpty())
            headers.append({"Content-Type", type});
        m_site->route("/p", MediaRoute{200, body, headers});
        const auto got = fetch(m_site->url(QStringLiteral("/p")));
        QCOMPARE(got.has_value(), kept);
        // The full length must arrive: a body at the cap is not cut short.
        if (kept)
            QCOMPARE(got->size(), body.size());
        // A failure is not asked again in this run.
        fetch(m_site->url(QStringLiteral("/p")));
        // One hit after two fetches, for pictures that were kept as well as for refused ones.
        QCOMPARE(m_site->hits("/p"), 1);
    }

    // The content is judged here without any declared type. A requested size is covered, not
    // fitted: 400 by 200 for a 100 by 100 view becomes 200 by 100, where the shorter side just
    // reaches 100.
    void decodesOnlyRasterPicturesWithinTheirLimits()
    {
        QVERIFY(RemoteImages::decode(QByteArray("<svg xmlns='http://www.w3.org/2000/svg' width='9' height='9'/>"), {}).isNull());
        QVERIFY(RemoteImages::decode(QByteArray("not a picture"), {}).isNull());
        // Scaled to what the view asked for, and never past the largest side.
        QCOMPARE(RemoteImages::decode(png(400, 200), QSize(100, 100)).size(), QSize(200, 100));
        // Nothing is requested here, so only the largest side applies. The 4:1 shape is kept,
        // which makes the height a quarter of the limit.
        QCOMPARE(RemoteImages::decode(png(4096, 1024), {}).size(), QSize(RemoteImages::kMaxSide, RemoteImages::kMaxSide / 4));
    }

    // The card as the chat draws it: its Image only ever sees "image://remote/".
    void previewCardShowsWhatTheLoaderHands()
    {
        m_site->route("/pic.png", MediaRoute{200, png(8, 8), kPng});
        m_site->route("/page", MediaRoute{200,
                                          "<title>Site</title><meta property=\"og:image\" content=\"/pic.png\">",
                                          {{"Content-Type", "text/html"}}});
        // The page itself may be fetched and only its picture points at the inside server, so the
        // title must arrive while the picture is refused.
        m_site->route("/inward", MediaRoute{200,
                                            fill(QStringLiteral("<title>Inward</title><meta property=\"og:image\" "
                                                                "content=\"http://127.0.0.1:{inside}/x.png\">"))
                                                .toUtf8(),
                                            {{"Content-Type", "text/html"}}});
        m_inside->route("/x.png", MediaRoute{200, png(), kPng});
        QQuickView view;
        // Lets the engine find the Nolu.App module in the compiled-in resources.
        view.engine()->addImportPath(QStringLiteral("qrc:/"));
        view.resize(400, 600);
        QQmlComponent component(view.engine());
        component.setData(fill(QStringLiteral("import QtQuick\nimport Nolu.App\nColumn { width: 300\n"
                                              " UrlPreviewCard { objectName: 'good'; width: 300; url: 'http://127.0.0.1:{site}/page' }\n"
                                              " UrlPreviewCard { objectName: 'inward'; width: 300; url: 'http://127.0.0.1:{site}/inward' }\n}\n"))
                              .toUtf8(),
                          QUrl());
        // create() returns null when the QML has an error, and the check below then prints the
        // reason.
        auto *root = qobject_cast<QQuickItem *>(component.create());
        QVERIFY2(root, qPrintable(component.errorString()));
        // The view shows the root already created, so the items searched below are the same ones
        // being drawn.
        view.setContent(QUrl(), &component, root);
        view.show();

        QQuickItem *good = findItem(root, QStringLiteral("good"));
        QQuickItem *inward = findItem(root, QStringLiteral("inward"));
        QQuickItem *goodImage = findItem(good, QStringLiteral("previewImage"));
        QQuickItem *inwardImage = findItem(inward, QStringLiteral("previewImage"));
        // The page and then its picture load asynchronously, so the status is polled until it
        // changes.
        QTRY_COMPARE(goodImage->property("status").toInt(), 1); // Image.Ready
        QVERIFY(goodImage->property("source").toUrl().toString().startsWith(QStringLiteral("image://remote/")));
        QCOMPARE(m_site->hits("/pic.png"), 1);
        // The inward picture is refused by the loader and drops out; the title still shows.
        auto *inwardPreview = inward->findChild<UrlPreviewController *>();
        QVERIFY(inwardPreview);
        // An empty image address alone would also hold before the page has arrived. Waiting for
        // the title in the same condition makes sure the preview was filled first.
        QTRY_VERIFY(inwardPreview->title() == QLatin1String("Inward") && inwardPreview->imageUrl().isEmpty());
        QCOMPARE(inwardImage->property("source").toUrl(), QUrl());
        QVERIFY(inward->isVisible());
        // The inside server has this picture ready, so an empty log means it was never asked, by
        // the loader or by the Image.
        QCOMPARE(m_inside->requests.size(), 0);
        QCOMPARE(test::QmlProblemWatch::problems(), QStringList());
    }
};

// The card test opens a QQuickView, which needs the GUI application this macro sets up.
QTEST_MAIN(TestRemoteImages)
#include "tst_remoteimages.moc"
