/*
 * Ties one plug-in player to the lifetime of one object. open() gets a token, waits for the local
 * copy, creates the player and only then stores the plug-in and the id, which together make
 * isOpen() true. The other calls test isOpen() and pass the id on; the "Later" ones start the
 * plug-in's task in the background without waiting for it.
 */
#include "core/media/VideoPlayback.h"

#include "core/async/Async.h"
#include "core/media/PlayableMedia.h"
#include "core/utils/MediaToken.h"
#include "engine/PluginRegistry.h"
#include "engine/plugins/VideoPlayerPlugin.h"

#include <stdexcept>

namespace nolu {

// The text is held as a bare pointer and is used even after this object is gone, so it must
// outlive the object.
VideoPlayback::VideoPlayback(const char *purpose, QObject *parent) : QObject(parent), m_purpose(purpose) {}

VideoPlayback::~VideoPlayback()
{
    if (m_plugin && m_playerId)
        async::spawn(m_plugin->dispose(*m_playerId), m_purpose);
}

QCoro::Task<bool> VideoPlayback::open(QString url)
{
    // This object may be destroyed during any co_await below, so `self` is tested after each one
    // before a member is touched.
    QPointer<VideoPlayback> self(this);
    const char *purpose = m_purpose;
    QString token = MediaToken::instance().memory();
    if (token.isEmpty())
        token = co_await MediaToken::instance().read();
    if (!self)
        co_return false;
    PlayableMedia media = co_await playableMedia(std::move(url), std::move(token));
    if (!self)
        co_return false;
    QPointer<engine::VideoPlayerPlugin> plugin = engine::PluginRegistry::instance().get<engine::VideoPlayerPlugin>(
        QLatin1String(engine::VideoPlayerPlugin::kRegistrationName));
    if (!plugin)
        throw std::runtime_error("no video player");
    QMap<QString, QString> noHeaders;
    const qint64 id = co_await plugin->create(std::move(media.source), std::move(noHeaders));
    // The player exists by now but no member holds its id, so the destructor could not dispose it;
    // it is disposed here.
    if (!self || !plugin) {
        if (plugin)
            async::spawn(plugin->dispose(id), purpose);
        co_return false;
    }
    m_plugin = plugin;
    m_playerId = id;
    // The plug-in's signals carry a player id, and those of other players are dropped.
    connect(plugin, &engine::VideoPlayerPlugin::videoSizeChanged, this, [this](qint64 pid, QSize size) {
        if (m_playerId == pid)
            Q_EMIT videoSizeChanged(size);
    });
    connect(plugin, &engine::VideoPlayerPlugin::positionChanged, this, [this](qint64 pid, qint64 ms) {
        if (m_playerId == pid)
            Q_EMIT positionChanged(ms);
    });
    connect(plugin, &engine::VideoPlayerPlugin::durationChanged, this, [this](qint64 pid, qint64 ms) {
        if (m_playerId == pid)
            Q_EMIT durationChanged(ms);
    });
    connect(plugin, &engine::VideoPlayerPlugin::playingChanged, this, [this](qint64 pid, bool playing) {
        if (m_playerId == pid)
            Q_EMIT playingChanged(playing);
    });
    connect(plugin, &engine::VideoPlayerPlugin::completed, this, [this](qint64 pid) {
        if (m_playerId == pid)
            Q_EMIT completed();
    });
    plugin->setVideoSink(id, m_sink);
    co_return true;
}

bool VideoPlayback::isOpen() const
{
    return m_plugin && m_playerId;
}

void VideoPlayback::setVideoSink(QObject *sink)
{
    // Stored even before opening, because open() hands m_sink to the new player.
    m_sink = sink;
    if (isOpen())
        m_plugin->setVideoSink(*m_playerId, sink);
}

qint64 VideoPlayback::duration() const
{
    return isOpen() ? m_plugin->duration(*m_playerId) : 0;
}

QSize VideoPlayback::videoSize() const
{
    return isOpen() ? m_plugin->videoSize(*m_playerId) : QSize();
}

QCoro::Task<> VideoPlayback::play()
{
    if (isOpen())
        co_await m_plugin->play(*m_playerId);
}

QCoro::Task<> VideoPlayback::setLooping(bool looping)
{
    if (isOpen())
        co_await m_plugin->setLooping(*m_playerId, looping);
}

void VideoPlayback::playLater()
{
    if (isOpen())
        async::spawn(m_plugin->play(*m_playerId), m_purpose);
}

void VideoPlayback::pauseLater()
{
    if (isOpen())
        async::spawn(m_plugin->pause(*m_playerId), m_purpose);
}

void VideoPlayback::seekLater(qint64 positionMs)
{
    if (isOpen())
        async::spawn(m_plugin->seekTo(*m_playerId, positionMs), m_purpose);
}

} // namespace nolu
