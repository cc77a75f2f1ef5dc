#pragma once

#include "engine/plugins/WebRtcPlugin.h"
#include "plugins/webrtc/GstMedia.h"

#include <QPointer>
#include <QTimer>
#include <QVideoFrame>
#include <QVideoSink>

namespace nolu::plugins::webrtc {

// Copies the I420 frames of a track into QVideoFrames for a QVideoSink.
// Frames are converted on the streaming thread, and only while a sink is
// attached; only the newest waiting frame is handed to the GUI thread. It
// also tells whether there is a picture at all: a camera switched off sends
// blank frames, and a stopped one none.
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
    bool showsPicture() const override { return m_showsPicture; }
    // How long without a frame before there is no picture.
    void setStallLimit(int ms) { m_stall.setInterval(ms); }

    struct Mailbox {
        std::mutex mutex;
        QVideoFrame frame;
        QSize size;
        bool blank = false;
        bool posted = false;
        std::atomic<bool> converting{false}; // a sink wants the frames
    };

private:
    void attachTrack();
    void detachTrack();
    void present();
    void updateConverting();
    void setShowsPicture(bool shows);
    void clearSinks();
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
    bool m_showsPicture = false;
    QTimer m_stall;
    QMetaObject::Connection m_endedConnection;
    std::shared_ptr<Relay> m_relay;
    std::shared_ptr<Mailbox> m_mailbox;
};

} // namespace nolu::plugins::webrtc
