#pragma once

#include "engine/plugins/AudioPlayerPlugin.h"

#include <QHash>
#include <QNetworkAccessManager>
#include <QPointer>

#include <memory>

class QAudioOutput;
class QMediaPlayer;
class QNetworkReply;

namespace nolu::plugins {

// Audio players over Qt Multimedia (GStreamer), one QMediaPlayer per id.
// A network address with request headers is fetched here and fed to the
// player as a stream, since the player itself cannot send headers.
class QtAudioPlayer : public engine::AudioPlayerPlugin {
    Q_OBJECT
public:
    explicit QtAudioPlayer(QObject *parent = nullptr);
    ~QtAudioPlayer() override;

    QCoro::Task<void> play(QString playerId, QUrl source) override;
    QCoro::Task<void> open(QString playerId, QUrl source, QMap<QString, QString> headers) override;
    QCoro::Task<void> pause(QString playerId) override;
    QCoro::Task<void> resume(QString playerId) override;
    QCoro::Task<void> stop(QString playerId) override;
    QCoro::Task<void> seek(QString playerId, qint64 positionMs) override;
    QCoro::Task<void> setVolume(QString playerId, double volume) override;
    QCoro::Task<void> release(QString playerId) override;
    QCoro::Task<void> setLooping(QString playerId, bool looping) override;

private:
    struct Player {
        QMediaPlayer *player = nullptr;
        QAudioOutput *output = nullptr;
        QPointer<QNetworkReply> stream;
    };
    Player &playerFor(const QString &id);
    void setSource(Player &p, const QUrl &source, const QMap<QString, QString> &headers);

    QHash<QString, Player> m_players;
    QNetworkAccessManager m_network;
};

} // namespace nolu::plugins
