#include "core/ui/images/QrImageProvider.h"

#include <ZXing/BitMatrix.h>
#include <ZXing/MultiFormatWriter.h>

#include <QLoggingCategory>
#include <QPainter>

Q_LOGGING_CATEGORY(lcQr, "nolu.ui.qr")

namespace nolu {

QrImageProvider::QrImageProvider() : QQuickImageProvider(QQuickImageProvider::Image) {}

QString QrImageProvider::sourceFor(const QString &text)
{
    const QByteArray id = text.toUtf8().toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    // "-" stands for the empty text, so the address never ends in a bare "/".
    return QStringLiteral("image://qr/") + (id.isEmpty() ? QStringLiteral("-") : QString::fromLatin1(id));
}

QString QrImageProvider::textOf(const QString &id)
{
    if (id == u"-")
        return {};
    return QString::fromUtf8(QByteArray::fromBase64(id.toLatin1(), QByteArray::Base64UrlEncoding));
}

QImage QrImageProvider::render(const QString &text, int side)
{
    if (text.isEmpty()) {
        // The writer refuses empty contents: a blank white square instead.
        QImage blank(std::max(side, 1), std::max(side, 1), QImage::Format_RGB32);
        blank.fill(Qt::white);
        return blank;
    }
    try {
        ZXing::MultiFormatWriter writer(ZXing::BarcodeFormat::QRCode);
        writer.setEncoding(ZXing::CharacterSet::UTF8).setMargin(0).setEccLevel(2);
        const ZXing::BitMatrix matrix = writer.encode(text.toStdString(), 0, 0);
        const int modules = matrix.width();
        if (modules <= 0)
            return {};
        // Whole pixels per module keep the edges sharp; a 2-module quiet zone.
        const int quiet = 2;
        const int scale = std::max(1, side / (modules + 2 * quiet));
        const int full = (modules + 2 * quiet) * scale;
        QImage image(full, full, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter p(&image);
        for (int y = 0; y < modules; ++y)
            for (int x = 0; x < modules; ++x)
                if (matrix.get(x, y))
                    p.fillRect((x + quiet) * scale, (y + quiet) * scale, scale, scale, Qt::black);
        p.end();
        return full == side || side <= 0 ? image : image.scaled(side, side, Qt::KeepAspectRatio, Qt::FastTransformation);
    } catch (const std::exception &e) {
        qCWarning(lcQr) << "could not draw a QR code:" << e.what();
        return {};
    }
}

QImage QrImageProvider::requestImage(const QString &id, QSize *size, const QSize &requestedSize)
{
    int side = std::max(requestedSize.width(), requestedSize.height());
    if (side <= 0)
        side = kDefaultSize;
    QImage image = render(textOf(id), side);
    if (size)
        *size = image.size();
    return image;
}

void QrImageProvider::install(QQmlEngine *engine)
{
    if (engine && !engine->imageProvider(QLatin1String(kName)))
        engine->addImageProvider(QLatin1String(kName), new QrImageProvider());
}

} // namespace nolu
