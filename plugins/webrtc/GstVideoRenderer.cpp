#include "plugins/webrtc/GstVideoRenderer.h"

#include <gst/video/video.h>

namespace nolu::plugins::webrtc {

GstVideoRenderer::GstVideoRenderer(QObject *parent)
    : RtcVideoRenderer(parent), m_relay(std::make_shared<Relay>(this)), m_mailbox(std::make_shared<Mailbox>())
{
}

GstVideoRenderer::~GstVideoRenderer()
{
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
            if (videos.value(0) != m_track) {
                detachTrack();
                attachTrack();
            }
        });
        attachTrack();
    }
    if (!m_source) {
        if (m_sink)
            m_sink->setVideoFrame(QVideoFrame());
        for (const auto &sink : std::as_const(m_attached))
            if (sink)
                sink->setVideoFrame(QVideoFrame());
    }
    Q_EMIT sourceChanged();
}

void GstVideoRenderer::setVideoSink(QObject *sink)
{
    auto *videoSink = qobject_cast<QVideoSink *>(sink);
    if (m_sink == videoSink)
        return;
    m_sink = videoSink;
    Q_EMIT videoSinkChanged();
}

void GstVideoRenderer::attachVideoSink(QObject *sink)
{
    auto *videoSink = qobject_cast<QVideoSink *>(sink);
    if (!videoSink || videoSink == m_sink || m_attached.contains(videoSink))
        return;
    m_attached.removeAll(nullptr);
    m_attached.append(videoSink);
}

void GstVideoRenderer::detachVideoSink(QObject *sink)
{
    auto *videoSink = qobject_cast<QVideoSink *>(sink);
    m_attached.removeAll(videoSink);
    m_attached.removeAll(nullptr);
    if (videoSink && videoSink == m_sink)
        setVideoSink(nullptr);
}

namespace {
QVideoFrame toVideoFrame(GstSample *sample)
{
    GstVideoInfo info;
    if (!gst_video_info_from_caps(&info, gst_sample_get_caps(sample)) || GST_VIDEO_INFO_FORMAT(&info) != GST_VIDEO_FORMAT_I420)
        return {};
    GstVideoFrame in;
    if (!gst_video_frame_map(&in, &info, gst_sample_get_buffer(sample), GST_MAP_READ))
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
} // namespace

void GstVideoRenderer::attachTrack()
{
    const auto videos = m_source ? m_source->videoTracks() : QList<nolu::engine::RtcMediaTrackPtr>{};
    m_track = videos.value(0);
    auto *track = dynamic_cast<GstMediaTrack *>(m_track.get());
    if (!track)
        return;
    m_hub = track->hub();
    auto mailbox = m_mailbox;
    auto relay = m_relay;
    GstVideoRenderer *self = this;
    m_subscription = m_hub->subscribe([mailbox, relay, self](GstSample *sample) {
        QVideoFrame frame = toVideoFrame(sample);
        if (!frame.isValid())
            return;
        std::lock_guard lock(mailbox->mutex);
        mailbox->frame = frame;
        if (!mailbox->posted) {
            mailbox->posted = true;
            relay->post([self] { self->present(); });
        }
    });
}

void GstVideoRenderer::detachTrack()
{
    if (m_hub && m_subscription)
        m_hub->unsubscribe(m_subscription);
    m_hub.reset();
    m_subscription = 0;
    m_track.reset();
}

void GstVideoRenderer::present()
{
    QVideoFrame frame;
    {
        std::lock_guard lock(m_mailbox->mutex);
        frame = std::exchange(m_mailbox->frame, QVideoFrame());
        m_mailbox->posted = false;
    }
    if (!frame.isValid() || !m_hub)
        return;
    ++m_frames;
    if (frame.size() != m_frameSize) {
        m_frameSize = frame.size();
        Q_EMIT frameSizeChanged();
    }
    if (m_sink)
        m_sink->setVideoFrame(frame);
    for (const auto &sink : std::as_const(m_attached))
        if (sink)
            sink->setVideoFrame(frame);
    Q_EMIT frameRendered();
}

} // namespace nolu::plugins::webrtc
