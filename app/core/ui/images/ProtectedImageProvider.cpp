#include "core/ui/images/ProtectedImageProvider.h"

#include "core/async/Async.h"
#include "core/services/MediaCacheService.h"
#include "core/utils/MediaHttpDownload.h"
#include "core/utils/MediaToken.h"
#include "core/ui/images/ImageResponse.h"

#include <QCoroFuture>
#include <QImageReader>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QQmlEngine>
#include <QThread>
#include <QUrlQuery>
#include <QtConcurrent/QtConcurrentRun>

namespace nolu {

namespace {
using Response = ImageResponse;

// Decodes the file at about the size it is shown (JPEG decodes straight to
// it), then shapes it; runs on a worker thread, never the UI thread.
QImage decodeShaped(const QString &file, QSize requested, const QString &shape, int radius, const QString &fit)
{
    QImageReader reader(file);
    reader.setAutoTransform(true);
    const QSize stored = reader.size();
    if (requested.width() > 0 && requested.height() > 0 && stored.isValid()) {
        // The stored size is before the orientation is applied.
        if (reader.transformation() & QImageIOHandler::TransformationRotate90)
            requested.transpose();
        const bool cover = shape == QLatin1String("circle") || fit == QLatin1String("cover");
        const QSize target = stored.scaled(requested, cover ? Qt::KeepAspectRatioByExpanding : Qt::KeepAspectRatio);
        if (target.width() < stored.width() && target.height() < stored.height())
            reader.setScaledSize(target);
        if (reader.transformation() & QImageIOHandler::TransformationRotate90)
            requested.transpose();
    }
    const QImage image = reader.read();
    if (image.isNull())
        return {};
    return ProtectedImageProvider::shape(image, requested, shape, radius, fit);
}

QCoro::Task<void> load(QPointer<Response> response, QString address, QSize requested, QString shape, int radius,
                       QString fit)
{
    auto &cache = MediaCacheService::instance();
    std::optional<QString> file = cache.getSyncCachedFile(address);
    if (!file) {
        QString token = MediaToken::instance().memory();
        if (token.isEmpty()) {
            try {
                token = co_await MediaToken::instance().read();
            } catch (...) {
                token.clear();
            }
        }
        // A round picture is an avatar: held to an avatar's cap, not a photo's.
        const qint64 cap = shape == QLatin1String("circle") ? downloadCaps().avatarBytes : 0;
        file = co_await cache.getOrDownloadFile(address, token, cap);
    }
    if (!response)
        co_return;
    if (!file) {
        response->finish({}, QStringLiteral("The image could not be loaded"));
        co_return;
    }
    const QImage image = co_await QtConcurrent::run(decodeShaped, *file, requested, shape, radius, fit);
    if (!response)
        co_return;
    if (image.isNull()) {
        response->finish({}, QStringLiteral("The image could not be decoded"));
        co_return;
    }
    response->finish(image, {});
}
} // namespace

QString ProtectedImageProvider::sourceFor(const QString &address, const QString &shape, int radius, const QString &fit,
                                          quint64 generation)
{
    // Base64 keeps the address intact through the engine's URL handling.
    const QString encoded = QString::fromLatin1(
        address.toUtf8().toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    return QStringLiteral("image://%1/%2?shape=%3&r=%4&fit=%5&g=%6")
        .arg(QLatin1String(kName), encoded, shape)
        .arg(radius)
        .arg(fit)
        .arg(generation);
}

QImage ProtectedImageProvider::shape(const QImage &image, const QSize &requestedSize, const QString &shape, int radius,
                                     const QString &fit)
{
    QImage out = image;
    const bool circle = shape == QLatin1String("circle");
    if (requestedSize.width() > 0 && requestedSize.height() > 0) {
        const bool cover = circle || fit == QLatin1String("cover");
        out = image.scaled(requestedSize, cover ? Qt::KeepAspectRatioByExpanding : Qt::KeepAspectRatio,
                           Qt::SmoothTransformation);
        if (cover && out.size() != requestedSize) {
            const QPoint offset((out.width() - requestedSize.width()) / 2, (out.height() - requestedSize.height()) / 2);
            out = out.copy(QRect(offset, requestedSize));
        }
    }
    if (!circle && radius <= 0)
        return out;
    QImage masked(out.size(), QImage::Format_ARGB32_Premultiplied);
    masked.fill(Qt::transparent);
    QPainter painter(&masked);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    if (circle) {
        const int d = qMin(out.width(), out.height());
        path.addEllipse(QRectF((out.width() - d) / 2.0, (out.height() - d) / 2.0, d, d));
    } else {
        path.addRoundedRect(QRectF(out.rect()), radius, radius);
    }
    painter.setClipPath(path);
    painter.drawImage(0, 0, out);
    painter.end();
    return masked;
}

QQuickImageResponse *ProtectedImageProvider::requestImageResponse(const QString &id, const QSize &requestedSize)
{
    auto *response = new Response();
    const int q = id.indexOf(QLatin1Char('?'));
    const QString encoded = q < 0 ? id : id.left(q);
    const QUrlQuery query(q < 0 ? QString() : id.mid(q + 1));
    const QString address = QString::fromUtf8(
        QByteArray::fromBase64(encoded.toLatin1(), QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    const QString shapeName = query.queryItemValue(QStringLiteral("shape"));
    const int radius = query.queryItemValue(QStringLiteral("r")).toInt();
    const QString fit = query.queryItemValue(QStringLiteral("fit"));
    // The engine may ask from its loader thread; the cache lives on the UI thread.
    auto *ui = &MediaCacheService::instance();
    response->moveToThread(ui->thread());
    QPointer<Response> guard(response);
    QMetaObject::invokeMethod(
        ui,
        [guard, address, requestedSize, shapeName, radius, fit] {
            if (!guard)
                return;
            if (address.isEmpty()) {
                guard->finish({}, QStringLiteral("No image address"));
                return;
            }
            async::spawn(load(guard, address, requestedSize, shapeName, radius, fit), "ProtectedImageProvider");
        },
        Qt::QueuedConnection);
    return response;
}

void ProtectedImageProvider::install(QQmlEngine *engine)
{
    if (engine && !engine->imageProvider(QLatin1String(kName)))
        engine->addImageProvider(QLatin1String(kName), new ProtectedImageProvider());
}

} // namespace nolu
