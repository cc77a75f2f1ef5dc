/*
 * Finds a local video's length by loading it into a short-lived QMediaPlayer, without playing it,
 * and suspending until the player settles. A load that fails or stalls throws, while a duration
 * that stays unknown is returned as it is.
 */
#include "features/chat/attachments/MediaProbe.h"

#include "core/di/Container.h"

#include <QCoroSignal>
#include <QMediaPlayer>
#include <QUrl>

#include <memory>
#include <stdexcept>

namespace nolu {

using namespace std::chrono_literals;

QCoro::Task<qint64> PlayerMediaProbe::durationMs(QString path)
{
    auto player = std::make_unique<QMediaPlayer>();
    player->setSource(QUrl::fromLocalFile(path));
    const auto settled = [&player] {
        const auto status = player->mediaStatus();
        return status == QMediaPlayer::LoadedMedia || status == QMediaPlayer::InvalidMedia
            || player->error() != QMediaPlayer::NoError;
    };
    // The status is tested before the first wait, so a source that settled inside setSource() is
    // not waited on. The 10 s start anew with each status change: they bound the silence between
    // changes, not the whole load.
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
    // May still be 0, as the result of the 2 s wait is not looked at.
    co_return player->duration();
}

MediaProbe &mediaProbeProvider()
{
    return Container::instance().resolve<MediaProbe>([] { return std::make_unique<PlayerMediaProbe>(); });
}

} // namespace nolu
