#pragma once

// Shared by the audio and video players: the player itself cannot send request
// headers, so a network address that needs them is fetched here and handed to
// the player as a stream. Header-only: each player library compiles its own copy.

#include <QMap>
#include <QMediaPlayer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QString>
#include <QUrl>

namespace nolu::plugins {

// Points `player` at `source`; the returned reply (or nullptr) is the stream
// the caller owns and aborts when it drops the player.
inline QNetworkReply *setHeaderedSource(QNetworkAccessManager &network, QMediaPlayer &player, const QUrl &source,
                                        const QMap<QString, QString> &headers)
{
    const bool remote = source.scheme() == QLatin1String("http") || source.scheme() == QLatin1String("https");
    if (!remote || headers.isEmpty()) {
        player.setSource(source);
        return nullptr;
    }
    QNetworkRequest request(source);
    for (auto it = headers.cbegin(); it != headers.cend(); ++it)
        request.setRawHeader(it.key().toUtf8(), it.value().toUtf8());
    // Redirects would carry the headers elsewhere.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    QNetworkReply *reply = network.get(request);
    player.setSourceDevice(reply, source);
    return reply;
}

// Stops and releases a stream made by setHeaderedSource.
inline void dropHeaderedSource(QNetworkReply *reply)
{
    if (reply) {
        reply->abort();
        reply->deleteLater();
    }
}

} // namespace nolu::plugins
