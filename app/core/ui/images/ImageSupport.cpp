#include "core/ui/images/ImageSupport.h"

#include "core/net/DownloadFailures.h"
#include "core/services/MediaCacheService.h"
#include "core/ui/images/AvatarText.h"
#include "core/ui/images/ProtectedImageProvider.h"
#include "core/utils/MediaToken.h"
#include "core/utils/MediaUrl.h"

namespace nolu {

namespace {
ImageSupport::PhotoOpener &photoOpener()
{
    static ImageSupport::PhotoOpener opener;
    return opener;
}
} // namespace

void ImageSupport::setPhotoOpener(PhotoOpener opener)
{
    photoOpener() = std::move(opener);
}

ImageSupport::ImageSupport(QQmlEngine *engine, QObject *parent) : QObject(parent)
{
    ProtectedImageProvider::install(engine);
    connect(&MediaToken::instance(), &MediaToken::changed, this, &ImageSupport::tokenChanged);
    connect(&DownloadFailures::instance(), &DownloadFailures::changed, this, &ImageSupport::failuresChanged);
}

ImageSupport *ImageSupport::create(QQmlEngine *engine, QJSEngine *)
{
    return new ImageSupport(engine);
}

quint64 ImageSupport::tokenGeneration() const
{
    return MediaToken::instance().generation();
}

quint64 ImageSupport::failureGeneration() const
{
    return DownloadFailures::instance().generation();
}

QString ImageSupport::failureOf(const QString &address, quint64) const
{
    return DownloadFailures::instance().reason(address).value_or(QString());
}

void ImageSupport::retry(const QString &address) const
{
    DownloadFailures::instance().forget(address);
}

bool ImageSupport::hasToken() const
{
    return !MediaToken::instance().memory().isEmpty();
}

QString ImageSupport::initials(const QString &name) const
{
    return AvatarText::initials(name);
}

QColor ImageSupport::initialsColor(const QString &name) const
{
    return AvatarText::initialsColor(name);
}

QString ImageSupport::letter(const QString &name) const
{
    return AvatarText::letter(name);
}

QString ImageSupport::pictureAddress(const QString &image) const
{
    const QString address = MediaUrl::fromUuid(image).value_or(QString());
    return address.startsWith(QLatin1String("http")) ? address : QString();
}

QString ImageSupport::networkAddress(const QString &image) const
{
    return MediaUrl::fromUuid(image).value_or(image);
}

QString ImageSupport::source(const QString &address, const QString &shape, int radius, const QString &fit,
                             quint64 generation) const
{
    if (address.isEmpty())
        return {};
    return ProtectedImageProvider::sourceFor(address, shape, radius, fit, generation);
}

QUrl ImageSupport::cachedFile(const QString &address) const
{
    const auto file = MediaCacheService::instance().getSyncCachedFile(address);
    return file ? QUrl::fromLocalFile(*file) : QUrl();
}

void ImageSupport::showPhoto(QObject *context, const QString &title, const QString &address, const QString &tag) const
{
    if (photoOpener())
        photoOpener()(context, title, address, tag);
}

} // namespace nolu
