#pragma once

// One player of the video plug-in for the life of its owner: opened on the
// media cache's copy of a protected address (never the address itself), the
// plug-in's events narrowed to this player, the video sink kept across the
// opening, the player disposed with this object.

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QSize>
#include <QString>

#include <optional>

namespace nolu {

namespace engine {
class VideoPlayerPlugin;
}

class VideoPlayback : public QObject {
    Q_OBJECT
public:
    // `purpose` names the owner in the log lines of background work.
    explicit VideoPlayback(const char *purpose, QObject *parent = nullptr);
    ~VideoPlayback() override;

    // Makes the player of `url` once. Throws when the download failed, there
    // is no video player or it cannot be made; false when this object went away meanwhile (its
    // owner then touches nothing).
    QCoro::Task<bool> open(QString url);
    bool isOpen() const;

    QObject *videoSink() const { return m_sink; }
    void setVideoSink(QObject *sink);
    qint64 duration() const;
    QSize videoSize() const;

    // Each does nothing before the player is open.
    QCoro::Task<> play();
    QCoro::Task<> setLooping(bool looping);
    void playLater();
    void pauseLater();
    void seekLater(qint64 positionMs);

Q_SIGNALS:
    void videoSizeChanged(QSize size);
    void positionChanged(qint64 positionMs);
    void durationChanged(qint64 durationMs);
    void playingChanged(bool playing);
    void completed();

private:
    const char *m_purpose;
    std::optional<qint64> m_playerId;
    QPointer<QObject> m_sink;
    QPointer<engine::VideoPlayerPlugin> m_plugin;
};

} // namespace nolu
