#pragma once

#include <QQuickAsyncImageProvider>
#include <QString>

class QQmlEngine;

namespace nolu {

// "image://protected/<id>": images fetched through the media cache with the
// bearer token (for the API origin only), kept on disk and fetched once per
// address. The id holds the address and how to draw it (see sourceFor).
class ProtectedImageProvider : public QQuickAsyncImageProvider {
public:
    static constexpr const char *kName = "protected";

    QQuickImageResponse *requestImageResponse(const QString &id, const QSize &requestedSize) override;

    // The image source for `address`; `shape` is "circle", or "rect" with a
    // corner `radius`; `fit` is "cover" or "contain". `generation` changes
    // when the token does, so views ask again.
    static QString sourceFor(const QString &address, const QString &shape = QStringLiteral("rect"), int radius = 0,
                             const QString &fit = QStringLiteral("contain"), quint64 generation = 0);
    // Scales and masks a decoded image as the id asks.
    static QImage shape(const QImage &image, const QSize &requestedSize, const QString &shape, int radius,
                        const QString &fit);

    static void install(QQmlEngine *engine);
};

} // namespace nolu
