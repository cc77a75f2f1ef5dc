#pragma once

#include <QCoroTask>
#include <QMap>
#include <QObject>
#include <QUrl>

namespace nolu::engine {

// Video players, named by ids, drawing into the engine's view.
class VideoPlayerPlugin : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    static constexpr const char *kRegistrationName = "video_player";

    // Returns the player's id.
    virtual QCoro::Task<qint64> create(QUrl source, QMap<QString, QString> httpHeaders) = 0;
    virtual QCoro::Task<void> play(qint64 playerId) = 0;
    virtual QCoro::Task<void> pause(qint64 playerId) = 0;
    virtual QCoro::Task<void> seekTo(qint64 playerId, qint64 positionMs) = 0;
    virtual QCoro::Task<qint64> position(qint64 playerId) = 0;
    virtual QCoro::Task<void> setLooping(qint64 playerId, bool looping) = 0;
    virtual QCoro::Task<void> setVolume(qint64 playerId, double volume) = 0;
    virtual QCoro::Task<void> dispose(qint64 playerId) = 0;
};

} // namespace nolu::engine
