/*
 * Turns a media address into a local file URL by waiting for the media cache to supply the file.
 */
#include "core/media/PlayableMedia.h"

#include "core/net/DownloadFailures.h"
#include "core/services/MediaCacheService.h"
#include "core/utils/MediaHttpDownload.h"

#include <QFileInfo>

namespace nolu {

QCoro::Task<PlayableMedia> playableMedia(QString url, QString token)
{
    std::optional<QString> optionalToken = token;
    const auto file = co_await MediaCacheService::instance().getOrDownloadFile(url, std::move(optionalToken));
    // A path with no regular file behind it fails too; the recorded reason, if any, becomes the
    // text.
    if (!file || !QFileInfo(*file).isFile())
        throw DownloadError(DownloadFailures::instance().reason(url).value_or(QStringLiteral("The download gave nothing")));
    co_return PlayableMedia{QUrl::fromLocalFile(*file)};
}

} // namespace nolu
