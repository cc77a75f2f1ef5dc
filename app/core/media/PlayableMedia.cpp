#include "core/media/PlayableMedia.h"

#include "core/services/MediaCacheService.h"
#include "core/utils/MediaUrl.h"

#include <QFileInfo>

namespace nolu {

QCoro::Task<PlayableMedia> playableMedia(QString url, QString token)
{
    std::optional<QString> optionalToken = token;
    const auto file = co_await MediaCacheService::instance().getOrDownloadFile(url, std::move(optionalToken));
    PlayableMedia media;
    if (file && QFileInfo(*file).isFile()) {
        media.source = QUrl::fromLocalFile(*file);
        co_return media;
    }
    media.source = QUrl(url);
    const QByteArray auth = MediaUrl::authorizationFor(media.source, token);
    if (!auth.isEmpty())
        media.headers.insert(QStringLiteral("Authorization"), QString::fromUtf8(auth));
    co_return media;
}

} // namespace nolu
