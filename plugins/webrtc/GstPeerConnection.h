#pragma once

#include "engine/plugins/WebRtcPlugin.h"
#include "plugins/webrtc/GstMedia.h"
#include "plugins/webrtc/PeerCertificate.h"
#include "plugins/webrtc/SdpSummary.h"

#include <gst/gst.h>

namespace nolu::plugins::webrtc {

// Tunes webrtcbin's ICE agent: no UPnP, and when addresses are given, host
// candidates on those only. False when the agent cannot be reached.
bool configureIceAgent(GstElement *webrtc, const QStringList &addresses);

struct SendCounters {
    std::atomic<qint64> audio{0};
    std::atomic<qint64> video{0};
};

struct ReceiveCounters {
    std::atomic<qint64> audio{0};
    std::atomic<qint64> video{0};
    // RTP and RTCP as they come off the transport: a peer that sends no media
    // (a lost microphone, DTX) still reports on what it receives.
    std::atomic<qint64> packets{0};
};

// One m-line we send on: an appsrc fed by the current track's hub, then the
// encoder, into a webrtcbin sink pad.
class GstRtpSender : public nolu::engine::RtcRtpSender {
    Q_OBJECT
public:
    // Nothing is sent before `trust` says the peer is the one its description names.
    GstRtpSender(QString kind, nolu::engine::RtcMediaTrackPtr track, std::shared_ptr<SendCounters> counters,
                 std::shared_ptr<const PeerTrust> trust);
    ~GstRtpSender() override;
    nolu::engine::RtcMediaTrackPtr track() const override { return m_track; }
    QCoro::Task<> replaceTrack(nolu::engine::RtcMediaTrackPtr track) override;

    const QString &kind() const { return m_kind; }
    bool linked() const { return m_appsrc != nullptr; }
    void attach(GstElement *appsrc); // takes a reference
    void detach();

private:
    void subscribe();
    void unsubscribe();
    QString m_kind;
    nolu::engine::RtcMediaTrackPtr m_track;
    std::shared_ptr<SendCounters> m_counters;
    std::shared_ptr<const PeerTrust> m_trust;
    GstElement *m_appsrc = nullptr;
    std::shared_ptr<FrameHub> m_hub;
    quint64 m_subscription = 0;
};

// Streaming-thread callbacks never reach the object: they read a shared
// context of their own and post to the GUI thread, so the connection may be
// deleted while one of them runs. close() keeps the object alive until the
// pipeline has stopped.
class GstPeerConnection : public nolu::engine::RtcPeerConnection,
                          public std::enable_shared_from_this<GstPeerConnection> {
    Q_OBJECT
public:
    struct Options {
        IceServerMapping iceServers;
        bool relayOnly = false;
        QStringList localAddresses;
        bool headlessAudio = false; // remote audio to a fake sink
    };
    explicit GstPeerConnection(Options options);
    ~GstPeerConnection() override;

    // Builds the pipeline and starts it off the GUI thread; throws RtcError.
    QCoro::Task<> start();

    QCoro::Task<nolu::engine::RtcSessionDescription> createOffer(QJsonObject constraints) override;
    QCoro::Task<nolu::engine::RtcSessionDescription> createAnswer(QJsonObject constraints) override;
    QCoro::Task<> setLocalDescription(nolu::engine::RtcSessionDescription description) override;
    QCoro::Task<> setRemoteDescription(nolu::engine::RtcSessionDescription description) override;
    QCoro::Task<std::optional<nolu::engine::RtcSessionDescription>> localDescription() override;
    QCoro::Task<std::optional<nolu::engine::RtcSessionDescription>> remoteDescription() override;
    QCoro::Task<> addCandidate(nolu::engine::RtcIceCandidate candidate) override;
    QCoro::Task<nolu::engine::RtcRtpSenderPtr> addTrack(nolu::engine::RtcMediaTrackPtr track,
                                                        nolu::engine::RtcMediaStreamPtr stream) override;
    QCoro::Task<QList<nolu::engine::RtcRtpSenderPtr>> senders() override;
    IceConnectionState iceConnectionState() const override { return m_ice; }
    ConnectionState connectionState() const override { return m_state; }
    QJsonObject stats() const override;
    QCoro::Task<> close() override;

    // What the streaming threads share with the connection.
    struct StreamShared;

private:
    struct Codec {
        QString name;
        int payloadType = -1;
        QString fmtp;
    };
    void ensureNotClosed() const;
    void linkSender(GstRtpSender &sender, const Codec &codec);
    void addReceiveOnly(const QString &kind, const Codec &codec);
    QString sendBranch(const QString &kind, const Codec &codec) const;
    // The RTP caps of `codec`; with the offer's H.264 profile for codec preferences.
    static GstCaps *rtpCaps(const QString &kind, const Codec &codec, bool withProfile);
    void announceRemoteTracks(const QString &sdp);
    GstElement *release();
    void onPipelineError(const QString &message);
    void onIceState(int state);
    void onConnectionState(int state);
    // The peer's certificate is not the one its description names: the
    // connection fails and its pipeline stops.
    void onPeerRefused();
    // The certificates webrtcbin's DTLS transports report, for a handshake
    // whose certificate was not seen as it arrived.
    QList<QByteArray> transportCertificates() const;

    Options m_options;
    GstElement *m_pipeline = nullptr;
    GstElement *m_webrtc = nullptr;
    std::shared_ptr<Relay> m_relay;
    std::shared_ptr<PeerTrust> m_trust;
    std::shared_ptr<StreamShared> m_shared;
    QList<std::pair<GObject *, gulong>> m_handlers; // on webrtcbin and the pipeline
    bool m_closed = false;
    bool m_countsTransport = false;    // RTP and RTCP from the transport are counted
    bool m_connectedUntrusted = false; // webrtcbin connected before the remote description came
    QList<std::shared_ptr<GstRtpSender>> m_senders;
    QStringList m_transceiverKinds; // in m-line order, as created here
    QStringList m_localMids;
    std::optional<nolu::engine::RtcSessionDescription> m_local;
    std::optional<nolu::engine::RtcSessionDescription> m_remote;
    IceConnectionState m_ice = IceConnectionState::New;
    ConnectionState m_state = ConnectionState::New;
    std::shared_ptr<SendCounters> m_sent;
    std::shared_ptr<ReceiveCounters> m_received;
    std::shared_ptr<FrameHub> m_remoteVideoHub;
    std::shared_ptr<FrameHub> m_remoteAudioHub;
    nolu::engine::RtcMediaStreamPtr m_remoteStream;
    QHash<QString, nolu::engine::RtcMediaTrackPtr> m_remoteTracks; // by kind
    QString m_videoCodec;
};

} // namespace nolu::plugins::webrtc
