#include "shared/ui/VideoMessagePlayer.h"

#include "core/async/Async.h"
#include "core/media/PlayableMedia.h"
#include "core/utils/MediaDownloadHelper.h"
#include "core/utils/MediaToken.h"
#include "engine/PluginRegistry.h"
#include "engine/plugins/VideoPlayerPlugin.h"

#include <QUrl>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace nolu {

namespace {
constexpr double kWidth = 220;
constexpr double kPlaceholderHeight = 130;
// Very tall or very flat videos stay inside the bubble and remain tappable.
constexpr double kMinHeight = 80;
constexpr double kMaxHeight = 440;
} // namespace

VideoMessageController::VideoMessageController(QObject *parent) : QObject(parent) {}

VideoMessageController::~VideoMessageController()
{
    if (m_plugin && m_playerId)
        async::spawn(m_plugin->dispose(*m_playerId), "VideoMessagePlayer");
}

engine::VideoPlayerPlugin *VideoMessageController::player() const
{
    return engine::PluginRegistry::instance().get<engine::VideoPlayerPlugin>(
        QLatin1String(engine::VideoPlayerPlugin::kRegistrationName));
}

void VideoMessageController::setUrl(const QString &url)
{
    if (url == m_url)
        return;
    m_url = url;
    Q_EMIT urlChanged();
}

double VideoMessageController::heightFor(double aspectRatio)
{
    if (!(aspectRatio > 0) || !std::isfinite(aspectRatio))
        return kPlaceholderHeight;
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
    if (sink == m_sink)
        return;
    m_sink = sink;
    if (m_plugin && m_playerId)
        m_plugin->setVideoSink(*m_playerId, sink);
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
    m_loading = true;
    Q_EMIT changed();
    QPointer<VideoMessageController> self(this);
    try {
        QString token = MediaToken::instance().memory();
        if (token.isEmpty())
            token = co_await MediaToken::instance().read();
        if (!self)
            co_return;
        PlayableMedia media = co_await playableMedia(m_url, token);
        if (!self)
            co_return;
        QPointer<engine::VideoPlayerPlugin> plugin = player();
        if (!plugin)
            throw std::runtime_error("no video player");
        const qint64 id = co_await plugin->create(std::move(media.source), std::move(media.headers));
        if (!self || !plugin) {
            if (plugin)
                async::spawn(plugin->dispose(id), "VideoMessagePlayer");
            co_return;
        }
        m_plugin = plugin;
        m_playerId = id;
        connect(plugin, &engine::VideoPlayerPlugin::videoSizeChanged, this, [this](qint64 pid, QSize size) {
            if (m_playerId == pid)
                setAspect(size);
        });
        connect(plugin, &engine::VideoPlayerPlugin::positionChanged, this, [this](qint64 pid, qint64 ms) {
            if (m_playerId != pid)
                return;
            m_positionMs = ms;
            Q_EMIT changed();
        });
        connect(plugin, &engine::VideoPlayerPlugin::durationChanged, this, [this](qint64 pid, qint64 ms) {
            if (m_playerId != pid)
                return;
            m_durationMs = ms;
            Q_EMIT changed();
        });
        connect(plugin, &engine::VideoPlayerPlugin::playingChanged, this, [this](qint64 pid, bool playing) {
            if (m_playerId != pid)
                return;
            m_playing = playing;
            Q_EMIT changed();
        });
        connect(plugin, &engine::VideoPlayerPlugin::completed, this, [this](qint64 pid) {
            if (m_playerId != pid)
                return;
            m_playing = false;
            Q_EMIT changed();
        });
        m_durationMs = plugin->duration(id);
        setAspect(plugin->videoSize(id));
        plugin->setVideoSink(id, m_sink);
        co_await plugin->setLooping(id, false);
        if (!self || !plugin)
            co_return;
        co_await plugin->play(id);
        if (!self)
            co_return;
        m_ready = true;
        m_loading = false;
        Q_EMIT changed();
    } catch (const std::exception &) {
        if (self) {
            m_error = true;
            m_loading = false;
            Q_EMIT changed();
        }
    }
}

void VideoMessageController::retry()
{
    m_error = false;
    Q_EMIT changed();
    load();
}

void VideoMessageController::togglePlay()
{
    if (!m_plugin || !m_playerId)
        return;
    if (m_playing) {
        async::spawn(m_plugin->pause(*m_playerId), "VideoMessagePlayer");
        return;
    }
    // Played to its end: from the start again.
    if (m_durationMs > 0 && m_positionMs >= m_durationMs - 50)
        async::spawn(m_plugin->seekTo(*m_playerId, 0), "VideoMessagePlayer");
    async::spawn(m_plugin->play(*m_playerId), "VideoMessagePlayer");
}

void VideoMessageController::seek(qint64 positionMs)
{
    if (m_plugin && m_playerId)
        async::spawn(m_plugin->seekTo(*m_playerId, positionMs), "VideoMessagePlayer");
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
