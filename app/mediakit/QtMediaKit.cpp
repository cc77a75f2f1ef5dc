// The module's Qt Multimedia part, a library of its own loaded on first use
// (see core/media/MediaKit.h).

#include "core/media/MediaKit.h"

#include <QCamera>
#include <QCoroSignal>
#include <QImageCapture>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QMediaPlayer>
#include <QUrl>

#include <memory>
#include <stdexcept>

namespace {

using namespace std::chrono_literals;

// Keeps no state between calls: each one builds its own camera or player inside the coroutine, so
// it is released on return, early exit or exception alike.
class QtMediaKit : public nolu::MediaKit {
public:
    bool hasCamera() override { return !QMediaDevices::videoInputs().isEmpty(); }

    // No camera, no readiness within 5 seconds and no image within 10 all end as nullopt, so the
    // caller cannot tell them apart.
    QCoro::Task<std::optional<QImage>> captureStill() override
    {
        if (!hasCamera())
            co_return std::nullopt;
        auto camera = std::make_unique<QCamera>(QMediaDevices::defaultVideoInput());
        auto capture = std::make_unique<QImageCapture>();
        // Declared after the camera and the capture, so it is destroyed first, while both still
        // exist.
        QMediaCaptureSession session;
        session.setCamera(camera.get());
        session.setImageCapture(capture.get());
        camera->start();
        // The signal tells only of changes; waiting when already ready would just run out the 5
        // seconds.
        if (!capture->isReadyForCapture()) {
            const auto ready = co_await qCoro(capture.get(), &QImageCapture::readyForCaptureChanged, 5s);
            // Empty after a timeout, false when the change was to not ready.
            if (!ready || !*ready)
                co_return std::nullopt;
        }
        capture->capture();
        const auto shot = co_await qCoro(capture.get(), &QImageCapture::imageCaptured, 10s);
        camera->stop();
        if (!shot)
            co_return std::nullopt;
        // The signal carries the request id, then the image.
        co_return std::get<1>(*shot);
    }

    // The file in a player with no output attached: loaded, measured, released.
    QCoro::Task<qint64> durationMs(QString path) override
    {
        auto player = std::make_unique<QMediaPlayer>();
        player->setSource(QUrl::fromLocalFile(path));
        const auto settled = [&player] {
            const auto status = player->mediaStatus();
            return status == QMediaPlayer::LoadedMedia || status == QMediaPlayer::InvalidMedia
                   || player->error() != QMediaPlayer::NoError;
        };
        // The 10 seconds restart at each status change: changes after 4 and then 9 seconds pass,
        // though 13 have gone by.
        while (!settled()) {
            const auto changed = co_await qCoro(player.get(), &QMediaPlayer::mediaStatusChanged, 10s);
            if (!changed)
                throw std::runtime_error("the video could not be opened in time");
        }
        if (player->error() != QMediaPlayer::NoError || player->mediaStatus() == QMediaPlayer::InvalidMedia) {
            const QString reason = player->errorString().isEmpty() ? QStringLiteral("not a playable video")
                                                                   : player->errorString();
            throw std::runtime_error(reason.toStdString());
        }
        // The duration can follow the loaded status by a moment.
        if (player->duration() <= 0)
            co_await qCoro(player.get(), &QMediaPlayer::durationChanged, 2s);
        // Can still be 0 or less, as the wait above may time out unnoticed.
        co_return player->duration();
    }
};

} // namespace

extern "C" Q_DECL_EXPORT nolu::MediaKit *nolu_media_kit()
{
    // Built on the first call and shared by later ones; the caller must not delete it.
    static QtMediaKit kit;
    return &kit;
}
