/*
 * Imitates WebRTC capture, peer connections and rendering in memory, with no devices or network.
 * FakeWebRtc makes the objects and keeps each in a list, so a test can reach what the code under
 * test was given. Requests are logged, failures are scripted by error name, and remote events come
 * from the test through the play... methods of FakePeerConnection, which emit the matching signals
 * until the connection is closed.
 */
#include "fakes/FakeWebRtc.h"

#include <QCoroTimer>
#include <QTimer>

#include <QUuid>

using namespace nolu::engine;

namespace nolu::test {

namespace {
QString newId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// Fails once per script: the name is cleared as it is thrown. With "OperationError" set for
// createOffer, the first call throws that name with the text "createOffer failed" and the next one
// succeeds.
void failIfAsked(QString &errorName, const char *what)
{
    if (errorName.isEmpty())
        return;
    const QString name = std::exchange(errorName, QString());
    throw RtcError(name, QString::fromLatin1(what) + QStringLiteral(" failed"));
}

// A media kind is wanted when its constraint is true or an object, even an empty one. False, null
// and a missing key all mean no.
bool wants(const QJsonValue &v)
{
    return v.isObject() || (v.isBool() && v.toBool());
}
} // namespace

FakeMediaTrack::FakeMediaTrack(QString kind, QString label)
    : m_id(newId()), m_kind(std::move(kind)), m_label(label.isEmpty() ? m_kind : std::move(label))
{
}

void FakeMediaTrack::setEnabled(bool enabled)
{
    // An ended track stays disabled for good.
    if (!m_ended)
        m_enabled = enabled;
}

void FakeMediaTrack::stop()
{
    // Stopping again is harmless and emits no second signal.
    if (m_ended)
        return;
    m_ended = true;
    m_enabled = false;
    Q_EMIT endedChanged();
}

FakeMediaStream::FakeMediaStream(QString id) : m_id(id.isEmpty() ? newId() : std::move(id)) {}

void FakeMediaStream::addTrack(RtcMediaTrackPtr track)
{
    // Null and duplicate tracks are ignored without a signal.
    if (!track || m_tracks.contains(track))
        return;
    m_tracks.append(std::move(track));
    Q_EMIT tracksChanged();
}

void FakeMediaStream::removeTrack(const RtcMediaTrackPtr &track)
{
    if (m_tracks.removeAll(track))
        Q_EMIT tracksChanged();
}

QCoro::Task<> FakeMediaStream::dispose()
{
    // Stops the tracks but leaves them in the list, so a test can still inspect them.
    for (const auto &t : m_tracks)
        t->stop();
    disposed = true;
    co_return;
}

QCoro::Task<> FakeRtpSender::replaceTrack(RtcMediaTrackPtr track)
{
    failIfAsked(failReplaceWith, "replaceTrack");
    // Kinds are compared only when both tracks exist. A null track therefore passes and empties
    // the sender, and an empty sender takes either kind.
    if (track && m_track && track->kind() != m_track->kind())
        throw RtcError(QStringLiteral("TypeError"), QStringLiteral("kind mismatch"));
    // Logged before the move below, which would leave track null.
    replacements.append(track);
    m_track = std::move(track);
    co_return;
}

QCoro::Task<RtcSessionDescription> FakePeerConnection::createOffer(QJsonObject constraints)
{
    if (closed)
        throw RtcError(QStringLiteral("InvalidStateError"), QStringLiteral("closed"));
    failIfAsked(failCreateOffer, "createOffer");
    offerConstraints.append(constraints);
    // The number counts successful offers, so the first text ends in fake-offer-1 and the second
    // in fake-offer-2, which lets a test tell them apart. A failed call adds nothing.
    co_return RtcSessionDescription{QStringLiteral("offer"), QStringLiteral("v=0\r\ns=fake-offer-%1\r\n").arg(offerConstraints.size())};
}

QCoro::Task<RtcSessionDescription> FakePeerConnection::createAnswer(QJsonObject constraints)
{
    if (closed)
        throw RtcError(QStringLiteral("InvalidStateError"), QStringLiteral("closed"));
    failIfAsked(failCreateAnswer, "createAnswer");
    // Needs setRemoteDescription() first; only its presence is checked, not its type.
    if (!remote)
        throw RtcError(QStringLiteral("InvalidStateError"), QStringLiteral("no remote offer"));
    answerConstraints.append(constraints);
    co_return RtcSessionDescription{QStringLiteral("answer"), QStringLiteral("v=0\r\ns=fake-answer-%1\r\n").arg(answerConstraints.size())};
}

QCoro::Task<> FakePeerConnection::setLocalDescription(RtcSessionDescription description)
{
    // A scripted failure throws before the assignment, so the earlier description stays.
    failIfAsked(failSetLocal, "setLocalDescription");
    local = std::move(description);
    co_return;
}

QCoro::Task<> FakePeerConnection::setRemoteDescription(RtcSessionDescription description)
{
    failIfAsked(failSetRemote, "setRemoteDescription");
    remote = std::move(description);
    co_return;
}

QCoro::Task<std::optional<RtcSessionDescription>> FakePeerConnection::localDescription()
{
    co_return std::optional<RtcSessionDescription>(local); // a copy: GCC 12 moves from a co_returned member
}

QCoro::Task<std::optional<RtcSessionDescription>> FakePeerConnection::remoteDescription()
{
    co_return std::optional<RtcSessionDescription>(remote);
}

QCoro::Task<> FakePeerConnection::addCandidate(RtcIceCandidate candidate)
{
    failIfAsked(failAddCandidate, "addCandidate");
    candidates.append(std::move(candidate));
    co_return;
}

QCoro::Task<RtcRtpSenderPtr> FakePeerConnection::addTrack(RtcMediaTrackPtr track, RtcMediaStreamPtr stream)
{
    addedTracks.append({track, stream});
    auto sender = makeRtcObject<FakeRtpSender>(track);
    fakeSenders.append(sender);
    co_return sender;
}

QCoro::Task<QList<RtcRtpSenderPtr>> FakePeerConnection::senders()
{
    // A list of fake senders does not convert to a list of base pointers, so it is copied one by
    // one.
    QList<RtcRtpSenderPtr> out;
    for (const auto &s : fakeSenders)
        out.append(s);
    co_return out;
}

QCoro::Task<> FakePeerConnection::close()
{
    // Emits no state signal itself, and from here on the play... methods do nothing.
    closed = true;
    m_ice = IceConnectionState::Closed;
    m_state = ConnectionState::Closed;
    co_return;
}

void FakePeerConnection::playIceCandidate(const RtcIceCandidate &candidate)
{
    if (!closed)
        Q_EMIT iceCandidate(candidate);
}

void FakePeerConnection::playIceConnectionState(IceConnectionState state)
{
    if (closed)
        return;
    // Stored before the signal, so the member already holds the new state when handlers run.
    m_ice = state;
    Q_EMIT iceConnectionStateChanged(state);
}

void FakePeerConnection::playConnectionState(ConnectionState state)
{
    if (closed)
        return;
    m_state = state;
    Q_EMIT connectionStateChanged(state);
}

void FakePeerConnection::playRemoteTrack(RtcMediaTrackPtr track, QList<RtcMediaStreamPtr> streams)
{
    if (!closed)
        Q_EMIT trackAdded(std::move(track), std::move(streams));
}

void FakePeerConnection::playRemoteStream(RtcMediaStreamPtr stream)
{
    if (!closed)
        Q_EMIT streamAdded(std::move(stream));
}

QCoro::Task<> FakeVideoRenderer::initialize()
{
    ++initializeCalls;
    // Counts down: with 2, the first two calls throw and the third succeeds.
    if (failInitializations > 0) {
        --failInitializations;
        throw RtcError(QStringLiteral("OperationError"), QStringLiteral("renderer initialisation failed"));
    }
    m_initialized = true;
    co_return;
}

void FakeVideoRenderer::setSource(RtcMediaStreamPtr stream)
{
    // Repeated calls with the same stream are logged too, though only a real change emits the
    // signal.
    sources.append(stream);
    if (m_source == stream)
        return;
    m_source = std::move(stream);
    Q_EMIT sourceChanged();
}

void FakeVideoRenderer::setVideoSink(QObject *sink)
{
    if (m_sink == sink)
        return;
    m_sink = sink;
    Q_EMIT videoSinkChanged();
}

QCoro::Task<RtcPeerConnectionPtr> FakeWebRtc::createPeerConnection(QJsonObject configuration)
{
    // A scripted failure leaves no entry in peerConnections.
    failIfAsked(failCreatePeerConnection, "createPeerConnection");
    auto pc = makeRtcObject<FakePeerConnection>(configuration);
    peerConnections.append(pc);
    co_return pc;
}

QCoro::Task<RtcMediaStreamPtr> FakeWebRtc::getUserMedia(QJsonObject constraints)
{
    userMediaRequests.append(constraints);
    const bool audio = wants(constraints.value(QStringLiteral("audio")));
    const bool video = wants(constraints.value(QStringLiteral("video")));
    // One outcome is used per call, and an empty one means success. While the queue has entries
    // the simulated missing devices are not looked at: with {"NotAllowedError", ""} the first call
    // throws, the second succeeds, and the third follows m_options.
    if (!userMediaOutcomes.isEmpty()) {
        const QString outcome = userMediaOutcomes.takeFirst();
        if (!outcome.isEmpty())
            throw RtcError(outcome, QStringLiteral("scripted capture failure"));
    } else if ((audio && m_options.simulateNoMicrophone) || (video && m_options.simulateNoCamera)) {
        throw RtcError(QStringLiteral("NotFoundError"), QStringLiteral("Requested device not found"));
    }
    // With neither kind wanted, the result is a stream without tracks.
    auto stream = makeRtcObject<FakeMediaStream>();
    if (audio)
        stream->addTrack(makeRtcObject<FakeMediaTrack>(QStringLiteral("audio"), QStringLiteral("microphone")));
    if (video)
        stream->addTrack(makeRtcObject<FakeMediaTrack>(QStringLiteral("video"), QStringLiteral("camera")));
    streams.append(stream);
    co_return stream;
}

QCoro::Task<RtcMediaStreamPtr> FakeWebRtc::getDisplayMedia(QJsonObject constraints)
{
    displayMediaRequests.append(constraints);
    if (!displayMediaOutcomes.isEmpty()) {
        const QString outcome = displayMediaOutcomes.takeFirst();
        if (!outcome.isEmpty())
            throw RtcError(outcome, QStringLiteral("scripted display capture failure"));
    }
    // Keeps the request pending, as an open screen picker would. A scripted failure has already
    // been thrown without this delay.
    if (displayDelayMs > 0) {
        QTimer wait;
        wait.setSingleShot(true);
        wait.start(displayDelayMs);
        co_await wait;
    }
    auto stream = makeRtcObject<FakeMediaStream>();
    if (!displayWithoutVideo)
        stream->addTrack(makeRtcObject<FakeMediaTrack>(QStringLiteral("video"), QStringLiteral("screen")));
    streams.append(stream);
    // Counts only streams that were really handed out, after failures and the delay.
    ++displayStreams;
    m_lastDisplay = stream;
    co_return stream;
}

RtcMediaStreamPtr FakeWebRtc::createLocalMediaStream(QString label)
{
    // The label becomes the stream's id; an empty one gets a generated id.
    auto stream = makeRtcObject<FakeMediaStream>(label);
    streams.append(stream);
    return stream;
}

RtcVideoRenderer *FakeWebRtc::createVideoRenderer(QObject *parent)
{
    // A given parent deletes the renderer, by Qt's ownership rule; without one the caller has to.
    auto *r = new FakeVideoRenderer(parent);
    renderers.append(r);
    return r;
}

} // namespace nolu::test
