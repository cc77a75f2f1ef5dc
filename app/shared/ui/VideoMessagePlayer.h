#pragma once

// The inline video player's state (VideoMessagePlayer.qml). Nothing is
// fetched before the first tap; then the video is downloaded into the media
// cache, within its caps, and played from the file. A failed download is
// shown with Retry, never streamed from the address: only Retry asks again.

#include "core/media/VideoPlayback.h"

#include <QCoroTask>
#include <QObject>
#include <QQmlEngine>
#include <QString>

namespace nolu {

class VideoMessageController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString url READ url WRITE setUrl NOTIFY urlChanged)
    Q_PROPERTY(bool ready READ ready NOTIFY changed)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(bool error READ error NOTIFY changed)
    Q_PROPERTY(bool playing READ playing NOTIFY changed)
    // JS numbers to QML, which has no 64-bit integer type.
    Q_PROPERTY(double positionMs READ positionMs NOTIFY changed)
    Q_PROPERTY(double durationMs READ durationMs NOTIFY changed)
    Q_PROPERTY(double aspectRatio READ aspectRatio NOTIFY changed)
    Q_PROPERTY(double videoHeight READ videoHeight NOTIFY changed)
    Q_PROPERTY(QObject *videoSink READ videoSink WRITE setVideoSink NOTIFY videoSinkChanged)
public:
    explicit VideoMessageController(QObject *parent = nullptr);
    ~VideoMessageController() override;

    QString url() const { return m_url; }
    void setUrl(const QString &url);
    bool ready() const { return m_ready; }
    bool loading() const { return m_loading; }
    bool error() const { return m_error; }
    bool playing() const { return m_playing; }
    qint64 positionMs() const { return m_positionMs; }
    qint64 durationMs() const { return m_durationMs; }
    // Width over height, 0 while unknown.
    double aspectRatio() const { return m_aspectRatio; }
    double videoHeight() const { return heightFor(m_aspectRatio); }
    // 220 px wide: the height for `aspectRatio` (130 while unknown), kept
    // within 80..440 px.
    static double heightFor(double aspectRatio);
    QObject *videoSink() const { return m_playback.videoSink(); }
    void setVideoSink(QObject *sink);

    // The tap on the placeholder.
    Q_INVOKABLE void load();
    QCoro::Task<void> loadNow();
    Q_INVOKABLE void retry();
    Q_INVOKABLE void togglePlay();
    Q_INVOKABLE void seek(qint64 positionMs);
    // "nolu_video_<ms>.mp4" into a place the user chooses.
    Q_INVOKABLE void save(QObject *context);
    Q_INVOKABLE QString saveFileName() const;

Q_SIGNALS:
    void urlChanged();
    void changed();
    void videoSinkChanged();

private:
    void setAspect(QSize size);

    QString m_url;
    bool m_ready = false;
    bool m_loading = false;
    bool m_error = false;
    bool m_playing = false;
    qint64 m_positionMs = 0;
    qint64 m_durationMs = 0;
    double m_aspectRatio = 0;
    VideoPlayback m_playback{"VideoMessagePlayer"};
};

} // namespace nolu
