/*
 * Keeps one media player and audio output per id and turns their Qt signals into the plug-in's
 * own, tagged with that id. An entry is made on first use by playerFor, which also wires the
 * signals, and lives until release or the destructor. Open waits until the media is usable or has
 * failed, while play starts at once and leaves the outcome to the signals. A stream fetched for a
 * player is kept beside it, so it can be dropped when the source changes or the player goes.
 */
#include "plugins/audio_player/QtAudioPlayer.h"

#include "plugins/media_common/HeaderedMediaSource.h"

#include <QAudioOutput>
#include <QCoroFuture>
#include <QCoroSignal>
#include <QtConcurrent>
#include <QMediaPlayer>
#include <QNetworkReply>

#include <gst/pbutils/pbutils.h>

#include <stdexcept>

namespace nolu::plugins {

namespace {
// Limit for open in milliseconds, counted in steps of 250: at most 120 waits.
constexpr int kOpenLimitMs = 30000;

// The length of a local file as GStreamer's discoverer reads it (it also
// estimates bare AAC frames, which state none); 0 when unknown. Blocking.
qint64 discoveredLengthMs(const QString &path)
{
    if (!gst_is_initialized())
        gst_init(nullptr, nullptr);
    GError *error = nullptr;
    // The discoverer gives up after five seconds, which bounds how long the worker thread is held.
    GstDiscoverer *discoverer = gst_discoverer_new(5 * GST_SECOND, &error);
    if (!discoverer) {
        g_clear_error(&error);
        return 0;
    }
    qint64 ms = 0;
    gchar *uri = gst_filename_to_uri(path.toUtf8().constData(), nullptr);
    if (uri) {
        if (GstDiscovererInfo *info = gst_discoverer_discover_uri(discoverer, uri, &error)) {
            // An info object can come back for a failed or timed out discovery as well, so its
            // result is checked before the length is used.
            if (gst_discoverer_info_get_result(info) == GST_DISCOVERER_OK) {
                const GstClockTime d = gst_discoverer_info_get_duration(info);
                // An unknown duration is the largest 64-bit value and would turn into an absurd
                // length. A valid one is cut to whole milliseconds: 2345678901 ns gives 2345.
                if (GST_CLOCK_TIME_IS_VALID(d))
                    ms = qint64(d / GST_MSECOND);
            }
            gst_discoverer_info_unref(info);
        }
        g_free(uri);
    }
    g_clear_error(&error);
    g_object_unref(discoverer);
    return ms;
}
} // namespace

QtAudioPlayer::QtAudioPlayer(QObject *parent) : engine::AudioPlayerPlugin(parent) {}

QtAudioPlayer::~QtAudioPlayer()
{
    // The players have no QObject parent, so they are deleted here. Each goes before the output
    // and the stream it was using.
    for (auto &p : m_players) {
        delete p.player;
        delete p.output;
        dropHeaderedSource(p.stream);
    }
}

// Finds the player of an id or creates it. The reference points into the hash, and a later
// insertion or removal can invalidate it, so it must not be kept across a co_await.
QtAudioPlayer::Player &QtAudioPlayer::playerFor(const QString &id)
{
    auto it = m_players.find(id);
    if (it != m_players.end())
        return *it;
    Player p;
    p.player = new QMediaPlayer();
    p.output = new QAudioOutput();
    p.player->setAudioOutput(p.output);
    QMediaPlayer *player = p.player;
    // The id is captured by value, since the signals outlive this call.
    connect(player, &QMediaPlayer::playbackStateChanged, this, [this, id, player](QMediaPlayer::PlaybackState s) {
        // At the natural end the player also goes to the stopped state. Passing that on would
        // report Stopped next to Completed for the same event.
        if (s == QMediaPlayer::StoppedState && player->mediaStatus() == QMediaPlayer::EndOfMedia)
            return; // told as Completed below
        Q_EMIT stateChanged(id, s == QMediaPlayer::PlayingState  ? State::Playing
                                : s == QMediaPlayer::PausedState ? State::Paused
                                                                 : State::Stopped);
    });
    connect(player, &QMediaPlayer::mediaStatusChanged, this, [this, id](QMediaPlayer::MediaStatus s) {
        // A stall during playback counts as loading too, so the flag can rise again after the
        // first load.
        Q_EMIT loadingChanged(id, s == QMediaPlayer::LoadingMedia || s == QMediaPlayer::BufferingMedia
                                      || s == QMediaPlayer::StalledMedia);
        if (s == QMediaPlayer::EndOfMedia)
            Q_EMIT stateChanged(id, State::Completed);
    });
    connect(player, &QMediaPlayer::positionChanged, this, [this, id](qint64 ms) { Q_EMIT positionChanged(id, ms); });
    connect(player, &QMediaPlayer::durationChanged, this, [this, id](qint64 ms) { Q_EMIT durationChanged(id, ms); });
    return *m_players.insert(id, p);
}

void QtAudioPlayer::setSource(Player &p, const QUrl &source, const QMap<QString, QString> &headers)
{
    // The old stream is dropped before its pointer is overwritten, as nothing else here remembers
    // it.
    dropHeaderedSource(p.stream);
    p.stream = setHeaderedSource(m_network, *p.player, source, headers);
}

QCoro::Task<void> QtAudioPlayer::open(QString playerId, QUrl source, QMap<QString, QString> headers)
{
    Player &p = playerFor(playerId);
    // Release or the destructor can delete the player during a wait. This pointer then turns null,
    // which ends the loop and leads to the last throw.
    QPointer<QMediaPlayer> player = p.player;
    p.player->stop();
    setSource(p, source, headers);
    // Errors do not always change the media status: look again now and then.
    for (int waited = 0; player; waited += 250) {
        const auto status = player->mediaStatus();
        // Tested before the status, so a reported error wins over a status that still looks
        // usable.
        if (player->error() != QMediaPlayer::NoError)
            throw std::runtime_error(player->errorString().toStdString());
        if (status == QMediaPlayer::LoadedMedia || status == QMediaPlayer::BufferedMedia
            || status == QMediaPlayer::BufferingMedia) {
            // A recorded note (bare AAC) has no stated length: the player learns
            // it only while playing, so a bubble would show 00:00 and no
            // progress through the first play. The discoverer estimates it now.
            if (player->duration() <= 0 && source.isLocalFile()) {
                const QString path = source.toLocalFile();
                // Named: GCC 12 mishandles temporaries built inside a co_await expression.
                QFuture<qint64> discovering = QtConcurrent::run([path] { return discoveredLengthMs(path); });
                const qint64 ms = co_await discovering;
                // The player may have found the length itself meanwhile, and its own value takes
                // precedence. A live player also shows that this object still exists, since the
                // destructor deletes its players.
                if (ms > 0 && player && player->duration() <= 0)
                    Q_EMIT durationChanged(playerId, ms);
            }
            co_return;
        }
        if (status == QMediaPlayer::InvalidMedia)
            throw std::runtime_error("the audio cannot be opened");
        if (waited >= kOpenLimitMs)
            throw std::runtime_error("the audio did not load in time");
        // Wakes on a status change or after 250 ms, whichever comes first.
        co_await qCoro(player.data(), &QMediaPlayer::mediaStatusChanged, std::chrono::milliseconds(250));
    }
    throw std::runtime_error("the player was released");
}

// Returns without waiting for the media to load and sends no request headers. A source that needs
// them goes through open, followed by resume.
QCoro::Task<void> QtAudioPlayer::play(QString playerId, QUrl source)
{
    Player &p = playerFor(playerId);
    setSource(p, source, {});
    p.player->play();
    co_return;
}

// An unknown id is ignored here, as in resume, stop and seek: there is nothing to act on, and no
// player is created for it.
QCoro::Task<void> QtAudioPlayer::pause(QString playerId)
{
    if (auto it = m_players.find(playerId); it != m_players.end())
        it->player->pause();
    co_return;
}

QCoro::Task<void> QtAudioPlayer::resume(QString playerId)
{
    if (auto it = m_players.find(playerId); it != m_players.end())
        it->player->play();
    co_return;
}

QCoro::Task<void> QtAudioPlayer::stop(QString playerId)
{
    if (auto it = m_players.find(playerId); it != m_players.end())
        it->player->stop();
    co_return;
}

QCoro::Task<void> QtAudioPlayer::seek(QString playerId, qint64 positionMs)
{
    if (auto it = m_players.find(playerId); it != m_players.end())
        it->player->setPosition(positionMs);
    co_return;
}

// Creates the player if needed, so the volume can be set before there is a source; setLooping does
// the same.
QCoro::Task<void> QtAudioPlayer::setVolume(QString playerId, double volume)
{
    playerFor(playerId).output->setVolume(float(volume));
    co_return;
}

QCoro::Task<void> QtAudioPlayer::setLooping(QString playerId, bool looping)
{
    playerFor(playerId).player->setLoops(looping ? QMediaPlayer::Infinite : QMediaPlayer::Once);
    co_return;
}

QCoro::Task<void> QtAudioPlayer::release(QString playerId)
{
    auto it = m_players.find(playerId);
    if (it == m_players.end())
        co_return;
    // Copied because erasing invalidates the iterator. The entry goes first, so code that reacts
    // to the stop below finds no player under this id.
    Player p = *it;
    m_players.erase(it);
    p.player->stop();
    // Deleted later, since this call may come from a handler of one of the player's own signals.
    p.player->deleteLater();
    p.output->deleteLater();
    dropHeaderedSource(p.stream);
}

} // namespace nolu::plugins
