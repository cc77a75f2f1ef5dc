#pragma once

// The media side where no WebRTC layer is installed: capture fails, so every
// call ends with `failed` at its first media step; no tone is played.

#include "features/calls/data/CallMediaLayer.h"

#include <stdexcept>

namespace nolu {

class UnavailableCallMedia : public CallMediaLayer {
public:
    QCoro::Task<> initRenderers() override { co_return; }
    QCoro::Task<QString> getLocalStream(bool) override
    {
        throw std::runtime_error("media capture unavailable: no WebRTC layer");
        co_return QString();
    }
    QCoro::Task<std::unique_ptr<CallPeerConnection>> createPeerConnection(QString, IceServerFetch) override
    {
        throw std::runtime_error("peer connections unavailable: no WebRTC layer");
        co_return std::unique_ptr<CallPeerConnection>();
    }
    void showLocal(const QString &) override {}
    void showRemote(const QString &) override {}
    void disposeStream(const QString &) override {}
    void setAudioEnabled(const QString &, bool) override {}
    void setVideoEnabled(const QString &, bool) override {}
    bool hasVideo(const QString &) const override { return false; }
    QCoro::Task<bool> startScreenShare(CallPeerConnection *, QString) override { co_return false; }
    QCoro::Task<> stopScreenShare(CallPeerConnection *, QString) override { co_return; }
    bool isScreenSharing() const override { return false; }
    QCoro::Task<> playRingtone() override { co_return; }
    QCoro::Task<> playRingback() override { co_return; }
    QCoro::Task<> stopAudio() override { co_return; }
};

} // namespace nolu
