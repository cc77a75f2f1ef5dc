#pragma once

// QR codes for QML: `source: QrCode.source(text)` gives an "image://qr/..."
// address whose image is the code of `text`, dark modules on white with a
// quiet zone, drawn at the requested size. The text travels Base64url-encoded
// in the address, so any text survives the URL unchanged.

#include <QImage>
#include <QObject>
#include <QQmlEngine>
#include <QQuickImageProvider>

namespace nolu {

class QrImageProvider : public QQuickImageProvider {
public:
    static constexpr const char *kName = "qr";
    static constexpr int kDefaultSize = 256;

    QrImageProvider();
    QImage requestImage(const QString &id, QSize *size, const QSize &requestedSize) override;

    // The code of `text` as a square image of `side` pixels; a blank white
    // square for the empty text; a null image when the text does not fit.
    static QImage render(const QString &text, int side);
    static QString sourceFor(const QString &text);
    static QString textOf(const QString &id);
    static void install(QQmlEngine *engine);
};

class QrCode : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using QObject::QObject;
    Q_INVOKABLE QString source(const QString &text) const { return QrImageProvider::sourceFor(text); }
};

} // namespace nolu
