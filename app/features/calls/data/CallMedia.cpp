/*
 * Captures camera, microphone or screen, feeds the tracks to one peer connection and plays one
 * looped tone at a time. getLocalStream only returns its stream; the caller has to store it in
 * localStream before createPeerConnection runs, because the outgoing tracks are taken from there.
 * Screen sharing later swaps the track on the existing video senders and leaves localStream alone,
 * so that the camera can be put back. The object may be destroyed while a coroutine is suspended,
 * which is what the QPointer named self is for.
 */
#include "features/calls/data/CallMedia.h"

#include "core/async/Async.h"
#include "core/config/AppConfig.h"
#include "core/utils/ErrorText.h"
#include "engine/plugins/AudioPlayerPlugin.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcCallMedia, "nolu.calls.media")

using namespace nolu::engine;

namespace nolu {

namespace {
void log(const QString &line)
{
    // noquote keeps Qt from putting the text in quotes and escaping it.
    qCDebug(lcCallMedia).noquote() << line;
}

// A bound that is not given is left out of the object instead of being sent as null. range(1920,
// 640, 1920) gives ideal 1920, min 640, max 1920; with both bounds empty only ideal remains.
QJsonObject range(int ideal, std::optional<int> min, std::optional<int> max)
{
    QJsonObject o{{QStringLiteral("ideal"), ideal}};
    if (min)
        o.insert(QStringLiteral("min"), *min);
    if (max)
        o.insert(QStringLiteral("max"), *max);
    return o;
}

// The wanted size is also the maximum, so a rung never asks for more than its own w by h; minW and
// minH are the floor. Audio is requested in each rung, so one capture yields sound and picture
// together.
QJsonObject videoRung(int w, int h, std::optional<int> minW, std::optional<int> minH, std::optional<QJsonObject> fps, bool user)
{
    QJsonObject v;
    if (user)
        v.insert(QStringLiteral("facingMode"), QStringLiteral("user"));
    v.insert(QStringLiteral("width"), range(w, minW, w));
    v.insert(QStringLiteral("height"), range(h, minH, h));
    if (fps)
        v.insert(QStringLiteral("frameRate"), *fps);
    return QJsonObject{{QStringLiteral("audio"), true}, {QStringLiteral("video"), v}};
}

// Ideal and maximum are equal and there is no minimum. No sound is captured with the screen.
QJsonObject displayRung(int w, int h, int fps)
{
    return QJsonObject{{QStringLiteral("audio"), false},
                       {QStringLiteral("video"),
                        QJsonObject{{QStringLiteral("width"), QJsonObject{{QStringLiteral("ideal"), w}, {QStringLiteral("max"), w}}},
                                    {QStringLiteral("height"), QJsonObject{{QStringLiteral("ideal"), h}, {QStringLiteral("max"), h}}},
                                    {QStringLiteral("frameRate"),
                                     QJsonObject{{QStringLiteral("ideal"), fps}, {QStringLiteral("max"), fps}}}}}};
}

const QJsonObject kAudioOnly{{QStringLiteral("audio"), true}, {QStringLiteral("video"), false}};
} // namespace

CallMedia::CallMedia(Dependencies deps, QObject *parent) : QObject(parent), m_deps(std::move(deps))
{
    // Reads m_deps because deps has been moved from by now. Without the plug-in both renderers
    // stay null, so later uses test them first.
    if (m_deps.rtc) {
        localRenderer = m_deps.rtc->createVideoRenderer(this);
        remoteRenderer = m_deps.rtc->createVideoRenderer(this);
    }
}

CallMedia::~CallMedia() = default;

void CallMedia::notify()
{
    // Calling an empty std::function throws std::bad_function_call, and nothing obliges the owner
    // to set this one.
    if (stateChanged)
        stateChanged();
}

QCoro::Task<> CallMedia::initRenderers()
{
    if (renderersInitialized || !localRenderer || !remoteRenderer)
        co_return;
    QPointer<CallMedia> self(this);
    try {
        co_await localRenderer->initialize();
        if (!self)
            co_return;
        co_await remoteRenderer->initialize();
        if (!self)
            co_return;
        // Set only once both have succeeded. A failure in either leaves it false, so the next call
        // runs the initialisation again.
        renderersInitialized = true;
    } catch (const std::exception &e) {
        qCDebug(lcCallMedia) << "renderer initialisation failed:" << e.what();
    }
}

// A sound-only request is a single attempt whose error goes straight to the caller. With video
// true the result may still lack a video track, since the last rung asks for audio alone; callers
// have to look at the stream to know.
QCoro::Task<RtcMediaStreamPtr> CallMedia::getLocalStream(bool video)
{
    if (!m_deps.rtc)
        throw RtcError(QStringLiteral("NotSupportedError"), QStringLiteral("no WebRTC plug-in"));
    if (!video)
        co_return co_await m_deps.rtc->getUserMedia(kAudioOnly);

    // Each rung demands less than the one before: the first insists on 640x480 and 24 fps, the
    // second accepts 320x240 with no frame-rate floor, the third names no frame rate. The
    // user-facing camera is requested from the second rung on.
    const QJsonObject rung1 = videoRung(1920, 1080, 640, 480,
                                        QJsonObject{{QStringLiteral("ideal"), 60}, {QStringLiteral("min"), 24}, {QStringLiteral("max"), 60}}, false);
    const QJsonObject rung2 = videoRung(1280, 720, 320, 240, QJsonObject{{QStringLiteral("ideal"), 30}, {QStringLiteral("max"), 30}}, true);
    const QJsonObject rung3 = videoRung(640, 480, 320, 240, std::nullopt, true);
    // Kept because the later handlers overwrite nothing here: if 1080p and 720p fail but 480p
    // opens, this is simply dropped with the coroutine.
    std::exception_ptr first;
    try {
        co_return co_await m_deps.rtc->getUserMedia(rung1);
    } catch (const std::exception &e) {
        first = std::current_exception();
        log(QStringLiteral("[CallService] 1080p 60fps getUserMedia failed, stepping down to 720p 30fps: ") + errorText(e));
    }
    try {
        co_return co_await m_deps.rtc->getUserMedia(rung2);
    } catch (const std::exception &) {
        log(QStringLiteral("[CallService] 720p fallback failed, falling back to 480p"));
    }
    try {
        co_return co_await m_deps.rtc->getUserMedia(rung3);
    } catch (const std::exception &) {
        log(QStringLiteral("[CallService] getUserMedia fallback to audio only"));
    }
    try {
        co_return co_await m_deps.rtc->getUserMedia(kAudioOnly);
    } catch (...) {
    }
    // Reached only after all four requests failed, so first is set. The caller learns why the full
    // request was refused, not why the last, reduced one was.
    std::rethrow_exception(first);
}

RtcMediaOptions CallMedia::mediaOptions(const AppConfig &config)
{
    // The values are matched by position, so their order has to follow the members of
    // RtcMediaOptions.
    return RtcMediaOptions{config.mediaTestSources, config.simulateNoCamera, config.simulateNoMicrophone,
                           config.iceLocalAddresses};
}

QJsonObject CallMedia::sdpConstraints(bool video)
{
    // Receiving audio is always offered; receiving video follows the kind of call.
    return QJsonObject{{QStringLiteral("mandatory"),
                        QJsonObject{{QStringLiteral("OfferToReceiveAudio"), true}, {QStringLiteral("OfferToReceiveVideo"), video}}},
                       {QStringLiteral("optional"), QJsonArray{}}};
}

QJsonObject CallMedia::peerConnectionConfiguration(QJsonArray iceServers)
{
    // "all" admits direct as well as relayed candidates. "max-bundle" and "require" carry the
    // media, with RTP and RTCP together, over one transport, and the pool lets candidate gathering
    // begin ahead of need.
    return QJsonObject{{QStringLiteral("iceServers"), iceServers},
                       {QStringLiteral("iceCandidatePoolSize"), 10},
                       {QStringLiteral("sdpSemantics"), QStringLiteral("unified-plan")},
                       {QStringLiteral("iceTransportPolicy"), QStringLiteral("all")},
                       {QStringLiteral("bundlePolicy"), QStringLiteral("max-bundle")},
                       {QStringLiteral("rtcpMuxPolicy"), QStringLiteral("require")}};
}

QJsonArray CallMedia::mergeIceServers(QJsonArray builtIn, const QList<QJsonObject> &service)
{
    QJsonArray merged = builtIn;
    // Entries are compared with the growing list, so repeats within the service's own answer are
    // dropped too. Two built-ins and three service entries, one of them a repeat, give four. A
    // single text and a one-element array holding that text count as different.
    for (const auto &entry : service) {
        const QJsonValue urls = entry.value(QStringLiteral("urls"));
        bool known = false;
        for (const auto &m : std::as_const(merged)) {
            // QJsonValue compares texts as texts and arrays element by element.
            if (m.toObject().value(QStringLiteral("urls")) == urls) {
                known = true;
                break;
            }
        }
        if (!known)
            merged.append(entry);
    }
    return merged;
}

// Fetches the servers, builds the connection, wires its events, publishes it in peerConnection and
// adds the tracks, in that order. Without a localStream the connection is still created, only with
// no outgoing tracks.
QCoro::Task<> CallMedia::createPeerConnection(std::function<void(RtcPeerConnection *)> wire)
{
    if (!m_deps.rtc)
        throw RtcError(QStringLiteral("NotSupportedError"), QStringLiteral("no WebRTC plug-in"));
    QPointer<CallMedia> self(this);
    QJsonArray servers = m_deps.builtInIceServers;
    if (m_deps.fetchIceServers) {
        try {
            // The limit keeps a slow server from holding up the call. An empty answer changes
            // nothing.
            const QList<QJsonObject> fetched = co_await async::withTimeout(m_deps.fetchIceServers(), m_deps.iceFetchLimit);
            if (!fetched.isEmpty())
                servers = mergeIceServers(servers, fetched);
        } catch (...) {
            // A slow or failed fetch leaves the built-in list.
        }
        if (!self)
            co_return;
    }
    auto pc = co_await m_deps.rtc->createPeerConnection(peerConnectionConfiguration(servers));
    // The owner went away during creation, so nobody else will close this connection.
    if (!self) {
        co_await pc->close();
        co_return;
    }
    if (wire)
        wire(pc.get());
    peerConnection = pc;
    if (localStream) {
        // The local copy keeps the loop on one stream even if the member is replaced while
        // addTrack is suspended.
        const auto stream = localStream;
        for (const auto &track : stream->tracks())
            co_await pc->addTrack(track, stream);
    }
}

void CallMedia::toggleMute()
{
    // The flag flips even with no stream. Tracks take the opposite value: isMuted true means
    // enabled false. Observers are told last, when flag and tracks agree.
    isMuted = !isMuted;
    if (localStream)
        for (const auto &t : localStream->audioTracks())
            t->setEnabled(!isMuted);
    notify();
}

void CallMedia::toggleCamera()
{
    // Here flag and track value are the same, unlike in toggleMute. Only the camera tracks of
    // localStream are touched, not a shared screen.
    isCamOn = !isCamOn;
    if (localStream)
        for (const auto &t : localStream->videoTracks())
            t->setEnabled(isCamOn);
    notify();
}

QCoro::Task<> CallMedia::toggleSpeaker()
{
    // Only the flag changes here, and it is reported through stateChanged; the task finishes
    // without suspending.
    isSpeaker = !isSpeaker;
    notify();
    co_return;
}

QCoro::Task<bool> CallMedia::startScreenShare()
{
    // One start at a time: a second click while the capture starts would
    // leave the first capture running with nothing holding it.
    if (m_shareStarting || isScreenSharing)
        co_return false;
    // Both flags are set before the first co_await, so a second call or a stop that arrives during
    // the capture already sees them.
    m_shareStarting = true;
    m_shareCancelled = false;
    QPointer<CallMedia> self(this);
    // Clears the flag on each way out, early returns and exceptions included. It holds a QPointer
    // because the coroutine can end after the object is gone.
    struct Starting {
        QPointer<CallMedia> media;
        ~Starting()
        {
            if (media)
                media->m_shareStarting = false;
        }
    } starting{self};
    try {
        if (!m_deps.rtc)
            throw RtcError(QStringLiteral("NotSupportedError"), QStringLiteral("no WebRTC plug-in"));
        RtcMediaStreamPtr stream;
        const QJsonObject rung1 = displayRung(2560, 1440, 120);
        const QJsonObject rung2 = displayRung(1920, 1080, 60);
        const QJsonObject rung3{{QStringLiteral("audio"), false}, {QStringLiteral("video"), true}};
        try {
            stream = co_await m_deps.rtc->getDisplayMedia(rung1);
        } catch (const std::exception &e) {
            log(QStringLiteral("[CallService] 1440p@120fps display media unsupported, falling back: ") + errorText(e));
        }
        // co_await is not allowed inside a catch handler, so the next attempt is made outside it
        // and an empty stream marks that the previous one gave nothing. An error from the last
        // rung goes to the outer handler and ends in false.
        if (!stream) {
            try {
                stream = co_await m_deps.rtc->getDisplayMedia(rung2);
            } catch (const std::exception &) {
            }
        }
        if (!stream)
            stream = co_await m_deps.rtc->getDisplayMedia(rung3);
        if (!self || m_shareCancelled || stream->videoTracks().isEmpty()) {
            // Stopped (or the call ended) while the capture started.
            for (const auto &t : stream->tracks())
                t->stop();
            co_await stream->dispose();
            co_return false;
        }
        screenStream = stream;
        isScreenSharing = true;
        if (const auto pc = peerConnection) {
            const auto screenTrack = stream->videoTracks().first();
            // Replacing the track on the existing sender needs no new offer and answer. Senders
            // without a track, and audio senders, are left as they are. The loop uses locals only,
            // so self is tested after it.
            for (const auto &sender : co_await pc->senders()) {
                const auto current = sender->track();
                if (current && current->isVideo())
                    co_await sender->replaceTrack(screenTrack);
            }
            if (!self)
                co_return false;
        }
        if (localRenderer)
            localRenderer->setSource(screenStream);
        notify();
        co_return true;
    } catch (const std::exception &e) {
        log(QStringLiteral("[CallService] startScreenShare failed: ") + errorText(e));
    }
    co_return false;
}

QCoro::Task<> CallMedia::stopScreenShare()
{
    // A capture still starting has no stream to stop yet. The flag makes startScreenShare dispose
    // of it as soon as it arrives.
    if (m_shareStarting)
        m_shareCancelled = true;
    if (!isScreenSharing)
        co_return;
    QPointer<CallMedia> self(this);
    try {
        // The member is emptied before the first suspension, so a second stop meanwhile finds
        // nothing to dispose of twice.
        if (auto stream = std::exchange(screenStream, nullptr)) {
            for (const auto &t : stream->tracks())
                t->stop();
            co_await stream->dispose();
            if (!self)
                co_return;
        }
        isScreenSharing = false;
        const auto pc = peerConnection;
        // value(0) gives null for an empty list, so a sound-only localStream skips the swap.
        const auto camera = localStream ? localStream->videoTracks().value(0) : nullptr;
        if (pc && camera) {
            for (const auto &sender : co_await pc->senders()) {
                const auto current = sender->track();
                if (current && current->isVideo())
                    co_await sender->replaceTrack(camera);
            }
            if (!self)
                co_return;
        }
        if (localStream && localRenderer)
            localRenderer->setSource(localStream);
        notify();
    } catch (const std::exception &e) {
        log(QStringLiteral("[CallService] stopScreenShare error: ") + errorText(e));
    }
}

QCoro::Task<> CallMedia::toggleScreenShare()
{
    // While a start is still pending isScreenSharing is false, so a toggle goes to
    // startScreenShare, which returns false at once. Only stopScreenShare cancels a pending start.
    if (isScreenSharing)
        co_await stopScreenShare();
    else
        co_await startScreenShare();
}

// Both tones use the same player id, so starting one ends the other. The text behind what is not
// copied and has to outlive the coroutine; the callers pass literals.
QCoro::Task<> CallMedia::playLooped(QUrl mp3, QUrl wav, const char *what)
{
    const QString id = QString::fromLatin1(kPlayerId);
    // A stop that comes while this tone is still starting wins: the tone
    // never starts after it (a decline during the ringtone's load).
    const quint64 stops = m_toneStops;
    QPointer<CallMedia> self(this);
    // self is tested first, so the counter is not read from a destroyed object. If it was 4 at the
    // start and stopAudio makes it 5, this tone is overtaken.
    auto overtaken = [&] { return !self || m_toneStops != stops; };
    try {
        auto *player = m_deps.player;
        if (!player)
            throw std::runtime_error("no audio player");
        QPointer<engine::AudioPlayerPlugin> guard(player);
        // Goes to the player directly: stopAudio would raise the counter and this tone would
        // overtake itself.
        co_await player->stop(id);
        if (!guard)
            throw std::runtime_error("audio player gone");
        if (overtaken())
            co_return;
        // The player loads and starts in one step, so loop and volume are
        // set on the player before the source.
        co_await player->setLooping(id, true);
        co_await player->setVolume(id, 1.0);
        if (!guard || overtaken())
            co_return;
        // The wav attempt has to co_await, which a catch handler cannot do, so the failure is
        // carried out in a flag. If the wav fails too, the outer handler logs it.
        bool mp3Failed = false;
        try {
            co_await player->play(id, mp3);
        } catch (const std::exception &) {
            mp3Failed = true;
        }
        if (mp3Failed) {
            if (!guard)
                throw std::runtime_error("audio player gone");
            if (overtaken())
                co_return;
            co_await player->play(id, wav);
        }
        // Stopped while it loaded: stopped again now that it plays.
        if (guard && overtaken())
            co_await player->stop(id);
    } catch (const std::exception &e) {
        const QString line = QStringLiteral("[CallService] %1 failed: ").arg(QLatin1String(what)) + errorText(e);
        log(line);
    }
}

QCoro::Task<> CallMedia::playRingtone()
{
    co_await playLooped(m_deps.ringtoneMp3, m_deps.ringtoneWav, "playRingtone");
}

QCoro::Task<> CallMedia::playRingback()
{
    co_await playLooped(m_deps.ringbackMp3, m_deps.ringbackWav, "playRingback");
}

QCoro::Task<> CallMedia::stopAudio()
{
    // Raised before the player is called, and even without a player, so a tone that is still
    // loading notices the stop.
    ++m_toneStops;
    try {
        if (m_deps.player)
            co_await m_deps.player->stop(QString::fromLatin1(kPlayerId));
    } catch (...) {
    }
}

} // namespace nolu
