#pragma once

// The media side of calls over the WebRTC plug-in and the audio-player
// plug-in: the capture ladder, the peer connection with the built-in ICE list
// merged with the service's, the two renderers, screen sharing by replacing
// the outgoing video track, and the ringtone and ringback on one player.

#include "engine/plugins/WebRtcPlugin.h"
#include "features/calls/service/CallMedia.h"

#include <QHash>
#include <QJsonArray>
#include <QPointer>

#include <chrono>
#include <functional>

namespace nolu::engine {
class AudioPlayerPlugin;
}

namespace nolu {

struct PluginCallMediaOptions {
    QJsonArray builtInIceServers;
    std::chrono::milliseconds iceFetchLimit{1500};
    QUrl ringtone{QStringLiteral("qrc:/Nolu/App/assets/audio/ringtone.mp3")};
    QUrl ringtoneFallback{QStringLiteral("qrc:/Nolu/App/assets/audio/ringtone.wav")};
    QUrl ringback{QStringLiteral("qrc:/Nolu/App/assets/audio/ringback.mp3")};
    QUrl ringbackFallback{QStringLiteral("qrc:/Nolu/App/assets/audio/ringback.wav")};
};

class PluginCallMedia : public CallMedia {
    Q_OBJECT
public:
    using WebRtcLookup = std::function<engine::WebRtcPlugin *()>;
    using AudioLookup = std::function<engine::AudioPlayerPlugin *()>;

    PluginCallMedia(WebRtcLookup webrtc, AudioLookup audio, PluginCallMediaOptions options = {},
                    QObject *parent = nullptr);
    // The plug-ins of the engine's registry, the ICE list of the configuration.
    static std::shared_ptr<PluginCallMedia> system();

    QCoro::Task<> initRenderers() override;
    QCoro::Task<QString> getLocalStream(bool video) override;
    QCoro::Task<std::unique_ptr<CallPeerConnection>> createPeerConnection(QString localStreamId,
                                                                          IceServerFetch fetchIceServers) override;
    void showLocal(const QString &streamId) override;
    void showRemote(const QString &streamId) override;
    void disposeStream(const QString &streamId) override;
    void setAudioEnabled(const QString &streamId, bool enabled) override;
    void setVideoEnabled(const QString &streamId, bool enabled) override;
    QCoro::Task<bool> startScreenShare(CallPeerConnection *peer, QString localStreamId) override;
    QCoro::Task<> stopScreenShare(CallPeerConnection *peer, QString localStreamId) override;
    bool isScreenSharing() const override { return m_sharing; }
    QCoro::Task<> playRingtone() override;
    QCoro::Task<> playRingback() override;
    QCoro::Task<> stopAudio() override;

    engine::RtcVideoRenderer *localRenderer() const { return m_localRenderer; }
    engine::RtcVideoRenderer *remoteRenderer() const { return m_remoteRenderer; }
    engine::RtcMediaStreamPtr stream(const QString &id) const { return m_streams.value(id); }
    // The ICE list merged as the service's entries are added (equal "urls" skipped).
    static QJsonArray mergeIceServers(const QJsonArray &builtIn, const QList<QJsonObject> &fromService);

    // Remote streams the peer connections report.
    void adoptStream(const engine::RtcMediaStreamPtr &stream);
    engine::RtcMediaStreamPtr newRemoteStream();

private:
    engine::WebRtcPlugin &webrtc() const;
    void ensureRenderers();
    QCoro::Task<> play(const char *what, const char *playerId, QUrl primary, QUrl fallback);
    static QCoro::Task<> replaceVideo(engine::RtcPeerConnection &pc, engine::RtcMediaTrackPtr track);

    WebRtcLookup m_webrtc;
    AudioLookup m_audio;
    PluginCallMediaOptions m_options;
    QPointer<engine::RtcVideoRenderer> m_localRenderer;
    QPointer<engine::RtcVideoRenderer> m_remoteRenderer;
    QHash<QString, engine::RtcMediaStreamPtr> m_streams;
    engine::RtcMediaStreamPtr m_screen;
    bool m_sharing = false;
};

// One WebRTC peer connection as the call service sees it.
class PluginPeerConnection : public CallPeerConnection {
    Q_OBJECT
public:
    PluginPeerConnection(engine::RtcPeerConnectionPtr pc, PluginCallMedia *media);
    ~PluginPeerConnection() override;

    QCoro::Task<SessionDescription> createOffer(QJsonObject constraints) override;
    QCoro::Task<SessionDescription> createAnswer(QJsonObject constraints) override;
    QCoro::Task<> setLocalDescription(SessionDescription description) override;
    QCoro::Task<> setRemoteDescription(SessionDescription description) override;
    QCoro::Task<std::optional<SessionDescription>> remoteDescription() override;
    QCoro::Task<> addCandidate(IceCandidate candidate) override;
    QString iceConnectionState() const override;
    QCoro::Task<> close() override;

    engine::RtcPeerConnection &rtc() const { return *m_pc; }

private:
    void onTrack(const engine::RtcMediaTrackPtr &track, const QList<engine::RtcMediaStreamPtr> &streams);

    engine::RtcPeerConnectionPtr m_pc;
    QPointer<PluginCallMedia> m_media;
    engine::RtcMediaStreamPtr m_remote;
    bool m_closed = false;
};

} // namespace nolu
