/*
 * Plays one voice note in a chat bubble: it finds or downloads a local copy, opens it in the audio
 * plugin and mirrors the plugin's signals into the shown state. componentComplete() subscribes and
 * runs prepare(), which prefers a kept copy, then a shared download, then a stream. A tap goes
 * through toggleNow(), which pauses, or prepares again if needed and resumes. Failures are kept by
 * address in DownloadFailures, shared by the bubbles, so one that failed is not fetched again
 * until a tap forgets it. The coroutines hold a QPointer because the bubble may vanish while they
 * wait.
 */
#include "features/chat/ui/bubbles/AudioBubbleController.h"

#include "core/async/Async.h"
#include "core/net/DownloadFailures.h"
#include "core/services/MediaCacheService.h"
#include "features/chat/ui/bubbles/BubbleMedia.h"
#include "features/chat/ui/bubbles/BubbleRules.h"
#include "engine/PluginRegistry.h"
#include "engine/plugins/AudioPlayerPlugin.h"

#include <QFile>
#include <QUrl>

#include <algorithm>

namespace nolu {

namespace {
// Raised for each new bubble and never reset, so no two bubbles share a player id even when they
// show the same note.
int g_nextPlayer = 0;
}

AudioBubbleController::AudioBubbleController(QObject *parent)
    : QObject(parent), m_playerId(QStringLiteral("voice_note_%1").arg(++g_nextPlayer))
{
    // A retry elsewhere or a new session clears the shown failure.
    connect(&DownloadFailures::instance(), &DownloadFailures::changed, this, [this] {
        // The signal is acted on only when this bubble shows a failure and its own address is no
        // longer listed as failed.
        if (!m_failure.isEmpty() && !DownloadFailures::instance().failed(m_url)) {
            m_failure.clear();
            Q_EMIT changed();
        }
    });
}

AudioBubbleController::~AudioBubbleController()
{
    // Only a player that was used has anything to release: asking the registry would load it.
    if (m_subscribed)
        async::spawn(m_subscribed->release(m_playerId), "AudioBubble");
}

engine::AudioPlayerPlugin *AudioBubbleController::player() const
{
    // Looked up at each use and possibly null, so callers test the result.
    return engine::PluginRegistry::instance().get<engine::AudioPlayerPlugin>(
        QLatin1String(engine::AudioPlayerPlugin::kRegistrationName));
}

void AudioBubbleController::setUrl(const QString &url)
{
    if (url == m_url)
        return;
    m_url = url;
    Q_EMIT urlChanged();
}

void AudioBubbleController::componentComplete()
{
    // A second call must not open the same source again.
    if (m_started)
        return;
    m_started = true;
    subscribe();
    async::spawn(prepare(), "AudioBubble");
}

void AudioBubbleController::subscribe()
{
    auto *p = player();
    // Called again before each open, because the plugin may have been missing at first. Connecting
    // twice to the same plugin would run each handler twice.
    if (!p || m_subscribed == p)
        return;
    m_subscribed = p;
    connect(p, &engine::AudioPlayerPlugin::durationChanged, this, [this](const QString &id, qint64 ms) {
        // The plugin's signals carry a player id, and those of other bubbles are skipped. A zero
        // duration is dropped as well: it would wipe a known length, and toggleNow() reads 0 as a
        // note that was not opened yet.
        if (id != m_playerId || ms <= 0)
            return;
        m_durationMs = ms;
        Q_EMIT changed();
    });
    connect(p, &engine::AudioPlayerPlugin::positionChanged, this, [this](const QString &id, qint64 ms) {
        if (id != m_playerId)
            return;
        m_positionMs = ms;
        Q_EMIT changed();
    });
    connect(p, &engine::AudioPlayerPlugin::loadingChanged, this, [this](const QString &id, bool loading) {
        if (id != m_playerId)
            return;
        m_loading = loading;
        Q_EMIT changed();
    });
    connect(p, &engine::AudioPlayerPlugin::stateChanged, this,
            [this](const QString &id, engine::AudioPlayerPlugin::State state) {
                if (id != m_playerId)
                    return;
                m_playing = state == engine::AudioPlayerPlugin::State::Playing;
                if (state == engine::AudioPlayerPlugin::State::Completed) {
                    // Ready to be played again from the start.
                    if (auto *p = player()) {
                        // A signal handler cannot await, so both calls are spawned, the seek
                        // first. The position is set to 0 here without waiting for the plugin to
                        // report it.
                        async::spawn(p->seek(m_playerId, 0), "AudioBubble");
                        async::spawn(p->pause(m_playerId), "AudioBubble");
                    }
                    m_positionMs = 0;
                }
                Q_EMIT changed();
            });
}

double AudioBubbleController::progress() const
{
    // The duration is 0 until the player reports one, and the division below needs at least 1.
    if (m_durationMs < 1)
        return 0;
    return std::clamp(double(m_positionMs) / double(m_durationMs), 0.0, 1.0);
}

QString AudioBubbleController::timeText() const
{
    // At 15 seconds of a 40 second note this shows 15 seconds while it plays and 40 once it is
    // paused.
    return bubbles::formatClock(m_playing ? m_positionMs : m_durationMs);
}

QCoro::Task<void> AudioBubbleController::openSource(QUrl source, QMap<QString, QString> headers)
{
    auto *p = player();
    if (!p)
        throw DownloadError(QStringLiteral("no audio player"));
    // Subscribed before opening, so that the duration and loading signals the open causes are not
    // missed.
    subscribe();
    co_await p->open(m_playerId, std::move(source), std::move(headers));
}

QCoro::Task<void> AudioBubbleController::prepare()
{
    QPointer<AudioBubbleController> self(this);
    // Copied because m_url may be set anew while this coroutine waits. The download, the failure
    // record and the stream must all use one address.
    const QString url = m_url;
    bool refused = false;
    try {
        const QString folder = bubbles::accountFolder(MediaCacheService::kVoiceNotesFolder) + QLatin1Char('/');
        const QString path = folder + bubbles::audioFileName(url);
        const QString legacy = folder + bubbles::legacyAudioFileName(url);
        // The current file name is tried first, then the older one. A file of kMinCopyBytes or
        // less is not taken as a copy, so a stub left on disk leads to a new download.
        const QString kept = bubbles::fileSize(path) > kMinCopyBytes     ? path
                             : bubbles::fileSize(legacy) > kMinCopyBytes ? legacy
                                                                         : QString();
        if (!kept.isEmpty()) {
            // Set before the open, and cleared again by openCopy() if the copy turns out not to
            // play.
            m_localPath = kept;
            Q_EMIT changed();
            QCoro::Task<bool> opening = openCopy(url, kept);
            co_await std::move(opening);
            co_return;
        }
        // An earlier failure ends the attempt before a token is asked for or anything is fetched.
        if (const auto reason = DownloadFailures::instance().reason(url)) {
            m_failure = *reason;
            Q_EMIT changed();
            co_return;
        }
        const QString token = co_await bubbles::bearerToken();
        const DownloadLimits limits{kTimeout, kTimeout, 5};
        co_await bubbles::downloadShared(url, token, path, limits);
        if (!self)
            co_return;
        // The download must pass the same size test as a kept copy before its path is shown and
        // opened.
        if (bubbles::fileSize(path) > kMinCopyBytes) {
            m_localPath = path;
            Q_EMIT changed();
            QCoro::Task<bool> opening = openCopy(url, path);
            co_await std::move(opening);
        }
        co_return;
    } catch (const DownloadError &e) {
        // Streamed below, unless the download was refused: a stream of the
        // same address would take what the refusal kept out.
        refused = e.refused();
    } catch (const std::exception &) {
        // streamed below
    }
    if (!self)
        co_return;
    // A failed download is shown, not streamed: a stream of the same
    // address would fetch again what failed (or was refused) and bypass it.
    if (const auto reason = DownloadFailures::instance().reason(url)) {
        m_failure = *reason;
        Q_EMIT changed();
        co_return;
    }
    // Needed beside the check above: a refusal ends here even when no reason was remembered for
    // the address.
    if (refused)
        co_return;
    // Reached only when the attempt above threw, was not refused and left no remembered failure.
    try {
        const QString token = co_await bubbles::bearerToken();
        if (!self)
            co_return;
        // Named arguments: GCC 12 mishandles temporaries built inside a co_await expression.
        QUrl address(url);
        QMap<QString, QString> headers = bubbles::authHeaders(url, token);
        co_await openSource(std::move(address), std::move(headers));
    } catch (const std::exception &) {
        // a later tap tries again
    }
}

// Returns true when the plugin opened the file. An open that fails with a player present deletes
// the file and records the address as failed.
QCoro::Task<bool> AudioBubbleController::openCopy(QString url, QString path)
{
    QPointer<AudioBubbleController> self(this);
    QString why;
    try {
        QUrl file = QUrl::fromLocalFile(path);
        QMap<QString, QString> noHeaders;
        co_await openSource(std::move(file), std::move(noHeaders));
        co_return true;
    } catch (const std::exception &e) {
        // Only the text is kept here, because the steps after the catch decide whether the file or
        // the missing player is to blame.
        why = QString::fromUtf8(e.what());
    }
    if (!player())
        co_return false; // nothing here plays audio: the copy is not to blame
    // The whole note came, and it does not play: remembered like a failed
    // download (not fetched again at each view or start, nor streamed),
    // until Retry fetches it once more.
    QFile::remove(path);
    DownloadFailures::instance().remember(url, QStringLiteral("the voice note cannot be played (%1)").arg(why));
    if (!self)
        co_return false;
    // The file is gone, so the path must go too: toggleNow() prepares again only while it is
    // empty.
    m_localPath.clear();
    // Read back from the shared record so that the bubble shows the same wording as others with
    // this address. The bare error text serves if the record is already gone.
    m_failure = DownloadFailures::instance().reason(url).value_or(why);
    Q_EMIT changed();
    co_return false;
}

void AudioBubbleController::toggle()
{
    async::spawn(toggleNow(), "AudioBubble");
}

void AudioBubbleController::retry()
{
    // The play button of a failed note retries too.
    async::spawn(toggleNow(), "AudioBubble");
}

QCoro::Task<void> AudioBubbleController::toggleNow()
{
    QPointer<AudioBubbleController> self(this);
    auto *p = player();
    if (m_playing) {
        if (p)
            co_await p->pause(m_playerId);
        co_return;
    }
    if (!m_failure.isEmpty()) {
        // Must come before prepare(), which would otherwise find the remembered reason and stop at
        // once.
        DownloadFailures::instance().forget(m_url);
        m_failure.clear();
        Q_EMIT changed();
    }
    // Both conditions together mean that nothing was opened yet. A streamed note has no local path
    // but a known duration, so it resumes without being prepared again.
    if (m_localPath.isEmpty() && m_durationMs == 0) {
        // Set by hand, because the player sends no loading signal while the file is still being
        // downloaded.
        m_loading = true;
        Q_EMIT changed();
        co_await prepare();
        if (!self)
            co_return;
        m_loading = false;
        Q_EMIT changed();
    }
    // Asked for again, since the wait above may have outlasted the first lookup.
    if ((p = player()))
        co_await p->resume(m_playerId);
}

} // namespace nolu
