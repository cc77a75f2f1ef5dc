#pragma once

// A media layer built on its first real use: the call service exists as soon
// as a chat or the home screen asks about calls, but the WebRTC and audio
// plug-ins it needs come in only when a call starts, rings or joins.
// Questions that need no media (is a screen shared, which renderers) are
// answered without building it; stopping tones before it exists does nothing.

#include "features/calls/data/CallMediaLayer.h"
#include "features/calls/data/UnavailableCallMedia.h"

#include <functional>
#include <memory>

namespace nolu {

class DeferredCallMedia : public CallMediaLayer {
public:
    using Factory = std::function<std::shared_ptr<CallMediaLayer>()>;
    explicit DeferredCallMedia(Factory factory, QObject *parent = nullptr)
        : CallMediaLayer(parent), m_factory(std::move(factory))
    {
    }

    bool isBuilt() const { return m_layer != nullptr; }

    QCoro::Task<> initRenderers() override { return layer().initRenderers(); }
    QCoro::Task<QString> getLocalStream(bool video) override { return layer().getLocalStream(video); }
    QCoro::Task<std::unique_ptr<CallPeerConnection>> createPeerConnection(QString localStreamId,
                                                                          IceServerFetch fetchIceServers) override
    {
        return layer().createPeerConnection(std::move(localStreamId), std::move(fetchIceServers));
    }
    void showLocal(const QString &streamId) override
    {
        if (m_layer || !streamId.isEmpty())
            layer().showLocal(streamId);
    }
    void showRemote(const QString &streamId) override
    {
        if (m_layer || !streamId.isEmpty())
            layer().showRemote(streamId);
    }
    // A stream exists only once the layer does.
    void disposeStream(const QString &streamId) override
    {
        if (m_layer)
            m_layer->disposeStream(streamId);
    }
    void setAudioEnabled(const QString &streamId, bool enabled) override
    {
        if (m_layer)
            m_layer->setAudioEnabled(streamId, enabled);
    }
    void setVideoEnabled(const QString &streamId, bool enabled) override
    {
        if (m_layer)
            m_layer->setVideoEnabled(streamId, enabled);
    }
    bool hasVideo(const QString &streamId) const override { return m_layer && m_layer->hasVideo(streamId); }
    QCoro::Task<bool> startScreenShare(CallPeerConnection *peer, QString localStreamId) override
    {
        return layer().startScreenShare(peer, std::move(localStreamId));
    }
    QCoro::Task<> stopScreenShare(CallPeerConnection *peer, QString localStreamId) override
    {
        if (!m_layer)
            return nothing();
        return m_layer->stopScreenShare(peer, std::move(localStreamId));
    }
    bool isScreenSharing() const override { return m_layer && m_layer->isScreenSharing(); }
    QObject *localRenderer() const override { return m_layer ? m_layer->localRenderer() : nullptr; }
    QObject *remoteRenderer() const override { return m_layer ? m_layer->remoteRenderer() : nullptr; }
    QCoro::Task<> playRingtone() override { return layer().playRingtone(); }
    QCoro::Task<> playRingback() override { return layer().playRingback(); }
    QCoro::Task<> stopAudio() override
    {
        if (!m_layer)
            return nothing();
        return m_layer->stopAudio();
    }

private:
    static QCoro::Task<> nothing() { co_return; }
    CallMediaLayer &layer()
    {
        if (!m_layer) {
            m_layer = m_factory ? m_factory() : nullptr;
            if (!m_layer)
                m_layer = std::make_shared<UnavailableCallMedia>();
            connect(m_layer.get(), &CallMediaLayer::captureLost, this, &CallMediaLayer::captureLost);
        }
        return *m_layer;
    }

    Factory m_factory;
    std::shared_ptr<CallMediaLayer> m_layer;
};

} // namespace nolu
