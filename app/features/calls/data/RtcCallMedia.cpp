/*
 * Adapts CallMedia and the WebRTC plug-in to the call service, which knows streams by id and a
 * peer as a CallPeerConnection. Captured and remote streams are kept in one id table, and the
 * show, enable and dispose methods look them up there, so a stream has to be entered before its id
 * is announced. createPeerConnection() lends the call's ICE fetch to CallMedia for the length of
 * the setup and returns an RtcPeer that shares the connection. The peer turns engine signals into
 * the service's own and feeds remote streams back into the table. Closing a peer also releases
 * CallMedia's reference to the connection.
 */
#include "features/calls/data/RtcCallMedia.h"

#include "core/async/Async.h"
#include "core/config/AppConfig.h"
#include "core/services/notifications/CallAudio.h"
#include "engine/PluginRegistry.h"
#include "engine/plugins/AudioPlayerPlugin.h"

#include <QMetaEnum>

#include <stdexcept>

namespace nolu {

namespace {
// Gives the enum's key with a small first letter, the form the call service compares with: a key
// Connected becomes "connected". A value without a key gives an empty string, which the guard
// below keeps from being indexed.
template <typename E> QString stateText(E state)
{
    QString key = QString::fromLatin1(QMetaEnum::fromType<E>().valueToKey(int(state)));
    if (!key.isEmpty())
        key[0] = key[0].toLower();
    return key;
}
} // namespace

// m_deps copies the dependencies as they came in, while m_media gets them with the ICE fetch
// replaced. The replacement needs m_fetch, which is why that member is declared, and so built,
// before m_media.
RtcCallMedia::RtcCallMedia(CallMedia::Dependencies deps, std::shared_ptr<CallAudio> notificationAudio,
                           QObject *parent)
    : CallMediaLayer(parent),
      m_fetch(std::make_shared<IceServerFetch>()),
      m_deps(deps),
      m_media([&deps, this] {
          // The ICE fetch of the call being set up.
          std::shared_ptr<IceServerFetch> fetch = m_fetch;
          // Reads the fetch through a shared slot at call time, so each new connection can bring
          // its own without CallMedia being rebuilt. The slot is captured rather than this, so the
          // closure does not depend on this object.
          deps.fetchIceServers = [fetch]() -> QCoro::Task<QList<QJsonObject>> {
              // Outside createPeerConnection() the slot is empty, and the request yields no
              // servers instead of calling an empty function.
              if (!*fetch)
                  co_return QList<QJsonObject>{};
              co_return co_await (*fetch)();
          };
          return deps;
      }()),
      m_notificationAudio(std::move(notificationAudio))
{
}

std::shared_ptr<RtcCallMedia> RtcCallMedia::system()
{
    auto &registry = engine::PluginRegistry::instance();
    CallMedia::Dependencies deps;
    deps.rtc = registry.get<engine::WebRtcPlugin>(QString::fromLatin1(engine::WebRtcPlugin::kRegistrationName));
    deps.player = registry.get<engine::AudioPlayerPlugin>(QString::fromLatin1(engine::AudioPlayerPlugin::kRegistrationName));
    deps.builtInIceServers = AppConfig::current().iceServers;
    // The capture options are handed to the plug-in before the media object exists, so the first
    // capture already uses them. Without a registered plug-in there is nothing to configure.
    if (deps.rtc)
        deps.rtc->setMediaOptions(CallMedia::mediaOptions(AppConfig::current()));
    return std::make_shared<RtcCallMedia>(deps, std::make_shared<PluginCallAudio>());
}

QCoro::Task<> RtcCallMedia::initRenderers()
{
    co_await m_media.initRenderers();
}

QCoro::Task<QString> RtcCallMedia::getLocalStream(bool video)
{
    const engine::RtcMediaStreamPtr stream = co_await m_media.getLocalStream(video);
    if (!stream)
        throw std::runtime_error("no stream");
    // The table holds the stream from here on; the caller gets only the id and gives the stream
    // back through disposeStream().
    m_streams.insert(stream->id(), stream);
    const QString id = stream->id();
    for (const auto &track : stream->tracks()) {
        const QString kind = track->kind();
        // Reports a lost microphone or camera only while the stream is in the table.
        // disposeStream() removes it first, so tracks that stop during a normal release are not
        // announced as lost.
        connect(track.get(), &engine::RtcMediaTrack::captureLost, this, [this, id, kind] {
            if (m_streams.contains(id))
                Q_EMIT captureLost(id, kind);
        });
    }
    co_return id;
}

QCoro::Task<std::unique_ptr<CallPeerConnection>> RtcCallMedia::createPeerConnection(QString localStreamId,
                                                                                    IceServerFetch fetchIceServers)
{
    *m_fetch = std::move(fetchIceServers);
    // An unknown id gives a null stream here, so the id should come from getLocalStream().
    m_media.localStream = m_streams.value(localStreamId);
    std::unique_ptr<RtcPeer> peer;
    // The callback gets the raw connection while setup is still running, so RtcPeer can attach to
    // its signals early. Capturing peer by reference works because this frame stays alive until
    // the await ends.
    co_await m_media.createPeerConnection([this, &peer](engine::RtcPeerConnection *pc) {
        peer = std::make_unique<RtcPeer>(pc, this);
    });
    *m_fetch = nullptr;
    // Both halves are needed: the wrapper made in the callback and the shared connection it is to
    // hold. Either one missing counts as a failed setup.
    if (!peer || !m_media.peerConnection)
        throw std::runtime_error("peer connection not built");
    peer->hold(m_media.peerConnection);
    co_return std::unique_ptr<CallPeerConnection>(std::move(peer));
}

void RtcCallMedia::peerClosed(engine::RtcPeerConnection *pc)
{
    // The comparison keeps a late close of an earlier peer from dropping the connection of a newer
    // one.
    if (m_media.peerConnection.get() == pc)
        m_media.peerConnection.reset();
}

void RtcCallMedia::adoptStream(const engine::RtcMediaStreamPtr &stream)
{
    // A stream reported again under the same id replaces its entry, so repeated track and stream
    // events do no harm.
    if (stream)
        m_streams.insert(stream->id(), stream);
}

engine::RtcMediaStreamPtr RtcCallMedia::newRemoteStream()
{
    return m_deps.rtc ? m_deps.rtc->createLocalMediaStream(QStringLiteral("remote")) : nullptr;
}

void RtcCallMedia::showLocal(const QString &streamId)
{
    // An unknown or empty id looks up a null stream, which clears the renderer; the service's
    // cleanup relies on this. The renderer itself may be null before initRenderers() has run.
    const engine::RtcMediaStreamPtr s = m_streams.value(streamId);
    m_media.localStream = s;
    if (m_media.localRenderer)
        m_media.localRenderer->setSource(s);
}

void RtcCallMedia::showRemote(const QString &streamId)
{
    const engine::RtcMediaStreamPtr s = m_streams.value(streamId);
    m_media.remoteStream = s;
    if (m_media.remoteRenderer)
        m_media.remoteRenderer->setSource(s);
}

void RtcCallMedia::disposeStream(const QString &streamId)
{
    // Taking the stream out first makes a second call for the same id do nothing. The local
    // reference s then lets the release start after CallMedia's own references are gone.
    const engine::RtcMediaStreamPtr s = m_streams.take(streamId);
    if (!s)
        return;
    if (m_media.localStream == s)
        m_media.localStream.reset();
    if (m_media.remoteStream == s)
        m_media.remoteStream.reset();
    async::spawn(s->dispose(), "CallService.disposeStream");
}

void RtcCallMedia::setAudioEnabled(const QString &streamId, bool enabled)
{
    // Disabling a track keeps it in the stream and the connection, so unmuting needs no new
    // capture or negotiation.
    if (const auto s = m_streams.value(streamId))
        for (const auto &t : s->audioTracks())
            t->setEnabled(enabled);
}

void RtcCallMedia::setVideoEnabled(const QString &streamId, bool enabled)
{
    if (const auto s = m_streams.value(streamId))
        for (const auto &t : s->videoTracks())
            t->setEnabled(enabled);
}

bool RtcCallMedia::hasVideo(const QString &streamId) const
{
    const auto s = m_streams.value(streamId);
    return s && !s->videoTracks().isEmpty();
}

QCoro::Task<bool> RtcCallMedia::startScreenShare(CallPeerConnection *, QString localStreamId)
{
    // The peer argument is not used: CallMedia is given the local stream by id and works with its
    // own state.
    m_media.localStream = m_streams.value(localStreamId);
    co_return co_await m_media.startScreenShare();
}

QCoro::Task<> RtcCallMedia::stopScreenShare(CallPeerConnection *, QString localStreamId)
{
    m_media.localStream = m_streams.value(localStreamId);
    co_await m_media.stopScreenShare();
}

QCoro::Task<> RtcCallMedia::playRingtone()
{
    co_await m_media.playRingtone();
}

QCoro::Task<> RtcCallMedia::playRingback()
{
    co_await m_media.playRingback();
}

QCoro::Task<> RtcCallMedia::stopAudio()
{
    co_await m_media.stopAudio();
    if (m_notificationAudio) {
        // A failure to silence the notification sound is swallowed, because callers await this in
        // the middle of answering or ending a call and must go on.
        try {
            co_await m_notificationAudio->stopAudio();
        } catch (...) {
        }
    }
}

// ---- the peer connection ----

RtcPeer::RtcPeer(engine::RtcPeerConnection *pc, RtcCallMedia *media) : m_media(media)
{
    using engine::RtcPeerConnection;
    connect(pc, &RtcPeerConnection::iceCandidate, this, [this](const engine::RtcIceCandidate &c) {
        Q_EMIT localCandidate(IceCandidate{c.candidate, c.sdpMid, c.sdpMLineIndex});
    });
    connect(pc, &RtcPeerConnection::iceConnectionStateChanged, this,
            [this](RtcPeerConnection::IceConnectionState s) { Q_EMIT iceConnectionStateChanged(stateText(s)); });
    connect(pc, &RtcPeerConnection::connectionStateChanged, this,
            [this](RtcPeerConnection::ConnectionState s) { Q_EMIT connectionStateChanged(stateText(s)); });
    connect(pc, &RtcPeerConnection::trackAdded, this,
            [this](const engine::RtcMediaTrackPtr &track, const QList<engine::RtcMediaStreamPtr> &streams) {
                onTrack(track, streams);
            });
    // The stream enters the table before the signal goes out, since the receiver calls
    // showRemote() with the id straight away.
    connect(pc, &RtcPeerConnection::streamAdded, this, [this](const engine::RtcMediaStreamPtr &stream) {
        if (!stream)
            return;
        if (m_media)
            m_media->adoptStream(stream);
        Q_EMIT remoteTrack(stream->id());
    });
}

RtcPeer::~RtcPeer()
{
    // Covers a peer dropped without close(). Signals are cut first, and the connection is passed
    // as a parameter, which lives in the coroutine frame and so outlasts this object.
    if (m_pc && !m_closed) {
        m_pc->disconnect(this);
        // The close holds the connection until its pipeline has stopped:
        // this peer's reference goes now.
        async::spawn([](engine::RtcPeerConnectionPtr pc) -> QCoro::Task<> { co_await pc->close(); }(m_pc),
                     "CallService.closePeer");
    }
}

void RtcPeer::onTrack(const engine::RtcMediaTrackPtr &track, const QList<engine::RtcMediaStreamPtr> &streams)
{
    if (!streams.isEmpty()) {
        m_remote = streams.first();
    } else {
        // Tracks that arrive without a stream are gathered in one stream made here. An audio and
        // then a video track give the same id twice, not two remote streams.
        if (!m_remote && m_media)
            m_remote = m_media->newRemoteStream();
        if (!m_remote)
            return;
        m_remote->addTrack(track);
    }
    if (m_media)
        m_media->adoptStream(m_remote);
    Q_EMIT remoteTrack(m_remote->id());
}

QCoro::Task<SessionDescription> RtcPeer::createOffer(QJsonObject constraints)
{
    const engine::RtcSessionDescription d = co_await m_pc->createOffer(constraints);
    co_return SessionDescription{d.type, d.sdp};
}

QCoro::Task<SessionDescription> RtcPeer::createAnswer(QJsonObject constraints)
{
    const engine::RtcSessionDescription d = co_await m_pc->createAnswer(constraints);
    co_return SessionDescription{d.type, d.sdp};
}

QCoro::Task<> RtcPeer::setLocalDescription(SessionDescription description)
{
    engine::RtcSessionDescription d{description.type, description.sdp};
    co_await m_pc->setLocalDescription(d);
}

QCoro::Task<> RtcPeer::setRemoteDescription(SessionDescription description)
{
    engine::RtcSessionDescription d{description.type, description.sdp};
    co_await m_pc->setRemoteDescription(d);
}

QCoro::Task<> RtcPeer::addCandidate(IceCandidate candidate)
{
    engine::RtcIceCandidate c{candidate.candidate, candidate.sdpMid, candidate.sdpMLineIndex};
    co_await m_pc->addCandidate(c);
}

QString RtcPeer::iceConnectionState() const
{
    return stateText(m_pc->iceConnectionState());
}

qint64 RtcPeer::receivedFromPeer() const
{
    // -1 means that nothing can be said, as opposed to 0, which means that nothing has arrived
    // yet.
    if (m_closed || !m_pc)
        return -1;
    const QJsonObject stats = m_pc->stats();
    // A peer without a microphone or on DTX sends little or no media, but its
    // RTCP still arrives.
    const QJsonValue packets = stats.value(QLatin1String("packetsReceived"));
    if (packets.isDouble())
        return qint64(packets.toDouble());
    const QJsonValue audio = stats.value(QLatin1String("audioFramesReceived"));
    const QJsonValue video = stats.value(QLatin1String("videoFramesReceived"));
    if (!audio.isDouble() && !video.isDouble())
        return -1;
    // Used when there is no packet count. A missing counter adds 0: 120 audio frames and no video
    // entry give 120.
    return qint64(audio.toDouble()) + qint64(video.toDouble());
}

QCoro::Task<> RtcPeer::close()
{
    // Set before the await, so the destructor does not start a second close if the peer goes away
    // meanwhile. hold() must have been called, as the connection is used without a check.
    m_closed = true;
    engine::RtcPeerConnectionPtr pc = m_pc;
    pc->disconnect(this);
    if (m_media)
        m_media->peerClosed(pc.get());
    co_await pc->close();
}

} // namespace nolu
