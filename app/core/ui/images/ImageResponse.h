#pragma once

// The answer of the app's asynchronous image providers: the image (or the
// error) is handed over once, when its loader is done.

#include <QImage>
#include <QQuickImageResponse>
#include <QQuickTextureFactory>
#include <QString>

namespace nolu {

class ImageResponse : public QQuickImageResponse {
public:
    QQuickTextureFactory *textureFactory() const override { return QQuickTextureFactory::textureFactoryForImage(m_image); }
    QString errorString() const override { return m_error; }

    void finish(QImage image, QString error)
    {
        m_image = std::move(image);
        m_error = std::move(error);
        Q_EMIT finished();
    }

private:
    QImage m_image;
    QString m_error;
};

} // namespace nolu
