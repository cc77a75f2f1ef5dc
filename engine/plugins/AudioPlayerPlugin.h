#pragma once

#include <QCoroTask>
#include <QMap>
#include <QObject>
#include <QUrl>

#include <stdexcept>

namespace nolu::engine {

// Plays one audio source at a time per player id.
class AudioPlayerPlugin : public QObject {
    Q_OBJECT
public:
    enum class State {
        Stopped,
        Playing,
        Paused,
        Completed
    };
    Q_ENUM(State)

    using QObject::QObject;
    static constexpr const char *kRegistrationName = "audio_player";

    // Opens `source` and plays it from the start.
    virtual QCoro::Task<void> play(QString playerId, QUrl source) = 0;
    // Opens `source` without playing; completes once it is loaded (its
    // duration known) and throws when it cannot be opened. `headers` go with
    // the request of a network address.
    virtual QCoro::Task<void> open(QString playerId, QUrl source, QMap<QString, QString> headers) = 0;
    virtual QCoro::Task<void> pause(QString playerId) = 0;
    // Plays the opened source from its position.
    virtual QCoro::Task<void> resume(QString playerId) = 0;
    virtual QCoro::Task<void> stop(QString playerId) = 0;
    virtual QCoro::Task<void> seek(QString playerId, qint64 positionMs) = 0;
    virtual QCoro::Task<void> setVolume(QString playerId, double volume) = 0;
    virtual QCoro::Task<void> release(QString playerId) = 0;
    // Repeats the source until stopped. A player that cannot loop throws.
    virtual QCoro::Task<void> setLooping(QString playerId, bool looping)
    {
        Q_UNUSED(playerId)
        Q_UNUSED(looping)
        throw std::runtime_error("this audio player cannot loop");
        co_return;
    }

Q_SIGNALS:
    void stateChanged(QString playerId, nolu::engine::AudioPlayerPlugin::State state);
    void positionChanged(QString playerId, qint64 positionMs);
    void durationChanged(QString playerId, qint64 durationMs);
    // The player is loading or buffering its source.
    void loadingChanged(QString playerId, bool loading);
};

} // namespace nolu::engine
