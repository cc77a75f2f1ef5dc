#pragma once

#include "engine/plugins/WebRtcPlugin.h"

namespace nolu::plugins::webrtc {

// The WebRTC plug-in over GStreamer's webrtcbin. Nothing of GStreamer is
// loaded until the first capture, renderer or peer connection.
class GstWebRtc : public nolu::engine::WebRtcPlugin {
    Q_OBJECT
public:
    using WebRtcPlugin::WebRtcPlugin;
    // The plug-in goes with the engine at exit: the GStreamer work still under
    // way (a pipeline stopping) is waited for, at most the teardown's limit.
    ~GstWebRtc() override;

    void setMediaOptions(nolu::engine::RtcMediaOptions options) override { m_options = std::move(options); }
    nolu::engine::RtcMediaOptions mediaOptions() const override { return m_options; }
    QCoro::Task<nolu::engine::RtcPeerConnectionPtr> createPeerConnection(QJsonObject configuration) override;
    QCoro::Task<nolu::engine::RtcMediaStreamPtr> getUserMedia(QJsonObject constraints) override;
    QCoro::Task<nolu::engine::RtcMediaStreamPtr> getDisplayMedia(QJsonObject constraints) override;
    nolu::engine::RtcMediaStreamPtr createLocalMediaStream(QString label) override;
    nolu::engine::RtcVideoRenderer *createVideoRenderer(QObject *parent) override;

private:
    struct Source {
        QString element;   // gst-launch text of the source
        QString modes;     // what it can produce
        QString audioCaps; // audio only
    };
    // Device lookups block (the device monitor probes): run them off the GUI thread.
    static Source microphone(const nolu::engine::RtcMediaOptions &options);
    static Source camera(const nolu::engine::RtcMediaOptions &options);
    Source screen() const;
    nolu::engine::RtcMediaOptions m_options;
};

} // namespace nolu::plugins::webrtc
