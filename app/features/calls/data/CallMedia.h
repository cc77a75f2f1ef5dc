#pragma once

// The media side of the one call: capture with its ladder of fallbacks, the
// peer connection with the merged ICE servers, the mute / camera / speaker
// switches, screen sharing by swapping the outgoing video track, the two
// video renderers and the one player of the ringtone and the ringback.
// The call service owns one and reads its fields; `stateChanged` is how a
// switch tells the service to publish its current state.

#include "engine/plugins/WebRtcPlugin.h"

#include <QCoroTask>
#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QUrl>

#include <functional>

namespace nolu::engine {
class AudioPlayerPlugin;
}

namespace nolu {

struct AppConfig;

class CallMedia : public QObject {
    Q_OBJECT
public:
    struct Dependencies {
        nolu::engine::WebRtcPlugin *rtc = nullptr;
        nolu::engine::AudioPlayerPlugin *player = nullptr;
        // The service's ICE servers (the call API's list).
        std::function<QCoro::Task<QList<QJsonObject>>()> fetchIceServers;
        QJsonArray builtInIceServers;
        std::chrono::milliseconds iceFetchLimit{1500};
        // Assets, mp3 first then wav.
        QUrl ringtoneMp3{QStringLiteral("qrc:/assets/audio/ringtone.mp3")};
        QUrl ringtoneWav{QStringLiteral("qrc:/assets/audio/ringtone.wav")};
        QUrl ringbackMp3{QStringLiteral("qrc:/assets/audio/ringback.mp3")};
        QUrl ringbackWav{QStringLiteral("qrc:/assets/audio/ringback.wav")};
    };
    static constexpr const char *kPlayerId = "call_audio";

    explicit CallMedia(Dependencies deps, QObject *parent = nullptr);
    ~CallMedia() override;

    // The fields the call service and the call screens read.
    nolu::engine::RtcMediaStreamPtr localStream;
    nolu::engine::RtcMediaStreamPtr remoteStream;
    nolu::engine::RtcMediaStreamPtr screenStream;
    nolu::engine::RtcPeerConnectionPtr peerConnection;
    nolu::engine::RtcVideoRenderer *localRenderer = nullptr;
    nolu::engine::RtcVideoRenderer *remoteRenderer = nullptr;
    bool isMuted = false;
    bool isCamOn = true;
    bool isSpeaker = false;
    bool isScreenSharing = false;
    bool renderersInitialized = false;
    std::function<void()> stateChanged;

    QCoro::Task<> initRenderers();
    // The capture ladder; throws the first rung's error when every rung fails.
    QCoro::Task<nolu::engine::RtcMediaStreamPtr> getLocalStream(bool video);
    // Builds `peerConnection` from `localStream`; `wire` connects its events
    // before any can be emitted.
    QCoro::Task<> createPeerConnection(std::function<void(nolu::engine::RtcPeerConnection *)> wire = {});

    void toggleMute();
    void toggleCamera();
    QCoro::Task<> toggleSpeaker();
    QCoro::Task<bool> startScreenShare();
    QCoro::Task<> stopScreenShare();
    QCoro::Task<> toggleScreenShare();

    QCoro::Task<> playRingtone();
    QCoro::Task<> playRingback();
    QCoro::Task<> stopAudio();

    // The capture and ICE settings of the configuration, for the plug-in.
    static nolu::engine::RtcMediaOptions mediaOptions(const AppConfig &config);
    static QJsonObject sdpConstraints(bool video);
    static QJsonObject peerConnectionConfiguration(QJsonArray iceServers);
    // A copy of the built-ins, then each service entry whose "urls" no entry
    // already in the list has (equal texts, or equal lists in order).
    static QJsonArray mergeIceServers(QJsonArray builtIn, const QList<QJsonObject> &service);

private:
    QCoro::Task<> playLooped(QUrl mp3, QUrl wav, const char *what);
    void notify();
    Dependencies m_deps;
    quint64 m_toneStops = 0; // stopAudio calls so far
    bool m_shareStarting = false;
    bool m_shareCancelled = false;
};

} // namespace nolu
