/*
 * Opens one video and turns the playback signals into a single end report. The url must be set
 * before componentComplete, because initVideo runs once and a later change only raises urlChanged.
 * Position and duration arrive separately and in either order, so each update goes through
 * checkEnd, which decides from the stored values.
 */
#include "features/status/ui/StatusVideoController.h"

#include "core/async/Async.h"

#include <QLoggingCategory>
#include <QPointer>

Q_LOGGING_CATEGORY(lcStatusVideo, "nolu.status.video")

namespace nolu {

StatusVideoController::StatusVideoController(QObject *parent) : QObject(parent)
{
    connect(&m_playback, &VideoPlayback::positionChanged, this, [this](qint64 ms) {
        m_positionMs = ms;
        checkEnd();
    });
    connect(&m_playback, &VideoPlayback::durationChanged, this, [this](qint64 ms) {
        m_durationMs = ms;
        checkEnd();
    });
    connect(&m_playback, &VideoPlayback::completed, this, [this] {
        // The last reported position can fall short, say 4980 of 5000 ms; raising it to the
        // duration lets checkEnd pass.
        if (m_durationMs > 0)
            m_positionMs = m_durationMs;
        checkEnd();
    });
}

StatusVideoController::~StatusVideoController() = default;

void StatusVideoController::setUrl(const QString &url)
{
    if (url == m_url)
        return;
    m_url = url;
    Q_EMIT urlChanged();
}

void StatusVideoController::setVideoSink(QObject *sink)
{
    if (sink == m_playback.videoSink())
        return;
    m_playback.setVideoSink(sink);
    Q_EMIT videoSinkChanged();
}

void StatusVideoController::componentComplete()
{
    async::spawn(initVideo(), "StatusVideoPlayer");
}

void StatusVideoController::checkEnd()
{
    // An unknown duration of 0 must not count as reached, and m_ended stops repeats when both the
    // position and the completion arrive at the end.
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
        if (!co_await m_playback.open(m_url))
            co_return;
        m_durationMs = m_playback.duration();
        m_initialised = true;
        Q_EMIT initialisedChanged();
        Q_EMIT loaded();
        // A handler of the signals may have destroyed this object, and m_playback with it.
        if (!self)
            co_return;
        co_await m_playback.play();
    } catch (const std::exception &e) {
        qCDebug(lcStatusVideo) << "video status not played:" << e.what();
        // The status still runs its time, over black.
        if (self)
            Q_EMIT loaded();
    }
}

} // namespace nolu
