#pragma once

// A scriptable WebRTC plug-in: records what it is asked, fails on request
// and lets a test play the peer connection's events.

#include "engine/plugins/WebRtcPlugin.h"

#include <QJsonObject>
#include <QList>
#include <QPointer>

#include <functional>

namespace nolu::test {

class FakeMediaTrack : public nolu::engine::RtcMediaTrack {
    Q_OBJECT
public:
    FakeMediaTrack(QString kind, QString label = {});
    QString id() const override { return m_id; }
    QString kind() const override { return m_kind; }
    QString label() const override { return m_label; }
    bool enabled() const override { return m_enabled; }
    void setEnabled(bool enabled) override;
    void stop() override;
    bool ended() const override { return m_ended; }
    // The device went away after the capture had started.
    void loseCapture(const QString &message)
    {
        Q_EMIT captureLost(message);
        stop();
    }

private:
    QString m_id;
    QString m_kind;
    QString m_label;
    bool m_enabled = true;
    bool m_ended = false;
};

class FakeMediaStream : public nolu::engine::RtcMediaStream {
    Q_OBJECT
public:
    explicit FakeMediaStream(QString id = {});
    QString id() const override { return m_id; }
    QList<nolu::engine::RtcMediaTrackPtr> tracks() const override { return m_tracks; }
    void addTrack(nolu::engine::RtcMediaTrackPtr track) override;
    void removeTrack(const nolu::engine::RtcMediaTrackPtr &track) override;
    QCoro::Task<> dispose() override;
    bool disposed = false;

private:
    QString m_id;
    QList<nolu::engine::RtcMediaTrackPtr> m_tracks;
};

class FakeRtpSender : public nolu::engine::RtcRtpSender {
    Q_OBJECT
public:
    explicit FakeRtpSender(nolu::engine::RtcMediaTrackPtr track) : m_track(std::move(track)) {}
    nolu::engine::RtcMediaTrackPtr track() const override { return m_track; }
    QCoro::Task<> replaceTrack(nolu::engine::RtcMediaTrackPtr track) override;
    // Every track handed to replaceTrack, in order.
    QList<nolu::engine::RtcMediaTrackPtr> replacements;
    QString failReplaceWith; // an error name: replaceTrack throws it

private:
    nolu::engine::RtcMediaTrackPtr m_track;
};

class FakePeerConnection : public nolu::engine::RtcPeerConnection {
    Q_OBJECT
public:
    explicit FakePeerConnection(QJsonObject configuration) : configuration(std::move(configuration)) {}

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
    QJsonObject stats() const override { return {}; }
    QCoro::Task<> close() override;

    // Events as the engine would emit them; ignored once closed.
    void playIceCandidate(const nolu::engine::RtcIceCandidate &candidate);
    void playIceConnectionState(IceConnectionState state);
    void playConnectionState(ConnectionState state);
    void playRemoteTrack(nolu::engine::RtcMediaTrackPtr track, QList<nolu::engine::RtcMediaStreamPtr> streams);
    void playRemoteStream(nolu::engine::RtcMediaStreamPtr stream);

    QJsonObject configuration;
    QList<QJsonObject> offerConstraints;
    QList<QJsonObject> answerConstraints;
    std::optional<nolu::engine::RtcSessionDescription> local;
    std::optional<nolu::engine::RtcSessionDescription> remote;
    QList<nolu::engine::RtcIceCandidate> candidates;
    struct AddedTrack {
        nolu::engine::RtcMediaTrackPtr track;
        nolu::engine::RtcMediaStreamPtr stream;
    };
    QList<AddedTrack> addedTracks;
    QList<std::shared_ptr<FakeRtpSender>> fakeSenders;
    bool closed = false;
    // An error name: the next call of that operation throws it.
    QString failCreateOffer, failCreateAnswer, failSetLocal, failSetRemote, failAddCandidate;

private:
    IceConnectionState m_ice = IceConnectionState::New;
    ConnectionState m_state = ConnectionState::New;
};

class FakeVideoRenderer : public nolu::engine::RtcVideoRenderer {
    Q_OBJECT
public:
    using RtcVideoRenderer::RtcVideoRenderer;
    QCoro::Task<> initialize() override;
    bool initialized() const override { return m_initialized; }
    void setSource(nolu::engine::RtcMediaStreamPtr stream) override;
    nolu::engine::RtcMediaStreamPtr source() const override { return m_source; }
    QObject *videoSink() const override { return m_sink; }
    void setVideoSink(QObject *sink) override;
    QSize frameSize() const override { return m_frameSize; }
    qint64 framesRendered() const override { return m_frameSize.isEmpty() ? 0 : 1; }
    bool showsPicture() const override { return m_showsPicture; }
    // A frame of this size arrived.
    void playFrame(QSize size)
    {
        m_frameSize = size;
        Q_EMIT frameSizeChanged();
        Q_EMIT frameRendered();
        setShowsPicture(true);
    }
    // The other side turned its camera off: its frames are blank.
    void playBlankFrames() { setShowsPicture(false); }

    int initializeCalls = 0;
    int failInitializations = 0;                    // the next n initialize() calls throw
    QList<nolu::engine::RtcMediaStreamPtr> sources; // every setSource, in order

private:
    bool m_initialized = false;
    nolu::engine::RtcMediaStreamPtr m_source;
    void setShowsPicture(bool shows)
    {
        if (m_showsPicture == shows)
            return;
        m_showsPicture = shows;
        Q_EMIT showsPictureChanged();
    }
    QPointer<QObject> m_sink;
    QSize m_frameSize;
    bool m_showsPicture = false;
};

class FakeWebRtc : public nolu::engine::WebRtcPlugin {
    Q_OBJECT
public:
    using WebRtcPlugin::WebRtcPlugin;

    void setMediaOptions(nolu::engine::RtcMediaOptions options) override { m_options = std::move(options); }
    nolu::engine::RtcMediaOptions mediaOptions() const override { return m_options; }
    QCoro::Task<nolu::engine::RtcPeerConnectionPtr> createPeerConnection(QJsonObject configuration) override;
    QCoro::Task<nolu::engine::RtcMediaStreamPtr> getUserMedia(QJsonObject constraints) override;
    QCoro::Task<nolu::engine::RtcMediaStreamPtr> getDisplayMedia(QJsonObject constraints) override;
    nolu::engine::RtcMediaStreamPtr createLocalMediaStream(QString label) override;
    nolu::engine::RtcVideoRenderer *createVideoRenderer(QObject *parent) override;

    // Capture outcomes, one per request in order: an empty text succeeds, a
    // name fails with that error. When the list runs out, requests succeed
    // unless the media options simulate a missing device ("NotFoundError").
    QStringList userMediaOutcomes;
    QStringList displayMediaOutcomes;
    bool displayWithoutVideo = false; // the display stream comes back with no track
    int displayDelayMs = 0;           // how long a display capture takes to start
    int displayStreams = 0;           // display captures handed out
    std::shared_ptr<FakeMediaStream> lastDisplayStream() const { return m_lastDisplay; }
    QString failCreatePeerConnection;

    QList<QJsonObject> userMediaRequests;
    QList<QJsonObject> displayMediaRequests;
    QList<std::shared_ptr<FakeMediaStream>> streams; // every stream handed out
    QList<std::shared_ptr<FakePeerConnection>> peerConnections;
    QList<QPointer<FakeVideoRenderer>> renderers;
    std::shared_ptr<FakePeerConnection> lastPeerConnection() const
    {
        return peerConnections.isEmpty() ? nullptr : peerConnections.last();
    }

private:
    nolu::engine::RtcMediaOptions m_options;
    std::shared_ptr<FakeMediaStream> m_lastDisplay;
};

} // namespace nolu::test
