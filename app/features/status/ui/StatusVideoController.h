#pragma once

// One video status (StatusVideoPlayer.qml), made anew for every status: the
// video is downloaded into the media cache with the token and played from
// the file. It reports `loaded` once it plays or has failed, and `ended` at
// most once when playback reaches the end.

#include "core/media/VideoPlayback.h"

#include <QCoroTask>
#include <QObject>
#include <QQmlEngine>
#include <QQmlParserStatus>

namespace nolu {

class StatusVideoController : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(QString url READ url WRITE setUrl NOTIFY urlChanged)
    Q_PROPERTY(bool initialised READ initialised NOTIFY initialisedChanged)
    Q_PROPERTY(QObject *videoSink READ videoSink WRITE setVideoSink NOTIFY videoSinkChanged)

public:
    explicit StatusVideoController(QObject *parent = nullptr);
    ~StatusVideoController() override;

    QString url() const { return m_url; }
    void setUrl(const QString &url);
    bool initialised() const { return m_initialised; }
    bool hasEnded() const { return m_ended; }
    QObject *videoSink() const { return m_playback.videoSink(); }
    void setVideoSink(QObject *sink);

    void classBegin() override {}
    void componentComplete() override;

    // Made from C++ (tests): starts as a QML player does once complete.
    QCoro::Task<> initVideo();

Q_SIGNALS:
    void urlChanged();
    void initialisedChanged();
    void videoSinkChanged();
    void loaded();
    void ended();

private:
    void checkEnd();

    QString m_url;
    bool m_initialised = false;
    bool m_ended = false;
    bool m_started = false;
    qint64 m_positionMs = 0;
    qint64 m_durationMs = 0;
    VideoPlayback m_playback{"StatusVideoPlayer"};
};

} // namespace nolu
