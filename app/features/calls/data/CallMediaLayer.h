#pragma once

// What the call service needs of the media side of a call: the peer
// connection of a one-to-one call, local capture, the two renderers, screen
// sharing and the one ringtone/ringback player. The WebRTC layer provides the
// real form; tests give a scripted one.

#include "features/calls/data/CallTypes.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace nolu {

class CallPeerConnection : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual QCoro::Task<SessionDescription> createOffer(QJsonObject constraints) = 0;
    virtual QCoro::Task<SessionDescription> createAnswer(QJsonObject constraints) = 0;
    virtual QCoro::Task<> setLocalDescription(SessionDescription description) = 0;
    virtual QCoro::Task<> setRemoteDescription(SessionDescription description) = 0;
    virtual QCoro::Task<> addCandidate(IceCandidate candidate) = 0;
    // "new", "checking", "connected", "completed", "failed", "disconnected", "closed".
    virtual QString iceConnectionState() const = 0;
    // A count that rises while anything comes from the peer: RTP or RTCP off the
    // transport, else decoded frames; negative when the connection cannot tell.
    virtual qint64 receivedFromPeer() const { return -1; }
    // Nothing is reported after close().
    virtual QCoro::Task<> close() = 0;

Q_SIGNALS:
    void localCandidate(const nolu::IceCandidate &candidate);
    void connectionStateChanged(const QString &state);
    void iceConnectionStateChanged(const QString &state);
    // A remote stream or track arrived; the id of the stream that holds it.
    void remoteTrack(const QString &streamId);
};

class CallMediaLayer : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    using IceServerFetch = std::function<QCoro::Task<QList<QJsonObject>>()>;

    // Once; failures are ignored and the next call tries again.
    virtual QCoro::Task<> initRenderers() = 0;
    // The capture ladder; the stream's id. Throws when every rung fails.
    virtual QCoro::Task<QString> getLocalStream(bool video) = 0;
    // Built with the built-in ICE list merged with what `fetchIceServers`
    // gives within its limit, every track of `localStreamId` added.
    virtual QCoro::Task<std::unique_ptr<CallPeerConnection>> createPeerConnection(QString localStreamId,
                                                                                  IceServerFetch fetchIceServers) = 0;
    // An empty id shows nothing.
    virtual void showLocal(const QString &streamId) = 0;
    virtual void showRemote(const QString &streamId) = 0;
    virtual void disposeStream(const QString &streamId) = 0;
    virtual void setAudioEnabled(const QString &streamId, bool enabled) = 0;
    virtual void setVideoEnabled(const QString &streamId, bool enabled) = 0;
    // False when the capture ladder ended at sound only (no camera could start).
    virtual bool hasVideo(const QString &streamId) const = 0;

    // `peer` may be null (audio preview only, group calls). One start at a
    // time: a start while another is under way gives false; a stop cancels it.
    virtual QCoro::Task<bool> startScreenShare(CallPeerConnection *peer, QString localStreamId) = 0;
    virtual QCoro::Task<> stopScreenShare(CallPeerConnection *peer, QString localStreamId) = 0;
    virtual bool isScreenSharing() const = 0;
    // The renderers the call screens show (RtcVideoRenderer); null when the layer has none.
    virtual QObject *localRenderer() const { return nullptr; }
    virtual QObject *remoteRenderer() const { return nullptr; }

    // Complete when playback started or failed; never throw.
    virtual QCoro::Task<> playRingtone() = 0;
    virtual QCoro::Task<> playRingback() = 0;
    virtual QCoro::Task<> stopAudio() = 0;

Q_SIGNALS:
    // A capture of the stream stopped by itself after it had started (the
    // device was unplugged or taken); `kind` is "audio" or "video". The call
    // goes on without it.
    void captureLost(const QString &streamId, const QString &kind);
};

} // namespace nolu
