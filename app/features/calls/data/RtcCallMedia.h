#pragma once

// The call service's media side over the call media of the WebRTC layer:
// streams by id, the peer connection as a CallPeerConnection, and the tones
// (which also stop what the notification service rings).

#include "engine/plugins/WebRtcPlugin.h"
#include "features/calls/data/CallMedia.h"
#include "features/calls/data/CallMediaLayer.h"

#include <QHash>
#include <QPointer>

#include <memory>

namespace nolu {

class CallAudio;

class RtcCallMedia : public CallMediaLayer {
    Q_OBJECT
public:
    // `notificationAudio` may be null.
    RtcCallMedia(CallMedia::Dependencies deps, std::shared_ptr<CallAudio> notificationAudio, QObject *parent = nullptr);
    // The plug-ins of the engine's registry and the configuration's ICE and capture settings.
    static std::shared_ptr<RtcCallMedia> system();

    QCoro::Task<> initRenderers() override;
    QCoro::Task<QString> getLocalStream(bool video) override;
    QCoro::Task<std::unique_ptr<CallPeerConnection>> createPeerConnection(QString localStreamId,
                                                                          IceServerFetch fetchIceServers) override;
    void showLocal(const QString &streamId) override;
    void showRemote(const QString &streamId) override;
    void disposeStream(const QString &streamId) override;
    void setAudioEnabled(const QString &streamId, bool enabled) override;
    void setVideoEnabled(const QString &streamId, bool enabled) override;
    bool hasVideo(const QString &streamId) const override;
    QCoro::Task<bool> startScreenShare(CallPeerConnection *peer, QString localStreamId) override;
    QCoro::Task<> stopScreenShare(CallPeerConnection *peer, QString localStreamId) override;
    bool isScreenSharing() const override { return m_media.isScreenSharing; }
    QObject *localRenderer() const override { return m_media.localRenderer; }
    QObject *remoteRenderer() const override { return m_media.remoteRenderer; }
    QCoro::Task<> playRingtone() override;
    QCoro::Task<> playRingback() override;
    QCoro::Task<> stopAudio() override;

    CallMedia &media() { return m_media; }
    engine::RtcMediaStreamPtr stream(const QString &id) const { return m_streams.value(id); }
    // Remote streams the peer connection reports; a new one for tracks without a stream.
    void adoptStream(const engine::RtcMediaStreamPtr &stream);
    engine::RtcMediaStreamPtr newRemoteStream();
    void peerClosed(engine::RtcPeerConnection *pc);

private:
    std::shared_ptr<IceServerFetch> m_fetch; // set before m_media is built
    CallMedia::Dependencies m_deps;
    CallMedia m_media;
    std::shared_ptr<CallAudio> m_notificationAudio;
    QHash<QString, engine::RtcMediaStreamPtr> m_streams;
};

// One WebRTC peer connection as the call service sees it.
class RtcPeer : public CallPeerConnection {
    Q_OBJECT
public:
    RtcPeer(engine::RtcPeerConnection *pc, RtcCallMedia *media);
    ~RtcPeer() override;
    void hold(engine::RtcPeerConnectionPtr pc) { m_pc = std::move(pc); }

    QCoro::Task<SessionDescription> createOffer(QJsonObject constraints) override;
    QCoro::Task<SessionDescription> createAnswer(QJsonObject constraints) override;
    QCoro::Task<> setLocalDescription(SessionDescription description) override;
    QCoro::Task<> setRemoteDescription(SessionDescription description) override;
    QCoro::Task<> addCandidate(IceCandidate candidate) override;
    QString iceConnectionState() const override;
    qint64 receivedFromPeer() const override;
    QCoro::Task<> close() override;

    engine::RtcPeerConnection *rtc() const { return m_pc.get(); }

private:
    void onTrack(const engine::RtcMediaTrackPtr &track, const QList<engine::RtcMediaStreamPtr> &streams);

    engine::RtcPeerConnectionPtr m_pc;
    QPointer<RtcCallMedia> m_media;
    engine::RtcMediaStreamPtr m_remote;
    bool m_closed = false;
};

} // namespace nolu
