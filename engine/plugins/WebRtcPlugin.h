#pragma once

// Peer connections and media capture for calls, in the shape of the W3C
// WebRTC API the call service is written against. Objects are shared
// pointers whose deleter defers to the event loop, so a handler may drop the
// last reference to the object whose signal it is handling.
//
// Threading: every signal is emitted on the thread that owns the plug-in
// (the Qt GUI thread); implementations marshal their worker callbacks there.
// Once close() has been called on a peer connection it emits nothing more.
//
// Failures: asynchronous operations throw nolu::engine::RtcError.

#include <QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QSize>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <stdexcept>

namespace nolu::engine {

// The error names follow DOMException's: "NotFoundError" (no such device),
// "NotReadableError" (the device would not start), "OverconstrainedError"
// (no mode fits the constraints), "NotSupportedError", "InvalidStateError"
// (e.g. an operation on a closed connection), "OperationError" (the engine
// refused, e.g. a malformed description).
class RtcError : public std::runtime_error {
public:
    RtcError(QString name, const QString &message)
        : std::runtime_error((name + QStringLiteral(": ") + message).toStdString()), m_name(std::move(name))
    {
    }
    const QString &name() const { return m_name; }

private:
    QString m_name;
};

struct RtcSessionDescription {
    QString type; // "offer" | "answer"
    QString sdp;
    bool operator==(const RtcSessionDescription &) const = default;
};

struct RtcIceCandidate {
    QString candidate; // the candidate line, with or without its "candidate:" prefix
    QString sdpMid;    // may be empty
    int sdpMLineIndex = 0;
    bool operator==(const RtcIceCandidate &) const = default;
};

// A source of audio or video frames: local capture, or what a peer sends.
class RtcMediaTrack : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual QString id() const = 0;
    virtual QString kind() const = 0; // "audio" | "video"
    virtual QString label() const = 0;
    // A disabled audio track sends silence; a disabled video track black frames.
    virtual bool enabled() const = 0;
    virtual void setEnabled(bool enabled) = 0;
    // Releases the device for good; a stopped track stays disabled.
    virtual void stop() = 0;
    virtual bool ended() const = 0;
    bool isAudio() const { return kind() == QLatin1String("audio"); }
    bool isVideo() const { return kind() == QLatin1String("video"); }

Q_SIGNALS:
    void endedChanged();
    // A local capture stopped by itself after it had started (the device was
    // unplugged or taken by another program); the track ends right after.
    void captureLost(const QString &message);
};
using RtcMediaTrackPtr = std::shared_ptr<RtcMediaTrack>;

class RtcMediaStream : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual QString id() const = 0;
    virtual QList<RtcMediaTrackPtr> tracks() const = 0;
    virtual void addTrack(RtcMediaTrackPtr track) = 0;
    virtual void removeTrack(const RtcMediaTrackPtr &track) = 0;
    // Stops every track and releases what the stream holds.
    virtual QCoro::Task<> dispose() = 0;

    QList<RtcMediaTrackPtr> audioTracks() const { return ofKind(QStringLiteral("audio")); }
    QList<RtcMediaTrackPtr> videoTracks() const { return ofKind(QStringLiteral("video")); }

Q_SIGNALS:
    void tracksChanged();

private:
    QList<RtcMediaTrackPtr> ofKind(const QString &kind) const
    {
        QList<RtcMediaTrackPtr> out;
        for (const auto &t : tracks())
            if (t && t->kind() == kind)
                out.append(t);
        return out;
    }
};
using RtcMediaStreamPtr = std::shared_ptr<RtcMediaStream>;

// What a peer connection sends on one m-line.
class RtcRtpSender : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual RtcMediaTrackPtr track() const = 0;
    // Swaps what is sent without renegotiation; the track's kind must match
    // the sender's. A null track sends nothing (silence, or no video frames).
    virtual QCoro::Task<> replaceTrack(RtcMediaTrackPtr track) = 0;
};
using RtcRtpSenderPtr = std::shared_ptr<RtcRtpSender>;

class RtcPeerConnection : public QObject {
    Q_OBJECT
public:
    enum class IceConnectionState {
        New,
        Checking,
        Connected,
        Completed,
        Failed,
        Disconnected,
        Closed
    };
    Q_ENUM(IceConnectionState)
    enum class ConnectionState {
        New,
        Connecting,
        Connected,
        Disconnected,
        Failed,
        Closed
    };
    Q_ENUM(ConnectionState)

    using QObject::QObject;

    // constraints: {"mandatory": {"OfferToReceiveAudio": bool, "OfferToReceiveVideo": bool}, "optional": []}.
    virtual QCoro::Task<RtcSessionDescription> createOffer(QJsonObject constraints) = 0;
    virtual QCoro::Task<RtcSessionDescription> createAnswer(QJsonObject constraints) = 0;
    virtual QCoro::Task<> setLocalDescription(RtcSessionDescription description) = 0;
    virtual QCoro::Task<> setRemoteDescription(RtcSessionDescription description) = 0;
    virtual QCoro::Task<std::optional<RtcSessionDescription>> localDescription() = 0;
    virtual QCoro::Task<std::optional<RtcSessionDescription>> remoteDescription() = 0;
    // Duplicates are harmless. Completes once handed to the ICE agent.
    virtual QCoro::Task<> addCandidate(RtcIceCandidate candidate) = 0;

    virtual QCoro::Task<RtcRtpSenderPtr> addTrack(RtcMediaTrackPtr track, RtcMediaStreamPtr stream) = 0;
    virtual QCoro::Task<QList<RtcRtpSenderPtr>> senders() = 0;

    virtual IceConnectionState iceConnectionState() const = 0;
    virtual ConnectionState connectionState() const = 0;

    // Counters since the connection was built: "audioFramesSent",
    // "videoFramesSent", "audioFramesReceived", "videoFramesReceived"
    // (decoded buffers), "videoCodec" (the codec sent, e.g. "VP8").
    virtual QJsonObject stats() const = 0;

    // Disconnects every event first: nothing is emitted after this is called.
    virtual QCoro::Task<> close() = 0;

Q_SIGNALS:
    void iceCandidate(nolu::engine::RtcIceCandidate candidate);
    void iceConnectionStateChanged(nolu::engine::RtcPeerConnection::IceConnectionState state);
    void connectionStateChanged(nolu::engine::RtcPeerConnection::ConnectionState state);
    // A remote track, with the remote streams it belongs to (possibly none).
    void trackAdded(nolu::engine::RtcMediaTrackPtr track, QList<nolu::engine::RtcMediaStreamPtr> streams);
    void streamAdded(nolu::engine::RtcMediaStreamPtr stream);
};
using RtcPeerConnectionPtr = std::shared_ptr<RtcPeerConnection>;

// Shows the video of a stream. QML binds a VideoOutput's videoSink to
// `videoSink` (a QVideoSink); mirroring is the view's business.
class RtcVideoRenderer : public QObject {
    Q_OBJECT
    Q_PROPERTY(QObject *videoSink READ videoSink WRITE setVideoSink NOTIFY videoSinkChanged)
    Q_PROPERTY(bool hasSource READ hasSource NOTIFY sourceChanged)
    Q_PROPERTY(QSize frameSize READ frameSize NOTIFY frameSizeChanged)
    Q_PROPERTY(bool showsPicture READ showsPicture NOTIFY showsPictureChanged)
public:
    using QObject::QObject;
    virtual QCoro::Task<> initialize() = 0;
    virtual bool initialized() const = 0;
    // Shows the first video track of the stream; null shows nothing.
    virtual void setSource(RtcMediaStreamPtr stream) = 0;
    virtual RtcMediaStreamPtr source() const = 0;
    bool hasSource() const { return source() != nullptr; }

    virtual QObject *videoSink() const = 0;
    virtual void setVideoSink(QObject *sink) = 0;
    // For several views of one renderer (a tile and a floating preview):
    // each attached sink gets every frame. Without fan-out, the last one wins.
    Q_INVOKABLE virtual void attachVideoSink(QObject *sink) { setVideoSink(sink); }
    Q_INVOKABLE virtual void detachVideoSink(QObject *sink)
    {
        if (videoSink() == sink)
            setVideoSink(nullptr);
    }
    virtual QSize frameSize() const = 0;
    virtual qint64 framesRendered() const = 0;
    // Whether there is a picture to show: frames keep coming and are not the
    // blank frames of a camera switched off. Views show something else (an
    // avatar) while it is false.
    virtual bool showsPicture() const { return frameSize().isValid(); }

Q_SIGNALS:
    void videoSinkChanged();
    void sourceChanged();
    void frameSizeChanged();
    void frameRendered();
    void showsPictureChanged();
};

// Where capture comes from and which addresses ICE may use.
struct RtcMediaOptions {
    // audiotestsrc / videotestsrc in place of the devices (the screen too).
    bool testSources = false;
    bool simulateNoCamera = false;
    bool simulateNoMicrophone = false;
    // When not empty, ICE gathers host candidates on these addresses only
    // (e.g. {"127.0.0.1"}) and never asks a STUN or TURN server.
    QStringList iceLocalAddresses;
};

class WebRtcPlugin : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    static constexpr const char *kRegistrationName = "webrtc";

    virtual void setMediaOptions(RtcMediaOptions options) = 0;
    virtual RtcMediaOptions mediaOptions() const = 0;

    // configuration: {"iceServers": [{"urls": text|[text], "username", "credential"}],
    // "iceTransportPolicy", "bundlePolicy", ...}; unknown keys are ignored.
    virtual QCoro::Task<RtcPeerConnectionPtr> createPeerConnection(QJsonObject configuration) = 0;
    // constraints: {"audio": bool|{...}, "video": bool|{"width": {"ideal","min","max"}, "height": ..., "frameRate": ...}}.
    virtual QCoro::Task<RtcMediaStreamPtr> getUserMedia(QJsonObject constraints) = 0;
    virtual QCoro::Task<RtcMediaStreamPtr> getDisplayMedia(QJsonObject constraints) = 0;
    // An empty stream to gather remote tracks in.
    virtual RtcMediaStreamPtr createLocalMediaStream(QString label) = 0;
    virtual RtcVideoRenderer *createVideoRenderer(QObject *parent) = 0;
};

// Shared pointers to QObjects: deleted on the event loop, never inside a signal.
template <typename T, typename... Args> std::shared_ptr<T> makeRtcObject(Args &&...args)
{
    return std::shared_ptr<T>(new T(std::forward<Args>(args)...), [](T *o) { o->deleteLater(); });
}

} // namespace nolu::engine

Q_DECLARE_METATYPE(nolu::engine::RtcIceCandidate)
Q_DECLARE_METATYPE(nolu::engine::RtcMediaTrackPtr)
Q_DECLARE_METATYPE(nolu::engine::RtcMediaStreamPtr)
