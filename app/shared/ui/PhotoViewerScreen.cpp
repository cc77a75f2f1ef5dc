/*
 * Opens a photo popup over a window and works out what it shows and saves. The popup is built from
 * QML and opened at once, while the controller starts reading the media token on construction. The
 * source is computed at each read: a cached file wins, otherwise a network image once the token
 * read has ended. A new url and the end of that read both emit changed(), which makes QML bindings
 * read again.
 */
#include "shared/ui/PhotoViewerScreen.h"

#include "core/async/Async.h"
#include "core/services/MediaCacheService.h"
#include "core/ui/images/ImageSupport.h"
#include "core/ui/images/ProtectedImageProvider.h"
#include "core/utils/MediaDownloadHelper.h"
#include "core/utils/MediaToken.h"
#include "core/utils/MediaUrl.h"

#include <QLoggingCategory>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>

Q_LOGGING_CATEGORY(lcPhotoViewer, "nolu.photoviewer")

namespace nolu {

QQuickItem *PhotoViewerScreen::show(QObject *context, const QString &title, const QString &imageUrl, const QString &tag)
{
    auto *item = qobject_cast<QQuickItem *>(context);
    QQuickWindow *window = item ? item->window() : qobject_cast<QQuickWindow *>(context);
    QQmlEngine *engine = item ? qmlEngine(item) : nullptr;
    if (!window || !engine) {
        qCWarning(lcPhotoViewer) << "no window to show the photo in";
        return nullptr;
    }
    ProtectedImageProvider::install(engine);
    QQmlComponent component(engine, QUrl(QStringLiteral("qrc:/Nolu/App/shared/ui/PhotoViewerScreen.qml")));
    if (!component.isReady()) {
        qCWarning(lcPhotoViewer) << component.errorString();
        return nullptr;
    }
    // A popup over the whole window: its item joins the window's overlay
    // above whatever layer is open.
    QObject *made = component.createWithInitialProperties(
        {{QStringLiteral("parent"), QVariant::fromValue<QObject *>(window->contentItem())},
         {QStringLiteral("title"), title},
         {QStringLiteral("imageUrl"), imageUrl},
         {QStringLiteral("tag"), tag}});
    // The QML root is the popup, not an item; callers get its content item. A failed creation also
    // lands in the branch below, where deleting null does nothing.
    auto *viewer = made ? qvariant_cast<QQuickItem *>(made->property("contentItem")) : nullptr;
    if (!viewer) {
        qCWarning(lcPhotoViewer) << component.errorString();
        delete made;
        return nullptr;
    }
    // The "parent" property above places the popup visually; this QObject parent ties its lifetime
    // to the window's content item.
    made->setParent(window->contentItem());
    // The viewer removes itself when it has closed.
    QQmlEngine::setObjectOwnership(made, QQmlEngine::JavaScriptOwnership);
    QMetaObject::invokeMethod(made, "open");
    return viewer;
}

PhotoViewerController::PhotoViewerController(QObject *parent) : QObject(parent)
{
    async::spawn(readToken(), "PhotoViewer");
}

QCoro::Task<void> PhotoViewerController::readToken()
{
    // The controller may be destroyed during the wait, so members are touched only after this
    // pointer is checked.
    QPointer<PhotoViewerController> self(this);
    try {
        co_await MediaToken::instance().read();
    } catch (const std::exception &e) {
        qCWarning(lcPhotoViewer) << "token could not be read; loading without it";
    }
    if (!self)
        co_return;
    // Set after a failed read too; otherwise an uncached photo would never be requested.
    m_headersReady = true;
    Q_EMIT changed();
}

void PhotoViewerController::setImageUrl(const QString &url)
{
    if (url == m_imageUrl)
        return;
    m_imageUrl = url;
    Q_EMIT changed();
}

QString PhotoViewerController::address() const
{
    // An image url that yields no media address is used unchanged.
    return MediaUrl::fromUuid(m_imageUrl).value_or(m_imageUrl);
}

QUrl PhotoViewerController::cachedFile() const
{
    const auto file = MediaCacheService::instance().getSyncCachedFile(address());
    // An empty QUrl means no cached copy, which source() tests for.
    return file ? QUrl::fromLocalFile(*file) : QUrl();
}

QString PhotoViewerController::source() const
{
    const QUrl file = cachedFile();
    if (!file.isEmpty())
        return file.toString();
    // Empty holds back the network request until the token read has ended; a cached file needs no
    // such wait.
    if (!m_headersReady || address().isEmpty())
        return {};
    return ProtectedImageProvider::sourceFor(address(), QStringLiteral("rect"), 0, QStringLiteral("contain"),
                                             MediaToken::instance().generation());
}

QString PhotoViewerController::fileName() const
{
    // Read from the clock at each call, so the name is not stable: at 1700000000000 it is
    // nolu_photo_1700000000000.jpg.
    return QStringLiteral("nolu_photo_%1.jpg").arg(async::Clock::instance().nowMs());
}

void PhotoViewerController::openWith(QObject *context)
{
    async::spawn(MediaDownloadHelper::openWith(context, fileName(), address()), "PhotoViewer");
}

void PhotoViewerController::save(QObject *context)
{
    async::spawn(MediaDownloadHelper::saveMedia(context, fileName(), address()), "PhotoViewer");
}

} // namespace nolu
