#include "features/chat/ui/qr/QrCodeReader.h"

#include "core/media/ImagePicker.h"
#include "engine/PluginRegistry.h"
#include "engine/plugins/FileSelectorPlugin.h"

#include <ZXing/ReadBarcode.h>

#include <QImageReader>

namespace nolu {

QStringList QrCodeReader::readImage(const QImage &image)
{
    const QImage gray = image.convertToFormat(QImage::Format_Grayscale8);
    const ZXing::ImageView view(gray.constBits(), gray.width(), gray.height(), ZXing::ImageFormat::Lum,
                                int(gray.bytesPerLine()));
    ZXing::DecodeHints hints;
    hints.setFormats(ZXing::BarcodeFormat::QRCode);
    hints.setTryHarder(true);
    hints.setTryRotate(true);
    QStringList texts;
    for (const ZXing::Result &result : ZXing::ReadBarcodes(view, hints))
        if (result.isValid())
            texts << QString::fromStdString(result.text());
    return texts;
}

QStringList QrCodeReader::readFile(const QString &path)
{
    QImageReader reader(path);
    reader.setAutoTransform(true);
    const QImage image = reader.read();
    if (image.isNull())
        throw std::runtime_error(reader.errorString().toStdString());
    return readImage(image);
}

QCoro::Task<std::optional<QString>> choosePictureFile()
{
    auto *selector = engine::PluginRegistry::instance().get<engine::FileSelectorPlugin>(
        QLatin1String(engine::FileSelectorPlugin::kRegistrationName));
    if (!selector)
        co_return std::nullopt;
    engine::FileTypeGroup images;
    images.label = QStringLiteral("Images");
    images.extensions = QStringList{QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("png"),
                                    QStringLiteral("webp"), QStringLiteral("gif"), QStringLiteral("bmp")};
    QList<engine::FileTypeGroup> types{images};
    QString folder = ImagePicker::picturesFolder();
    QString noButton;
    const auto path = co_await selector->openFile(std::move(types), std::move(folder), std::move(noButton));
    if (!path || path->isEmpty())
        co_return std::nullopt;
    co_return *path;
}

} // namespace nolu
