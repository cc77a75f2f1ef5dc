#pragma once

#include "engine/plugins/WebRtcPlugin.h"
#include "plugins/webrtc/GstMedia.h"

#include <QPointer>
#include <QVideoFrame>
#include <QVideoSink>

namespace nolu::plugins::webrtc {

// Copies the I420 frames of a track into QVideoFrames for a QVideoSink.
// Frames are converted on the streaming thread; only the newest waiting
// frame is handed to the GUI thread.
class GstVideoRenderer : public nolu::engine::RtcVideoRenderer {
    Q_OBJECT
public:
    explicit GstVideoRenderer(QObject *parent = nullptr);
    ~GstVideoRenderer() override;
    QCoro::Task<> initialize() override;
    bool initialized() const override { return m_initialized; }
    void setSource(nolu::engine::RtcMediaStreamPtr stream) override;
    nolu::engine::RtcMediaStreamPtr source() const override { return m_source; }
    QObject *videoSink() const override { return m_sink; }
    void setVideoSink(QObject *sink) override;
    void attachVideoSink(QObject *sink) override;
    void detachVideoSink(QObject *sink) override;
    QSize frameSize() const override { return m_frameSize; }
    qint64 framesRendered() const override { return m_frames; }

    struct Mailbox {
        std::mutex mutex;
        QVideoFrame frame;
        bool posted = false;
    };

private:
    void attachTrack();
    void detachTrack();
    void present();
    bool m_initialized = false;
    nolu::engine::RtcMediaStreamPtr m_source;
    nolu::engine::RtcMediaTrackPtr m_track;
    std::shared_ptr<FrameHub> m_hub;
    quint64 m_subscription = 0;
    QMetaObject::Connection m_tracksConnection;
    QPointer<QVideoSink> m_sink;
    QList<QPointer<QVideoSink>> m_attached;
    QSize m_frameSize;
    qint64 m_frames = 0;
    std::shared_ptr<Relay> m_relay;
    std::shared_ptr<Mailbox> m_mailbox;
};

} // namespace nolu::plugins::webrtc
