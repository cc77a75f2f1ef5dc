#pragma once

// "image://remote/<base64url address>": pictures from other sites (link
// preview images), fetched by the app's own guarded loader. QML never gets
// such an address itself, so its network stack never looks one up or
// follows a redirect.

#include <QByteArray>
#include <QCache>
#include <QCoroTask>
#include <QHash>
#include <QImage>
#include <QNetworkAccessManager>
#include <QObject>
#include <QQuickAsyncImageProvider>
#include <QSet>
#include <QString>

#include <memory>
#include <optional>

class QQmlEngine;

namespace nolu {

// The loader behind the provider (UI thread): one fetch per address at a
// time, recent pictures kept in memory, failed addresses not asked again in
// this run.
class RemoteImages : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kMaxBytes = 5 * 1024 * 1024;
    static constexpr int kMaxPixels = 40'000'000;
    static constexpr int kMaxSide = 2048; // decoded pictures are scaled down to this
    static constexpr int kMaxRedirects = 5;

    static RemoteImages &instance();
    explicit RemoteImages(QObject *parent = nullptr);

    // The encoded bytes of the picture, or none (refused, failed, not a picture).
    QCoro::Task<std::optional<QByteArray>> fetch(QString address);
    // Decodes `bytes` as PNG, JPEG, GIF, WebP or BMP within the limits, scaled to
    // fit `requested` when it is valid; a null image otherwise.
    static QImage decode(const QByteArray &bytes, QSize requested);

    void clear();

private:
    struct Pending;
    QNetworkAccessManager m_client;
    QCache<QString, QByteArray> m_recent;
    QSet<QString> m_failed;
    QHash<QString, std::shared_ptr<Pending>> m_inFlight;
};

class RemoteImageProvider : public QQuickAsyncImageProvider {
public:
    static constexpr const char *kName = "remote";

    QQuickImageResponse *requestImageResponse(const QString &id, const QSize &requestedSize) override;

    // The image source for an outside http(s) address; empty for anything else.
    static QString sourceFor(const QString &address);
    static void install(QQmlEngine *engine);
};

} // namespace nolu
