// The media side of a call against the fake WebRTC plug-in and a scripted
// audio player: ICE-server fetch and merge, the capture ladder with its log
// lines, screen sharing, the switches, ringtone and ringback.

#include "core/async/Async.h"
#include "core/config/AppConfig.h"
#include "engine/plugins/AudioPlayerPlugin.h"
#include "fakes/FakeWebRtc.h"
#include "features/calls/data/CallMedia.h"
#include "features/calls/data/RtcCallMedia.h"

#include <QCoroTimer>
#include <QJsonArray>
#include <QTest>

using namespace nolu;
using namespace nolu::engine;
using nolu::test::FakeWebRtc;

namespace {
// Records every call; sources listed in `unplayable` fail to play.
class ScriptedPlayer : public AudioPlayerPlugin {
    Q_OBJECT
public:
    using AudioPlayerPlugin::AudioPlayerPlugin;
    // One short text per recorded call, such as "play ringtone.mp3" or "volume 1". Pause, resume,
    // seek, volume-free release and the like leave no entry, so tests can compare whole sequences
    // without them.
    QStringList calls;
    // Compared as whole URLs, so an entry must carry the full qrc path although `calls` shows just
    // the file name.
    QList<QUrl> unplayable;
    int loadMs = 0; // how long a source takes to load before it plays
    QCoro::Task<void> play(QString id, QUrl source) override
    {
        // The wait comes before the entry is written, and stop() does not cut it short. A play
        // begun with loadMs 150 therefore shows up in `calls` after a stop made at 20 ms.
        if (loadMs > 0)
            co_await async::delay(std::chrono::milliseconds(loadMs));
        // Written before the failure check, so a source that cannot be played still leaves its
        // entry and a fallback can be seen as two plays in a row.
        calls << QStringLiteral("play ") + source.fileName();
        if (unplayable.contains(source))
            throw std::runtime_error("cannot decode");
        co_return;
    }
    QCoro::Task<void> open(QString, QUrl source, QMap<QString, QString>) override
    {
        calls << QStringLiteral("open ") + source.fileName();
        co_return;
    }
    QCoro::Task<void> pause(QString) override { co_return; }
    QCoro::Task<void> resume(QString) override { co_return; }
    QCoro::Task<void> stop(QString) override
    {
        calls << QStringLiteral("stop");
        co_return;
    }
    QCoro::Task<void> seek(QString, qint64) override { co_return; }
    QCoro::Task<void> setVolume(QString, double v) override
    {
        calls << QStringLiteral("volume %1").arg(v);
        co_return;
    }
    QCoro::Task<void> release(QString) override { co_return; }
    QCoro::Task<void> setLooping(QString, bool looping) override
    {
        // The bool is printed as a number, hence "loop 1" in the expected sequences.
        calls << QStringLiteral("loop %1").arg(looping);
        co_return;
    }
};

// Captures the "[CallService] " debug lines.
QStringList *g_lines = nullptr;
// A Qt message handler is a plain function and cannot carry the test object, so it reaches the
// current test's list through `g_lines`. Messages without the prefix are dropped while it is
// installed.
void collect(QtMsgType, const QMessageLogContext &, const QString &msg)
{
    if (g_lines && msg.startsWith(QLatin1String("[CallService] ")))
        g_lines->append(msg);
}

// Two entries, one with two STUN addresses and one with TURN addresses and credentials. The server
// counts expected below start from these 2 entries, not from the four addresses.
const QJsonArray kBuiltIn{QJsonObject{{"urls", QJsonArray{"stun:stun.a.example:19302", "stun:stun.b.example:3478"}}},
                          QJsonObject{{"urls", QJsonArray{"turn:relay.example:80", "turn:relay.example:443?transport=tcp"}},
                                      {"username", "u"},
                                      {"credential", "c"}}};
// Walks nested objects key by key. A missing key or a value that is no object gives an empty
// object for the next step, so a wrong path ends as an undefined value, which toInt() reads as 0,
// and the comparison fails without a crash.
QJsonValue at(const QJsonObject &o, std::initializer_list<const char *> keys)
{
    QJsonValue v = o;
    for (const char *k : keys)
        v = v.toObject().value(QLatin1String(k));
    return v;
}
} // namespace

// Each test, and each data row, gets new fakes from init(). The media objects are locals of the
// tests and hold plain pointers to these fakes, so they must be gone before the next init()
// deletes them.
class TestCallMedia : public QObject {
    Q_OBJECT

    FakeWebRtc *m_rtc = nullptr;
    ScriptedPlayer *m_player = nullptr;
    // Filled by collect() through `g_lines`; a test that expects silence checks that it is empty.
    QStringList m_lines;

    // Just the two plug-ins, for the tests that drive RtcCallMedia. ICE servers play no part
    // there, so no fetch and no built-in list are set.
    CallMedia::Dependencies deps() const
    {
        CallMedia::Dependencies d;
        d.rtc = m_rtc;
        d.player = m_player;
        return d;
    }

    // Without an argument `fetch` is an empty function, so the media has no service to ask and
    // works from the built-in list.
    std::unique_ptr<CallMedia> make(std::function<QCoro::Task<QList<QJsonObject>>()> fetch = {})
    {
        CallMedia::Dependencies deps;
        deps.rtc = m_rtc;
        deps.player = m_player;
        deps.fetchIceServers = std::move(fetch);
        deps.builtInIceServers = kBuiltIn;
        // Short enough to keep the tests quick, yet far from the 0 and 400 ms that the iceFetch
        // rows use on either side of it.
        deps.iceFetchLimit = std::chrono::milliseconds(100);
        return std::make_unique<CallMedia>(deps);
    }

    // A call in progress: captured media and a peer connection.
    std::unique_ptr<CallMedia> inCall(bool video)
    {
        auto media = make();
        // The stream is stored before the connection is made: createPeerConnection() takes no
        // stream, so the tracks to send have to be found in this field.
        media->localStream = async::waitFor(media->getLocalStream(video));
        async::waitFor(media->createPeerConnection());
        return media;
    }

private Q_SLOTS:
    void init()
    {
        // The fakes are replaced here and not deleted in cleanup(), so they outlive the test body
        // that used them. On the first run both pointers are null, which delete accepts.
        delete m_rtc;
        delete m_player;
        m_rtc = new FakeWebRtc;
        m_player = new ScriptedPlayer;
        m_lines.clear();
        g_lines = &m_lines;
        qInstallMessageHandler(collect);
    }
    void cleanup()
    {
        // The handler is removed before the pointer is cleared, so no message is handled between
        // the two with the list already gone.
        qInstallMessageHandler(nullptr);
        g_lines = nullptr;
    }

    void iceFetch_data()
    {
        QTest::addColumn<int>("delayMs");
        QTest::addColumn<bool>("fails");
        QTest::addColumn<QJsonArray>("answer");
        QTest::addColumn<int>("expectedServers");
        // The one service entry differs from both built-ins. In time it gives 2 + 1 = 3 servers; a
        // fetch of 400 ms against the limit of 100, a thrown error or an empty answer leaves the 2
        // built-ins.
        const QJsonArray one{QJsonObject{{"urls", "turn:service.example:3478"}}};
        QTest::newRow("in time") << 0 << false << one << 3;
        QTest::newRow("after the limit") << 400 << false << one << 2;
        QTest::newRow("failure") << 0 << true << one << 2;
        QTest::newRow("empty list") << 0 << false << QJsonArray{} << 2;
    }
    void iceFetch()
    {
        QFETCH(int, delayMs);
        QFETCH(bool, fails);
        QFETCH(QJsonArray, answer);
        QFETCH(int, expectedServers);
        // The values are captured by copy because the fetch may still be waiting on its timer when
        // the code that made it has moved on.
        auto media = make([=]() -> QCoro::Task<QList<QJsonObject>> {
            if (delayMs > 0) {
                QTimer timer;
                timer.start(delayMs);
                co_await timer;
            }
            if (fails)
                throw std::runtime_error("service down");
            QList<QJsonObject> out;
            for (const auto &v : answer)
                out.append(v.toObject());
            co_return out;
        });
        QElapsedTimer clock;
        clock.start();
        async::waitFor(media->createPeerConnection());
        // 350 lies between the limit of 100 and the slow row's 400, so waiting for the whole fetch
        // would fail here while a slow machine still has room.
        QVERIFY(clock.elapsed() < 350);
        // Read from the connection the plug-in was asked for, so this checks what really reached
        // it and not an intermediate list.
        const auto config = m_rtc->lastPeerConnection()->configuration;
        QCOMPARE(config.value("iceServers").toArray().size(), expectedServers);
        QCOMPARE(config.value("bundlePolicy").toString(), QStringLiteral("max-bundle"));
        QCOMPARE(config.value("iceCandidatePoolSize").toInt(), 10);
        // A late or failed fetch is not reported in the call log; the call simply goes on with the
        // built-in servers.
        QVERIFY(m_lines.isEmpty());
    }

    // The rows fix what counts as a duplicate: the `urls` value as it is written. The same list in
    // another order is new, and so is a plain text equal to one item of a list. The username does
    // not count: of two entries with the text "turn:x.example" just one is added.
    void merge_data()
    {
        QTest::addColumn<QJsonArray>("service");
        QTest::addColumn<int>("added");
        QTest::newRow("same list as a built-in")
            << QJsonArray{QJsonObject{{"urls", QJsonArray{"stun:stun.a.example:19302", "stun:stun.b.example:3478"}}}} << 0;
        QTest::newRow("same list, other order")
            << QJsonArray{QJsonObject{{"urls", QJsonArray{"stun:stun.b.example:3478", "stun:stun.a.example:19302"}}}} << 1;
        QTest::newRow("text equal to a one-item list is new")
            << QJsonArray{QJsonObject{{"urls", "stun:stun.a.example:19302"}}} << 1;
        QTest::newRow("two entries with the same text add one")
            << QJsonArray{QJsonObject{{"urls", "turn:x.example"}, {"username", "1"}},
                          QJsonObject{{"urls", "turn:x.example"}, {"username", "2"}}}
            << 1;
    }
    void merge()
    {
        QFETCH(QJsonArray, service);
        QFETCH(int, added);
        QList<QJsonObject> entries;
        for (const auto &v : service)
            entries.append(v.toObject());
        const auto merged = CallMedia::mergeIceServers(kBuiltIn, entries);
        QCOMPARE(merged.size(), kBuiltIn.size() + added);
        // The built-ins keep their places at the front, unchanged, and what the service adds
        // follows them.
        for (int i = 0; i < kBuiltIn.size(); ++i)
            QCOMPARE(merged[i], kBuiltIn[i]);
        // In the rows that add one, the first service entry must sit at index 2. For the row with
        // two equal texts this means that the first, with username "1", wins over the second.
        if (added)
            QCOMPARE(merged[kBuiltIn.size()], service[0]);
    }

    void ladderWithoutCamera()
    {
        // The second flag takes the camera away and the third the microphone. Here audio works and
        // video does not, so the requests with video fail and the last one succeeds.
        m_rtc->setMediaOptions(RtcMediaOptions{true, true, false, {}});
        auto media = make();
        auto stream = async::waitFor(media->getLocalStream(true));
        QCOMPARE(stream->audioTracks().size(), 1);
        QCOMPARE(stream->videoTracks().size(), 0);
        // Three failures give three lines, and just the first names the error. The fourth request
        // works, so nothing follows it.
        QCOMPARE(m_lines,
                 (QStringList{"[CallService] 1080p 60fps getUserMedia failed, stepping down to 720p 30fps: "
                              "NotFoundError: Requested device not found",
                              "[CallService] 720p fallback failed, falling back to 480p",
                              "[CallService] getUserMedia fallback to audio only"}));
        // One request per rung: the first insists on at least 24 frames a second, the next asks
        // for a width of 1280, the third caps the height at 480 and drops the frame rate, and the
        // last asks for no video at all.
        const auto &asked = m_rtc->userMediaRequests;
        QCOMPARE(asked.size(), 4);
        QCOMPARE(at(asked[0], {"video", "frameRate", "min"}).toInt(), 24);
        QCOMPARE(at(asked[1], {"video", "width", "ideal"}).toInt(), 1280);
        QCOMPARE(at(asked[2], {"video", "height", "max"}).toInt(), 480);
        QVERIFY(!at(asked[2], {"video"}).toObject().contains("frameRate"));
        QCOMPARE(asked[3], (QJsonObject{{"audio", true}, {"video", false}}));
    }

    void ladderRaisesTheFirstError()
    {
        // One outcome is used up per request. With four errors all four rungs fail, and the caller
        // must get the first error, since the later ones only tell about the fallbacks.
        m_rtc->userMediaOutcomes = {"OverconstrainedError", "NotReadableError", "NotReadableError", "NotFoundError"};
        auto media = make();
        try {
            async::waitFor(media->getLocalStream(true));
            QFAIL("no error");
        } catch (const RtcError &e) {
            QCOMPARE(e.name(), QStringLiteral("OverconstrainedError"));
        }
        // A second rung that works ends the ladder there.
        m_rtc->userMediaOutcomes = {"OverconstrainedError"};
        auto stream = async::waitFor(media->getLocalStream(true));
        QCOMPARE(stream->videoTracks().size(), 1);
        // Four requests from the failed ladder and two from this one: the first rung fails, the
        // second finds no scripted error left and works, and no third is made.
        QCOMPARE(m_rtc->userMediaRequests.size(), 6);
    }

    // An audio call has no lower rung to step to, so the error comes out after a single request.
    void audioCallWithoutMicrophoneFails()
    {
        m_rtc->setMediaOptions(RtcMediaOptions{true, false, true, {}});
        auto media = make();
        QVERIFY_THROWS_EXCEPTION(RtcError, async::waitFor(media->getLocalStream(false)));
        QCOMPARE(m_rtc->userMediaRequests.size(), 1);
    }

    void screenShareInAudioCall()
    {
        auto media = inCall(false);
        async::waitFor(media->initRenderers());
        QVERIFY(async::waitFor(media->startScreenShare()));
        QVERIFY(media->isScreenSharing);
        QCOMPARE(media->localRenderer->source(), media->screenStream);
        // An audio call has no video sender whose track could be swapped, so the share shows up on
        // the local renderer while the senders stay as they were.
        for (const auto &s : m_rtc->lastPeerConnection()->fakeSenders)
            QVERIFY(s->replacements.isEmpty());
        QCOMPARE(at(m_rtc->displayMediaRequests.first(), {"video", "frameRate", "ideal"}).toInt(), 120);
    }

    void screenShareSwapsTheVideoSenderAndBack()
    {
        auto media = inCall(true);
        auto pc = m_rtc->lastPeerConnection();
        const auto camera = media->localStream->videoTracks().first();
        // One scripted error: the first capture request fails and the fallback succeeds, which
        // costs a log line but not the share.
        m_rtc->displayMediaOutcomes = {"NotSupportedError"};
        QVERIFY(async::waitFor(media->startScreenShare()));
        QCOMPARE(m_lines, QStringList{"[CallService] 1440p@120fps display media unsupported, falling back: "
                                      "NotSupportedError: scripted display capture failure"});
        const auto screen = media->screenStream->videoTracks().first();
        // The sender is looked up after the swap. Its track is then the screen's, which is video
        // too, so the same test still finds it.
        std::shared_ptr<nolu::test::FakeRtpSender> video;
        for (const auto &s : pc->fakeSenders)
            if (s->track()->isVideo())
                video = s;
        QCOMPARE(video->track(), screen);

        // The camera switch (the local stream's video off) touches the camera only; the peer keeps the screen.
        RtcCallMedia layer(deps(), nullptr);
        // This layer is a second object and knows streams by id. It has to adopt the existing one
        // first, or the id below would mean nothing to it.
        layer.adoptStream(media->localStream);
        layer.setVideoEnabled(media->localStream->id(), false);
        QVERIFY(!camera->enabled());
        QVERIFY(screen->enabled());
        QCOMPARE(video->track(), screen);

        async::waitFor(media->stopScreenShare());
        QVERIFY(!media->isScreenSharing);
        // `screen` was taken before the stop because screenStream is empty afterwards, and the
        // ended capture could not be reached through it.
        QVERIFY(screen->ended());
        QCOMPARE(video->track(), camera);
        QCOMPARE(media->localRenderer->source(), media->localStream);
        QVERIFY(!media->screenStream);
    }

    void screenShareFailures()
    {
        auto media = inCall(true);
        // A capture that delivers a stream without video counts as a failed share: the result is
        // false and the flag stays down.
        m_rtc->displayWithoutVideo = true;
        QVERIFY(!async::waitFor(media->startScreenShare()));
        QVERIFY(!media->isScreenSharing);
        m_rtc->displayWithoutVideo = false;
        // The script holds several errors because a failed request is followed by a fallback; with
        // just one, the next try would succeed.
        m_rtc->displayMediaOutcomes = {"NotAllowedError", "NotAllowedError", "NotAllowedError"};
        QVERIFY(!async::waitFor(media->startScreenShare()));
        QCOMPARE(m_lines.last(), QStringLiteral("[CallService] startScreenShare failed: NotAllowedError: scripted display capture failure"));
        // Stopping when nothing is shared does nothing at all.
        const int lines = m_lines.size();
        // The counts are noted before the stop and compared after it, since the failed shares
        // above have already left lines behind.
        const int replaced = m_rtc->lastPeerConnection()->fakeSenders.first()->replacements.size();
        async::waitFor(media->stopScreenShare());
        QCOMPARE(m_lines.size(), lines);
        QCOMPARE(m_rtc->lastPeerConnection()->fakeSenders.first()->replacements.size(), replaced);
        QVERIFY(media->localStream->videoTracks().first()->enabled());
    }

    // The call service's mute goes through the media layer by stream id:
    // only the audio tracks follow it, twice back to where it began.
    void muteTwice()
    {
        RtcCallMedia layer(deps(), nullptr);
        // This layer hands out a stream id instead of the stream itself; the switches below take
        // that id, and stream() gives the object to check.
        const QString id = async::waitFor(layer.getLocalStream(true));
        const auto stream = layer.stream(id);
        layer.setAudioEnabled(id, false);
        QVERIFY(!stream->audioTracks().first()->enabled());
        QVERIFY(stream->videoTracks().first()->enabled());
        layer.setAudioEnabled(id, true);
        QVERIFY(stream->audioTracks().first()->enabled());
        QVERIFY(stream->videoTracks().first()->enabled());
        // An unknown id is ignored: nothing is raised and the stream that does exist keeps its
        // sound.
        layer.setAudioEnabled(QStringLiteral("no such stream"), false);
        QVERIFY(stream->audioTracks().first()->enabled());
    }

    void renderersRetryAfterAFailure()
    {
        auto media = make();
        auto *local = qobject_cast<nolu::test::FakeVideoRenderer *>(media->localRenderer);
        // The first initialize fails. initRenderers() does not raise this but leaves
        // renderersInitialized false, which is what lets the next call try again.
        local->failInitializations = 1;
        async::waitFor(media->initRenderers());
        QVERIFY(!media->renderersInitialized);
        async::waitFor(media->initRenderers());
        QVERIFY(media->renderersInitialized);
        async::waitFor(media->initRenderers());
        // One failed and one successful call make 2. The third initRenderers() found the flag set
        // and left the renderer alone.
        QCOMPARE(local->initializeCalls, 2);
    }

    void ringtoneFallsBackToWav()
    {
        auto media = make();
        // With just the mp3 refused, the wav must be tried next. The whole sequence is compared
        // because the order matters: the old tone is stopped, then looping and volume are set,
        // then play is asked.
        m_player->unplayable = {QUrl("qrc:/assets/audio/ringtone.mp3")};
        async::waitFor(media->playRingtone());
        QCOMPARE(m_player->calls, (QStringList{"stop", "loop 1", "volume 1", "play ringtone.mp3", "play ringtone.wav"}));
        // A fallback that works is not worth a log line; one is written when both files fail, as
        // checked at the end.
        QVERIFY(m_lines.isEmpty());
        // The ringback replaces the ringtone on the one player.
        m_player->calls.clear();
        // The list was cleared, so the first entry shows that the ringback stops whatever the
        // player had before it starts its own tone.
        async::waitFor(media->playRingback());
        QCOMPARE(m_player->calls.first(), QStringLiteral("stop"));
        QCOMPARE(m_player->calls.last(), QStringLiteral("play ringback.mp3"));
        // Both failing is logged, never raised.
        m_player->unplayable = {QUrl("qrc:/assets/audio/ringback.mp3"), QUrl("qrc:/assets/audio/ringback.wav")};
        async::waitFor(media->playRingback());
        // Two files failed but one line is expected, and waitFor() returning normally shows that
        // the error stayed inside.
        QCOMPARE(m_lines, QStringList{"[CallService] playRingback failed: cannot decode"});
    }

    // A stop while the ringtone still loads (a decline at once): the tone does not play on.
    void stopWhileTheToneLoadsWins()
    {
        auto media = make();
        m_player->loadMs = 150;
        bool done = false;
        // The lambda captures nothing and takes its values as parameters. Parameters are kept in
        // the coroutine's own frame, while captures would live in the temporary lambda, which is
        // gone once this statement ends. `done` is held by reference, so the test must wait for it
        // below.
        async::spawn([](CallMedia *m, bool &d) -> QCoro::Task<> {
            co_await m->playRingtone();
            d = true;
        }(media.get(), done),
                     "test");
        // 20 ms into a load of 150 ms: the stop falls while the tone is still loading.
        QTest::qWait(20);
        async::waitFor(media->stopAudio());
        QVERIFY(QTest::qWaitFor([&] { return done; }, 3000));
        // The scripted player finishes its load and writes the play entry even after a stop. For
        // "stop" to come last, the media has to stop the player once more when the load is over.
        QCOMPARE(m_player->calls.last(), QStringLiteral("stop"));
        // A later tone plays normally.
        m_player->loadMs = 0;
        m_player->calls.clear();
        // The earlier stop must not stick: it ends the tone that was loading, not those asked for
        // later.
        async::waitFor(media->playRingback());
        QCOMPARE(m_player->calls.last(), QStringLiteral("play ringback.mp3"));
    }

    // A second share while the first capture starts is refused; a stop during
    // the start leaves nothing capturing.
    void screenShareHasOneStartAtATime()
    {
        auto media = inCall(true);
        m_rtc->displayDelayMs = 150;
        // Each flag starts as the opposite of the expected result, so a coroutine that did not
        // finish cannot pass for a right answer.
        bool first = false, second = true;
        async::spawn([](CallMedia *m, bool &r) -> QCoro::Task<> { r = co_await m->startScreenShare(); }(media.get(), first), "t");
        // Spawned straight after the first, whose capture takes 150 ms, so this request arrives
        // while that start is still under way.
        async::spawn([](CallMedia *m, bool &r) -> QCoro::Task<> { r = co_await m->startScreenShare(); }(media.get(), second), "t");
        QVERIFY(QTest::qWaitFor([&] { return media->isScreenSharing && first; }, 3000));
        // Longer than the capture delay of 150 ms, so a second capture begun by mistake would have
        // been delivered and counted by now.
        QTest::qWait(200); // the second stays refused
        QVERIFY(first && !second);
        QCOMPARE(m_rtc->displayStreams, 1);
        async::waitFor(media->stopScreenShare());

        // Starts as true and can turn false just through the result of startScreenShare(), so the
        // wait below ends when the interrupted start has given up.
        bool late = true;
        async::spawn([](CallMedia *m, bool &r) -> QCoro::Task<> { r = co_await m->startScreenShare(); }(media.get(), late), "t");
        // The stop comes 20 ms into the 150 ms start, when there is no screen stream yet to end.
        QTest::qWait(20);
        async::waitFor(media->stopScreenShare());
        QVERIFY(QTest::qWaitFor([&] { return !late; }, 3000));
        QVERIFY(!media->isScreenSharing);
        QVERIFY(!media->screenStream);
        // One stream from the first share and one from this start: the capture was still delivered
        // after the stop. Its track must therefore be ended by the start itself, or the screen
        // would go on being captured with nobody showing it.
        QCOMPARE(m_rtc->displayStreams, 2);
        QVERIFY(m_rtc->lastDisplayStream()->videoTracks().first()->ended());
    }

    // The generated tones are in the resources.
    void tonesAreBuiltIn()
    {
        for (const char *name : {":/assets/audio/ringtone.wav", ":/assets/audio/ringback.wav"}) {
            QFile f(QString::fromLatin1(name));
            QVERIFY2(f.open(QIODevice::ReadOnly), name);
            // A WAV file opens with "RIFF", four bytes of size and "WAVE", which makes 12 bytes in
            // all; the size in the middle is not compared.
            const QByteArray head = f.read(12);
            QVERIFY(head.startsWith("RIFF") && head.endsWith("WAVE"));
            // A bare header or a cut-off file would pass the check above, so the length is tested
            // as well.
            QVERIFY(f.size() > 48000);
        }
    }

    void settingsReachThePlugin()
    {
        // The microphone key is left out on purpose: its option must come out false, which shows
        // that the camera key does not set both.
        const auto config = AppConfig::fromJson(QJsonObject{{"media_test_sources", true},
                                                            {"simulate_no_camera", true},
                                                            {"ice_local_addresses", QJsonArray{"127.0.0.1"}}});
        const auto options = CallMedia::mediaOptions(config);
        QVERIFY(options.testSources && options.simulateNoCamera && !options.simulateNoMicrophone);
        QCOMPARE(options.iceLocalAddresses, QStringList{"127.0.0.1"});
        // A configuration built without any JSON brings no ICE servers of its own.
        QVERIFY(AppConfig{}.iceServers.isEmpty());
    }
};

// No window is needed here. A core application is enough for the event loop that the timers and
// coroutines run on.
QTEST_GUILESS_MAIN(TestCallMedia)
#include "tst_call_media.moc"
