/*
 * Runs the avatars, the network and authenticated images and the photo viewer against two local
 * HTTP servers, one for the API's origin and one for another origin. A test sets its routes, loads
 * a piece of QML into a fresh view, then reads the items' properties and the servers' request
 * logs. The token that both token sources hand out sits in one global, and a test that swaps it
 * under a live item announces the change through MediaToken. Servers, token and failure records
 * start afresh for each test, while the cache folder lasts for the whole run. Cases that need a
 * cached picture download it first and only then open the item.
 */
#include "core/async/Async.h"
#include "core/config/AppConfig.h"
#include "core/di/Container.h"
#include "core/net/DownloadFailures.h"
#include "core/services/MediaCacheService.h"
#include "core/ui/images/AvatarText.h"
#include "core/ui/images/ImageSupport.h"
#include "core/ui/images/ProtectedImageProvider.h"
#include "core/utils/MediaHttpDownload.h"
#include "core/utils/MediaToken.h"
#include "media/MediaTestServer.h"
#include "shared/ui/PhotoViewerScreen.h"
#include "support/ScreenItems.h"

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QPointer>
#include <QProcess>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTemporaryDir>
#include <QTest>
#include <QStyleHints>

using namespace nolu;
using nolu::test::findItem;
using nolu::test::MediaRoute;
using nolu::test::MediaTestServer;

namespace {
// Encodes a picture of one colour as PNG in memory, to serve as a route's body. Tests that check
// zoom pass their own size, since the expected scales are worked out from it.
QByteArray png(QColor color, QSize size = QSize(64, 48))
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// What both token sources return; empty means there is no token. Setting it tells nobody, so a
// test that wants live items to react calls notifyChanged afterwards.
QString g_token;
} // namespace

// One object runs all the tests, so a member keeps its value from one to the next unless init or
// cleanup resets it. m_dir is declared first and so is removed last, after the view and the
// servers that may still use it.
class TestImages : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    std::unique_ptr<MediaTestServer> m_api;
    std::unique_ptr<MediaTestServer> m_other;
    // Owns the window, its engine and the items in it; item pointers taken from it are dead once
    // it is replaced or reset.
    std::unique_ptr<QQuickView> m_view;
    // Milliseconds the second token source waits before it reads g_token; 0 skips the wait.
    int m_storedReadDelay = 0;

    // Puts the QML, with its imports added in front, into a new window of the root's own size and
    // shows it. Returns null after logging the component's errors when no item could be made, so
    // callers verify the result before they use it.
    QQuickItem *load(const QByteArray &qml)
    {
        // This destroys the former view too, with its engine and items, so nothing found through
        // an earlier load may be used after this line.
        m_view = std::make_unique<QQuickView>();
        m_view->engine()->addImportPath(QStringLiteral("qrc:/"));
        // The root follows the window's size in this mode; the viewer tests rely on it when they
        // resize m_view and expect the photo to be fitted again.
        m_view->setResizeMode(QQuickView::SizeRootObjectToView);
        QQmlComponent component(m_view->engine());
        component.setData("import QtQuick\nimport Nolu.App\n" + qml, QUrl());
        auto *root = qobject_cast<QQuickItem *>(component.create());
        if (!root) {
            qWarning() << component.errorString();
            return nullptr;
        }
        m_view->setContent(QUrl(), &component, root);
        m_view->resize(int(root->width()), int(root->height()));
        m_view->show();
        return root;
    }
    // The full address is the key for the cache and for DownloadFailures; mediaPath below gives
    // the same picture's path, the key for the server's routes and hit counts.
    QString mediaUrl(const QString &id) const { return m_api->url(QStringLiteral("/api/v1/media/") + id); }
    QByteArray mediaPath(const QString &id) const { return "/api/v1/media/" + id.toLatin1(); }

private Q_SLOTS:
    void initTestCase()
    {
        // Set once for the run: files cached by one test stay on disk while the servers are
        // replaced between tests.
        MediaCacheService::instance().setBaseDir(m_dir.path());
        // The first source answers at once, the second is a coroutine that may wait. The second
        // reads g_token only after its wait, so a test can start with no token and supply one
        // while the read is under way.
        MediaToken::instance().setSources([] { return g_token; },
                                          [this]() -> QCoro::Task<QString> {
                                              if (m_storedReadDelay > 0)
                                                  co_await async::delay(std::chrono::milliseconds(m_storedReadDelay));
                                              co_return QString(g_token); // a copy: GCC 12 moves from a named global here
                                          });
    }
    void init()
    {
        // Both servers are new for each test, so routes, hit counts and request logs start empty
        // and requests[0] is the test's own first request.
        nolu::test::serveApiAndOtherOrigin(m_api, m_other);
        // Failed downloads are kept in the account's folder under Documents.
        AppConfig config = AppConfig::current();
        // Only this field changes in the copy of the current settings, so the rest, the API's
        // origin among them, stays as it was.
        config.documentsDir = m_dir.path();
        AppConfig::setCurrent(config);
        g_token = QStringLiteral("tok1");
        // The new value is in place before the call, so whoever reads the token in response gets
        // tok1 and not the last test's.
        MediaToken::instance().notifyChanged();
        DownloadFailures::instance().clear();
        m_storedReadDelay = 0;
    }
    void cleanup()
    {
        // The caps are shared by the whole program. Resetting them here rather than in the test
        // that lowers them also covers a test that stops at a failed check.
        downloadCaps() = DownloadCaps{};
        // The view goes before the servers, so no item is left to ask a server that is gone.
        m_view.reset();
        m_api.reset();
        m_other.reset();
    }

    // The expected initials are the first letters of the first two words in capitals, and "?" when
    // only spaces or nothing is left. The colour is picked by the first code unit modulo 8,
    // counted after leading spaces are dropped: " bob " gives 'b', 98 % 8 = 2. Without text the
    // colour is that of index 0.
    void initials_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("initials");
        QTest::addColumn<QString>("letter");
        QTest::addColumn<QColor>("color");
        // clang-format off: one case a line
        QTest::newRow("three words") << "ann marie smith"
                                     << "AM"
                                     << "A" << QColor("#E07A1A"); // 'a' 97 % 8 = 1
        QTest::newRow("spaces around") << " bob "
                                       << "B"
                                       << "B" << QColor("#138808"); // 'b' 98 % 8 = 2
        // The empty piece between the two spaces counts as no word, yet 'y' adds no second letter
        // here.
        QTest::newRow("two spaces") << "x  y"
                                    << "X"
                                    << "X" << QColor("#FF9933"); // 'x' 120 % 8 = 0
        QTest::newRow("blank") << "   "
                               << "?"
                               << "?" << QColor("#FF9933");
        QTest::newRow("empty") << ""
                               << "?"
                               << "?" << QColor("#FF9933");
        // 'A' is 65 and 65 % 8 = 1, the same as for 'a'. Capital and small ASCII letters lie 32
        // apart, a multiple of 8, so case does not change the colour.
        QTest::newRow("capital A") << "Alice"
                                   << "A"
                                   << "A" << QColor("#E07A1A");
        QTest::newRow("capital B") << "Bob Stone"
                                   << "BS"
                                   << "B" << QColor("#138808");
        // 'Z' is 90 and 90 % 8 = 2, hence the same colour as for 'B', 66 % 8 = 2.
        QTest::newRow("capital Z") << "Zed"
                                   << "Z"
                                   << "Z" << QColor("#138808");
        // 😀 is U+1F600: its first code unit 0xD83D % 8 = 5.
        QTest::newRow("emoji first") << QString::fromUtf8("😀 smile") << QString::fromUtf8("😀S") << QString::fromUtf8("😀")
                                     << QColor("#6A1B9A");
        QTest::newRow("accented") << QString::fromUtf8("élodie durand") << QString::fromUtf8("ÉD") << QString::fromUtf8("É")
                                  << QColor("#E07A1A"); // é 233 % 8 = 1
        // clang-format on
    }
    void initials()
    {
        QFETCH(QString, name);
        QFETCH(QString, initials);
        QFETCH(QString, letter);
        QFETCH(QColor, color);
        QCOMPARE(AvatarText::initials(name), initials);
        QCOMPARE(AvatarText::letter(name), letter);
        QCOMPARE(AvatarText::initialsColor(name), color);
        // U+FFFD takes the place of text that could not be converted, so finding it would mean
        // that a character such as the emoji had been cut apart.
        QVERIFY(!AvatarText::initials(name).contains(QChar(0xFFFD)));
    }

    // Both functions put the API's media path before a bare id and leave an absolute address
    // alone. They part on blank text: pictureAddress gives an empty string, networkAddress returns
    // the spaces unchanged.
    void addresses_data()
    {
        QTest::addColumn<QString>("image");
        QTest::addColumn<QString>("picture");
        QTest::addColumn<QString>("network");
        const QString base = QStringLiteral("https://api.test/api/v1/media/");
        // clang-format off: one case a line
        QTest::newRow("bare id") << "abc" << base + "abc" << base + "abc";
        QTest::newRow("absolute") << "https://cdn.test/a.png"
                                  << "https://cdn.test/a.png"
                                  << "https://cdn.test/a.png";
        QTest::newRow("blank") << "  "
                               << ""
                               << "  ";
        QTest::newRow("empty") << ""
                               << ""
                               << "";
        // clang-format on
    }
    void addresses()
    {
        QFETCH(QString, image);
        QFETCH(QString, picture);
        QFETCH(QString, network);
        AppConfig config;
        // A fixed origin in place of the test server's, so the expected addresses can be written
        // out in the rows.
        config.apiOrigin = QStringLiteral("https://api.test");
        AppConfig::setCurrent(config);
        ImageSupport support(nullptr);
        QCOMPARE(support.pictureAddress(image), picture);
        QCOMPARE(support.networkAddress(image), network);
    }

    // The address travels inside another URL, so its own '/', '%2F', '?' and '#' must not be taken
    // for parts of the outer one. Base64 in the URL alphabet hides them, and decoding has to give
    // back the same text to the last character.
    void providerSourceKeepsTheAddressWhole()
    {
        const QString address = QStringLiteral("https://x.test/a b/%2F?q=1&r=2#frag");
        const QString source = ProtectedImageProvider::sourceFor(address, QStringLiteral("circle"), 0, QStringLiteral("cover"), 7);
        QVERIFY(source.startsWith(QLatin1String("image://protected/")));
        // Without scheme and authority the rest starts with '/', which mid(1) drops. What stands
        // before the first '?' is then the encoded address, because that alphabet has no '?'.
        const QString id = QUrl(source).toString(QUrl::RemoveScheme | QUrl::RemoveAuthority).mid(1);
        const QString encoded = id.left(id.indexOf(QLatin1Char('?')));
        QCOMPARE(QString::fromUtf8(QByteArray::fromBase64(encoded.toLatin1(), QByteArray::Base64UrlEncoding)), address);
        // The last argument, 7, must end up at the very end of the source.
        QVERIFY(source.endsWith(QLatin1String("&g=7")));
    }

    // The two avatars differ in radius but name the same picture, so sharing has to go by the
    // address and not by how the picture is drawn.
    void avatarsShareOneRequestAndTokenStaysOnTheApiOrigin()
    {
        const QString id = QStringLiteral("11111111-0000-4000-8000-000000000001");
        m_api->route(mediaPath(id), MediaRoute{200, png(Qt::red), {}, 50});
        m_other->route("/b.png", MediaRoute{200, png(Qt::blue)});
        auto *root = load(QStringLiteral("Item { width: 300; height: 100\n"
                                         "NoluAvatar { objectName: 'a1'; image: '%1'; name: 'Ann'; radius: 20 }\n"
                                         "NoluAvatar { objectName: 'a2'; x: 50; image: '%1'; name: 'Ann'; radius: 30 }\n"
                                         "NoluNetworkImage { objectName: 'n'; x: 150; width: 100; height: 80; image: '%2' }\n"
                                         "}")
                              .arg(id, m_other->url(QStringLiteral("/b.png")))
                              .toUtf8());
        QVERIFY(root);
        auto *a1 = findItem(root, QStringLiteral("a1"));
        auto *a2 = findItem(root, QStringLiteral("a2"));
        auto *n = findItem(root, QStringLiteral("n"));
        QTRY_VERIFY(a1->property("showsPhoto").toBool());
        QTRY_VERIFY(a2->property("showsPhoto").toBool());
        QTRY_COMPARE(n->property("status").toInt(), 1 /* Image.Ready */);
        // Counted only after both avatars show their photo, so a request made for either one is
        // already in the log.
        QCOMPARE(m_api->hits(mediaPath(id)), 1);
        QCOMPARE(m_api->requests[0].headers.value("authorization"), QByteArray("Bearer tok1"));
        QCOMPARE(m_other->requests.size(), 1);
        QVERIFY(!m_other->requests[0].hasHeader("authorization"));
        QVERIFY(!findItem(a1, QStringLiteral("initials"))->isVisible());
    }

    // Follows one avatar through a refused download, a change of name while the letters show, and
    // a new token that makes it ask again. The failure is looked up by the full address, the hits
    // by the path.
    void avatarReloadsWhenTheTokenChanges()
    {
        const QString id = QStringLiteral("11111111-0000-4000-8000-000000000002");
        m_api->route(mediaPath(id), MediaRoute{401, "expired"});
        auto *root = load(QStringLiteral("AuthenticatedAvatar { width: 40; height: 40; image: '%1'; name: 'zoe' }").arg(id).toUtf8());
        QVERIFY(root);
        QTRY_COMPARE(m_api->hits(mediaPath(id)), 1);
        // Failed: the letter stays, and the picture is not asked for again.
        QTRY_VERIFY(DownloadFailures::instance().failed(mediaUrl(id)));
        QVERIFY(!root->property("showsPhoto").toBool());
        QVERIFY(findItem(root, QStringLiteral("letter"))->isVisible());
        QCOMPARE(findItem(root, QStringLiteral("letter"))->property("text").toString(), QStringLiteral("Z"));
        // The same initials on the same colour as NoluAvatar's: 'z' 122 % 8 = 2.
        QCOMPARE(findItem(root, QStringLiteral("letterBackground"))->property("color").value<QColor>(), QColor("#138808"));
        // The letters follow the name while the avatar stays in its failed state; no new load is
        // needed for that.
        root->setProperty("name", QStringLiteral("ann marie smith"));
        QCOMPARE(findItem(root, QStringLiteral("letter"))->property("text").toString(), QStringLiteral("AM"));

        // The good answer is in place before the token changes. The change itself sets off the
        // reload, which would otherwise meet the 401 again.
        m_api->route(mediaPath(id), MediaRoute{200, png(Qt::green)});
        g_token = QStringLiteral("tok2");
        MediaToken::instance().notifyChanged();
        QTRY_VERIFY(root->property("showsPhoto").toBool());
        QCOMPARE(m_api->hits(mediaPath(id)), 2);
        QCOMPARE(m_api->requests[1].headers.value("authorization"), QByteArray("Bearer tok2"));
    }

    // An endless avatar stops at an avatar's cap, far below a photo's; the
    // failure holds across a new sign-in of the same account (another token)
    // and goes with another account.
    void endlessAvatarStopsAtItsCapAndStaysFailedForTheAccount()
    {
        // 1024 * 1024 bytes is the 1 MB named in the expected reason below; cleanup puts the usual
        // cap back.
        downloadCaps().avatarBytes = 1024 * 1024;
        const QString id = QStringLiteral("11111111-0000-4000-8000-000000000003");
        MediaRoute endless{200};
        // 8 GiB, 8589934592 bytes, is more than a 32-bit int holds, hence the LL. The body is far
        // beyond the cap, so the download can end only by being stopped.
        endless.streamBytes = 8LL * 1024 * 1024 * 1024;
        m_api->route(mediaPath(id), endless);
        // The account is chosen before the avatar loads, so the failure is recorded under u1 and
        // can be found again after the new sign-in.
        DownloadFailures::instance().useAccount(QStringLiteral("u1"));
        const QByteArray qml = QStringLiteral("AuthenticatedAvatar { width: 40; height: 40; image: '%1'; name: 'zoe' }").arg(id).toUtf8();
        auto *root = load(qml);
        QVERIFY(root);
        QTRY_VERIFY_WITH_TIMEOUT(DownloadFailures::instance().failed(mediaUrl(id)), 10000);
        QCOMPARE(DownloadFailures::instance().reason(mediaUrl(id)), std::optional<QString>(QStringLiteral("The file is larger than 1 MB")));
        QVERIFY(!root->property("showsPhoto").toBool());
        QCOMPARE(m_api->hits(mediaPath(id)), 1);

        // Signed out and in again as the same account: a new token, no new request.
        g_token = QStringLiteral("tok2");
        MediaToken::instance().notifyChanged();
        DownloadFailures::instance().useAccount(QStringLiteral("u1"));
        // A new view with a new engine: the failure has to be remembered outside the items, or
        // this avatar would ask the server again.
        root = load(qml);
        QVERIFY(root);
        QTRY_VERIFY(DownloadFailures::instance().failed(mediaUrl(id)));
        QTest::qWait(300); // no second request follows
        QCOMPARE(m_api->hits(mediaPath(id)), 1);

        // Another account asks for itself.
        m_api->route(mediaPath(id), MediaRoute{200, png(Qt::green)});
        DownloadFailures::instance().useAccount(QStringLiteral("u2"));
        QTRY_VERIFY(root->property("showsPhoto").toBool());
        QCOMPARE(m_api->hits(mediaPath(id)), 2);
    }

    // Without a token an avatar makes no request and keeps its initials. A tap still depends on
    // whether there is an image: 'av' opens the viewer, 'plain' with its empty image does not.
    void noTokenShowsInitialsAndTapStillOpensViewer()
    {
        g_token.clear();
        MediaToken::instance().notifyChanged();
        auto *root = load("Item { width: 200; height: 200\n"
                          "NoluAvatar { objectName: 'av'; image: 'abc-id'; name: 'ann marie smith'; radius: 30; tapToView: true }\n"
                          "NoluAvatar { objectName: 'plain'; x: 100; image: ''; name: ' bob '; radius: 30; tapToView: true } }");
        QVERIFY(root);
        auto *av = findItem(root, QStringLiteral("av"));
        QCOMPARE(findItem(av, QStringLiteral("initialsText"))->property("text").toString(), QStringLiteral("AM"));
        QVERIFY(findItem(av, QStringLiteral("initials"))->isVisible());
        QVERIFY(m_api->requests.isEmpty());

        // No picture: a tap opens nothing.
        QTest::mouseClick(m_view.get(), Qt::LeftButton, {}, QPoint(130, 30));
        QTest::qWait(50);
        QVERIFY(!findItem(m_view->contentItem(), QStringLiteral("photoViewer")));

        QTest::mouseClick(m_view.get(), Qt::LeftButton, {}, QPoint(30, 30));
        QQuickItem *viewer = nullptr;
        // The search stands inside the macro because QTRY_VERIFY evaluates its expression again on
        // each try, so viewer is set as soon as the item exists.
        QTRY_VERIFY((viewer = findItem(m_view->contentItem(), QStringLiteral("photoViewer"))) != nullptr);
        QCOMPARE(viewer->property("title").toString(), QStringLiteral("ann marie smith"));
        // The avatar was given a bare id; the viewer must have received the full address on the
        // API's origin.
        QCOMPARE(viewer->property("imageUrl").toString(), m_api->url(QStringLiteral("/api/v1/media/abc-id")));
    }

    // With the file already in the cache, the image must be there at once: never loading, no
    // placeholder even for a moment, one loaded signal and no request.
    void cachedAuthenticatedImageLoadsOnceWithoutRequest()
    {
        const QString id = QStringLiteral("11111111-0000-4000-8000-000000000003");
        m_api->route(mediaPath(id), MediaRoute{200, png(Qt::yellow)});
        // Fills the cache and waits for it; clearing the log afterwards makes the empty log at the
        // end stand for the item alone.
        QVERIFY(async::waitFor(MediaCacheService::instance().getOrDownloadFile(mediaUrl(id))));
        m_api->requests.clear();
        auto *root = load(QStringLiteral("AuthenticatedImage { width: 64; height: 48; image: '%1'\n"
                                         "property int loads: 0\n property bool placeholderSeen: false\n"
                                         "placeholder: Component { Rectangle { Component.onCompleted: placeholderSeen = true } }\n"
                                         "onLoaded: loads++ }")
                              .arg(mediaUrl(id))
                              .toUtf8());
        QVERIFY(root);
        // Read without waiting, so the cached file has to be found while the item is being
        // created.
        QVERIFY(!root->property("loading").toBool());
        QTRY_COMPARE(root->property("loads").toInt(), 1);
        // Gives a second loaded signal time to arrive; the first one has already been counted.
        QTest::qWait(100);
        QCOMPARE(root->property("loads").toInt(), 1);
        // The component sets the flag when it is created, so even a placeholder that was removed
        // straight away would be noticed.
        QVERIFY(!root->property("placeholderSeen").toBool());
        QTRY_VERIFY(findItem(root, QStringLiteral("photo"))->isVisible());
        QVERIFY(m_api->requests.isEmpty());
    }

    // Both kinds of image ask for the same missing file. AuthenticatedImage must put up the
    // caller's errorView, NoluNetworkImage its own fallback, with the photo hidden.
    void failedDownloadShowsTheErrorView()
    {
        m_api->route("/gone.png", MediaRoute{404, "no"});
        auto *root = load(QStringLiteral("Item { width: 300; height: 100\n"
                                         "AuthenticatedImage { objectName: 'ai'; width: 64; height: 48; image: '%1'\n"
                                         "property int loads: 0\n onLoaded: loads++\n"
                                         "errorView: Component { Rectangle { objectName: 'myError'; color: 'red' } } }\n"
                                         "NoluNetworkImage { objectName: 'ni'; x: 100; width: 64; height: 48; image: '%1' } }")
                              .arg(m_api->url(QStringLiteral("/gone.png")))
                              .toUtf8());
        QVERIFY(root);
        auto *ai = findItem(root, QStringLiteral("ai"));
        QTRY_VERIFY(ai->property("failed").toBool());
        // The loaded signal also comes when the download fails, so a handler has to look at failed
        // to tell the two apart.
        QTRY_COMPARE(ai->property("loads").toInt(), 1);
        QTRY_VERIFY(findItem(ai, QStringLiteral("myError")));
        auto *ni = findItem(root, QStringLiteral("ni"));
        QTRY_VERIFY(findItem(ni, QStringLiteral("fallback")));
        QVERIFY(!findItem(ni, QStringLiteral("photo"))->isVisible());
    }

    // A cached photo is shown from its local file without a wait for the stored token, fitted to
    // the page, and refitted on a resize until the user zooms.
    void viewerShowsCachedPhotoBeforeTheToken()
    {
        const QString id = QStringLiteral("11111111-0000-4000-8000-000000000004");
        m_api->route(mediaPath(id), MediaRoute{200, png(Qt::cyan, QSize(400, 300))});
        QVERIFY(async::waitFor(MediaCacheService::instance().getOrDownloadFile(mediaUrl(id))));
        // A viewer that waited for the stored read would be held back five seconds, while the
        // source is checked right after opening.
        m_storedReadDelay = 5000;
        auto *root = load("Item { width: 640; height: 480 }");
        QVERIFY(root);
        auto *viewer = PhotoViewerScreen_show(root, QStringLiteral("Cached"), id);
        QVERIFY(viewer);
        auto *photo = findItem(viewer, QStringLiteral("photo"));
        QVERIFY(photo->property("source").toUrl().isLocalFile());
        QTRY_COMPARE(photo->property("status").toInt(), 1);
        // Whole photo visible at first: 640/400 and 480/300 give 1.6.
        QCOMPARE(photo->property("scale").toReal(), 1.6);
        // A page that changes size before the user zoomed keeps the photo fitted and
        // centred (a page that got its size only after the photo must not keep scale 0).
        const auto centre = [&] { return photo->mapToItem(viewer, QPointF(photo->width() / 2, photo->height() / 2)); };
        m_view->resize(800, 600);
        // 800 / 400 and 600 / 300 both give 2, so the photo fills the new page exactly.
        QTRY_COMPARE(photo->property("scale").toReal(), 2.0);
        QCOMPARE(centre(), QPointF(400, 300));
        // Once zoomed, a resize leaves the user's scale alone.
        QWheelEvent up(QPointF(400, 300), m_view->mapToGlobal(QPointF(400, 300)), QPoint(), QPoint(0, 120), Qt::NoButton,
                       Qt::NoModifier, Qt::NoScrollPhase, false);
        // An angle delta of 120 is one notch of an ordinary wheel; sendEvent hands it straight to
        // the window, without the event queue.
        QCoreApplication::sendEvent(m_view.get(), &up);
        QTRY_VERIFY(photo->property("scale").toReal() > 2.0);
        const qreal zoomed = photo->property("scale").toReal();
        m_view->resize(640, 480);
        // Leaves time for a refit after the resize, which would bring the scale down to 1.6.
        QTest::qWait(50);
        QCOMPARE(photo->property("scale").toReal(), zoomed);
    }

    void viewerWaitsForTokenThenLoadsOrFails_data()
    {
        QTest::addColumn<int>("status");
        QTest::newRow("loads") << 200;
        QTest::newRow("fails") << 500;
    }
    void viewerWaitsForTokenThenLoadsOrFails()
    {
        QFETCH(int, status);
        // The rows use ids ending in 5 and 6, so the picture cached by the row that loads cannot
        // serve the row that fails.
        const QString id = QStringLiteral("11111111-0000-4000-8000-00000000000%1").arg(status == 200 ? 5 : 6);
        m_api->route(mediaPath(id), MediaRoute{status, png(Qt::magenta)});
        g_token.clear(); // only the stored value holds it
        m_storedReadDelay = 150;
        auto *root = load("Item { width: 640; height: 480 }");
        auto *viewer = PhotoViewerScreen_show(root, QStringLiteral("T"), id);
        QVERIFY(viewer);
        // Until the token is known the viewer shows only its spinner and sends nothing; a request
        // without a token would be of no use.
        QVERIFY(findItem(viewer, QStringLiteral("spinner"))->isVisible());
        QVERIFY(m_api->requests.isEmpty());
        // Set during the 150 ms wait and without notifyChanged: the stored read that is under way
        // picks it up when the wait ends.
        g_token = QStringLiteral("stored-token");
        if (status == 200) {
            QTRY_COMPARE(findItem(viewer, QStringLiteral("photo"))->property("status").toInt(), 1);
            // value(0) gives an empty request if the log is empty, so the comparison fails cleanly
            // where an index would go out of range.
            QCOMPARE(m_api->requests.value(0).headers.value("authorization"), QByteArray("Bearer stored-token"));
        } else {
            QTRY_VERIFY(findItem(viewer, QStringLiteral("errorView"))->isVisible());
            QVERIFY(!findItem(viewer, QStringLiteral("spinner"))->isVisible());
        }
        // The close button closes the viewer.
        QMetaObject::invokeMethod(findItem(viewer, QStringLiteral("closeButton")), "clicked");
        QPointer<QQuickItem> guard(viewer);
        // The QPointer turns null when the viewer is deleted, so a viewer that is merely hidden
        // does not pass.
        QTRY_VERIFY(!guard);
    }

    // Its spinner waits for the photo's bytes without drawing while none
    // come, not with an animation that draws every frame.
    void viewerWaitingForBytesDrawsNothing()
    {
        const QString id = QStringLiteral("11111111-0000-4000-8000-000000000009");
        MediaRoute stalled{200, png(Qt::cyan)};
        // The server takes the request but holds back the picture, which keeps the viewer in its
        // waiting state for the whole test.
        stalled.stall = true;
        m_api->route(mediaPath(id), stalled);
        auto *root = load("Item { width: 640; height: 480 }");
        auto *viewer = PhotoViewerScreen_show(root, QStringLiteral("S"), id);
        QVERIFY(viewer);
        // Once the request has arrived the viewer is past the token and waits for bytes, the state
        // to be measured.
        QTRY_VERIFY(!m_api->requests.isEmpty());
        QVERIFY(findItem(viewer, QStringLiteral("spinner"))->isVisible());
        // The viewer's first frames are drawn: a quiet spell before the count.
        QElapsedTimer clock;
        clock.start();
        qint64 lastFrame = 0;
        // The render thread may send frameSwapped. With this object as context the lambda runs in
        // the object's own thread, so lastFrame needs no lock.
        const auto watching = connect(m_view.get(), &QQuickWindow::frameSwapped, this, [&] { lastFrame = clock.elapsed(); });
        // Succeeds once 400 ms have passed since the last frame and gives up after 10 seconds; a
        // spinner that draws all the time keeps moving lastFrame and never gets there.
        QVERIFY(QTest::qWaitFor([&] { return clock.elapsed() - lastFrame >= 400; }, 10000));
        disconnect(watching);
        int frames = 0;
        const auto counting = connect(m_view.get(), &QQuickWindow::frameSwapped, this, [&frames] { ++frames; });
        QTest::qWait(2000);
        disconnect(counting);
        // One stray frame in the two seconds is allowed. An animation at 60 frames a second would
        // give about 120.
        QVERIFY2(frames <= 1, QByteArray::number(frames));
        // The low count says something only if the spinner was still on screen at the end.
        QVERIFY(findItem(viewer, QStringLiteral("spinner"))->isVisible());
    }

    // A 320 x 120 photo on a 640 x 480 page has two scales that matter: 640 / 320 = 2 fits it
    // whole, 480 / 120 = 4 covers the page. Zoom runs from the fitting scale to three times the
    // covering one, 2 to 12.
    void wheelZoomStaysWithinLimits()
    {
        const QString id = QStringLiteral("11111111-0000-4000-8000-000000000007");
        m_api->route(mediaPath(id), MediaRoute{200, png(Qt::gray, QSize(320, 120))});
        QVERIFY(async::waitFor(MediaCacheService::instance().getOrDownloadFile(mediaUrl(id))));
        auto *root = load("Item { width: 640; height: 480 }");
        auto *viewer = PhotoViewerScreen_show(root, QStringLiteral("Z"), id);
        auto *photo = findItem(viewer, QStringLiteral("photo"));
        QTRY_COMPARE(photo->property("status").toInt(), 1);
        QCOMPARE(photo->property("scale").toReal(), 2.0); // fits 640 wide
        // Notches that arrive after the limit is reached must leave the scale where it is; the
        // same holds for the way down below.
        for (int i = 0; i < 40; ++i) {
            QWheelEvent up(QPointF(320, 240), m_view->mapToGlobal(QPointF(320, 240)), QPoint(), QPoint(0, 120), Qt::NoButton,
                           Qt::NoModifier, Qt::NoScrollPhase, false);
            QCoreApplication::sendEvent(m_view.get(), &up);
        }
        // At most three times the scale that covers the view: 480/120 * 3.
        QTRY_COMPARE(photo->property("scale").toReal(), 12.0);
        for (int i = 0; i < 80; ++i) {
            QWheelEvent down(QPointF(320, 240), m_view->mapToGlobal(QPointF(320, 240)), QPoint(), QPoint(0, -120),
                             Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
            QCoreApplication::sendEvent(m_view.get(), &down);
        }
        QTRY_COMPARE(photo->property("scale").toReal(), 2.0);
    }

    // The desktop's forms of the pinch: Ctrl+plus and Ctrl+minus (Ctrl+0
    // fits again) and a double-click, within the same limits; a single
    // click beside the photo closes.
    void keysAndDoubleClickZoom()
    {
        const QString id = QStringLiteral("11111111-0000-4000-8000-000000000008");
        m_api->route(mediaPath(id), MediaRoute{200, png(Qt::gray, QSize(320, 120))});
        QVERIFY(async::waitFor(MediaCacheService::instance().getOrDownloadFile(mediaUrl(id))));
        auto *root = load("Item { width: 640; height: 480 }");
        // A QPointer, because the checks below ask whether the viewer still exists after a click.
        QPointer<QQuickItem> viewer = PhotoViewerScreen_show(root, QStringLiteral("K"), id);
        auto *photo = findItem(viewer, QStringLiteral("photo"));
        QTRY_COMPARE(photo->property("status").toInt(), 1);
        const auto scale = [&] { return photo->property("scale").toReal(); };
        QCOMPARE(scale(), 2.0);
        m_view->requestActivate();
        // Key events go to the item with active focus, which needs an active window; without this
        // wait the first keys could be lost.
        QVERIFY(QTest::qWaitForWindowActive(m_view.get()));
        const auto focusInViewer = [&] {
            QQuickItem *focus = m_view->activeFocusItem();
            return focus && (focus == viewer || viewer->isAncestorOf(focus));
        };
        QTRY_VERIFY2(focusInViewer(), m_view->activeFocusItem() ? m_view->activeFocusItem()->metaObject()->className() : "none");
        // Each step multiplies or divides by 1.25: 2 to 2.5, then 3.125, and back to 2.5. The
        // scale is compared right after each key, so it has to change at once and not through an
        // animation.
        QTest::keyClick(m_view.get(), Qt::Key_Plus, Qt::ControlModifier);
        QCOMPARE(scale(), 2.5);
        // On many keyboards plus is the shifted '=' key, so Ctrl and '=' without Shift has to zoom
        // in as well.
        QTest::keyClick(m_view.get(), Qt::Key_Equal, Qt::ControlModifier);
        QCOMPARE(scale(), 3.125);
        QTest::keyClick(m_view.get(), Qt::Key_Minus, Qt::ControlModifier);
        QCOMPARE(scale(), 2.5);
        // Thirty steps from 2.5 would come to about 2000 without a limit, so the scale has to stop
        // at 12.
        for (int i = 0; i < 30; ++i)
            QTest::keyClick(m_view.get(), Qt::Key_Plus, Qt::ControlModifier);
        QCOMPARE(scale(), 12.0); // three times the covering scale, 480/120 * 3
        QTest::keyClick(m_view.get(), Qt::Key_0, Qt::ControlModifier);
        QCOMPARE(scale(), 2.0);
        // Ctrl and the wheel zoom as the wheel alone does.
        QWheelEvent up(QPointF(320, 240), m_view->mapToGlobal(QPointF(320, 240)), QPoint(), QPoint(0, 120), Qt::NoButton,
                       Qt::ControlModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(m_view.get(), &up);
        QTRY_VERIFY(scale() > 2.0);
        // Back to the fitting scale, the starting point the double-click below needs.
        QTest::keyClick(m_view.get(), Qt::Key_0, Qt::ControlModifier);

        // A double-click goes from the fitting scale 2 to the covering scale 4, and the next one
        // goes back.
        QTest::mouseDClick(m_view.get(), Qt::LeftButton, {}, QPoint(320, 240));
        QTRY_COMPARE(scale(), 4.0);
        // A close on a single click may be held back until a second click can no longer follow.
        // Waiting past that interval shows that none is pending and keeps the next click from
        // joining this one.
        QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 200);
        QVERIFY(viewer); // a double-click closes nothing
        QTest::mouseDClick(m_view.get(), Qt::LeftButton, {}, QPoint(320, 240));
        QTRY_COMPARE(scale(), 2.0);
        QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 200);
        QVERIFY(viewer);
        // A click on the photo keeps it; one in the band below it closes.
        QTest::mouseClick(m_view.get(), Qt::LeftButton, {}, QPoint(320, 240));
        QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 200);
        QVERIFY(viewer);
        // At scale 2 the photo is 640 x 240 and centred, so it covers y from 120 to 360; 470 lies
        // below it, while 240 was on it.
        QTest::mouseClick(m_view.get(), Qt::LeftButton, {}, QPoint(320, 470));
        QTRY_VERIFY(!viewer);
    }

    void saveNameFormat()
    {
        // The number in the file name is the clock's time in milliseconds. A manual clock stands
        // still, so the name can be compared exactly.
        async::ManualClock clock;
        async::Clock::setInstance(&clock);
        PhotoViewerController controller;
        QCOMPARE(controller.fileName(), QStringLiteral("nolu_photo_1700000000000.jpg"));
        async::Clock::setInstance(nullptr);
    }

    // Pictures for the notes: NOLU_SHOTS_DIR set, run under xvfb-run.
    void screenshots()
    {
        const QString dir = qEnvironmentVariable("NOLU_SHOTS_DIR");
        if (dir.isEmpty())
            QSKIP("NOLU_SHOTS_DIR not set");
        QByteArray grid = "Rectangle { width: 560; height: 330; color: '#FFFFFF'\n Grid { x: 20; y: 20; columns: 5; spacing: 24\n";
        const QList<QColor> colors = {QColor("#3F51B5"), QColor("#E91E63"), QColor("#4CAF50")};
        for (int i = 0; i < 3; ++i) {
            const QString pid = QStringLiteral("22222222-0000-4000-8000-00000000000%1").arg(i);
            m_api->route(mediaPath(pid), MediaRoute{200, png(colors[i], QSize(120, 120))});
            grid += QStringLiteral("NoluAvatar { image: '%1'; name: 'Photo %2'; radius: 40 }\n").arg(pid).arg(i).toUtf8();
        }
        // The names are UTF-8 bytes, the emoji written as escapes, so they go through fromUtf8
        // before they enter the QML.
        for (const char *name : {"ann marie smith", " bob ", "", "Zed", "\xF0\x9F\x98\x80 smile", "élodie durand"})
            grid += QStringLiteral("NoluAvatar { image: ''; name: '%1'; radius: 40 }\n").arg(QString::fromUtf8(name)).toUtf8();
        m_api->route("/api/v1/media/broken-id", MediaRoute{404, "no"});
        grid += "NoluAvatar { image: 'broken-id'; name: 'Error Case'; radius: 40 }\n";
        grid += "AuthenticatedAvatar { width: 80; height: 80; radius: 40; image: ''; name: 'teal' }\n";
        grid += "NoluNetworkImage { width: 80; height: 80; image: 'broken-id'; cornerRadius: 12 }\n";
        grid += "}}";
        auto *root = load(grid);
        QVERIFY(root);
        // There is no single property to wait for here, so a fixed pause lets the downloads finish
        // and the frames be drawn.
        QTest::qWait(1500);
        // The import command takes the whole X screen, window placement included; grabWindow below
        // takes only the window's own content.
        QProcess::execute(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), dir + QStringLiteral("/avatars.png")});
        m_view->grabWindow().save(dir + QStringLiteral("/avatars-grab.png"));

        const QString photo = QStringLiteral("22222222-0000-4000-8000-000000000009");
        QImage big(800, 500, QImage::Format_RGB32);
        // Hue runs across and brightness down, so scaling and edges are easy to see. Both stay in
        // range: at x 799 the hue is 359, at y 499 the value is 80 + 149 = 229.
        for (int y = 0; y < 500; ++y)
            for (int x = 0; x < 800; ++x)
                big.setPixelColor(x, y, QColor::fromHsv((x * 360 / 800) % 360, 160, 80 + y * 150 / 500));
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        big.save(&buffer, "PNG");
        m_api->route(mediaPath(photo), MediaRoute{200, bytes});
        // Replaces the grid's view, so the viewer opens on a page of its own.
        auto *page = load("Rectangle { width: 900; height: 600; color: '#EEEEEE' }");
        PhotoViewerScreen_show(page, QStringLiteral("Priya Sharma"), photo);
        QTest::qWait(1500);
        QProcess::execute(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), dir + QStringLiteral("/viewer.png")});
        m_view->grabWindow().save(dir + QStringLiteral("/viewer-grab.png"));
    }

private:
    QQuickItem *PhotoViewerScreen_show(QQuickItem *context, const QString &title, const QString &url);
};

// The url may be a bare media id, as most callers here pass it. The viewer opens in the window of
// the context item and is deleted when it is closed, so a caller that looks at it afterwards needs
// a QPointer.
QQuickItem *TestImages::PhotoViewerScreen_show(QQuickItem *context, const QString &title, const QString &url)
{
    return PhotoViewerScreen::show(context, title, url);
}

// Supplies main with the application object that the windows and the event loop need. The moc file
// is included after it because the Q_OBJECT class is declared in this source and not in a header.
QTEST_MAIN(TestImages)
#include "tst_images.moc"
