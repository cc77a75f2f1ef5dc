/*
 * Turns a picture from the file dialog or the camera into a JPEG in the account's temporary folder
 * and hands its location to QML. The service's pick asks the container's picker, which awaits one
 * of the two sources and passes the decoded image to storeScaled for shrinking, flattening,
 * encoding and writing. No choice, no device and most failures end as an empty result. An
 * unreadable file travels as UnreadableImage, so C++ callers can tell it from a cancelled choice,
 * while the QML service answers both alike.
 */
#include "core/media/ImagePicker.h"

#include "core/utils/AppTempFolder.h"

#include "core/async/Async.h"
#include "core/di/Container.h"
#include "engine/PluginRegistry.h"
#include "engine/plugins/FileSelectorPlugin.h"

#include <QBuffer>
#include <QCamera>
#include <QCoroSignal>
#include <QDateTime>
#include <QDir>
#include <QImageCapture>
#include <QImageReader>
#include <QLoggingCategory>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QPainter>
#include <QPointer>
#include <QSaveFile>
#include <QStandardPaths>
#include <QUrl>
#include <QUuid>

Q_LOGGING_CATEGORY(lcImagePicker, "nolu.media.imagepicker")

namespace nolu {

using namespace std::chrono_literals;

namespace {
QList<engine::FileTypeGroup> imageTypes()
{
    engine::FileTypeGroup images;
    images.label = QStringLiteral("Images");
    images.extensions = QStringList{QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("png"),
                                    QStringLiteral("webp"), QStringLiteral("gif"), QStringLiteral("bmp")};
    return {images};
}
} // namespace

UnreadableImage::UnreadableImage() : std::runtime_error("The chosen file is not a readable image.") {}

QString ImagePicker::picturesFolder()
{
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    if (!pictures.isEmpty() && QDir(pictures).exists())
        return pictures;
    return QDir::homePath();
}

QString ImagePicker::temporaryFolder()
{
    return AppTempFolder::accountSubfolder(AppTempFolder::kPicked);
}

std::optional<PickedImage> ImagePicker::storeScaled(const QImage &image, const PickOptions &options)
{
    if (image.isNull())
        return std::nullopt;
    QImage scaled = image;
    // An invalid maxSize means no limit, and an image already inside the box is never enlarged.
    // With a box of 1600x1600, 4000x3000 becomes 1600x1200, while 800x600 keeps its size.
    if (options.maxSize.isValid()
        && (image.width() > options.maxSize.width() || image.height() > options.maxSize.height()))
        scaled = image.scaled(options.maxSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    // JPEG has no alpha: flatten onto white instead of black.
    if (scaled.hasAlphaChannel()) {
        QImage flat(scaled.size(), QImage::Format_RGB32);
        flat.fill(Qt::white);
        // The painter is a temporary, so it has finished with the flat image before that is
        // assigned on the next line.
        QPainter(&flat).drawImage(0, 0, scaled);
        scaled = flat;
    }
    PickedImage out;
    QBuffer buffer(&out.bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!scaled.save(&buffer, "JPEG", options.quality))
        return std::nullopt;
    if (!QDir().mkpath(temporaryFolder()))
        return std::nullopt;
    out.fileName = QStringLiteral("photo_%1.jpg").arg(QUuid::createUuid().toString(QUuid::Id128).left(12));
    out.path = temporaryFolder() + QLatin1Char('/') + out.fileName;
    out.size = scaled.size();
    // QSaveFile puts the bytes under the final name only on commit, so a failed or short write
    // leaves no partial picture at the path.
    QSaveFile file(out.path);
    if (!file.open(QIODevice::WriteOnly) || file.write(out.bytes) != out.bytes.size() || !file.commit()) {
        qCWarning(lcImagePicker) << "could not store the picked image";
        return std::nullopt;
    }
    return out;
}

bool DesktopImagePicker::hasCamera() const
{
    return !QMediaDevices::videoInputs().isEmpty();
}

QCoro::Task<std::optional<PickedImage>> DesktopImagePicker::pick(ImageSource source, PickOptions options)
{
    try {
        // Two plain awaits: GCC 12 destroys the awaited value of `c ? co_await a() : co_await b()`
        // twice, which frees the image's pixels while they are still scaled.
        std::optional<QImage> image;
        if (source == ImageSource::Camera)
            image = co_await fromCamera();
        else
            image = co_await fromGallery();
        if (!image)
            co_return std::nullopt;
        co_return storeScaled(*image, options);
    } catch (const UnreadableImage &) {
        // Rethrown ahead of the general handler, which would otherwise turn it into the same empty
        // result as a cancelled choice.
        throw;
    } catch (const std::exception &e) {
        qCWarning(lcImagePicker) << "picking failed:" << e.what();
        co_return std::nullopt;
    }
}

QCoro::Task<std::optional<QImage>> DesktopImagePicker::fromGallery()
{
    auto *selector = engine::PluginRegistry::instance().get<engine::FileSelectorPlugin>(
        QLatin1String(engine::FileSelectorPlugin::kRegistrationName));
    if (!selector) {
        qCInfo(lcImagePicker) << "no file dialog is available";
        co_return std::nullopt;
    }
    QList<engine::FileTypeGroup> types = imageTypes();
    QString folder = picturesFolder();
    QString noButton;
    const auto path = co_await selector->openFile(std::move(types), std::move(folder), std::move(noButton));
    if (!path || path->isEmpty())
        co_return std::nullopt;
    QImageReader reader(*path);
    // Applies the orientation stored in the file's metadata to the pixels. The picture is encoded
    // anew from those pixels, so without this a phone photo could come out sideways.
    reader.setAutoTransform(true);
    QImage image = reader.read();
    if (image.isNull()) {
        qCInfo(lcImagePicker) << "the chosen file is not a readable image:" << reader.errorString();
        throw UnreadableImage();
    }
    co_return image;
}

QCoro::Task<std::optional<QImage>> DesktopImagePicker::fromCamera()
{
    if (!hasCamera())
        co_return std::nullopt;
    auto camera = std::make_unique<QCamera>(QMediaDevices::defaultVideoInput());
    auto capture = std::make_unique<QImageCapture>();
    // Declared after the camera and the capture, so it is destroyed before them on every return
    // and does not outlive the objects it points to.
    QMediaCaptureSession session;
    session.setCamera(camera.get());
    session.setImageCapture(capture.get());
    camera->start();
    // Checked before waiting, because a capture that is ready already would emit no further change
    // and the wait would run its full five seconds. A timeout or a change to not ready gives no
    // image.
    if (!capture->isReadyForCapture()) {
        const auto ready = co_await qCoro(capture.get(), &QImageCapture::readyForCaptureChanged, 5s);
        if (!ready || !*ready)
            co_return std::nullopt;
    }
    capture->capture();
    const auto shot = co_await qCoro(capture.get(), &QImageCapture::imageCaptured, 10s);
    // Stopped before the result is looked at, so a timed-out shot releases the camera too.
    camera->stop();
    if (!shot)
        co_return std::nullopt;
    // The signal carries the capture id first and the image second.
    co_return std::get<1>(*shot);
}

ImagePicker &imagePickerProvider()
{
    // Keyed by the ImagePicker interface, so an instance a test puts in place under that type is
    // returned instead of the desktop one. The container keeps ownership.
    return Container::instance().resolve<ImagePicker>([] { return std::make_unique<DesktopImagePicker>(); });
}

QVariant ImagePickerService::toVariant(const std::optional<PickedImage> &image)
{
    // The invalid variant reaches QML as undefined, which a caller can test for before reading the
    // path.
    if (!image)
        return {};
    return QVariantMap{
        {QStringLiteral("path"), image->path},
        {QStringLiteral("url"), QUrl::fromLocalFile(image->path).toString()},
        {QStringLiteral("fileName"), image->fileName},
    };
}

QCoro::QmlTask ImagePickerService::pick(int source)
{
    // The source is a parameter rather than a capture: parameters are copied into the coroutine's
    // frame, whereas captures would die with the temporary lambda while the picker is still
    // awaited.
    return [](int source) -> QCoro::Task<QVariant> {
        try {
            const auto image = co_await imagePickerProvider().pick(ImageSource(source));
            co_return toVariant(image);
        } catch (const UnreadableImage &) {
            co_return QVariant();
        }
    }(source);
}

} // namespace nolu
