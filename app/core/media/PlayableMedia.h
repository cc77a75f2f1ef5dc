#pragma once

// Where a player takes a protected media address from: the media cache's
// copy, downloaded first (Qt Multimedia cannot send request headers), or,
// when no copy comes back, the address itself with the bearer token for the
// API origin only.

#include <QCoroTask>
#include <QMap>
#include <QString>
#include <QUrl>

namespace nolu {

struct PlayableMedia {
    QUrl source;
    QMap<QString, QString> headers;
};

QCoro::Task<PlayableMedia> playableMedia(QString url, QString token);

} // namespace nolu
