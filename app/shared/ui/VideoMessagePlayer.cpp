/*
 * Takes one video from tap to playback: load() starts loadNow(), which opens the address through
 * m_playback, takes over its duration and size, starts playing and then marks the controller
 * ready. The connections made in the constructor copy position, duration, size and play state into
 * members, and changed() tells QML to read them again. togglePlay() and seek() pass requests on
 * and leave those members to the playback's signals.
 */
#include "shared/ui/VideoMessagePlayer.h"

#include "core/async/Async.h"
#include "core/net/DownloadFailures.h"
#include "core/utils/MediaDownloadHelper.h"

#include <QPointer>

#include <algorithm>
#include <cmath>

namespace nolu {

namespace {
constexpr double kWidth = 220;
constexpr double kPlaceholderHeight = 130;
// Very tall or very flat videos stay inside the bubble and remain tappable.
constexpr double kMinHeight = 80;
constexpr double kMaxHeight = 440;
} // namespace

VideoMessageController::VideoMessageController(QObject *parent) : QObject(parent)
{
    connect(&m_playback, &VideoPlayback::videoSizeChanged, this, &VideoMessageController::setAspect);
    connect(&m_playback, &VideoPlayback::positionChanged, this, [this](qint64 ms) {
        m_positionMs = ms;
        Q_EMIT changed();
    });
    connect(&m_playback, &VideoPlayback::durationChanged, this, [this](qint64 ms) {
        m_durationMs = ms;
        Q_EMIT changed();
    });
    connect(&m_playback, &VideoPlayback::playingChanged, this, [this](bool playing) {
        m_playing = playing;
        Q_EMIT changed();
    });
    // Clears the flag at the end too, so that the next togglePlay() takes its play branch instead
    // of asking for a pause.
    connect(&m_playback, &VideoPlayback::completed, this, [this] {
        m_playing = false;
        Q_EMIT changed();
    });
}

VideoMessageController::~VideoMessageController() = default;

void VideoMessageController::setUrl(const QString &url)
{
    if (url == m_url)
        return;
    m_url = url;
    // Failed before (drawn again): said at once, fetched again only by Retry.
    if (!m_ready && !m_loading && DownloadFailures::instance().failed(url)) {
        m_error = true;
        Q_EMIT changed();
    }
    Q_EMIT urlChanged();
}

double VideoMessageController::heightFor(double aspectRatio)
{
    // The negated test also catches NaN, for which a plain "<= 0" would be false.
    if (!(aspectRatio > 0) || !std::isfinite(aspectRatio))
        return kPlaceholderHeight;
    // A 16:9 video gets 220 / 1.78, about 124 px; a ratio of 4 would give 55 and is raised to 80,
    // and 0.4 would give 550 and is cut to 440.
    return std::clamp(kWidth / aspectRatio, kMinHeight, kMaxHeight);
}

void VideoMessageController::setAspect(QSize size)
{
    const double ratio = size.isValid() && size.height() > 0 ? double(size.width()) / size.height() : 0;
    if (ratio == m_aspectRatio)
        return;
    m_aspectRatio = ratio;
    Q_EMIT changed();
}

void VideoMessageController::setVideoSink(QObject *sink)
{
    if (sink == m_playback.videoSink())
        return;
    m_playback.setVideoSink(sink);
    Q_EMIT videoSinkChanged();
}

void VideoMessageController::load()
{
    async::spawn(loadNow(), "VideoMessagePlayer");
}

QCoro::Task<void> VideoMessageController::loadNow()
{
    if (m_loading || m_ready)
        co_return;
    // Set before the first suspension, so a second tap during the download returns at the check
    // above.
    m_loading = true;
    Q_EMIT changed();
    QPointer<VideoMessageController> self(this);
    try {
        if (!co_await m_playback.open(m_url))
            co_return;
        m_durationMs = m_playback.duration();
        setAspect(m_playback.videoSize());
        co_await m_playback.setLooping(false);
        if (!self)
            co_return;
        co_await m_playback.play();
        if (!self)
            co_return;
        m_ready = true;
        m_loading = false;
        Q_EMIT changed();
    } catch (const std::exception &) {
        // The controller may have been destroyed while the coroutine was suspended; its members
        // are then left alone.
        if (self) {
            m_error = true;
            m_loading = false;
            Q_EMIT changed();
        }
    }
}

void VideoMessageController::retry()
{
    if (m_loading || m_ready)
        return;
    // While the failure is remembered, setUrl() shows the error at once for this address.
    DownloadFailures::instance().forget(m_url);
    m_error = false;
    Q_EMIT changed();
    load();
}

// The last 50 ms count as the end: with a duration of 10000 ms, playing from 9950 or later seeks
// to 0 first.
void VideoMessageController::togglePlay()
{
    if (!m_playback.isOpen())
        return;
    if (m_playing) {
        m_playback.pauseLater();
        return;
    }
    // Played to its end: from the start again.
    if (m_durationMs > 0 && m_positionMs >= m_durationMs - 50)
        m_playback.seekLater(0);
    m_playback.playLater();
}

void VideoMessageController::seek(qint64 positionMs)
{
    m_playback.seekLater(positionMs);
}

QString VideoMessageController::saveFileName() const
{
    return QStringLiteral("nolu_video_%1.mp4").arg(async::Clock::instance().nowMs());
}

void VideoMessageController::save(QObject *context)
{
    async::spawn(MediaDownloadHelper::saveMedia(context ? context : this, saveFileName(), m_url), "VideoMessagePlayer");
}

} // namespace nolu
