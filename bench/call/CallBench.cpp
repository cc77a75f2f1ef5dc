// One loopback video call (640x480, 30 fps, both ways, audio too), either
// through the WebRTC plug-in ("client") or as two bare webrtcbin pipelines
// ("bare"). Prints the set-up time (offer created to both sides connected)
// and the process CPU seconds per second of call. "leak" places five calls
// in a row through the plug-in and prints what the last four left behind
// after the first (resident memory, descriptors, threads) once they were
// closed; "bareleak" does the same with the bare pipelines.
// Usage: nolu_call_bench client|bare [CALL_SECONDS] | leak|bareleak [CALLS_AFTER_THE_FIRST [CALL_SECONDS]]

#include "engine/ProcessMemory.h"
#include "plugins/webrtc/GstMedia.h"
#include "plugins/webrtc/GstPeerConnection.h"
#include "plugins/webrtc/GstWebRtc.h"

#include <gst/sdp/sdp.h>
#include <gst/webrtc/webrtc.h>

#include <QCoroTask>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QJsonArray>
#include <QTest>
#include <QThreadPool>

#include <QDir>
#include <QFile>

#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>

using namespace nolu::engine;

namespace {
// User plus system time of the whole process, over all its threads: 2 s and 1 s with 300000 and
// 200000 microseconds give 3.5. Both ends of a call run in this process, so a difference of two
// readings covers both.
double cpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Blocks the caller but keeps an event loop running until the task is done, so signals and timers
// that the task depends on still arrive.
template <typename T> T run(QCoro::Task<T> task)
{
    return QCoro::waitFor(std::move(task));
}

// A negative setupMs means the call never connected; main() and leakCalls() test for that.
struct Result {
    double setupMs = -1;
    double cpuPerSecond = -1;
};

// Places one call between two peer connections of the plug-in and measures it. The steps and waits
// match those of bareCall(), so that the two results can be compared.
Result clientCall(nolu::plugins::webrtc::GstWebRtc &rtc, int seconds)
{
    const QJsonObject media{{"audio", true}, {"video", QJsonObject{{"width", QJsonObject{{"ideal", 640}}}, {"height", QJsonObject{{"ideal", 480}}}}}};
    const QJsonObject sdp{{"mandatory", QJsonObject{{"OfferToReceiveAudio", true}, {"OfferToReceiveVideo", true}}}};
    auto la = run(rtc.getUserMedia(media));
    auto lb = run(rtc.getUserMedia(media));
    auto a = run(rtc.createPeerConnection({}));
    auto b = run(rtc.createPeerConnection({}));
    for (const auto &t : la->tracks())
        run(a->addTrack(t, la));
    for (const auto &t : lb->tracks())
        run(b->addTrack(t, lb));
    // Each side's candidates go straight to the other. This is wired up before any description is
    // set, because a candidate signalled with no slot connected would be lost.
    QObject::connect(a.get(), &RtcPeerConnection::iceCandidate, b.get(), [&](RtcIceCandidate c) { b->addCandidate(c); });
    QObject::connect(b.get(), &RtcPeerConnection::iceCandidate, a.get(), [&](RtcIceCandidate c) { a->addCandidate(c); });
    QElapsedTimer clock;
    clock.start();
    // The order is that of WebRTC signalling: b can answer only once it holds the offer as its
    // remote description, and a needs its own offer set before the answer comes in.
    auto offer = run(a->createOffer(sdp));
    run(a->setLocalDescription(offer));
    run(b->setRemoteDescription(offer));
    auto answer = run(b->createAnswer(sdp));
    run(b->setLocalDescription(answer));
    run(a->setRemoteDescription(answer));
    const auto connected = RtcPeerConnection::ConnectionState::Connected;
    // Polls both ends for up to 10 s while events are still handled; on a timeout the default
    // Result, with its -1, reports the failure.
    if (!QTest::qWaitFor([&] { return a->connectionState() == connected && b->connectionState() == connected; }, 10000))
        return {};
    Result r;
    r.setupMs = double(clock.nsecsElapsed()) / 1e6;
    QTest::qWait(1000); // past the first key frames
    const double cpu0 = cpuSeconds();
    QTest::qWait(seconds * 1000);
    // CPU seconds per second of call: 4 s of CPU time over an 8 s call gives 0.5, half of one
    // core.
    r.cpuPerSecond = (cpuSeconds() - cpu0) / seconds;
    // At 30 frames a second, 8 s should bring about 240 frames; under 160 the CPU figure describes
    // a call that hardly ran. This only warns, and the result is still returned.
    if (a->stats().value("videoFramesReceived").toDouble() < 20 * seconds)
        fprintf(stderr, "call_bench: client call carried too few frames\n");
    run(a->close());
    run(b->close());
    run(la->dispose());
    run(lb->dispose());
    return r;
}

// One snapshot of the process; leakCalls() prints the difference between two of them.
struct Usage {
    double residentMiB = 0;
    int descriptors = 0;
    int threads = 0;
};

// After the pipelines of closed calls stopped (off the GUI thread), with freed
// heap handed back so that only what is still held counts. The idle workers
// of Qt's and GLib's thread pools are let go first: the pools keep a worker
// 30 s and 15 s after its last task (a Qt one with its event dispatcher's
// descriptor), so how many are left says how many tasks once ran at the same
// time, not what a call kept.
Usage usage()
{
    // Events are handled during this wait, so objects marked for deferred deletion go as well.
    QTest::qWait(1500);
    // A task that never ends (a pipeline that would not stop) is reported, not waited out.
    if (!QThreadPool::globalInstance()->waitForDone(10000) || !nolu::plugins::webrtc::gstPool().waitForDone(10000))
        fprintf(stderr, "call_bench: a pool task is still running\n");
    // Comes after the waits for the pools, since this call stops idle workers only: one still busy
    // with a task would stay and be counted.
    g_thread_pool_stop_unused_threads();
    if (!QTest::qWaitFor([] { return g_thread_pool_get_num_unused_threads() == 0; }, 1000))
        fprintf(stderr, "call_bench: idle GLib pool workers did not stop\n");
    QTest::qWait(100); // the stopped workers exit
    malloc_trim(0);
    Usage u;
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (statm.open(QIODevice::ReadOnly)) {
        // The second field is the resident size in pages: 25600 pages of 4096 bytes make 100 MiB.
        const QList<QByteArray> fields = statm.readAll().split(' ');
        if (fields.size() > 1)
            u.residentMiB = double(fields[1].toLongLong()) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
    }
    // Sockets, pipes and event descriptors show up here as links to no real path, which QDir lists
    // only with the System filter. The descriptor of statm, still open, is in both snapshots and
    // cancels out.
    u.descriptors = int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System).size());
    // The kernel keeps one directory here for each thread.
    u.threads = int(QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
    return u;
}

// What `calls` calls leave behind; the first call sets up what stays for the process.
template <typename Call> bool leakCalls(const char *name, Call call, int calls)
{
    if (call().setupMs < 0)
        return false;
    const Usage before = usage();
    for (int i = 0; i < calls; ++i)
        if (call().setupMs < 0)
            return false;
    const Usage after = usage();
    // These are totals over all the measured calls, not per call, and they can be negative when
    // the process holds less at the end than before.
    printf("%s leak_mib=%.1f leak_fds=%d leak_threads=%d\n", name, after.residentMiB - before.residentMiB,
           after.descriptors - before.descriptors, after.threads - before.threads);
    return true;
}

// ---- two bare webrtcbin pipelines doing the same ----
struct Bare {
    GstElement *pipe = nullptr;
    GstElement *webrtc = nullptr;
    // Set before makeBare(), because the candidate callback goes through it to the other pipeline.
    Bare *peer = nullptr;
    // Atomic because a streaming thread counts while the main thread reads.
    std::atomic<qint64> frames{0};
};

// Asks webrtcbin for an offer or answer and blocks on the promise until the reply is there.
// gst_structure_get() hands out a copy, so the description outlives the promise and the caller has
// to free it.
GstWebRTCSessionDescription *waitDescription(GstElement *w, const char *action, const char *field)
{
    GstPromise *p = gst_promise_new();
    g_signal_emit_by_name(w, action, nullptr, p);
    gst_promise_wait(p);
    GstWebRTCSessionDescription *d = nullptr;
    gst_structure_get(gst_promise_get_reply(p), field, GST_TYPE_WEBRTC_SESSION_DESCRIPTION, &d, nullptr);
    gst_promise_unref(p);
    return d;
}

// Waits for the reply, so that the next step of the exchange starts only after webrtcbin has dealt
// with this one. The description remains the caller's: bareCall() sets the same one on both ends
// before freeing it.
void setDescription(GstElement *w, const char *action, GstWebRTCSessionDescription *d)
{
    GstPromise *p = gst_promise_new();
    g_signal_emit_by_name(w, action, d, p);
    gst_promise_wait(p);
    gst_promise_unref(p);
}

void makeBare(Bare &s)
{
    // Two live test sources, a 640x480 picture at 30 fps and a tone, are encoded and fed into the
    // one webrtcbin. The payload numbers, 96 for VP8 and 111 for Opus, stand both in the
    // payloaders and in the caps after them and must agree. A key frame comes at least every 60
    // frames, which is every 2 s.
    s.pipe = gst_parse_launch(
        "webrtcbin name=w bundle-policy=max-bundle "
        "videotestsrc is-live=true pattern=ball ! video/x-raw,format=I420,width=640,height=480,framerate=30/1 ! queue "
        "! vp8enc deadline=1 keyframe-max-dist=60 target-bitrate=1000000 ! rtpvp8pay pt=96 picture-id-mode=15-bit "
        "! application/x-rtp,media=video,encoding-name=VP8,payload=96,clock-rate=90000 ! w. "
        "audiotestsrc is-live=true wave=sine freq=440 volume=0.1 ! audioconvert ! audioresample ! audio/x-raw,rate=48000,channels=1 "
        "! queue ! opusenc ! rtpopuspay pt=111 ! application/x-rtp,media=audio,encoding-name=OPUS,payload=111,clock-rate=48000 ! w.",
        nullptr);
    s.webrtc = gst_bin_get_by_name(GST_BIN(s.pipe), "w");
    // The same loopback address that main() gives the plug-in.
    nolu::plugins::webrtc::configureIceAgent(s.webrtc, {QStringLiteral("127.0.0.1")});
    g_signal_connect(s.webrtc, "on-ice-candidate", G_CALLBACK(+[](GstElement *, guint m, gchar *c, gpointer d) {
                         g_signal_emit_by_name(static_cast<Bare *>(d)->peer->webrtc, "add-ice-candidate", m, c);
                     }),
                     &s);
    g_signal_connect(s.webrtc, "pad-added", G_CALLBACK(+[](GstElement *w, GstPad *pad, gpointer d) {
                         // Received media comes out of source pads; a sink pad belongs to the
                         // sending side and has nothing to decode.
                         if (GST_PAD_DIRECTION(pad) != GST_PAD_SRC)
                             return;
                         // A pad has no current caps before they are negotiated, so the caps it
                         // could take are asked for instead. Either call returns a reference,
                         // released below.
                         GstCaps *caps = gst_pad_get_current_caps(pad);
                         if (!caps)
                             caps = gst_pad_query_caps(pad, nullptr);
                         const bool video = g_strcmp0(gst_structure_get_string(gst_caps_get_structure(caps, 0), "media"), "video") == 0;
                         gst_caps_unref(caps);
                         // TRUE gives the bin ghost pads for its unlinked ends, which is where the
                         // "sink" pad fetched below comes from. Video ends in an appsink that
                         // keeps at most two frames and drops older ones, so that frames can be
                         // counted; audio runs at playing speed into a fakesink, with no sound
                         // device needed.
                         GstElement *bin = gst_parse_bin_from_description(
                             video ? "queue ! rtpvp8depay ! vp8dec ! videoconvert ! video/x-raw,format=I420 ! appsink name=out sync=false max-buffers=2 drop=true emit-signals=true"
                                   : "queue ! rtpopusdepay ! opusdec ! audioconvert ! audioresample ! fakesink sync=true",
                             TRUE, nullptr);
                         GstObject *parent = gst_element_get_parent(w);
                         gst_bin_add(GST_BIN(parent), bin);
                         gst_object_unref(parent);
                         // A new element starts in the NULL state and would refuse data, so it is
                         // brought to the state of the running pipeline before the pad is linked.
                         gst_element_sync_state_with_parent(bin);
                         GstPad *sink = gst_element_get_static_pad(bin, "sink");
                         gst_pad_link(pad, sink);
                         gst_object_unref(sink);
                         // The audio bin has no element of this name, so frames are counted for
                         // video alone.
                         if (GstElement *out = gst_bin_get_by_name(GST_BIN(bin), "out")) {
                             g_signal_connect(out, "new-sample", G_CALLBACK(+[](GstElement *sink, gpointer d) -> GstFlowReturn {
                                                  GstSample *sample = nullptr;
                                                  // Pulling takes the frame out of the sink and hands
                                                  // over a reference, which has to be released for
                                                  // each frame.
                                                  g_signal_emit_by_name(sink, "pull-sample", &sample);
                                                  if (sample)
                                                      gst_sample_unref(sample);
                                                  ++static_cast<Bare *>(d)->frames;
                                                  return GST_FLOW_OK;
                                              }),
                                              d);
                             gst_object_unref(out);
                         }
                     }),
                     &s);
    // Started last, with both callbacks already connected, so that no pad or candidate is missed.
    gst_element_set_state(s.pipe, GST_STATE_PLAYING);
}

int connectionState(GstElement *w)
{
    GstWebRTCPeerConnectionState st;
    g_object_get(w, "connection-state", &st, nullptr);
    return int(st);
}

// Runs the call of clientCall() on plain webrtcbin elements, without the plug-in's peer
// connections; the difference between the two results is what the plug-in adds.
Result bareCall(int seconds)
{
    Bare a, b;
    a.peer = &b;
    b.peer = &a;
    // Both pipelines exist before the offer is made, since a candidate of one is added directly to
    // the webrtcbin of the other.
    makeBare(a);
    makeBare(b);
    QElapsedTimer clock;
    // Started after the pipelines are built, so set-up time covers the exchange and the
    // connecting, as in clientCall().
    clock.start();
    auto *offer = waitDescription(a.webrtc, "create-offer", "offer");
    setDescription(a.webrtc, "set-local-description", offer);
    setDescription(b.webrtc, "set-remote-description", offer);
    auto *answer = waitDescription(b.webrtc, "create-answer", "answer");
    setDescription(b.webrtc, "set-local-description", answer);
    setDescription(a.webrtc, "set-remote-description", answer);
    gst_webrtc_session_description_free(offer);
    gst_webrtc_session_description_free(answer);
    const int connected = GST_WEBRTC_PEER_CONNECTION_STATE_CONNECTED;
    if (!QTest::qWaitFor([&] { return connectionState(a.webrtc) == connected && connectionState(b.webrtc) == connected; }, 10000))
        return {};
    Result r;
    r.setupMs = double(clock.nsecsElapsed()) / 1e6;
    QTest::qWait(1000);
    const double cpu0 = cpuSeconds();
    QTest::qWait(seconds * 1000);
    r.cpuPerSecond = (cpuSeconds() - cpu0) / seconds;
    // The counter also includes the second of settling before the measurement, so a good 8 s call
    // shows about 270 frames against the limit of 160.
    if (a.frames < 20 * seconds)
        fprintf(stderr, "call_bench: bare call carried too few frames\n");
    for (Bare *s : {&a, &b}) {
        // An element must be back in the NULL state before its last reference goes; this also
        // stops the streaming threads that use the Bare objects. The webrtcbin was fetched by
        // name, which took a reference of its own beside the pipeline's.
        gst_element_set_state(s->pipe, GST_STATE_NULL);
        gst_object_unref(s->webrtc);
        gst_object_unref(s->pipe);
    }
    return r;
}
} // namespace

int main(int argc, char **argv)
{
    // The allocator as the app's start-up sets it, for every mode alike.
    nolu::engine::keepFreedMemoryReturnable();
    QGuiApplication app(argc, argv);
    // Has to come before the first GStreamer element is made.
    gst_init(nullptr, nullptr);
    const QString mode = argc > 1 ? QString::fromLatin1(argv[1]) : QStringLiteral("client");
    // The second argument is the length of the call for "client" and "bare" but the number of
    // measured calls for the leak modes, where the third is the length. "leak 10 2" places one
    // call to warm up and then ten more, each measured for 2 s.
    const int seconds = argc > 2 ? atoi(argv[2]) : 8;
    nolu::plugins::webrtc::GstWebRtc rtc;
    rtc.setMediaOptions(RtcMediaOptions{true, false, false, {QStringLiteral("127.0.0.1")}});
    if (mode == QLatin1String("leak") || mode == QLatin1String("bareleak")) {
        const bool bare = mode == QLatin1String("bareleak");
        const int callSeconds = argc > 3 ? atoi(argv[3]) : 3;
        if (leakCalls(
                bare ? "bareleak" : "leak",
                [&] { return bare ? bareCall(callSeconds) : clientCall(rtc, callSeconds); }, argc > 2 ? seconds : 4))
            return 0;
        fprintf(stderr, "call_bench: a leak call did not connect\n");
        return 1;
    }
    // A mode word other than those tested for ends up as a client call.
    const Result r = mode == QLatin1String("bare") ? bareCall(seconds) : clientCall(rtc, seconds);
    if (r.setupMs < 0) {
        fprintf(stderr, "call_bench: the %s call did not connect\n", qPrintable(mode));
        return 1;
    }
    printf("%s setup_ms=%.1f cpu_per_s=%.3f\n", qPrintable(mode), r.setupMs, r.cpuPerSecond);
    return 0;
}
