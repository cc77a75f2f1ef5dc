/*
 * Shows the first video track of a stream in one main sink and a number of attached ones. The
 * track's hub delivers samples to a subscriber, which converts them and leaves the newest in a
 * mutex-guarded mailbox. A call posted through the relay then runs present(), which empties the
 * mailbox into the sinks and updates the size, the frame count and whether a picture shows. The
 * subscriber works on shared copies of the mailbox and relay, and uses the renderer itself only
 * inside the posted call.
 */
#include "plugins/webrtc/GstVideoRenderer.h"

#include <gst/video/video.h>

namespace nolu::plugins::webrtc {

namespace {
constexpr int kStallMs = 1500;
}

GstVideoRenderer::GstVideoRenderer(QObject *parent)
    : RtcVideoRenderer(parent), m_relay(std::make_shared<Relay>(this)), m_mailbox(std::make_shared<Mailbox>())
{
    // A track that stops sending (a camera that stopped, a peer that sends
    // nothing while its camera is off) leaves no picture behind.
    m_stall.setSingleShot(true);
    m_stall.setInterval(kStallMs);
    connect(&m_stall, &QTimer::timeout, this, [this] { setShowsPicture(false); });
}

GstVideoRenderer::~GstVideoRenderer()
{
    // Posted calls hold a raw pointer to this object, so the relay is cleared first, before the
    // subscription and the members go.
    m_relay->clear();
    detachTrack();
}

QCoro::Task<> GstVideoRenderer::initialize()
{
    co_await ensureGstreamer();
    m_initialized = true;
}

void GstVideoRenderer::setSource(nolu::engine::RtcMediaStreamPtr stream)
{
    if (m_source == stream)
        return;
    if (m_source)
        disconnect(m_tracksConnection);
    detachTrack();
    m_source = std::move(stream);
    if (m_source) {
        // A remote stream may gain its video track later.
        m_tracksConnection = connect(m_source.get(), &nolu::engine::RtcMediaStream::tracksChanged, this, [this] {
            const auto videos = m_source ? m_source->videoTracks() : QList<nolu::engine::RtcMediaTrackPtr>{};
            // An empty list gives a null track here, so losing the last video track also detaches.
            // A change that leaves the first video track in place keeps the running subscription.
            if (videos.value(0) != m_track) {
                detachTrack();
                attachTrack();
            }
        });
        attachTrack();
    }
    // Switching straight to another stream leaves the last frame in the sinks until a new one
    // replaces it.
    if (!m_source)
        clearSinks();
    Q_EMIT sourceChanged();
}

void GstVideoRenderer::setVideoSink(QObject *sink)
{
    // An object that is not a QVideoSink casts to null and so clears the main sink.
    auto *videoSink = qobject_cast<QVideoSink *>(sink);
    if (m_sink == videoSink)
        return;
    m_sink = videoSink;
    updateConverting();
    Q_EMIT videoSinkChanged();
}

void GstVideoRenderer::attachVideoSink(QObject *sink)
{
    auto *videoSink = qobject_cast<QVideoSink *>(sink);
    if (!videoSink || videoSink == m_sink || m_attached.contains(videoSink))
        return;
    // Entries turn null when their sink is destroyed, and are dropped here before the list grows.
    m_attached.removeAll(nullptr);
    m_attached.append(videoSink);
    updateConverting();
}

void GstVideoRenderer::detachVideoSink(QObject *sink)
{
    auto *videoSink = qobject_cast<QVideoSink *>(sink);
    m_attached.removeAll(videoSink);
    m_attached.removeAll(nullptr);
    if (videoSink && videoSink == m_sink)
        setVideoSink(nullptr);
    updateConverting();
}

// Tells the subscriber whether converting is worth the work. It has to run after each change to
// the main sink or the attached list.
void GstVideoRenderer::updateConverting()
{
    bool any = !m_sink.isNull();
    for (const auto &sink : std::as_const(m_attached))
        any = any || !sink.isNull();
    m_mailbox->converting = any;
}

void GstVideoRenderer::clearSinks()
{
    if (m_sink)
        m_sink->setVideoFrame(QVideoFrame());
    for (const auto &sink : std::as_const(m_attached))
        if (sink)
            sink->setVideoFrame(QVideoFrame());
    m_stall.stop();
    setShowsPicture(false);
}

void GstVideoRenderer::setShowsPicture(bool shows)
{
    if (m_showsPicture == shows)
        return;
    m_showsPicture = shows;
    Q_EMIT showsPictureChanged();
}

namespace {
// Copies the planes row by row, since source and destination strides may differ. A 640x480 frame
// copies 480 rows of 640 bytes, then twice 240 rows of 320. If the sample cannot be mapped the
// result is an invalid frame, which present() does not draw.
QVideoFrame toVideoFrame(GstSample *sample, const GstVideoInfo &info)
{
    GstVideoFrame in;
    if (!gst_video_frame_map(&in, const_cast<GstVideoInfo *>(&info), gst_sample_get_buffer(sample), GST_MAP_READ))
        return {};
    const QSize size(GST_VIDEO_INFO_WIDTH(&info), GST_VIDEO_INFO_HEIGHT(&info));
    QVideoFrame frame(QVideoFrameFormat(size, QVideoFrameFormat::Format_YUV420P));
    if (frame.map(QVideoFrame::WriteOnly)) {
        for (int p = 0; p < 3; ++p) {
            const auto *src = static_cast<const uchar *>(GST_VIDEO_FRAME_PLANE_DATA(&in, p));
            const int srcStride = GST_VIDEO_FRAME_PLANE_STRIDE(&in, p);
            const int rows = GST_VIDEO_FRAME_COMP_HEIGHT(&in, p);
            const int bytes = GST_VIDEO_FRAME_COMP_WIDTH(&in, p);
            uchar *dst = frame.bits(p);
            const int dstStride = frame.bytesPerLine(p);
            for (int y = 0; y < rows; ++y)
                memcpy(dst + y * dstStride, src + y * srcStride, size_t(std::min(bytes, dstStride)));
        }
        frame.unmap();
    }
    gst_video_frame_unmap(&in);
    return frame;
}

// A disabled camera sends flat black frames (luma at or near black, no
// colour). Samples every few pixels tell them from a picture, even a dark
// one with a small bright spot, whose luma or colour varies.
bool isBlank(GstSample *sample, const GstVideoInfo &info)
{
    GstVideoFrame in;
    if (!gst_video_frame_map(&in, const_cast<GstVideoInfo *>(&info), gst_sample_get_buffer(sample), GST_MAP_READ))
        return false;
    bool blank = true;
    for (int p = 0; p < 3 && blank; ++p) {
        const auto *data = static_cast<const uchar *>(GST_VIDEO_FRAME_PLANE_DATA(&in, p));
        const int stride = GST_VIDEO_FRAME_PLANE_STRIDE(&in, p);
        const int w = GST_VIDEO_FRAME_COMP_WIDTH(&in, p);
        const int h = GST_VIDEO_FRAME_COMP_HEIGHT(&in, p);
        // Luma is sampled every 8 pixels from offset 4, the chroma planes every 4 from offset 2.
        const int step = p == 0 ? 8 : 4;
        int lo = 255, hi = 0;
        for (int y = step / 2; y < h; y += step) {
            const uchar *row = data + y * stride;
            for (int x = step / 2; x < w; x += step) {
                lo = std::min<int>(lo, row[x]);
                hi = std::max<int>(hi, row[x]);
            }
        }
        // Luma from 16 to 20 passes, as 20 is at most 24 and the spread is 4; a single sample of
        // 90 fails it and ends the loop. Chroma has to stay within 8 of the neutral 128.
        blank = p == 0 ? hi <= 24 && hi - lo <= 6 : lo >= 120 && hi <= 136;
    }
    gst_video_frame_unmap(&in);
    return blank;
}
} // namespace

void GstVideoRenderer::attachTrack()
{
    const auto videos = m_source ? m_source->videoTracks() : QList<nolu::engine::RtcMediaTrackPtr>{};
    // Kept even when it is not a GstMediaTrack, so that the comparison in the tracksChanged
    // handler still recognises it.
    m_track = videos.value(0);
    auto *track = dynamic_cast<GstMediaTrack *>(m_track.get());
    if (!track)
        return;
    // A track that ends (its device stopped) leaves no frozen picture.
    m_endedConnection = connect(track, &nolu::engine::RtcMediaTrack::endedChanged, this, [this] {
        if (m_track && m_track->ended())
            clearSinks();
    });
    m_hub = track->hub();
    auto mailbox = m_mailbox;
    auto relay = m_relay;
    GstVideoRenderer *self = this;
    m_subscription = m_hub->subscribe([mailbox, relay, self](GstSample *sample) {
        GstVideoInfo info;
        // Both helpers assume three 8-bit planes with a byte per sample, so other formats are
        // skipped.
        if (!gst_video_info_from_caps(&info, gst_sample_get_caps(sample)) || GST_VIDEO_INFO_FORMAT(&info) != GST_VIDEO_FORMAT_I420)
            return;
        const bool blank = isBlank(sample, info);
        // Nothing to draw into, nothing to convert.
        QVideoFrame frame = mailbox->converting ? toVideoFrame(sample, info) : QVideoFrame();
        std::lock_guard lock(mailbox->mutex);
        mailbox->frame = frame;
        mailbox->size = QSize(GST_VIDEO_INFO_WIDTH(&info), GST_VIDEO_INFO_HEIGHT(&info));
        mailbox->blank = blank;
        // One call is pending at a time. If three frames arrive before present() runs, the first
        // posts it and the other two overwrite the mailbox, so only the third is drawn and the
        // count rises by one.
        if (!mailbox->posted) {
            mailbox->posted = true;
            relay->post([self] { self->present(); });
        }
    });
}

// Also works when nothing is attached: a subscription of 0 means none. The mailbox is emptied so
// that a frame of the old track is not drawn later.
void GstVideoRenderer::detachTrack()
{
    disconnect(m_endedConnection);
    if (m_hub && m_subscription)
        m_hub->unsubscribe(m_subscription);
    m_hub.reset();
    m_subscription = 0;
    m_track.reset();
    {
        std::lock_guard lock(m_mailbox->mutex);
        m_mailbox->frame = QVideoFrame();
    }
}

void GstVideoRenderer::present()
{
    QVideoFrame frame;
    QSize size;
    bool blank = false;
    {
        std::lock_guard lock(m_mailbox->mutex);
        // The frame is taken and the posted flag cleared under the same lock, so a frame that
        // arrives afterwards posts a new call. Drawing happens outside the lock and does not hold
        // up the subscriber.
        frame = std::exchange(m_mailbox->frame, QVideoFrame());
        size = m_mailbox->size;
        blank = m_mailbox->blank;
        m_mailbox->posted = false;
    }
    // A call posted before the track was detached can still arrive when there is no hub.
    if (!m_hub || !size.isValid())
        return;
    ++m_frames;
    if (size != m_frameSize) {
        m_frameSize = size;
        Q_EMIT frameSizeChanged();
    }
    // Without a sink the frame is invalid, but the size, the count, the blank state and the
    // signals are still updated.
    if (frame.isValid()) {
        if (m_sink)
            m_sink->setVideoFrame(frame);
        for (const auto &sink : std::as_const(m_attached))
            if (sink)
                sink->setVideoFrame(frame);
    }
    // Restarts the countdown: frames 1000 ms apart keep the picture showing, while a gap of 1500
    // ms hides it.
    m_stall.start();
    setShowsPicture(!blank);
    Q_EMIT frameRendered();
}

} // namespace nolu::plugins::webrtc
