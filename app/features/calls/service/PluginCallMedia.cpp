/*
 * Captures local audio and video, builds WebRTC peer connections, feeds two video renderers and
 * plays call tones, with every plug-in reached through a lookup. Local, screen and remote streams
 * share one table keyed by stream id, and callers pass ids, not stream objects, to show, mute or
 * dispose of them. A call captures a local stream first, then creates the peer connection with
 * that id so its tracks are attached. The connection wrapper turns engine signals into its own and
 * puts incoming streams in the same table before announcing their ids, so a listener can look them
 * up at once.
 */
#include "features/calls/service/PluginCallMedia.h"

#include "core/async/Async.h"
#include "core/config/AppConfig.h"
#include "engine/PluginRegistry.h"
#include "engine/plugins/AudioPlayerPlugin.h"

#include <QLoggingCategory>
#include <QMetaEnum>

#include <stdexcept>

Q_DECLARE_LOGGING_CATEGORY(lcCalls)

namespace nolu {

namespace {
void log(const QString &text)
{
    qCInfo(lcCalls).noquote() << QStringLiteral("[CallService] ") + text;
}

// Builds one numeric media constraint and leaves out absent bounds, so range(30, std::nullopt, 30)
// gives {"ideal": 30, "max": 30} with no lower limit.
QJsonObject range(int ideal, std::optional<int> min, std::optional<int> max)
{
    QJsonObject o{{QStringLiteral("ideal"), ideal}};
    if (min)
        o.insert(QStringLiteral("min"), *min);
    if (max)
        o.insert(QStringLiteral("max"), *max);
    return o;
}

QJsonObject withVideo(const QJsonValue &video)
{
    return QJsonObject{{QStringLiteral("audio"), true}, {QStringLiteral("video"), video}};
}

// Turns an enum value into its key with only the first letter lowered, so a key "Checking" would
// read "checking". A value without a key gives an empty string, hence the check before key[0]. E
// must be registered with Qt's meta-object system.
template <typename E> QString stateText(E state)
{
    QString key = QString::fromLatin1(QMetaEnum::fromType<E>().valueToKey(int(state)));
    if (!key.isEmpty())
        key[0] = key[0].toLower();
    return key;
}

// The same players the notification service rings on, so either side stops both.
const char *kRingtonePlayer = "call_ringtone";
const char *kRingbackPlayer = "call_ringback";
} // namespace

PluginCallMedia::PluginCallMedia(WebRtcLookup webrtc, AudioLookup audio, PluginCallMediaOptions options,
                                 QObject *parent)
    : CallMedia(parent), m_webrtc(std::move(webrtc)), m_audio(std::move(audio)), m_options(std::move(options))
{
}

// The lookups run again at each use instead of keeping a plug-in pointer, so a plug-in registered
// later is still found. The ICE list, by contrast, is copied from the configuration once, here.
std::shared_ptr<PluginCallMedia> PluginCallMedia::system()
{
    PluginCallMediaOptions options;
    options.builtInIceServers = AppConfig::current().iceServers;
    return std::make_shared<PluginCallMedia>(
        [] {
            return engine::PluginRegistry::instance().get<engine::WebRtcPlugin>(
                QString::fromLatin1(engine::WebRtcPlugin::kRegistrationName));
        },
        [] {
            return engine::PluginRegistry::instance().get<engine::AudioPlayerPlugin>(
                QString::fromLatin1(engine::AudioPlayerPlugin::kRegistrationName));
        },
        options);
}

// For callers that can't go on without the plug-in: a missing lookup or plug-in becomes an
// exception, so the reference returned is never null. newRemoteStream() does its own lookup
// because it reports absence as null instead.
engine::WebRtcPlugin &PluginCallMedia::webrtc() const
{
    engine::WebRtcPlugin *p = m_webrtc ? m_webrtc() : nullptr;
    if (!p)
        throw std::runtime_error("no WebRTC plug-in");
    return *p;
}

// Creates only what is missing, so repeated calls keep the existing renderers. The QPointer
// members turn null if a renderer is deleted elsewhere, and the next call then makes a new one.
void PluginCallMedia::ensureRenderers()
{
    if (!m_localRenderer)
        m_localRenderer = webrtc().createVideoRenderer(this);
    if (!m_remoteRenderer)
        m_remoteRenderer = webrtc().createVideoRenderer(this);
}

QCoro::Task<> PluginCallMedia::initRenderers()
{
    try {
        ensureRenderers();
    } catch (const std::exception &) {
        co_return; // tried again with the next call
    }
    // Guarded copies, because a renderer may be deleted while the other one's initialize() is
    // awaited. Each has its own try block, so one failing doesn't keep the other from starting,
    // and one already initialized is skipped.
    QPointer<engine::RtcVideoRenderer> renderers[] = {m_localRenderer, m_remoteRenderer};
    for (const auto &r : renderers) {
        if (!r || r->initialized())
            continue;
        try {
            co_await r->initialize();
        } catch (const std::exception &) {
        }
    }
}

// Returns the id under which the new stream is kept in m_streams. An audio-only request gets a
// single attempt whose exception goes straight to the caller; a video request walks down a ladder
// of constraints and may end with audio alone, so success doesn't prove there is a video track.
QCoro::Task<QString> PluginCallMedia::getLocalStream(bool video)
{
    engine::RtcMediaStreamPtr stream;
    if (!video) {
        const QJsonObject audioOnly = withVideo(false);
        stream = co_await webrtc().getUserMedia(audioOnly);
    } else {
        // Ordered from most to least demanding. A camera that can't give at least 640x480 at 24
        // fps fails the first rung, while the second accepts 320x240 and sets no lowest frame
        // rate. The last rung drops video, so a missing or busy camera can still leave a voice
        // call.
        const QJsonObject rungs[] = {
            withVideo(QJsonObject{{"width", range(1920, 640, 1920)},
                                  {"height", range(1080, 480, 1080)},
                                  {"frameRate", range(60, 24, 60)}}),
            withVideo(QJsonObject{{"facingMode", "user"},
                                  {"width", range(1280, 320, 1280)},
                                  {"height", range(720, 240, 720)},
                                  {"frameRate", range(30, std::nullopt, 30)}}),
            withVideo(QJsonObject{{"facingMode", "user"},
                                  {"width", range(640, 320, 640)},
                                  {"height", range(480, 240, 480)}}),
            withVideo(false),
        };
        std::exception_ptr first;
        // Stops at the first rung that yields a stream. The log texts depend on the index, so
        // reordering or adding rungs means changing the bound and these branches too. A missing
        // plug-in also lands in the catch, once for each rung.
        for (int i = 0; i < 4 && !stream; ++i) {
            try {
                const QJsonObject constraints = rungs[i];
                stream = co_await webrtc().getUserMedia(constraints);
            } catch (const std::exception &e) {
                if (i == 0) {
                    first = std::current_exception();
                    log(QStringLiteral("1080p 60fps getUserMedia failed, stepping down to 720p 30fps: ")
                        + QString::fromUtf8(e.what()));
                } else if (i == 1) {
                    log(QStringLiteral("720p fallback failed, falling back to 480p"));
                } else if (i == 2) {
                    log(QStringLiteral("getUserMedia fallback to audio only"));
                }
            }
        }
        // When each rung has thrown, the caller gets the error of the first one, not that of the
        // final audio-only attempt.
        if (!stream)
            std::rethrow_exception(first);
    }
    if (!stream)
        throw std::runtime_error("no stream");
    m_streams.insert(stream->id(), stream);
    co_return stream->id();
}

// Built-in entries come first and win over service entries with equal "urls", whatever their other
// fields hold. Each entry is checked against the growing result, so built-in A, B with service B,
// C, C gives A, B, C. The comparison is on the JSON value: a string and a one-element array
// holding that string count as different.
QJsonArray PluginCallMedia::mergeIceServers(const QJsonArray &builtIn, const QList<QJsonObject> &fromService)
{
    QJsonArray merged = builtIn;
    for (const QJsonObject &entry : fromService) {
        const QJsonValue urls = entry.value(QStringLiteral("urls"));
        bool present = false;
        for (const QJsonValue &have : std::as_const(merged))
            present = present || have.toObject().value(QStringLiteral("urls")) == urls;
        if (!present)
            merged.append(entry);
    }
    return merged;
}

QCoro::Task<std::unique_ptr<CallPeerConnection>> PluginCallMedia::createPeerConnection(QString localStreamId,
                                                                                       IceServerFetch fetchIceServers)
{
    // Starts from the built-in list, so a fetch that is absent, empty or throws still leaves a
    // usable configuration. The wait is bounded by iceFetchLimit, 1500 ms by default, because call
    // setup stands still until it is over.
    QJsonArray servers = m_options.builtInIceServers;
    if (fetchIceServers) {
        try {
            const QList<QJsonObject> fetched = co_await async::withTimeout(fetchIceServers(), m_options.iceFetchLimit);
            if (!fetched.isEmpty())
                servers = mergeIceServers(servers, fetched);
        } catch (...) {
            // the built-in list alone
        }
    }
    const QJsonObject configuration{
        {QStringLiteral("iceServers"), servers},
        {QStringLiteral("iceCandidatePoolSize"), 10},
        {QStringLiteral("sdpSemantics"), QStringLiteral("unified-plan")},
        {QStringLiteral("iceTransportPolicy"), QStringLiteral("all")},
        {QStringLiteral("bundlePolicy"), QStringLiteral("max-bundle")},
        {QStringLiteral("rtcpMuxPolicy"), QStringLiteral("require")},
    };
    engine::RtcPeerConnectionPtr pc = co_await webrtc().createPeerConnection(configuration);
    // The wrapper connects to the engine's signals in its constructor, before any track is added,
    // so events raised while adding tracks are already passed on.
    auto peer = std::make_unique<PluginPeerConnection>(pc, this);
    // Local tracks are attached before the connection is returned, so the caller's first offer or
    // answer can cover them. An unknown stream id adds none, and the connection is still returned.
    if (engine::RtcMediaStreamPtr local = m_streams.value(localStreamId)) {
        for (const engine::RtcMediaTrackPtr &track : local->tracks())
            co_await pc->addTrack(track, local);
    }
    co_return std::unique_ptr<CallPeerConnection>(std::move(peer));
}

engine::RtcMediaStreamPtr PluginCallMedia::newRemoteStream()
{
    engine::WebRtcPlugin *p = m_webrtc ? m_webrtc() : nullptr;
    return p ? p->createLocalMediaStream(QStringLiteral("remote")) : nullptr;
}

// Inserting by id makes this safe to repeat: the track and stream signals may both report the same
// stream, and it still takes one entry.
void PluginCallMedia::adoptStream(const engine::RtcMediaStreamPtr &stream)
{
    if (stream)
        m_streams.insert(stream->id(), stream);
}

// Does nothing until initRenderers() has created the renderer. An id not in the table passes a
// null stream as the source.
void PluginCallMedia::showLocal(const QString &streamId)
{
    if (m_localRenderer)
        m_localRenderer->setSource(m_streams.value(streamId));
}

void PluginCallMedia::showRemote(const QString &streamId)
{
    if (m_remoteRenderer)
        m_remoteRenderer->setSource(m_streams.value(streamId));
}

// take() removes the entry before the disposal starts in the background, so the id stops resolving
// at once and a second call with it does nothing.
void PluginCallMedia::disposeStream(const QString &streamId)
{
    if (engine::RtcMediaStreamPtr s = m_streams.take(streamId))
        async::spawn(s->dispose(), "CallService.disposeStream");
}

void PluginCallMedia::setAudioEnabled(const QString &streamId, bool enabled)
{
    if (engine::RtcMediaStreamPtr s = m_streams.value(streamId))
        for (const auto &t : s->audioTracks())
            t->setEnabled(enabled);
}

void PluginCallMedia::setVideoEnabled(const QString &streamId, bool enabled)
{
    if (engine::RtcMediaStreamPtr s = m_streams.value(streamId))
        for (const auto &t : s->videoTracks())
            t->setEnabled(enabled);
}

// Swaps the outgoing track on the senders that carry video now. Audio senders and those without a
// track are left alone, and a connection with no video sender is unchanged.
QCoro::Task<> PluginCallMedia::replaceVideo(engine::RtcPeerConnection &pc, engine::RtcMediaTrackPtr track)
{
    const QList<engine::RtcRtpSenderPtr> senders = co_await pc.senders();
    for (const engine::RtcRtpSenderPtr &sender : senders) {
        if (sender->track() && sender->track()->isVideo())
            co_await sender->replaceTrack(track);
    }
}

// Tries 1440p at 120 fps, then 1080p at 60, then any video the platform offers, without audio in
// each case. Failures come back as false instead of an exception.
QCoro::Task<bool> PluginCallMedia::startScreenShare(CallPeerConnection *peer, QString)
{
    try {
        const QJsonObject rungs[] = {
            QJsonObject{{"audio", false},
                        {"video", QJsonObject{{"width", QJsonObject{{"ideal", 2560}, {"max", 2560}}},
                                              {"height", QJsonObject{{"ideal", 1440}, {"max", 1440}}},
                                              {"frameRate", QJsonObject{{"ideal", 120}, {"max", 120}}}}}},
            QJsonObject{{"audio", false},
                        {"video", QJsonObject{{"width", QJsonObject{{"ideal", 1920}, {"max", 1920}}},
                                              {"height", QJsonObject{{"ideal", 1080}, {"max", 1080}}},
                                              {"frameRate", QJsonObject{{"ideal", 60}, {"max", 60}}}}}},
            QJsonObject{{"audio", false}, {"video", true}},
        };
        engine::RtcMediaStreamPtr screen;
        for (int i = 0; i < 3 && !screen; ++i) {
            try {
                const QJsonObject constraints = rungs[i];
                screen = co_await webrtc().getDisplayMedia(constraints);
            } catch (const std::exception &e) {
                // Only the last rung's error leaves the loop; the outer catch logs it and returns
                // false. Earlier errors just move on to the next rung.
                if (i == 2)
                    throw;
                if (i == 0)
                    log(QStringLiteral("1440p@120fps display media unsupported, falling back: ") + QString::fromUtf8(e.what()));
            }
        }
        if (!screen || screen->videoTracks().isEmpty())
            co_return false;
        // m_screen is what stopScreenShare() later disposes of, and m_sharing is what lets it run
        // at all, so both are set before the track swap is awaited.
        m_screen = screen;
        m_sharing = true;
        m_streams.insert(screen->id(), screen);
        if (auto *p = qobject_cast<PluginPeerConnection *>(peer))
            co_await replaceVideo(p->rtc(), screen->videoTracks().first());
        if (m_localRenderer)
            m_localRenderer->setSource(screen);
        co_return true;
    } catch (const std::exception &e) {
        log(QStringLiteral("startScreenShare failed: ") + QString::fromUtf8(e.what()));
        co_return false;
    }
}

// Undoes a share in reverse: the screen stream is dropped, then the camera track goes back on the
// senders and the local stream back in the preview. Without an active share it returns at once, so
// it can be called at the end of any call.
QCoro::Task<> PluginCallMedia::stopScreenShare(CallPeerConnection *peer, QString localStreamId)
{
    if (!m_sharing)
        co_return;
    try {
        // Moving the stream out of the member, and its id out of the table, means nothing here can
        // hand it out again while dispose() is awaited.
        if (engine::RtcMediaStreamPtr screen = std::move(m_screen)) {
            m_streams.remove(screen->id());
            co_await screen->dispose();
        }
        m_sharing = false;
        engine::RtcMediaStreamPtr local = m_streams.value(localStreamId);
        auto *p = qobject_cast<PluginPeerConnection *>(peer);
        if (p && local && !local->videoTracks().isEmpty())
            co_await replaceVideo(p->rtc(), local->videoTracks().first());
        if (m_localRenderer && local)
            m_localRenderer->setSource(local);
    } catch (const std::exception &e) {
        log(QStringLiteral("stopScreenShare error: ") + QString::fromUtf8(e.what()));
    }
}

// Shared path for both tones. It silences both players, tries the primary file, then the fallback
// if that throws, and sets full volume last. Errors are logged under the name in "what" and go no
// further, so a call proceeds without sound.
QCoro::Task<> PluginCallMedia::play(const char *what, const char *playerId, QUrl primary, QUrl fallback)
{
    const QString player = QString::fromLatin1(playerId);
    try {
        engine::AudioPlayerPlugin *audio = m_audio ? m_audio() : nullptr;
        if (!audio)
            throw std::runtime_error("no audio player");
        co_await stopAudio(); // one tone at a time
        bool played = true;
        try {
            co_await audio->play(player, primary);
        } catch (const std::exception &) {
            // The fallback is awaited after the handler because C++ doesn't allow co_await inside
            // a catch block.
            played = false;
        }
        if (!played)
            co_await audio->play(player, fallback);
        co_await audio->setVolume(player, 1.0);
    } catch (const std::exception &e) {
        log(QStringLiteral("%1 failed: ").arg(QLatin1String(what)) + QString::fromUtf8(e.what()));
    }
}

QCoro::Task<> PluginCallMedia::playRingtone()
{
    co_await play("playRingtone", kRingtonePlayer, m_options.ringtone, m_options.ringtoneFallback);
}

QCoro::Task<> PluginCallMedia::playRingback()
{
    co_await play("playRingback", kRingbackPlayer, m_options.ringback, m_options.ringbackFallback);
}

// Stops both players whichever one is sounding, since no record is kept of the current tone.
// Errors are swallowed, so play() and callers ending a call can await it freely.
QCoro::Task<> PluginCallMedia::stopAudio()
{
    try {
        for (const char *player : {kRingtonePlayer, kRingbackPlayer}) {
            if (engine::AudioPlayerPlugin *audio = m_audio ? m_audio() : nullptr)
                co_await audio->stop(QString::fromLatin1(player));
        }
    } catch (...) {
    }
}

// ---- the peer connection ----

PluginPeerConnection::PluginPeerConnection(engine::RtcPeerConnectionPtr pc, PluginCallMedia *media)
    : m_pc(std::move(pc)), m_media(media)
{
    using engine::RtcPeerConnection;
    // Each connection names this object as its context, so Qt drops them when the wrapper is
    // destroyed and no lambda runs on a dead object.
    connect(m_pc.get(), &RtcPeerConnection::iceCandidate, this, [this](const engine::RtcIceCandidate &c) {
        Q_EMIT localCandidate(IceCandidate{c.candidate, c.sdpMid, c.sdpMLineIndex});
    });
    connect(m_pc.get(), &RtcPeerConnection::iceConnectionStateChanged, this,
            [this](RtcPeerConnection::IceConnectionState s) { Q_EMIT iceConnectionStateChanged(stateText(s)); });
    connect(m_pc.get(), &RtcPeerConnection::connectionStateChanged, this,
            [this](RtcPeerConnection::ConnectionState s) { Q_EMIT connectionStateChanged(stateText(s)); });
    connect(m_pc.get(), &RtcPeerConnection::trackAdded, this,
            [this](const engine::RtcMediaTrackPtr &track, const QList<engine::RtcMediaStreamPtr> &streams) {
                onTrack(track, streams);
            });
    // The stream is stored before its id is announced, so a listener that calls showRemote()
    // straight away finds it.
    connect(m_pc.get(), &RtcPeerConnection::streamAdded, this, [this](const engine::RtcMediaStreamPtr &stream) {
        if (m_media)
            m_media->adoptStream(stream);
        if (stream)
            Q_EMIT remoteTrack(stream->id());
    });
}

// Signals are cut first so that closing can't call back into a half-destroyed object. A destructor
// can't await, so the close runs in the background, and only if close() wasn't called before.
PluginPeerConnection::~PluginPeerConnection()
{
    if (m_pc)
        m_pc->disconnect(this);
    if (!m_closed && m_pc)
        async::spawn(m_pc->close(), "CallService.closePeer");
}

// Settles which stream a remote track belongs to, then stores and announces it. A track that comes
// with streams uses the first; one without joins m_remote, so a bare audio track followed by a
// bare video track end up in one stream, announced twice under the same id.
void PluginPeerConnection::onTrack(const engine::RtcMediaTrackPtr &track,
                                   const QList<engine::RtcMediaStreamPtr> &streams)
{
    if (!streams.isEmpty()) {
        m_remote = streams.first();
    } else {
        if (!m_remote && m_media)
            m_remote = m_media->newRemoteStream(); // the remote tracks gather in a stream of their own
        // Reached when the media object is gone or has no plug-in; the track is then dropped
        // without a signal.
        if (!m_remote)
            return;
        m_remote->addTrack(track);
    }
    if (m_media)
        m_media->adoptStream(m_remote);
    Q_EMIT remoteTrack(m_remote->id());
}

QCoro::Task<SessionDescription> PluginPeerConnection::createOffer(QJsonObject constraints)
{
    const engine::RtcSessionDescription d = co_await m_pc->createOffer(constraints);
    co_return SessionDescription{d.type, d.sdp};
}

QCoro::Task<SessionDescription> PluginPeerConnection::createAnswer(QJsonObject constraints)
{
    const engine::RtcSessionDescription d = co_await m_pc->createAnswer(constraints);
    co_return SessionDescription{d.type, d.sdp};
}

QCoro::Task<> PluginPeerConnection::setLocalDescription(SessionDescription description)
{
    engine::RtcSessionDescription d{description.type, description.sdp};
    co_await m_pc->setLocalDescription(d);
}

QCoro::Task<> PluginPeerConnection::setRemoteDescription(SessionDescription description)
{
    engine::RtcSessionDescription d{description.type, description.sdp};
    co_await m_pc->setRemoteDescription(d);
}

QCoro::Task<std::optional<SessionDescription>> PluginPeerConnection::remoteDescription()
{
    const std::optional<engine::RtcSessionDescription> d = co_await m_pc->remoteDescription();
    if (!d)
        co_return std::nullopt;
    co_return SessionDescription{d->type, d->sdp};
}

QCoro::Task<> PluginPeerConnection::addCandidate(IceCandidate candidate)
{
    engine::RtcIceCandidate c{candidate.candidate, candidate.sdpMid, candidate.sdpMLineIndex};
    co_await m_pc->addCandidate(c);
}

// Gives the same text form as iceConnectionStateChanged, so polled and signalled values can be
// compared directly.
QString PluginPeerConnection::iceConnectionState() const
{
    return stateText(m_pc->iceConnectionState());
}

QCoro::Task<> PluginPeerConnection::close()
{
    // Set before the await, so destroying the wrapper while the close is pending doesn't start a
    // second one. Disconnecting next keeps state changes caused by the close itself from reaching
    // listeners.
    m_closed = true;
    m_pc->disconnect(this);
    co_await m_pc->close();
}

} // namespace nolu
