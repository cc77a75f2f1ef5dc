/*
 * Checks link previews from the raw link to the extracted title, description and image. FakeSites
 * serves pages on loopback and logs what arrives, while fetch() asks a UrlPreviewService and waits
 * for its result, so tests can compare the answer with the requests that were really made. Other
 * tests call the page search and the address rules directly, without a server. Loopback fetching
 * is a process-wide setting that init() turns on before each test, because the fake sites could
 * not be reached otherwise. Most tests create their own service and so start with an empty cache;
 * the test of the default time limit uses the shared instance.
 */
#include "core/async/Async.h"
#include "core/config/AppConfig.h"
#include "core/net/AddressGuard.h"
#include "core/services/UrlPreviewService.h"

#include <QElapsedTimer>
#include <QFile>
#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QProcess>
#include <QRegularExpression>
#include <QSslConfiguration>
#include <QSslKey>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace std::chrono_literals;
using nolu::UrlMetadata;
using nolu::UrlPreviewService;
using OptText = std::optional<QString>;


namespace {

// What the fake site answers for one path. The default constructor is needed because Page is also
// used as a test data column, whose values are created empty first.
struct Page {
    Page() = default;
    Page(int s, QByteArray b, QList<std::pair<QByteArray, QByteArray>> h = {}, bool quiet = false)
        : status(s), body(std::move(b)), headers(std::move(h)), silent(quiet)
    {
    }
    int status = 200;
    QByteArray body;
    QList<std::pair<QByteArray, QByteArray>> headers;
    bool silent = false; // accepts the request and never answers
};

// Fake web sites on 127.0.0.1: one page per path, with a log of what came in.
class FakeSites {
public:
    // The route handler captures this, so the object must stay where it was created for as long as
    // the server runs.
    explicit FakeSites(bool tls = false, const QSslCertificate &cert = QSslCertificate(),
                       const QSslKey &key = QSslKey())
    {
        // A QUrl argument matches the rest of the path, slashes included. For "/dir/page" it holds
        // "dir/page", and the leading slash is put back to form the key used in pages and hits.
        m_server.route("/<arg>", [this](const QUrl &path, const QHttpServerRequest &request,
                                        QHttpServerResponder &&responder) {
            const QString key = QLatin1Char('/') + path.path();
            // Counted before the page is looked up, so unknown paths and silent pages are counted
            // too.
            hits[key] += 1;
            hosts.append(request.value("Host"));
            userAgents.append(request.value("User-Agent"));
            accepts.append(request.value("Accept"));
            const Page page = pages.value(key, Page{404, "missing", {}, false});
            if (page.silent) {
                // Keeps the responder alive with nothing written, so the client is left waiting
                // until its own time limit ends the request.
                m_parked.push_back(std::make_shared<QHttpServerResponder>(std::move(responder)));
                return;
            }
            // The answer is written piece by piece, in the order HTTP demands, which lets a page
            // choose any status and add headers such as Location.
            responder.writeStatusLine(QHttpServerResponder::StatusCode(page.status));
            responder.writeHeader("Content-Type", "text/html; charset=utf-8");
            // Written by hand along with the other headers; it tells the client where the body
            // ends.
            responder.writeHeader("Content-Length", QByteArray::number(page.body.size()));
            for (const auto &[name, value] : page.headers)
                responder.writeHeader(name, value);
            responder.writeBody(page.body);
        });
        // Has to come before listen(), which chooses between a plain and a TLS server.
        if (tls)
            m_server.sslSetup(cert, key);
        // Port 0 lets the system pick a free port, so several sites can run without clashing.
        m_port = m_server.listen(QHostAddress::LocalHost, 0);
    }
    quint16 port() const { return m_port; }
    QString url(const QString &path, const QString &host = QStringLiteral("127.0.0.1"),
                const QString &scheme = QStringLiteral("http")) const
    {
        return QStringLiteral("%1://%2:%3%4").arg(scheme, host).arg(m_port).arg(path);
    }
    // Sums over all paths, so a request for an unexpected path is noticed as well.
    int totalHits() const
    {
        int n = 0;
        for (int v : hits)
            n += v;
        return n;
    }

    // Looked up anew for each request, so a test may change a page between two fetches.
    QHash<QString, Page> pages;
    QHash<QString, int> hits;
    // One entry per request in each list, in order of arrival.
    QList<QByteArray> hosts, userAgents, accepts;

private:
    QHttpServer m_server;
    quint16 m_port = 0;
    std::vector<std::shared_ptr<QHttpServerResponder>> m_parked;
};

// The fake server lives in this same thread, so it can answer only because events are processed
// during the wait.
std::optional<UrlMetadata> fetch(UrlPreviewService &service, const QString &url)
{
    return nolu::async::waitFor(service.getMetadata(url));
}

// Replaces the whole configuration: apart from this flag, the settings return to their defaults.
void setLoopbackAllowed(bool allowed)
{
    nolu::AppConfig config;
    config.allowLoopbackFetches = allowed;
    nolu::AppConfig::setCurrent(config);
}

} // namespace

// Lets QFETCH and addColumn carry a Page in a test table.
Q_DECLARE_METATYPE(Page)

class TestUrlPreview : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Runs before each data row too, which undoes the rows that switch loopback off.
    void init() { setLoopbackAllowed(true); }

    // An expected value of none means that the field must be absent, not empty. "{origin}" takes
    // the place of the server's address, whose port is not known while the table is built.
    void pageExtraction_data()
    {
        QTest::addColumn<QByteArray>("html");
        QTest::addColumn<OptText>("title");
        QTest::addColumn<OptText>("description");
        QTest::addColumn<OptText>("image");
        const OptText none;
        // The tags stand in reverse order of preference, so taking the first one found would fail.
        // The spaces around "Og" are trimmed.
        QTest::newRow("og over twitter over title")
            << QByteArray("<title>Plain</title><meta name=\"twitter:title\" content=\"Tw\">"
                          "<meta property=\"og:title\" content=\"  Og  \">")
            << OptText("Og") << none << none;
        QTest::newRow("twitter over title")
            << QByteArray("<TITLE>Plain</TITLE><META NAME='twitter:title' CONTENT='Tw'>") << OptText("Tw") << none
            << none;
        QTest::newRow("title element with attributes")
            << QByteArray("<head><title data-x=\"1\">\n Home &amp; Garden \n</title>") << OptText("Home & Garden")
            << none << none;
        // Attribute order, the kind of quotes and a closing slash must make no difference.
        QTest::newRow("content before property")
            << QByteArray("<meta content=\"Reversed\" property=\"og:title\"/>"
                          "<meta content='Desc' name='description'>")
            << OptText("Reversed") << OptText("Desc") << none;
        // Again the least preferred tag comes first: og wins over twitter, and twitter over the
        // plain description.
        QTest::newRow("description order")
            << QByteArray("<meta name=\"description\" content=\"Plain\">"
                          "<meta name=\"twitter:description\" content=\"Tw\">"
                          "<meta property=\"og:description\" content=\"Og\">")
            << none << OptText("Og") << none;
        // Entities are decoded once only: "&amp;lt;" turns into "&lt;" and stays that way, while
        // "&lt;" turns into "<".
        QTest::newRow("entities, escaped ones stay escaped")
            << QByteArray("<meta property=\"og:title\" content=\"A &amp;lt;b&amp;gt; &lt;i&gt; &#39;q&#39;&nbsp;x\">")
            << OptText("A &lt;b&gt; <i> 'q' x") << none << none;
        QTest::newRow("root-relative image") << QByteArray("<meta property=\"og:image\" content=\"/img.png\">") << none
                                             << none << OptText("{origin}/img.png");
        // Resolved against the directory of the page: "/dir/page" with "pics/a.png" gives
        // "/dir/pics/a.png".
        QTest::newRow("path-relative image")
            << QByteArray("<meta name=\"twitter:image\" content=\"pics/a.png\">") << none << none
            << OptText("{origin}/dir/pics/a.png");
        QTest::newRow("absolute image kept, entities decoded")
            << QByteArray("<meta property=\"og:image\" content=\"https://cdn.example/a.png?x=1&amp;y=2\">") << none
            << none << OptText("https://cdn.example/a.png?x=1&y=2");
        // An address without a scheme takes that of the page, here http.
        QTest::newRow("scheme-relative image")
            << QByteArray("<meta property=\"og:image\" content=\"//cdn.example/b.png\">") << none << none
            << OptText("http://cdn.example/b.png");
        // A page that loads but has nothing to show still gives an entry, with its domain and no
        // other field.
        QTest::newRow("no tags") << QByteArray("<html><body>hello</body></html>") << none << none << none;
        // A page's title is held to a name's length, its description to a few lines.
        QTest::newRow("title and description of 100,000 characters")
            << "<meta property=\"og:title\" content=\"" + QByteArray(100000, 't') + "\"><meta name=\"description\" content=\""
                   + QByteArray(100000, 'd') + "\">"
            << OptText(QString(256, QLatin1Char('t'))) << OptText(QString(1000, QLatin1Char('d'))) << none;
    }
    void pageExtraction()
    {
        QFETCH(QByteArray, html);
        QFETCH(OptText, title);
        QFETCH(OptText, description);
        QFETCH(OptText, image);
        FakeSites sites;
        // Served from a subdirectory, so that root-relative and path-relative images lead to
        // different addresses.
        sites.pages["/dir/page"] = Page{200, html};
        UrlPreviewService service;
        const auto meta = fetch(service, sites.url("/dir/page"));
        QVERIFY(meta);
        QCOMPARE(meta->title(), title);
        QCOMPARE(meta->description(), description);
        if (image)
            image = image->replace("{origin}", sites.url(""));
        QCOMPARE(meta->imageUrl(), image);
        // The domain is the host alone; the port is not part of it.
        QCOMPARE(meta->domain(), QStringLiteral("127.0.0.1"));
        // The first logged request must carry exactly the identification and accept header the
        // service declares.
        QCOMPARE(sites.userAgents.value(0), UrlPreviewService::kUserAgent);
        QCOMPARE(sites.accepts.value(0), UrlPreviewService::kAccept);
    }

    // The page search must find what these patterns find, first match first.
    void pageSearchMatchesThePatterns_data()
    {
        QTest::addColumn<QString>("html");
        // The rows carry no expected values, since the patterns in the test supply them. Some
        // outcomes are easy to get wrong: with two content attributes after the name, the greedy
        // match takes the last one, "B"; "data-name" counts as name, because any text may precede
        // it; an empty content is passed over in favour of "Later"; and in 'mixed"quote' either
        // quote ends the value, leaving "mixed".
        const char *pages[] = {
            "<meta name=\"og:title\" content=\"A\"><meta name=\"og:title\" content=\"B\">",
            "<meta name=\"og:title\" content=\"A\" content=\"B\">",
            "<meta name=\"og:title\" name=\"og:title\" content=\"A\">",
            "<meta content=\"X\" content=\"Y\" name=\"og:title\">",
            "<meta content=\"a>b\" name=\"og:title\">",
            "<meta name=\"og:title\" content=\"a>b\">",
            "<meta name=\"og:title\"> <p content=\"Z\">",
            "<meta\tNAME='OG:TITLE' CONTENT='Up'>",
            "<metaname=\"og:title\" content=\"x\">",
            "<meta <meta name=\"og:title\" content=\"N\">",
            "<meta name=\"og:title\" content=\"\"><meta name=\"og:title\" content=\"Later\">",
            "<meta name=\"og:title\" content=\"unterminated",
            "<meta name=\"og:title\" content='mixed\"quote'>",
            "<meta property=\"og:title\" content=\"first\" /><meta content=\"second\" property=\"og:title\">",
            "<meta content=\"c1\" property=\"og:titlex\">",
            "<meta data-name=\"og:title\" content=\"D\">",
            "<meta content=\"v\" foo=\"1\"> name=\"og:title\"",
            "<meta content=\"v>w\" x name=\"og:title\"",
            "<meta content=\"skip\"> <meta x content=\"v\" name='og:title'>",
            "<title>A</title>",
            "<TITLE lang=\"en\">B</Title>",
            "<title></title><title>C</title>",
            "<title>x<b>y</b></title>",
            "<titlefoo>T</title>",
            "<title a=\"<\">Q</title> <title>R</title>",
        };
        // The page text doubles as the row name, so a failure report shows the HTML that caused
        // it.
        for (const char *page : pages)
            QTest::newRow(page) << QString::fromUtf8(page);
    }
    void pageSearchMatchesThePatterns()
    {
        QFETCH(QString, html);
        const auto ci = QRegularExpression::CaseInsensitiveOption;
        // The order of the patterns outranks the position in the page: the second is tried only
        // when the first matches nowhere.
        const auto first = [&](std::initializer_list<const char *> patterns) -> OptText {
            for (const char *pattern : patterns) {
                const auto m = QRegularExpression(QString::fromLatin1(pattern), ci).match(html);
                if (m.hasMatch())
                    return m.captured(1);
            }
            return std::nullopt;
        };
        // The first pattern wants the name before the content, the second the reverse. "[^>]*"
        // keeps both attributes in one tag, so the content of a following p element does not
        // count, yet a ">" inside the captured value is allowed.
        QCOMPARE(UrlPreviewService::extractMeta(html, "og:title"),
                 first({"<meta\\s+[^>]*(?:property|name)=[\"']og:title[\"'][^>]*content=[\"']([^\"']+)[\"']",
                        "<meta\\s+[^>]*content=[\"']([^\"']+)[\"'][^>]*(?:property|name)=[\"']og:title[\"']"}));
        QCOMPARE(UrlPreviewService::extractTitle(html), first({"<title[^>]*>([^<]+)</title>"}));
    }

    // Each unit is repeated until the page is full, giving a great many places where a match could
    // start and none where it completes. A search that ran to the end of the page from each of
    // them would need time growing with the square of the length.
    void craftedPagesAreSearchedQuickly_data()
    {
        QTest::addColumn<QString>("unit");
        QTest::addColumn<QString>("tail");
        // clang-format off: one case a line
        QTest::newRow("names without content") << "<meta name='og:title' name='og:title' "
                                               << "";
        QTest::newRow("contents without name") << "<meta content='x' content='x' "
                                               << ">";
        QTest::newRow("open meta tags") << "<meta "
                                        << ">";
        QTest::newRow("open title tags") << "<title "
                                         << ">";
        // clang-format on
    }
    void craftedPagesAreSearchedQuickly()
    {
        QFETCH(QString, unit);
        QFETCH(QString, tail);
        QString html;
        // The units are plain ASCII, one byte a character, so the text reaches at least the size
        // the service would read.
        while (html.size() < UrlPreviewService::kMaxBodyBytes)
            html += unit;
        html += tail;
        QElapsedTimer clock;
        clock.start();
        // Only the time matters here, so the results are dropped; the limit below covers both
        // searches together.
        UrlPreviewService::extractMeta(html, "og:title");
        UrlPreviewService::extractTitle(html);
        QVERIFY2(clock.elapsed() < 1500, QByteArray::number(clock.elapsed()));
    }

    // Nothing here can be fetched, yet the outcomes differ: a link with a scheme and a host still
    // gives an entry holding its domain, while one without a host gives no entry at all.
    void linksWithoutFetchableAddress_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<OptText>("domain"); // none: no entry at all
        QTest::newRow("www at the start") << "ftp://www.example.com/x" << OptText("example.com");
        QTest::newRow("upper-case www") << "ftp://WWW.Example.COM/" << OptText("example.com");
        QTest::newRow("www inside") << "ftp://my.www.example.com" << OptText("my.www.example.com");
        QTest::newRow("www without dot") << "ftp://wwwexample.com" << OptText("wwwexample.com");
        // Without a scheme QUrl reads the text as a relative path, so there is no host to show.
        QTest::newRow("bare host") << "example.com" << OptText();
        QTest::newRow("bare www host") << "www.example.com/page" << OptText();
        QTest::newRow("no host") << "mailto:someone@example.com" << OptText();
        QTest::newRow("blank") << "   " << OptText();
        // No host can be parsed from this text, so the trimmed link itself serves as the domain.
        QTest::newRow("unparsable") << " http://exa mple.com " << OptText("http://exa mple.com");
    }
    void linksWithoutFetchableAddress()
    {
        QFETCH(QString, link);
        QFETCH(OptText, domain);
        UrlPreviewService service;
        const auto meta = fetch(service, link);
        // Compared first, so that expected and actual are known to agree before either is
        // dereferenced.
        QCOMPARE(meta.has_value(), domain.has_value());
        if (meta)
            QCOMPARE(*meta, UrlMetadata::domainOnly(*domain));
    }

    void failuresAreCachedAsDomainOnly_data()
    {
        QTest::addColumn<Page>("page");
        QTest::newRow("not found") << Page{404, "<title>Missing</title>"};
        QTest::newRow("server error") << Page{500, "<title>Oops</title>"};
        QTest::newRow("empty body") << Page{200, ""};
        QTest::newRow("no answer") << Page{200, "", {}, true};
    }
    void failuresAreCachedAsDomainOnly()
    {
        QFETCH(Page, page);
        FakeSites sites;
        sites.pages["/p"] = page;
        // Short limits let the silent page fail after a fraction of a second instead of the
        // default wait.
        UrlPreviewService service(300ms, 300ms);
        QElapsedTimer clock;
        clock.start();
        // The first link has blanks and a newline around it, the second has none. Both must lead
        // to the same cache entry, so the link has to be trimmed before it is looked up.
        QCOMPARE(fetch(service, "  " + sites.url("/p") + "\n"), UrlMetadata::domainOnly("127.0.0.1"));
        QVERIFY(clock.elapsed() < 2000);
        QCOMPARE(fetch(service, sites.url("/p")), UrlMetadata::domainOnly("127.0.0.1"));
        // Both fetches together made one request, so the failure itself was remembered.
        QCOMPARE(sites.hits.value("/p"), 1);
    }

    void answersAreCached()
    {
        FakeSites sites;
        sites.pages["/p"] = Page{200, "<title>One</title>"};
        UrlPreviewService service;
        QCOMPARE(fetch(service, sites.url("/p"))->title(), OptText("One"));
        // The site now says "Two"; getting "One" again proves the answer came from the cache.
        sites.pages["/p"] = Page{200, "<title>Two</title>"};
        QCOMPARE(fetch(service, sites.url("/p"))->title(), OptText("One"));
        QCOMPARE(sites.hits.value("/p"), 1);
    }

    void defaultServiceGivesUpAfterFourSeconds()
    {
        FakeSites sites;
        sites.pages["/slow"] = Page{200, "", {}, true};
        QElapsedTimer clock;
        clock.start();
        // The shared instance is used because its built-in limits are what is being measured.
        const auto meta = fetch(UrlPreviewService::instance(), sites.url("/slow"));
        const qint64 elapsed = clock.elapsed();
        QCOMPARE(meta, UrlMetadata::domainOnly("127.0.0.1"));
        // The lower bound rules out an early failure for some other reason, and the upper bound
        // leaves room for a slow machine.
        QVERIFY2(elapsed >= 3800 && elapsed < 6000, QByteArray::number(elapsed));
        // Answered from the cache; otherwise the test would wait out the limit again and count a
        // second hit.
        QCOMPARE(fetch(UrlPreviewService::instance(), sites.url("/slow")), meta);
        QCOMPARE(sites.hits.value("/slow"), 1);
    }

    // The first four rows forbid loopback and spell it in different ways, including an IPv4
    // address wrapped in IPv6.
    void inwardAddressesAreRefusedWithoutARequest_data()
    {
        QTest::addColumn<bool>("loopbackAllowed");
        QTest::addColumn<QString>("host");
        QTest::newRow("loopback") << false << "127.0.0.1";
        QTest::newRow("loopback by name") << false << "localhost";
        QTest::newRow("mapped loopback") << false << "[::ffff:127.0.0.1]";
        QTest::newRow("IPv6 loopback") << false << "[::1]";
        // Loopback is permitted in this row, but the permission does not extend to the unspecified
        // address.
        QTest::newRow("unspecified reaches this host") << true << "0.0.0.0";
    }
    void inwardAddressesAreRefusedWithoutARequest()
    {
        QFETCH(bool, loopbackAllowed);
        QFETCH(QString, host);
        setLoopbackAllowed(loopbackAllowed);
        FakeSites sites;
        sites.pages["/p"] = Page{200, "<title>Inside</title>"};
        UrlPreviewService service(300ms, 300ms);
        const auto meta = fetch(service, sites.url("/p", host));
        // A refused link still gives an entry, only without a title.
        QVERIFY(meta);
        QVERIFY(!meta->title());
        // The page exists on the server, so a count of zero shows that the refusal came before any
        // request.
        QCOMPARE(sites.totalHits(), 0);
    }

    void redirectsAreFollowedAndCheckedAgain()
    {
        FakeSites sites;
        sites.pages["/final"] = Page{200, "<title>Final</title>"};
        sites.pages["/to-final"] = Page{302, "", {{"Location", "/final"}}};
        sites.pages["/to-inside"] = Page{301, "", {{"Location", sites.url("/final", "0.0.0.0").toLatin1()}}};
        sites.pages["/to-ftp"] = Page{307, "", {{"Location", "ftp://127.0.0.1/x"}}};
        // Redirects to itself, so only the redirect limit can end it.
        sites.pages["/loop"] = Page{302, "", {{"Location", "/loop"}}};
        UrlPreviewService service(500ms, 500ms);

        QCOMPARE(fetch(service, sites.url("/to-final"))->title(), OptText("Final"));
        QCOMPARE(sites.hits.value("/final"), 1);

        // The domain shown is that of the link asked for, not of the redirect's target.
        QCOMPARE(fetch(service, sites.url("/to-inside")), UrlMetadata::domainOnly("127.0.0.1"));
        QCOMPARE(fetch(service, sites.url("/to-ftp")), UrlMetadata::domainOnly("127.0.0.1"));
        // Still the single hit from the permitted redirect: neither of the refused ones reached
        // the page.
        QCOMPARE(sites.hits.value("/final"), 1);

        QCOMPARE(fetch(service, sites.url("/loop")), UrlMetadata::domainOnly("127.0.0.1"));
        // The first request plus the permitted number of redirects, after which the fetch gives
        // up.
        QCOMPARE(sites.hits.value("/loop"), 1 + UrlPreviewService::kMaxRedirects);
    }

    void atMostOneMebibyteIsRead_data()
    {
        QTest::addColumn<int>("offset"); // where og:title sits
        QTest::addColumn<OptText>("title");
        // 900 KiB is 921,600 bytes, below the 1,048,576 of a mebibyte; the 1100 KiB of the next
        // row are 1,126,400, beyond it.
        QTest::newRow("inside the limit") << 900 * 1024 << OptText("Og");
        QTest::newRow("past the limit") << 1100 * 1024 << OptText("Early");
    }
    void atMostOneMebibyteIsRead()
    {
        QFETCH(int, offset);
        QFETCH(OptText, title);
        // The title lies within the limit in both rows. When og:title is cut off, the part that
        // was read is still searched and gives "Early".
        QByteArray body = "<title>Early</title>";
        // Subtracting what is already there puts the meta tag exactly at the offset: the title
        // takes 20 bytes, so the first row adds 921,580.
        body += QByteArray(offset - body.size(), 'x');
        body += "<meta property=\"og:title\" content=\"Og\">";
        // Makes the page larger than the limit in both rows, so an oversized page must not count
        // as a failure.
        body += QByteArray(2 * 1024 * 1024, 'y');
        FakeSites sites;
        sites.pages["/big"] = Page{200, body};
        UrlPreviewService service;
        QCOMPARE(fetch(service, sites.url("/big"))->title(), title);
    }

    void hostNamesKeepTheirNameOnThePinnedAddress()
    {
        FakeSites sites;
        sites.pages["/p"] = Page{200, "<title>Named</title>"};
        UrlPreviewService service;
        const auto meta = fetch(service, sites.url("/p", "localhost"));
        QCOMPARE(meta->title(), OptText("Named"));
        QCOMPARE(meta->domain(), QStringLiteral("localhost"));
        // The service connects to the address it resolved and checked, but the site must still see
        // the name and port from the link.
        QCOMPARE(sites.hosts.value(0), QStringLiteral("localhost:%1").arg(sites.port()).toLatin1());
    }

    // Fetches one server under its name and under its address, to show that the certificate is
    // compared with the host in the link even though the connection goes to a resolved address.
    void httpsNameIsVerifiedOnThePinnedAddress()
    {
        QTemporaryDir dir;
        const QString certPath = dir.filePath("cert.pem"), keyPath = dir.filePath("key.pem");
        QProcess openssl;
        // Creates a self-signed certificate that is valid for the DNS name localhost and lists no
        // IP address.
        openssl.start("openssl", {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                                  "-nodes", "-keyout", keyPath, "-out", certPath, "-days", "2", "-subj",
                                  "/CN=localhost", "-addext", "subjectAltName=DNS:localhost"});
        // Without a working openssl command the test is skipped and not reported as failed.
        if (!openssl.waitForFinished(20000) || openssl.exitCode() != 0)
            QSKIP("openssl command not usable");
        QFile certFile(certPath), keyFile(keyPath);
        QVERIFY(certFile.open(QIODevice::ReadOnly) && keyFile.open(QIODevice::ReadOnly));
        const QSslCertificate cert(&certFile, QSsl::Pem);
        const QSslKey key(&keyFile, QSsl::Ec, QSsl::Pem);
        QVERIFY(!cert.isNull() && !key.isNull());

        // The default TLS configuration belongs to the whole process, so it is kept in order to be
        // put back.
        const QSslConfiguration saved = QSslConfiguration::defaultConfiguration();
        QSslConfiguration trusting = saved;
        // The certificate is self-signed, so it has to be added as its own authority before the
        // client accepts it.
        trusting.addCaCertificate(cert);
        QSslConfiguration::setDefaultConfiguration(trusting);
        FakeSites sites(true, cert, key);
        sites.pages["/p"] = Page{200, "<title>Secure</title>"};
        UrlPreviewService service;
        const auto named = fetch(service, sites.url("/p", "localhost", "https"));
        // By address the certificate's name does not match, so the fetch fails.
        const auto byAddress = fetch(service, sites.url("/p", "127.0.0.1", "https"));
        // Restored before the comparisons, because a failing one returns from the function at
        // once.
        QSslConfiguration::setDefaultConfiguration(saved);
        QCOMPARE(named->title(), OptText("Secure"));
        QVERIFY(!byAddress->title());
    }

    void publicAddresses_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("isPublic");
        QTest::addColumn<bool>("allowedWithLoopback");
        const QList<std::tuple<const char *, bool, bool>> rows = {
            {"8.8.8.8", true, true},
            {"1.1.1.1", true, true},
            {"127.0.0.1", false, true},
            {"127.255.0.9", false, true},
            {"10.1.2.3", false, false},
            {"172.16.0.1", false, false},
            {"172.32.0.1", true, true},
            {"192.168.1.1", false, false},
            {"169.254.169.254", false, false},
            {"100.64.0.1", false, false},
            {"0.0.0.0", false, false},
            {"224.0.0.251", false, false},
            {"255.255.255.255", false, false},
            {"::1", false, true},
            {"::", false, false},
            {"fe80::1", false, false},
            {"fd12:3456::1", false, false},
            {"ff02::1", false, false},
            {"::ffff:127.0.0.1", false, true},
            {"::ffff:10.0.0.1", false, false},
            {"::ffff:8.8.8.8", true, true},
            {"2606:4700:4700::1111", true, true},
            {"2001:db8::1", false, false},
            // IPv6 forms that carry an IPv4 address are judged by it.
            {"::7f00:1", false, true},
            {"::a00:1", false, false},
            {"64:ff9b::a00:1", false, false},
            {"64:ff9b::808:808", true, true},
            {"64:ff9b:1::c0a8:101", false, false},
            {"2002:c0a8:101::1", false, false},
            {"2002:808:808::1", true, true},
        };
        for (const auto &[address, isPublic, allowed] : rows)
            QTest::newRow(address) << QString::fromLatin1(address) << isPublic << allowed;
    }
    void publicAddresses()
    {
        QFETCH(QString, address);
        QFETCH(bool, isPublic);
        QFETCH(bool, allowedWithLoopback);
        const QHostAddress a(address);
        // A mistyped address would parse to null and then be judged as something the row did not
        // mean.
        QVERIFY(!a.isNull());
        QCOMPARE(nolu::net::isPublicAddress(a), isPublic);
        // With loopback off, allowed and public are the same thing. Turning it on admits the
        // loopback forms and must leave the verdict on private addresses unchanged.
        QCOMPARE(nolu::net::isAllowedAddress(a, false), isPublic);
        QCOMPARE(nolu::net::isAllowedAddress(a, true), allowedWithLoopback);
    }
};

// Networking needs an event loop but no window, so this runs without a display.
QTEST_GUILESS_MAIN(TestUrlPreview)
#include "tst_urlpreview.moc"
