#pragma once

// QR pictures written with ZXing's writer, and a signed-in account over the
// fake service with every step the scanner and the unsaved-number dialog
// take outside themselves recorded.

#include "home/HomeFixture.h"

#include "core/ui/SnackBarHost.h"
#include "features/chat/ui/qr/QrCodeReader.h"
#include "features/chat/ui/unsaved/ConnectDeps.h"
#include "features/conversations/state/SavedMessages.h"

#include <ZXing/BitMatrix.h>
#include <ZXing/MultiFormatWriter.h>

#include <QImage>
#include <QTemporaryDir>

namespace nolu::test {

// A PNG of `text` as a QR code (4 px per module, a 4-module quiet zone).
inline QString writeQrPicture(const QTemporaryDir &dir, const QString &name, const QString &text)
{
    ZXing::MultiFormatWriter writer(ZXing::BarcodeFormat::QRCode);
    writer.setEncoding(ZXing::CharacterSet::UTF8).setMargin(0);
    const ZXing::BitMatrix matrix = writer.encode(text.toStdString(), 0, 0);
    const int scale = 4, quiet = 4;
    const int side = (matrix.width() + 2 * quiet) * scale;
    QImage image(side, side, QImage::Format_RGB32);
    image.fill(Qt::white);
    for (int y = 0; y < matrix.height(); ++y)
        for (int x = 0; x < matrix.width(); ++x)
            if (matrix.get(x, y))
                for (int dy = 0; dy < scale; ++dy)
                    for (int dx = 0; dx < scale; ++dx)
                        image.setPixel((x + quiet) * scale + dx, (y + quiet) * scale + dy, qRgb(0, 0, 0));
    const QString path = dir.filePath(name);
    return image.save(path, "PNG") ? path : QString();
}

struct ConnectFixture : HomeFixture {
    QList<QPair<QString, QVariantMap>> pushes;
    QList<QPair<QString, QVariantMap>> replaces;
    int closes = 0;
    QStringList invites;
    QList<QUrl> opened;
    QStringList copied;
    std::optional<QString> picture; // what the file dialog answers
    bool browserOpens = true;

    ConnectDeps deps()
    {
        ConnectDeps d;
        d.api = [this]() -> ApiClient & { return *client; };
        d.createOrGetPrivate = [this](QString userId) { return notifier->createOrGetPrivate(std::move(userId)); };
        d.contactName = [](QString name, QString, std::optional<QString>) { return name; };
        d.push = [this](QString path, QVariantMap extras) { pushes.append({path, extras}); };
        d.replace = [this](QString path, QVariantMap extras) { replaces.append({path, extras}); };
        d.closeScreen = [this] { ++closes; };
        d.invite = [this](QString phone) -> QCoro::Task<bool> {
            invites << phone;
            co_return true;
        };
        d.openExternally = [this](QUrl url) {
            opened << url;
            return browserOpens;
        };
        d.copyText = [this](QString text) { copied << text; };
        d.choosePicture = [this]() -> QCoro::Task<std::optional<QString>> {
            auto answer = picture;
            co_return answer;
        };
        d.readCodes = [](QString path) { return QrCodeReader::readFile(path); };
        d.apiHost = [] { return QStringLiteral("api.nolu.test"); };
        d.ownUserId = [this] { return me.id; };
        d.findSavedMessages = [this]() -> QCoro::Task<std::optional<QString>> {
            return SavedMessages::find({}, *notifier, me.id);
        };
        return d;
    }

    static QString toast() { return snackBarHostProvider().showing() ? snackBarHostProvider().message() : QString(); }
    static void clearToast() { snackBarHostProvider().hideCurrent(); }
};

} // namespace nolu::test
