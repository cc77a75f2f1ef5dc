/*
 * Captures media with GStreamer and passes the frames to subscribers. startCapture() waits for
 * ensureGstreamer(), then builds a pipeline ending in an appsink, whose streaming thread calls the
 * track's FrameHub, which calls its consumers. State changes may block and run on a private pool,
 * while news from the pipeline reaches the track's thread through its Relay. When a started device
 * fails, a filler pipeline feeds the same hub until the next stop(). fitVideoCaps() stands apart
 * and picks one camera format that meets the constraints.
 */
#include "plugins/webrtc/GstMedia.h"

#include <gst/app/gstappsink.h>
#include <gst/video/video.h>

#include <QCoroFuture>
#include <QPromise>
#include <QTimer>
#include <QLoggingCategory>
#include <QUuid>
#include <QtConcurrent>

Q_LOGGING_CATEGORY(lcRtcMedia, "nolu.webrtc.media")

using namespace nolu::engine;

namespace nolu::plugins::webrtc {

namespace {
// Set when gstPool() first makes the pool, so that joinGstPool() can look for one without creating
// it.
std::atomic<QThreadPool *> g_pool{nullptr};
}

QThreadPool &gstPool()
{
    static QThreadPool *pool = [] {
        auto *p = new QThreadPool; // kept to the end: its workers may outlive every object
        p->setObjectName(QStringLiteral("gst-state"));
        // Each call starts and stops a few pipelines at once; a stuck change holds one worker.
        p->setMaxThreadCount(std::max(8, QThread::idealThreadCount()));
        g_pool = p;
        return p;
    }();
    return *pool;
}

bool joinGstPool(std::chrono::milliseconds limit)
{
    QThreadPool *pool = g_pool.load();
    if (!pool)
        return true;
    const bool done = pool->waitForDone(int(limit.count()));
    if (!done)
        qCWarning(lcRtcMedia) << "GStreamer work still running at exit: left to the process's end";
    return done;
}

QCoro::Task<> ensureGstreamer()
{
    static std::atomic<bool> ready{false};
    if (ready)
        co_return;
    // Callers that arrive during the first initialisation await this same future, so it runs once.
    // Its result is kept, so after a failure each later call throws again without another try.
    static QFuture<bool> init = QtConcurrent::run(&gstPool(), [] {
        GError *error = nullptr;
        const bool ok = gst_init_check(nullptr, nullptr, &error);
        if (error)
            g_error_free(error);
        return ok;
    });
    const bool ok = co_await init;
    if (!ok)
        throw RtcError(QStringLiteral("NotSupportedError"), QStringLiteral("GStreamer could not be initialised"));
    ready = true;
}

quint64 FrameHub::subscribe(Consumer consumer)
{
    std::lock_guard lock(m_mutex);
    const quint64 id = m_next++;
    m_consumers.insert(id, std::move(consumer));
    return id;
}

void FrameHub::unsubscribe(quint64 id)
{
    // deliver() holds the same mutex while it calls the consumers, so once this returns the
    // removed consumer is not running and will not be called again.
    std::lock_guard lock(m_mutex);
    m_consumers.remove(id);
}

namespace {
// A black I420 frame of the sample's size, for a disabled camera.
GstSample *blackSample(GstSample *sample)
{
    GstVideoInfo info;
    if (!gst_video_info_from_caps(&info, gst_sample_get_caps(sample))
        || GST_VIDEO_INFO_FORMAT(&info) != GST_VIDEO_FORMAT_I420)
        return nullptr;
    GstBuffer *buffer = gst_buffer_new_allocate(nullptr, GST_VIDEO_INFO_SIZE(&info), nullptr);
    GstVideoFrame frame;
    if (!gst_video_frame_map(&frame, &info, buffer, GST_MAP_WRITE)) {
        gst_buffer_unref(buffer);
        return nullptr;
    }
    for (guint p = 0; p < 3; ++p) {
        auto *data = static_cast<guint8 *>(GST_VIDEO_FRAME_PLANE_DATA(&frame, p));
        const int stride = GST_VIDEO_FRAME_PLANE_STRIDE(&frame, p);
        const int rows = GST_VIDEO_FRAME_COMP_HEIGHT(&frame, p);
        // Luma 16 with chroma 128 is black in limited-range video; zero chroma would turn the
        // picture green. Whole strides are filled, padding included. With strides equal to the
        // widths, a 640x480 frame gets 307200 bytes of 16 and twice 76800 bytes of 128.
        memset(data, p == 0 ? 16 : 128, size_t(stride) * size_t(rows));
    }
    gst_video_frame_unmap(&frame);
    GstBuffer *src = gst_sample_get_buffer(sample);
    // The times of the real frame are kept, so consumers see one unbroken timeline when the camera
    // is switched off and on.
    GST_BUFFER_PTS(buffer) = GST_BUFFER_PTS(src);
    GST_BUFFER_DURATION(buffer) = GST_BUFFER_DURATION(src);
    GstSample *out = gst_sample_new(buffer, gst_sample_get_caps(sample), nullptr, nullptr);
    // The sample holds its own reference to the buffer.
    gst_buffer_unref(buffer);
    return out;
}
} // namespace

void FrameHub::deliver(GstSample *sample)
{
    ++m_delivered;
    GstSample *black = nullptr;
    // Only video is replaced here. Captured audio is silenced earlier, by the volume element that
    // setEnabled() mutes.
    if (m_video && !m_enabled)
        black = blackSample(sample);
    GstSample *out = black ? black : sample;
    {
        // Consumers run under the lock, so one that calls subscribe() or unsubscribe() from inside
        // its callback would deadlock. The sample is only lent for the call: a consumer that keeps
        // it longer needs its own reference.
        std::lock_guard lock(m_mutex);
        for (const auto &c : std::as_const(m_consumers))
            c(out);
    }
    if (black)
        gst_sample_unref(black);
}

// The hub's kind is read from m_kind, because the argument has been moved from by then; m_kind
// must therefore stay declared before m_hub.
GstMediaTrack::GstMediaTrack(QString kind, QString label, std::shared_ptr<FrameHub> hub)
    : m_id(QUuid::createUuid().toString(QUuid::WithoutBraces)), m_kind(std::move(kind)), m_label(std::move(label)),
      m_hub(hub ? std::move(hub) : std::make_shared<FrameHub>(m_kind == QLatin1String("video"))),
      m_relay(std::make_shared<Relay>(this))
{
}

GstMediaTrack::~GstMediaTrack()
{
    stop();
}

void GstMediaTrack::setEnabled(bool enabled)
{
    // An ended track cannot be switched on again; stop() has left it disabled for good.
    if (m_ended)
        return;
    m_enabled = enabled;
    m_hub->setEnabled(enabled);
    if (m_volume)
        g_object_set(m_volume, "mute", enabled ? FALSE : TRUE, nullptr);
}

namespace {
void stopPipelineNow(GstElement *pipeline)
{
    // GStreamer requires an element to be in the NULL state before its last reference goes, and
    // this change blocks until the streaming threads have ended.
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
}
} // namespace

QFuture<void> stopPipeline(GstElement *pipeline)
{
    return QtConcurrent::run(&gstPool(), [pipeline] { stopPipelineNow(pipeline); });
}

void GstMediaTrack::stop()
{
    // Clearing the relay first keeps streaming threads from posting more work to a track that is
    // ending or being destroyed.
    m_relay->clear();
    // This comes before the check of m_ended because a lost device leaves an ended track with a
    // running filler, which a second stop() must still release. The exchange leaves null behind,
    // so a pipeline is not released twice.
    if (GstElement *pipeline = std::exchange(m_pipeline, nullptr)) {
        m_volume = nullptr;
        // A filler's stop is chained to its start. On two workers at once, the start could touch a
        // pipeline already freed.
        if (m_fillerStart.isValid())
            static_cast<void>(std::exchange(m_fillerStart, {}).then(&gstPool(), [pipeline] { stopPipelineNow(pipeline); }));
        else
            stopPipeline(pipeline);
    }
    if (m_ended)
        return;
    m_ended = true;
    m_enabled = false;
    m_hub->setEnabled(false);
    Q_EMIT endedChanged();
}

namespace {
// What the callbacks need on GStreamer's threads. The appsink and the bus get one context each,
// since each deletes its own when it lets go of the callback. The shared pointers keep hub and
// relay alive after the track is gone, while the bare track pointer is used only inside work
// posted through the relay, which runs on the track's thread and is dropped if the track no longer
// exists.
struct CaptureContext {
    std::shared_ptr<FrameHub> hub;
    std::shared_ptr<Relay> relay;
    GstMediaTrack *track;
    std::atomic<bool> first{true};
};

GstFlowReturn onCaptureSample(GstAppSink *sink, gpointer data)
{
    auto *ctx = static_cast<CaptureContext *>(data);
    GstSample *sample = gst_app_sink_pull_sample(sink);
    // No sample comes once the stream has ended or the sink is being stopped.
    if (!sample)
        return GST_FLOW_EOS;
    ctx->hub->deliver(sample);
    gst_sample_unref(sample);
    // The exchange yields true once, so captureStarted is posted for the first frame only, after
    // the hub has had it.
    if (ctx->first.exchange(false)) {
        GstMediaTrack *track = ctx->track;
        ctx->relay->post([track] { Q_EMIT track->captureStarted(); });
    }
    return GST_FLOW_OK;
}
} // namespace

QCoro::Task<> GstMediaTrack::startCapture(QString sourceDescription, QString capsDescription, int startLimitMs)
{
    co_await ensureGstreamer();
    const bool video = m_kind == QLatin1String("video");
    // A source "v4l2src" with caps "video/x-raw,width=640" gives "v4l2src ! video/x-raw,width=640
    // ! videoconvert ! ... ! appsink". I420 is forced because blackSample() handles only that
    // format. With sync=false frames are passed on without waiting for the clock, and drop=true
    // discards the oldest when consumers are slow, so that the device is not held up.
    const QString description = video
                                    ? QStringLiteral("%1 ! %2 ! videoconvert ! video/x-raw,format=I420 ! appsink name=out sync=false max-buffers=2 drop=true")
                                          .arg(sourceDescription, capsDescription)
                                    : QStringLiteral("%1 ! audioconvert ! audioresample ! %2 ! volume name=vol ! appsink name=out sync=false max-buffers=4 drop=true")
                                          .arg(sourceDescription, capsDescription.isEmpty() ? QStringLiteral("audio/x-raw,rate=48000,channels=1") : capsDescription);
    GError *error = nullptr;
    GstElement *pipeline = gst_parse_launch(description.toUtf8().constData(), &error);
    // The parser can return a partly built pipeline together with an error, so either sign counts
    // as failure and both objects are released.
    if (!pipeline || error) {
        const QString message = error ? QString::fromUtf8(error->message) : QStringLiteral("cannot build capture");
        if (error)
            g_error_free(error);
        if (pipeline)
            gst_object_unref(pipeline);
        throw RtcError(QStringLiteral("NotReadableError"), message);
    }
    m_pipeline = pipeline;
    // Only the audio description has an element of this name; for video m_volume stays null.
    m_volume = gst_bin_get_by_name(GST_BIN(pipeline), "vol");
    if (m_volume)
        gst_object_unref(m_volume); // the pipeline keeps it alive

    auto *ctx = new CaptureContext{m_hub, m_relay, this};
    auto *busCtx = new CaptureContext{m_hub, m_relay, this};
    GstBus *bus = gst_element_get_bus(pipeline);
    // The handler runs at once on the thread that posts the message, so no main loop has to watch
    // the bus. The error text is copied here and handed to the track's thread.
    gst_bus_set_sync_handler(
        bus,
        [](GstBus *, GstMessage *msg, gpointer data) -> GstBusSyncReply {
            if (GST_MESSAGE_TYPE(msg) == GST_MESSAGE_ERROR) {
                GError *err = nullptr;
                gst_message_parse_error(msg, &err, nullptr);
                const QString text = err ? QString::fromUtf8(err->message) : QString();
                if (err)
                    g_error_free(err);
                auto *ctx = static_cast<CaptureContext *>(data);
                GstMediaTrack *track = ctx->track;
                ctx->relay->post([track, text] { track->onBusError(text); });
            }
            // A dropped message is the handler's to release: each holds its
            // source, so one left alive keeps the whole pipeline (and webrtcbin's
            // ICE thread and sockets) from ever being freed.
            gst_message_unref(msg);
            return GST_BUS_DROP;
        },
        busCtx, [](gpointer p) { delete static_cast<CaptureContext *>(p); });
    gst_object_unref(bus);

    GstElement *sink = gst_bin_get_by_name(GST_BIN(pipeline), "out");
    GstAppSinkCallbacks callbacks{};
    callbacks.new_sample = onCaptureSample;
    gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, ctx, [](gpointer p) { delete static_cast<CaptureContext *>(p); });
    gst_object_unref(sink);

    // The first frame or a failure may come while the pipeline is still
    // starting; the first of them, or the time limit, settles the start once.
    struct Outcome {
        bool settled = false;
        QString failure;
        QPromise<void> done;
    };
    auto outcome = std::make_shared<Outcome>();
    outcome->done.start();
    // The first result wins: after a first frame, a later failure or timeout changes nothing. A
    // plain flag is enough because the signals arrive on the track's own thread.
    const auto settle = [outcome](const QString &failure) {
        if (outcome->settled)
            return;
        outcome->settled = true;
        outcome->failure = failure;
        outcome->done.finish();
    };
    QPointer<GstMediaTrack> self(this);
    auto startedConn = connect(this, &GstMediaTrack::captureStarted, this, [settle] { settle({}); });
    auto failedConn = connect(this, &GstMediaTrack::captureFailed, this, [settle](const QString &m) {
        settle(m.isEmpty() ? QStringLiteral("the device failed") : m);
    });
    // Opening a device can take its time: not on the GUI thread.
    GstElement *starting = GST_ELEMENT(gst_object_ref(pipeline));
    // The worker has its own reference, because stop() may give up the track's while the state
    // change is still running.
    QFuture<bool> toPlaying = QtConcurrent::run(&gstPool(), [starting] {
        const bool ok = gst_element_set_state(starting, GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE;
        gst_object_unref(starting);
        return ok;
    });
    const bool playing = co_await toPlaying;
    // The track may be deleted during any wait, so this is checked before a member is touched. Its
    // destructor has then already stopped the pipeline.
    if (!self)
        throw RtcError(QStringLiteral("AbortError"), QStringLiteral("track released"));
    if (m_ended || !playing) {
        disconnect(startedConn);
        disconnect(failedConn);
        // Read before stop(), which sets m_ended itself; otherwise a device that would not start
        // would be reported as a stopped track.
        const bool released = m_ended;
        stop();
        throw RtcError(released ? QStringLiteral("AbortError") : QStringLiteral("NotReadableError"),
                       released ? QStringLiteral("track stopped") : QStringLiteral("the device would not start"));
    }
    if (!outcome->settled) {
        // The limit counts from here, after the state change has returned. The timer belongs to
        // the coroutine and not to the track, so the wait still ends when stop() or the track's
        // deletion has silenced the relay.
        QTimer limit;
        limit.setSingleShot(true);
        connect(&limit, &QTimer::timeout, &limit, [settle] { settle(QStringLiteral("no frames from the device")); });
        limit.start(startLimitMs);
        QFuture<void> settled = outcome->done.future();
        co_await settled;
        if (!self)
            throw RtcError(QStringLiteral("AbortError"), QStringLiteral("track released"));
    }
    disconnect(startedConn);
    disconnect(failedConn);
    if (!outcome->failure.isEmpty() || m_ended) {
        stop();
        throw RtcError(QStringLiteral("NotReadableError"),
                       outcome->failure.isEmpty() ? QStringLiteral("the device stopped") : outcome->failure);
    }
    // From now on onBusError() treats an error as a lost device instead of a failed start.
    m_started = true;
    qCDebug(lcRtcMedia) << "capture started:" << m_kind << m_label;
}

void GstMediaTrack::onBusError(const QString &message)
{
    // During the start, startCapture() is listening for this signal and does the stopping and
    // throwing itself.
    if (!m_started) {
        Q_EMIT captureFailed(message);
        return;
    }
    // The device went away after it had started (unplugged, taken by another
    // program): the track ends, and whoever holds it hears why.
    qCWarning(lcRtcMedia) << "capture ended:" << m_kind << message;
    if (m_ended)
        return;
    // The order matters: listeners hear the reason before stop() announces the end, and stop()
    // must empty m_pipeline before startFiller() puts its own pipeline there.
    Q_EMIT captureLost(message);
    stop();
    startFiller();
}

void GstMediaTrack::startFiller()
{
    // The sources are live, so they produce at real-time pace. 960 samples at 48000 a second make
    // audio buffers of 20 ms.
    const char *description =
        m_kind == QLatin1String("video")
            ? "videotestsrc is-live=true pattern=black ! video/x-raw,format=I420,width=320,height=240,framerate=15/1"
              " ! appsink name=out sync=false max-buffers=2 drop=true"
            : "audiotestsrc is-live=true wave=silence samplesperbuffer=960 ! audio/x-raw,rate=48000,channels=1"
              " ! appsink name=out sync=false max-buffers=4 drop=true";
    GError *error = nullptr;
    GstElement *pipeline = gst_parse_launch(description, &error);
    if (error)
        g_error_free(error);
    if (!pipeline || error) {
        if (pipeline)
            gst_object_unref(pipeline);
        qCWarning(lcRtcMedia) << "no filler for the lost" << m_kind << "capture";
        return;
    }
    GstBus *bus = gst_element_get_bus(pipeline);
    gst_bus_set_sync_handler(
        bus,
        [](GstBus *, GstMessage *msg, gpointer) -> GstBusSyncReply {
            // Nobody reads this bus, so each message is released at once instead of piling up and
            // holding its source.
            gst_message_unref(msg);
            return GST_BUS_DROP;
        },
        nullptr, nullptr);
    gst_object_unref(bus);
    GstElement *sink = gst_bin_get_by_name(GST_BIN(pipeline), "out");
    GstAppSinkCallbacks callbacks{};
    callbacks.new_sample = [](GstAppSink *appsink, gpointer data) -> GstFlowReturn {
        GstSample *sample = gst_app_sink_pull_sample(appsink);
        if (!sample)
            return GST_FLOW_EOS;
        (*static_cast<std::shared_ptr<FrameHub> *>(data))->deliver(sample);
        gst_sample_unref(sample);
        return GST_FLOW_OK;
    };
    // The callback owns a shared pointer to the hub, so frames can still arrive safely in memory
    // terms while the pipeline outlives the track.
    gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, new std::shared_ptr<FrameHub>(m_hub),
                               [](gpointer p) { delete static_cast<std::shared_ptr<FrameHub> *>(p); });
    gst_object_unref(sink);
    m_pipeline = pipeline; // stop() stops it
    // No extra reference is taken for the worker; stop() waits for this future before it releases
    // the pipeline.
    m_fillerStart = QtConcurrent::run(&gstPool(), [pipeline] { gst_element_set_state(pipeline, GST_STATE_PLAYING); });
}

GstMediaStream::GstMediaStream(QString id) : m_id(id.isEmpty() ? QUuid::createUuid().toString(QUuid::WithoutBraces) : std::move(id)) {}

void GstMediaStream::addTrack(RtcMediaTrackPtr track)
{
    // A null or already listed track is ignored, so tracksChanged tells only of real changes.
    if (!track || m_tracks.contains(track))
        return;
    m_tracks.append(std::move(track));
    Q_EMIT tracksChanged();
}

void GstMediaStream::removeTrack(const RtcMediaTrackPtr &track)
{
    // The track is taken off the list but not stopped; it may go on running for other holders.
    if (m_tracks.removeAll(track))
        Q_EMIT tracksChanged();
}

QCoro::Task<> GstMediaStream::dispose()
{
    // Tracks that have already ended are stopped too, which releases a filler still running for a
    // lost device. The list itself is kept.
    for (const auto &t : std::as_const(m_tracks))
        t->stop();
    co_return;
}

namespace {
void constrain(GstStructure *s, const char *field, const QJsonValue &c, bool fraction)
{
    // Only an object with bounds narrows the field. {"min": 320} gives the range 320 to 16384, and
    // for a frame rate {"max": 30} gives 1/1 to 30/1.
    if (!c.isObject())
        return;
    const auto o = c.toObject();
    const int lo = o.contains(QStringLiteral("min")) ? o.value(QStringLiteral("min")).toInt() : 1;
    const int hi = o.contains(QStringLiteral("max")) ? o.value(QStringLiteral("max")).toInt() : 16384;
    if (fraction)
        gst_structure_set(s, field, GST_TYPE_FRACTION_RANGE, lo, 1, hi, 1, nullptr);
    else
        gst_structure_set(s, field, GST_TYPE_INT_RANGE, lo, hi, nullptr);
}

int ideal(const QJsonValue &c, int fallback)
{
    const auto o = c.toObject();
    if (o.contains(QStringLiteral("ideal")))
        return o.value(QStringLiteral("ideal")).toInt();
    // Without an ideal, the default is lowered to the maximum: a fallback of 640 with max 320
    // gives 320, with max 1280 it stays 640. A minimum needs no care here, since the intersected
    // caps already exclude smaller values.
    if (o.contains(QStringLiteral("max")))
        return std::min(fallback, o.value(QStringLiteral("max")).toInt());
    return fallback;
}
} // namespace

QString fitVideoCaps(const QString &deviceCaps, const QJsonValue &constraints)
{
    GstCaps *device = gst_caps_from_string(deviceCaps.toUtf8().constData());
    if (!device)
        return {};
    const auto o = constraints.toObject();
    // Only raw video is asked for, so compressed formats of the device fall out in the
    // intersection.
    GstStructure *s = gst_structure_new_empty("video/x-raw");
    constrain(s, "width", o.value(QStringLiteral("width")), false);
    constrain(s, "height", o.value(QStringLiteral("height")), false);
    constrain(s, "framerate", o.value(QStringLiteral("frameRate")), true);
    // The new caps take over the structure, so it is not freed separately.
    GstCaps *wanted = gst_caps_new_full(s, nullptr);
    GstCaps *fit = gst_caps_intersect(device, wanted);
    gst_caps_unref(device);
    gst_caps_unref(wanted);
    if (gst_caps_is_empty(fit)) {
        gst_caps_unref(fit);
        return {};
    }
    fit = gst_caps_make_writable(fit);
    // Only the first fitting structure is kept, so the device's own order of formats decides
    // between several.
    fit = gst_caps_truncate(fit);
    GstStructure *f = gst_caps_get_structure(fit, 0);
    // The nearest value still allowed is taken. With a device range of 160 to 1920 and {"min":
    // 800}, the target is 640 but the range left is 800 to 1920, so the width becomes 800.
    gst_structure_fixate_field_nearest_int(f, "width", ideal(o.value(QStringLiteral("width")), 640));
    gst_structure_fixate_field_nearest_int(f, "height", ideal(o.value(QStringLiteral("height")), 480));
    gst_structure_fixate_field_nearest_fraction(f, "framerate", ideal(o.value(QStringLiteral("frameRate")), 30), 1);
    // Settles whatever fields are still open, such as the pixel format, so that the text names
    // exactly one format.
    fit = gst_caps_fixate(fit);
    gchar *text = gst_caps_to_string(fit);
    QString out = QString::fromUtf8(text);
    g_free(text);
    gst_caps_unref(fit);
    return out;
}

} // namespace nolu::plugins::webrtc
