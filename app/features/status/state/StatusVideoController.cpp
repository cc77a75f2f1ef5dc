/*
 * Plays the video of one status and reports when it has loaded and when it has ended. Once the
 * component is complete, a single coroutine gets the media token, resolves the URL, creates a
 * player and connects its signals, which then feed the position and duration that decide the end.
 * The coroutine can outlive the controller, so it checks that the controller still exists after a
 * wait before touching its members. A failure is reported as loaded too, so whoever waits for that
 * signal is not left hanging.
 */
#include "features/status/state/StatusVideoController.h"

#include "core/async/Async.h"
#include "core/media/PlayableMedia.h"
#include "core/utils/MediaToken.h"
#include "engine/PluginRegistry.h"
#include "engine/plugins/VideoPlayerPlugin.h"

#include <QLoggingCategory>
#include <QUrl>

#include <stdexcept>

Q_LOGGING_CATEGORY(lcStatusVideo, "nolu.status.video")

namespace nolu {

StatusVideoController::StatusVideoController(QObject *parent) : QObject(parent) {}

StatusVideoController::~StatusVideoController()
{
    // Without an id the player may still be under creation; initVideo() then disposes of it
    // itself.
    if (m_plugin && m_playerId)
        async::spawn(m_plugin->dispose(*m_playerId), "StatusVideoPlayer");
}

void StatusVideoController::setUrl(const QString &url)
{
    if (url == m_url)
        return;
    m_url = url;
    Q_EMIT urlChanged();
}

void StatusVideoController::setVideoSink(QObject *sink)
{
    if (sink == m_sink)
        return;
    // Kept even when there is no player yet; initVideo() hands it over once the player exists.
    m_sink = sink;
    if (m_plugin && m_playerId)
        m_plugin->setVideoSink(*m_playerId, sink);
    Q_EMIT videoSinkChanged();
}

void StatusVideoController::componentComplete()
{
    async::spawn(initVideo(), "StatusVideoPlayer");
}

void StatusVideoController::checkEnd()
{
    // Both position and duration updates lead here, in either order, so the end is found whichever
    // arrives last. The flag is set before the signal, so ended() is emitted once.
    if (m_ended || !m_initialised || m_durationMs <= 0 || m_positionMs < m_durationMs)
        return;
    m_ended = true;
    Q_EMIT ended();
}

QCoro::Task<> StatusVideoController::initVideo()
{
    if (m_started)
        co_return;
    m_started = true;
    QPointer<StatusVideoController> self(this);
    try {
        QString token = MediaToken::instance().memory();
        if (token.isEmpty())
            token = co_await MediaToken::instance().read();
        if (!self)
            co_return;
        PlayableMedia media = co_await playableMedia(m_url, token);
        if (!self)
            co_return;
        QPointer<engine::VideoPlayerPlugin> plugin = engine::PluginRegistry::instance().get<engine::VideoPlayerPlugin>(
            QLatin1String(engine::VideoPlayerPlugin::kRegistrationName));
        if (!plugin)
            throw std::runtime_error("no video player");
        const qint64 id = co_await plugin->create(std::move(media.source), std::move(media.headers));
        // The controller's destructor could not know this id, so the new player has to be released
        // here.
        if (!self || !plugin) {
            if (plugin)
                async::spawn(plugin->dispose(id), "StatusVideoPlayer");
            co_return;
        }
        m_plugin = plugin;
        m_playerId = id;
        // The plugin's signals carry a player id, and those of other players must not move this
        // status.
        connect(plugin, &engine::VideoPlayerPlugin::positionChanged, this, [this](qint64 pid, qint64 ms) {
            if (m_playerId != pid)
                return;
            m_positionMs = ms;
            checkEnd();
        });
        connect(plugin, &engine::VideoPlayerPlugin::durationChanged, this, [this](qint64 pid, qint64 ms) {
            if (m_playerId != pid)
                return;
            m_durationMs = ms;
            checkEnd();
        });
        connect(plugin, &engine::VideoPlayerPlugin::completed, this, [this](qint64 pid) {
            if (m_playerId != pid)
                return;
            // The last reported position can fall short of the duration, say 9960 of 10000 ms;
            // raising it lets checkEnd() pass.
            if (m_durationMs > 0)
                m_positionMs = m_durationMs;
            checkEnd();
        });
        // Read after connecting, since a duration found earlier would have been signalled before
        // anyone listened.
        m_durationMs = plugin->duration(id);
        plugin->setVideoSink(id, m_sink);
        m_initialised = true;
        Q_EMIT initialisedChanged();
        Q_EMIT loaded();
        // Handlers of the two signals may have destroyed the controller.
        if (!self || !plugin)
            co_return;
        co_await plugin->play(id);
    } catch (const std::exception &e) {
        qCDebug(lcStatusVideo) << "video status not played:" << e.what();
        // The status still runs its time, over black.
        if (self)
            Q_EMIT loaded();
    }
}

} // namespace nolu
