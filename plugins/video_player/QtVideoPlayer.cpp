/*
 * Plays videos with one QMediaPlayer and one QAudioOutput for each id, kept in a hash that the
 * other calls look up. create() connects the signals, sets the source and then waits until the
 * media has loaded, so an id is returned only for a video that opened. The picture size comes from
 * the track data or from the frames of the attached sink. An unknown id is ignored or answered
 * with zero or an invalid size.
 */
#include "plugins/video_player/QtVideoPlayer.h"

#include "plugins/media_common/HeaderedMediaSource.h"

#include <QAudioOutput>
#include <QCoroSignal>
#include <QMediaMetaData>
#include <QMediaPlayer>
#include <QNetworkReply>
#include <QVideoFrame>
#include <QVideoSink>

#include <stdexcept>

namespace nolu::plugins {

namespace {
constexpr int kOpenLimitMs = 60000;

QSize resolutionOf(const QMediaPlayer &player)
{
    const auto tracks = player.videoTracks();
    const int active = player.activeVideoTrack();
    // The index is -1 when no video track is active. Then, or when the track names no size, the
    // metadata of the whole media is asked, and that answer may be empty too.
    if (active >= 0 && active < tracks.size()) {
        const QSize s = tracks.at(active).value(QMediaMetaData::Resolution).toSize();
        if (s.isValid() && !s.isEmpty())
            return s;
    }
    return player.metaData().value(QMediaMetaData::Resolution).toSize();
}
} // namespace

QtVideoPlayer::QtVideoPlayer(QObject *parent) : engine::VideoPlayerPlugin(parent) {}

QtVideoPlayer::~QtVideoPlayer()
{
    for (auto &p : m_players)
        dropPlayer(p);
}

void QtVideoPlayer::dropPlayer(Player &p)
{
    // Deletion is deferred because the call may come from inside one of the player's own signals.
    // The entry is only reset here; taking it out of the hash is left to the caller.
    if (p.player) {
        p.player->stop();
        p.player->deleteLater();
    }
    if (p.output)
        p.output->deleteLater();
    dropHeaderedSource(p.stream);
    p = Player{};
}

QCoro::Task<qint64> QtVideoPlayer::create(QUrl source, QMap<QString, QString> httpHeaders)
{
    // Ids count up and are not reused, even after a failed open, so a late signal cannot be taken
    // for another video's.
    const qint64 id = m_nextId++;
    Player p;
    p.player = new QMediaPlayer();
    p.output = new QAudioOutput();
    p.player->setAudioOutput(p.output);
    QMediaPlayer *player = p.player;
    connect(player, &QMediaPlayer::positionChanged, this, [this, id](qint64 ms) { Q_EMIT positionChanged(id, ms); });
    connect(player, &QMediaPlayer::durationChanged, this, [this, id](qint64 ms) { Q_EMIT durationChanged(id, ms); });
    connect(player, &QMediaPlayer::playbackStateChanged, this, [this, id](QMediaPlayer::PlaybackState s) {
        Q_EMIT playingChanged(id, s == QMediaPlayer::PlayingState);
    });
    connect(player, &QMediaPlayer::mediaStatusChanged, this, [this, id, player](QMediaPlayer::MediaStatus s) {
        // A looping player has a loop count other than 1 and so does not report completion.
        if (s == QMediaPlayer::EndOfMedia && player->loops() == 1)
            Q_EMIT completed(id);
    });
    connect(player, &QMediaPlayer::errorOccurred, this,
            [this, id](QMediaPlayer::Error, const QString &message) { Q_EMIT failed(id, message); });
    connect(player, &QMediaPlayer::tracksChanged, this, [this, id] {
        // The tracks may become known before create() has inserted the entry, or after dispose()
        // has removed it.
        auto it = m_players.find(id);
        if (it == m_players.end())
            return;
        const QSize s = resolutionOf(*it->player);
        if (s.isValid() && !s.isEmpty() && s != it->size) {
            it->size = s;
            Q_EMIT videoSizeChanged(id, s);
        }
    });

    p.stream = setHeaderedSource(m_network, *player, source, httpHeaders);
    m_players.insert(id, p);

    QPointer<QMediaPlayer> guard = player;
    // The limit counts rounds of 250 ms, 240 of them for 60000, and a status change can end a
    // round early.
    for (int waited = 0;; waited += 250) {
        // Each wait lets the event loop run, so dispose() may have removed the entry meanwhile;
        // both it and the object are checked again before use.
        if (!guard || !m_players.contains(id))
            throw std::runtime_error("the player was disposed");
        const auto status = guard->mediaStatus();
        if (guard->error() != QMediaPlayer::NoError || status == QMediaPlayer::InvalidMedia) {
            // The text is copied first, since dropPlayer() gives the player up.
            const QString message = guard->errorString();
            dropPlayer(m_players[id]);
            m_players.remove(id);
            throw std::runtime_error(message.isEmpty() ? "the video cannot be opened" : message.toStdString());
        }
        if (status == QMediaPlayer::LoadedMedia || status == QMediaPlayer::BufferedMedia
            || status == QMediaPlayer::BufferingMedia)
            break;
        if (waited >= kOpenLimitMs) {
            dropPlayer(m_players[id]);
            m_players.remove(id);
            throw std::runtime_error("the video did not load in time");
        }
        // The timeout makes the loop look again when no status change comes, as with an error
        // reported on its own.
        co_await qCoro(guard.data(), &QMediaPlayer::mediaStatusChanged, std::chrono::milliseconds(250));
    }
    // Looked up only now, because players added during the wait may have moved the entries of the
    // hash.
    auto it = m_players.find(id);
    it->size = resolutionOf(*it->player);
    co_return id;
}

QCoro::Task<void> QtVideoPlayer::play(qint64 playerId)
{
    if (auto it = m_players.find(playerId); it != m_players.end())
        it->player->play();
    co_return;
}

QCoro::Task<void> QtVideoPlayer::pause(qint64 playerId)
{
    if (auto it = m_players.find(playerId); it != m_players.end())
        it->player->pause();
    co_return;
}

QCoro::Task<void> QtVideoPlayer::seekTo(qint64 playerId, qint64 positionMs)
{
    if (auto it = m_players.find(playerId); it != m_players.end())
        it->player->setPosition(positionMs);
    co_return;
}

QCoro::Task<qint64> QtVideoPlayer::position(qint64 playerId)
{
    auto it = m_players.find(playerId);
    co_return it == m_players.end() ? 0 : it->player->position();
}

QCoro::Task<void> QtVideoPlayer::setLooping(qint64 playerId, bool looping)
{
    if (auto it = m_players.find(playerId); it != m_players.end())
        it->player->setLoops(looping ? QMediaPlayer::Infinite : 1);
    co_return;
}

QCoro::Task<void> QtVideoPlayer::setVolume(qint64 playerId, double volume)
{
    if (auto it = m_players.find(playerId); it != m_players.end())
        it->output->setVolume(float(volume));
    co_return;
}

QCoro::Task<void> QtVideoPlayer::dispose(qint64 playerId)
{
    auto it = m_players.find(playerId);
    if (it != m_players.end()) {
        // The entry holds the pointers to the player and its output, so they are released before
        // it is erased.
        dropPlayer(*it);
        m_players.erase(it);
    }
    co_return;
}

QSize QtVideoPlayer::videoSize(qint64 playerId) const
{
    // For an unknown id value() yields a default Player, whose size is invalid.
    return m_players.value(playerId).size;
}

qint64 QtVideoPlayer::duration(qint64 playerId) const
{
    const auto it = m_players.constFind(playerId);
    return it == m_players.constEnd() ? 0 : it->player->duration();
}

void QtVideoPlayer::setVideoSink(qint64 playerId, QObject *videoSink)
{
    auto it = m_players.find(playerId);
    if (it == m_players.end())
        return;
    auto *sink = qobject_cast<QVideoSink *>(videoSink);
    // The old sink's connection is cut so that its frames no longer arrive. Setting the same sink
    // again returns early, or each frame would be handled twice.
    if (it->sink && it->sink != sink)
        disconnect(it->sink, nullptr, this, nullptr);
    else if (it->sink == sink && sink)
        return;
    it->sink = sink;
    it->player->setVideoOutput(sink);
    if (!sink)
        return;
    // The frame size is known from the first frame when the tracks do not say.
    // It is read from the frame itself, later on this object's thread: the sink
    // may tell of a new frame while holding its own lock, and asking it for its
    // size from inside that signal never returns.
    connect(
        sink, &QVideoSink::videoFrameChanged, this,
        [this, playerId, sink = QPointer<QVideoSink>(sink)](const QVideoFrame &frame) {
            // The call is queued, so by now the player may be disposed or may have been given
            // another sink; such a late frame must not change the size.
            auto p = m_players.find(playerId);
            if (p == m_players.end() || !sink || p->sink != sink)
                return;
            const QSize s = frame.size();
            if (s.isValid() && !s.isEmpty() && s != p->size) {
                p->size = s;
                Q_EMIT videoSizeChanged(playerId, s);
            }
        },
        Qt::QueuedConnection);
}

} // namespace nolu::plugins
