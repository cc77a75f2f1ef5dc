#pragma once

#include <QCoroTask>
#include <QMap>
#include <QObject>
#include <QSize>
#include <QUrl>

namespace nolu::engine {

// Video players, named by ids, drawing into the engine's view.
class VideoPlayerPlugin : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    static constexpr const char *kRegistrationName = "video_player";

    // Opens `source` and completes once it is loaded, with the player's id;
    // throws when it cannot be opened. `httpHeaders` go with the request of
    // a network address.
    virtual QCoro::Task<qint64> create(QUrl source, QMap<QString, QString> httpHeaders) = 0;
    virtual QCoro::Task<void> play(qint64 playerId) = 0;
    virtual QCoro::Task<void> pause(qint64 playerId) = 0;
    virtual QCoro::Task<void> seekTo(qint64 playerId, qint64 positionMs) = 0;
    virtual QCoro::Task<qint64> position(qint64 playerId) = 0;
    virtual QCoro::Task<void> setLooping(qint64 playerId, bool looping) = 0;
    virtual QCoro::Task<void> setVolume(qint64 playerId, double volume) = 0;
    virtual QCoro::Task<void> dispose(qint64 playerId) = 0;
    // The frame size once known (empty before).
    virtual QSize videoSize(qint64 playerId) const = 0;
    virtual qint64 duration(qint64 playerId) const = 0;
    // Where the frames go: a QVideoSink (a VideoOutput's videoSink in QML).
    virtual void setVideoSink(qint64 playerId, QObject *videoSink) = 0;

Q_SIGNALS:
    void videoSizeChanged(qint64 playerId, QSize size);
    void positionChanged(qint64 playerId, qint64 positionMs);
    void durationChanged(qint64 playerId, qint64 durationMs);
    void playingChanged(qint64 playerId, bool playing);
    // The end was reached (the player pauses there unless it loops).
    void completed(qint64 playerId);
    void failed(qint64 playerId, QString message);
};

} // namespace nolu::engine
