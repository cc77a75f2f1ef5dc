#pragma once

// Where a player takes a protected media address from: the media cache's
// copy, downloaded first within the download caps and deadlines (Qt
// Multimedia cannot send request headers). The address itself is never
// streamed: a stream would fetch again, outside every cap, what the download
// refused or failed on.

#include <QCoroTask>
#include <QString>
#include <QUrl>

namespace nolu {

struct PlayableMedia {
    QUrl source;
};

// Throws DownloadError with the reason when no copy came back.
QCoro::Task<PlayableMedia> playableMedia(QString url, QString token);

} // namespace nolu
