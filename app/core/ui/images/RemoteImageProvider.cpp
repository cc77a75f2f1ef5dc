#include "core/ui/images/RemoteImageProvider.h"

#include "core/async/Async.h"
#include "core/net/AddressGuard.h"
#include "core/net/GuardedFetch.h"
#include "core/ui/images/ImageResponse.h"

#include <QBuffer>
#include <QCoroFuture>
#include <QCoroSignal>
#include <QImageReader>
#include <QLoggingCategory>
#include <QPointer>
#include <QQmlEngine>
#include <QUrl>
#include <QtConcurrent>

Q_LOGGING_CATEGORY(lcRemoteImages, "nolu.images.remote")

namespace nolu {

namespace {
const QList<QByteArray> kFormats = {"png", "jpeg", "jpg", "gif", "webp", "bmp"};

class PendingNotifier : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
Q_SIGNALS:
    void done();
};

using Response = ImageResponse;

QString decodeId(const QString &id)
{
    return QString::fromUtf8(
        QByteArray::fromBase64(id.toLatin1(), QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QCoro::Task<void> load(QPointer<Response> response, QString address, QSize requested)
{
    const std::optional<QByteArray> bytes = co_await RemoteImages::instance().fetch(address);
    if (!response)
        co_return;
    if (!bytes) {
        response->finish({}, QStringLiteral("The image could not be loaded"));
        co_return;
    }
    const QByteArray data = *bytes;
    QFuture<QImage> decoding = QtConcurrent::run([data, requested] { return RemoteImages::decode(data, requested); });
    const QImage image = co_await decoding;
    if (!response)
        co_return;
    if (image.isNull())
        response->finish({}, QStringLiteral("The image could not be decoded"));
    else
        response->finish(image, {});
}
} // namespace

struct RemoteImages::Pending {
    std::optional<QByteArray> result;
    bool finished = false;
    PendingNotifier notifier;
};

RemoteImages &RemoteImages::instance()
{
    // Made on the UI thread (the provider's install), where its client lives.
    static RemoteImages *images = new RemoteImages();
    return *images;
}

RemoteImages::RemoteImages(QObject *parent) : QObject(parent), m_client(this), m_recent(24 * 1024) // KiB
{
}

void RemoteImages::clear()
{
    m_recent.clear();
    m_failed.clear();
}

QCoro::Task<std::optional<QByteArray>> RemoteImages::fetch(QString address)
{
    if (const QByteArray *bytes = m_recent.object(address))
        co_return *bytes;
    if (m_failed.contains(address))
        co_return std::nullopt;
    if (auto pending = m_inFlight.value(address)) {
        if (!pending->finished)
            co_await qCoro(&pending->notifier, &PendingNotifier::done);
        co_return pending->result;
    }
    QPointer<RemoteImages> self(this);
    auto pending = std::make_shared<Pending>();
    m_inFlight.insert(address, pending);
    std::optional<QByteArray> result;
    try {
        net::GuardedGet get;
        get.url = QUrl(address);
        get.headers = {{"Accept", "image/png,image/jpeg,image/gif,image/webp,image/bmp;q=0.9"}};
        get.connectTimeout = std::chrono::milliseconds(4000);
        get.receiveTimeout = std::chrono::milliseconds(8000);
        get.maxBytes = kMaxBytes;
        get.cutAtLimit = false;
        get.maxRedirects = kMaxRedirects;
        get.acceptedTypes = {"image/"};
        const net::GuardedAnswer answer = co_await net::guardedGet(m_client, std::move(get));
        if (answer.contentType.trimmed().toLower().startsWith("image/svg"))
            throw net::FetchError("refused content type");
        if (!answer.body.isEmpty())
            result = answer.body;
    } catch (const std::exception &e) {
        // No address in the log: links may carry secrets.
        qCDebug(lcRemoteImages) << "picture not fetched:" << e.what();
    }
    if (!self)
        co_return result;
    if (result)
        m_recent.insert(address, new QByteArray(*result), int(qMax<qint64>(1, result->size() / 1024)));
    else
        m_failed.insert(address);
    pending->result = result;
    pending->finished = true;
    if (m_inFlight.value(address) == pending)
        m_inFlight.remove(address);
    Q_EMIT pending->notifier.done();
    co_return result;
}

QImage RemoteImages::decode(const QByteArray &bytes, QSize requested)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    reader.setDecideFormatFromContent(true);
    if (!kFormats.contains(reader.format().toLower()))
        return {};
    const QSize size = reader.size();
    if (!size.isValid() || size.isEmpty() || qint64(size.width()) * size.height() > kMaxPixels)
        return {};
    QSize target = size;
    if (requested.width() > 0 && requested.height() > 0)
        target = size.scaled(requested, Qt::KeepAspectRatioByExpanding).boundedTo(size);
    if (target.width() > kMaxSide || target.height() > kMaxSide)
        target = target.scaled(kMaxSide, kMaxSide, Qt::KeepAspectRatio);
    if (target != size)
        reader.setScaledSize(target);
    return reader.read();
}

QString RemoteImageProvider::sourceFor(const QString &address)
{
    const QUrl url(address);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return {};
    return QStringLiteral("image://%1/").arg(QLatin1String(kName))
           + QString::fromLatin1(address.toUtf8().toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QQuickImageResponse *RemoteImageProvider::requestImageResponse(const QString &id, const QSize &requestedSize)
{
    auto *response = new Response();
    const QString address = decodeId(id.section(QLatin1Char('?'), 0, 0));
    // The engine may ask from its loader thread; the loader lives on the UI thread.
    auto *ui = &RemoteImages::instance();
    response->moveToThread(ui->thread());
    QPointer<Response> guard(response);
    QMetaObject::invokeMethod(
        ui,
        [guard, address, requestedSize] {
            if (!guard)
                return;
            if (sourceFor(address).isEmpty()) {
                guard->finish({}, QStringLiteral("No image address"));
                return;
            }
            async::spawn(load(guard, address, requestedSize), "RemoteImageProvider");
        },
        Qt::QueuedConnection);
    return response;
}

void RemoteImageProvider::install(QQmlEngine *engine)
{
    RemoteImages::instance();
    if (engine && !engine->imageProvider(QLatin1String(kName)))
        engine->addImageProvider(QLatin1String(kName), new RemoteImageProvider());
}

} // namespace nolu

#include "RemoteImageProvider.moc"
