/*
 * Lets a test drive a CallService without real devices: the media layer and its peer connections
 * are fakes that answer at once or after a set delay, fail on demand and record what they were
 * asked. Client wires one such service to an ApiClient and a database client aimed at the fake
 * service's URLs, so two Clients on one FakeService can call each other. FakeMedia makes each
 * FakePeer, passes its ownership on and keeps a raw pointer in `last`, through which a test
 * changes the ICE state and emits signals. A peer copies its settings from FakeMedia when it is
 * created, so those must be set before the call reaches that point.
 */
#pragma once

// A scripted media side, and a signed-in user with a call service of its own
// over the fake service (own API token, own realtime-database client).

#include "api/ApiTestEnv.h"
#include "core/api/ApiClient.h"
#include "core/async/Async.h"
#include "core/services/FirebaseRtdbService.h"
#include "fake/FakeService.h"
#include "features/calls/data/CallRepository.h"
#include "features/calls/data/CallService.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTest>
#include <QUuid>

#include <memory>

namespace calltest {

using namespace nolu;

// Nothing here changes state by itself: a test that wants ICE to connect sets `ice` and also emits
// iceConnectionStateChanged, since neither does the other.
class FakePeer : public CallPeerConnection {
public:
    QCoro::Task<SessionDescription> createOffer(QJsonObject constraints) override
    {
        offerConstraints = constraints;
        // The SDP names its peer, so a test can tell whose description arrived. With the default
        // prefix both sides' first peer is pc1, and the texts differ only by "offer" and "answer".
        co_return SessionDescription{QStringLiteral("offer"), QStringLiteral("v=0 offer ") + name};
    }
    QCoro::Task<SessionDescription> createAnswer(QJsonObject) override
    {
        co_return SessionDescription{QStringLiteral("answer"), QStringLiteral("v=0 answer ") + name};
    }
    QCoro::Task<> setLocalDescription(SessionDescription d) override
    {
        local = d;
        co_return;
    }
    QCoro::Task<> setRemoteDescription(SessionDescription d) override
    {
        // An answer can reach the service by more than one channel. Applying it twice throws here,
        // before the count, so `remoteSets` never passes 1.
        if (remote)
            throw std::runtime_error("remote description already set");
        remote = d;
        ++remoteSets;
        if (emitTrackOnRemote)
            Q_EMIT remoteTrack(QStringLiteral("remote-") + name);
        co_return;
    }
    QCoro::Task<> addCandidate(IceCandidate c) override
    {
        // Candidates are taken even with no remote description set; holding them back until then
        // is the service's job, and `added` shows whether it did.
        added.append(c.candidate);
        co_return;
    }
    QString iceConnectionState() const override { return ice; }
    qint64 receivedFromPeer() const override { return frames; }
    QCoro::Task<> close() override
    {
        // During the wait `closed` is still false and the name is not logged yet. The coroutine
        // touches its members afterwards, so the peer must live until close() finishes.
        if (closeDelayMs > 0)
            co_await async::delay(std::chrono::milliseconds(closeDelayMs)); // a pipeline slow to stop
        closed = true;
        if (closedLog)
            closedLog->append(name);
        co_return;
    }

    QString name;
    // The media's record of closed connections: it outlives the connection.
    QStringList *closedLog = nullptr;
    QJsonObject offerConstraints;
    std::optional<SessionDescription> local, remote;
    int remoteSets = 0;
    bool emitTrackOnRemote = false;
    QStringList added;
    QString ice = QStringLiteral("new");
    qint64 frames = -1; // unknown: no watch on the peer's silence
    int closeDelayMs = 0;
    bool closed = false;
};

class FakeMedia : public CallMediaLayer {
public:
    QCoro::Task<> initRenderers() override { co_return; }
    QCoro::Task<QString> getLocalStream(bool video) override
    {
        // The delay comes first, so a hang-up or a mute can land while the capture is pending. A
        // failed capture uses no stream number and leaves `lastVideo` as it was.
        if (captureDelayMs > 0)
            co_await async::delay(std::chrono::milliseconds(captureDelayMs));
        if (failCapture)
            throw std::runtime_error("NotFoundError: no device");
        const QString id = QStringLiteral("local-%1").arg(++streams);
        live.insert(id);
        lastVideo = video;
        co_return id;
    }
    QCoro::Task<std::unique_ptr<CallPeerConnection>> createPeerConnection(QString, IceServerFetch) override
    {
        auto peer = std::make_unique<FakePeer>();
        peer->name = peerPrefix + QString::number(++peers);
        peer->emitTrackOnRemote = tracksOnRemote;
        // The peer writes into this list when it closes, so the media object must outlive its
        // peers.
        peer->closedLog = &closedPeers;
        peer->closeDelayMs = closeDelayMs;
        // Taken before the move, and dangling once the service frees the connection; a test that
        // needs the peer's name after an end copies it beforehand.
        last = peer.get();
        co_return std::unique_ptr<CallPeerConnection>(std::move(peer));
    }
    void showLocal(const QString &id) override { shownLocal = id; }
    void showRemote(const QString &id) override { shownRemote = id; }
    void disposeStream(const QString &id) override
    {
        live.remove(id);
        disposed.append(id);
    }
    void setAudioEnabled(const QString &id, bool e) override
    {
        // The plain flag records each call, but the per-stream value is stored only for a live
        // stream. A mute pressed before the capture therefore leaves no trace on it, and
        // sendsAudio() stays true unless the service applies the choice again to the new stream.
        audioEnabled = e;
        if (live.contains(id))
            audioOn.insert(id, e);
    }
    void setVideoEnabled(const QString &id, bool e) override
    {
        videoEnabled = e;
        if (live.contains(id))
            videoOn.insert(id, e);
    }
    // What a captured stream sends: its tracks start enabled, as real ones do.
    bool sendsAudio(const QString &id) const { return live.contains(id) && audioOn.value(id, true); }
    bool sendsVideo(const QString &id) const { return live.contains(id) && lastVideo && !noCamera && videoOn.value(id, true); }
    // Tells whether the stream has a camera track, switched off or not; sendsVideo() also needs it
    // enabled. `lastVideo` comes from the latest capture, not from the stream asked about.
    bool hasVideo(const QString &id) const override { return live.contains(id) && lastVideo && !noCamera; }
    // One start at a time, like the real layer; but a stop while it starts
    // cancels nothing here, so the service must stop what a late start leaves running.
    QCoro::Task<bool> startScreenShare(CallPeerConnection *, QString) override
    {
        // A second start is refused before it is counted, so a double click leaves `shareStarts`
        // at 1.
        if (shareStarting || sharing)
            co_return false;
        shareStarting = true;
        ++shareStarts;
        if (shareDelayMs > 0)
            co_await async::delay(std::chrono::milliseconds(shareDelayMs));
        ++screenCaptures;
        sharing = true;
        shareStarting = false;
        co_return true;
    }
    QCoro::Task<> stopScreenShare(CallPeerConnection *, QString) override
    {
        // The flag is cleared before the wait, so a second stop meanwhile returns at once and
        // `screenCaptures` drops only once. `shareStops` rises only when the slow stop is through.
        const bool wasSharing = std::exchange(sharing, false);
        if (!wasSharing)
            co_return;
        --screenCaptures;
        if (shareStopDelayMs > 0)
            co_await async::delay(std::chrono::milliseconds(shareStopDelayMs)); // a capture slow to let go
        ++shareStops;
    }
    bool isScreenSharing() const override { return sharing; }
    QCoro::Task<> playRingtone() override
    {
        ++ringtones;
        co_return;
    }
    QCoro::Task<> playRingback() override
    {
        ++ringbacks;
        co_return;
    }
    QCoro::Task<> stopAudio() override
    {
        ++stops;
        co_return;
    }

    QString peerPrefix = QStringLiteral("pc"); // names the SDPs of this side's peers
    int captureDelayMs = 0;
    int shareDelayMs = 0;
    int shareStopDelayMs = 0;
    int shareStops = 0; // stops that finished
    int closeDelayMs = 0;
    int shareStarts = 0;
    bool shareStarting = false;
    int screenCaptures = 0; // running screen captures
    bool failCapture = false;
    bool noCamera = false;                 // a video capture ends at sound only
    QHash<QString, bool> audioOn, videoOn; // by stream, once set
    bool tracksOnRemote = false;
    int streams = 0, peers = 0, ringtones = 0, ringbacks = 0, stops = 0;
    bool lastVideo = false, sharing = false, audioEnabled = true, videoEnabled = true;
    QSet<QString> live;
    QStringList disposed;
    QString shownLocal, shownRemote;
    FakePeer *last = nullptr; // owned by the service
    QStringList closedPeers;  // names of the connections closed so far
};

struct Notifications {
    QStringList shown; // "<callId>|<title>|<video>"
    int cancelledCall = 0, cancelledOngoing = 0;
};

// One signed-in user: API client on the user's own token, database client, call service.
struct Client {
    test::Account account;
    std::unique_ptr<ApiClient> api;
    std::shared_ptr<CallRepository> repo;
    std::unique_ptr<FirebaseRtdbService> rtdb;
    std::shared_ptr<FakeMedia> media = std::make_shared<FakeMedia>();
    Notifications notes;
    // Declared after the clients, media and notes it uses, so it is destroyed before them. Its
    // callbacks hold `this` and the address of `notes`, so a Client must stay where it was built.
    std::unique_ptr<CallService> calls;
    QList<CallState> states;
    QList<CallEndReason> ends;
    QString nextCallId; // the id the next placed call takes; a random one when empty

    Client(test::FakeService &fake, const test::Account &a, const QString &displayName, CallServiceOptions options,
           async::Clock *clock, std::shared_ptr<CallMediaLayer> layer = nullptr,
           std::chrono::milliseconds recordDeleteDelay = std::chrono::milliseconds(60000))
        : account(a)
    {
        ApiClientOptions apiOptions;
        apiOptions.baseUrl = fake.baseUrl();
        apiOptions.sessionToken = a.token;
        api = std::make_unique<ApiClient>(TokenStorage(), apiOptions);
        repo = std::make_shared<CallRepository>(*api);
        RtdbOptions rtdbOptions;
        rtdbOptions.baseUrl = fake.rtdbBaseUrl();
        rtdbOptions.recordDeleteDelay = recordDeleteDelay;
        rtdb = std::make_unique<FirebaseRtdbService>(rtdbOptions);
        CallServiceDeps deps;
        // With a layer passed in, the service never touches `media`, whose counters then stay at
        // zero.
        deps.media = layer ? layer : std::shared_ptr<CallMediaLayer>(media);
        FirebaseRtdbService *db = rtdb.get();
        deps.rtdb = [db]() -> FirebaseRtdbService & { return *db; };
        const QString id = a.id;
        deps.selfUserId = [id] { return id; };
        const QString profile = QJsonDocument(QJsonObject{{QStringLiteral("display_name"), displayName}}).toJson();
        deps.profileJson = [profile] { return profile; };
        Notifications *n = &notes;
        deps.showOngoingCall = [n](const QString &callId, const QString &title, bool video, qint64) {
            n->shown.append(QStringLiteral("%1|%2|%3").arg(callId, title, video ? "video" : "audio"));
        };
        deps.cancelCallNotification = [n] { ++n->cancelledCall; };
        deps.cancelOngoingCall = [n] { ++n->cancelledOngoing; };
        deps.clock = clock;
        // A preset id serves one call only: the exchange empties it, and the next call gets a
        // random one. Tests of crossing calls preset ids to fix which of the two is lower.
        deps.newCallId = [this] {
            return nextCallId.isEmpty() ? QUuid::createUuid().toString(QUuid::WithoutBraces)
                                        : std::exchange(nextCallId, QString());
        };
        calls = std::make_unique<CallService>(deps, options);
        calls->setRepository(repo);
        calls->onStateChanged = [this](CallState s) { states.append(s); };
        QObject::connect(calls.get(), &CallService::callEnded, calls.get(), [this](CallEndReason r) { ends.append(r); });
    }

    bool waitState(CallState s, int ms = 5000)
    {
        // Looks at the present state only, so a state passed through quickly can be missed;
        // `states` keeps each reported change.
        return QTest::qWaitFor([&] { return calls->state() == s; }, ms);
    }
    bool waitEnded(int count = 1, int ms = 5000)
    {
        // `ends` grows over the client's whole life: to wait for the end of a second call, pass 2.
        return QTest::qWaitFor([&] { return ends.size() >= count; }, ms);
    }
};

inline CallServiceOptions fastOptions()
{
    // Polls and retries are short to keep tests quick, while ringing gets 30 s so that a slow run
    // does not end a call by itself. Tests of the ring limit lower it, to 300 ms for example.
    CallServiceOptions o;
    o.pollInterval = std::chrono::milliseconds(25);
    o.ringLimit = std::chrono::milliseconds(30000);
    o.iceDisconnectLimit = std::chrono::milliseconds(100);
    o.confirmRetry = std::chrono::milliseconds(25);
    o.crossingRetry = std::chrono::milliseconds(25);
    o.crossingRetryMax = std::chrono::milliseconds(100);
    o.rtcpInterval = std::chrono::milliseconds(10);
    return o;
}

inline QJsonObject bodyOf(const test::LoggedRequest &r)
{
    // A body that is not a JSON object gives an empty one, so a missing field reads as undefined
    // instead of failing here.
    return QJsonDocument::fromJson(r.body).object();
}

} // namespace calltest
