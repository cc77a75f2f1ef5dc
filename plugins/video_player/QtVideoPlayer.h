#pragma once

#include "engine/plugins/VideoPlayerPlugin.h"

#include <QHash>
#include <QNetworkAccessManager>
#include <QPointer>

class QAudioOutput;
class QMediaPlayer;
class QNetworkReply;
class QVideoSink;

namespace nolu::plugins {

// Video players over Qt Multimedia (GStreamer). A network address with
// request headers is fetched here and fed to the player as a stream, since
// the player itself cannot send headers.
class QtVideoPlayer : public engine::VideoPlayerPlugin {
    Q_OBJECT
public:
    explicit QtVideoPlayer(QObject *parent = nullptr);
    ~QtVideoPlayer() override;

    QCoro::Task<qint64> create(QUrl source, QMap<QString, QString> httpHeaders) override;
    QCoro::Task<void> play(qint64 playerId) override;
    QCoro::Task<void> pause(qint64 playerId) override;
    QCoro::Task<void> seekTo(qint64 playerId, qint64 positionMs) override;
    QCoro::Task<qint64> position(qint64 playerId) override;
    QCoro::Task<void> setLooping(qint64 playerId, bool looping) override;
    QCoro::Task<void> setVolume(qint64 playerId, double volume) override;
    QCoro::Task<void> dispose(qint64 playerId) override;
    QSize videoSize(qint64 playerId) const override;
    qint64 duration(qint64 playerId) const override;
    void setVideoSink(qint64 playerId, QObject *videoSink) override;

private:
    struct Player {
        QMediaPlayer *player = nullptr;
        QAudioOutput *output = nullptr;
        QPointer<QNetworkReply> stream;
        QPointer<QVideoSink> sink;
        QSize size;
    };
    void dropPlayer(Player &p);

    QHash<qint64, Player> m_players;
    qint64 m_nextId = 1;
    QNetworkAccessManager m_network;
};

} // namespace nolu::plugins
