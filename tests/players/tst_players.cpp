// The video and audio players over Qt Multimedia: a real file plays through,
// its frames reach the sink and the GUI thread never stops turning.

#include "plugins/audio_player/QtAudioPlayer.h"
#include "plugins/video_player/QtVideoPlayer.h"

#include <QCoroTask>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QVideoFrame>
#include <QVideoSink>

#include <gst/gst.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

using namespace nolu;

namespace {

// Aborts the process when the GUI thread stops turning its event loop for
// longer than `stallMs`: a lock taken forever on that thread never lets a
// test time out on its own.
class Watchdog {
public:
    explicit Watchdog(int stallMs) : m_stallMs(stallMs)
    {
        QObject::connect(&m_beat, &QTimer::timeout, [this] { ++m_beats; });
        m_beat.start(20);
        m_thread = std::thread([this] {
            std::unique_lock lock(m_mutex);
            long long seen = -1;
            while (!m_stop) {
                m_cv.wait_for(lock, std::chrono::milliseconds(m_stallMs));
                if (m_stop)
                    break;
                const long long now = m_beats.load();
                if (now == seen) {
                    std::fprintf(stderr, "FAIL: the GUI thread made no progress for %d ms\n", m_stallMs);
                    std::fflush(stderr);
                    std::abort();
                }
                seen = now;
            }
        });
    }
    ~Watchdog()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_cv.notify_all();
        m_thread.join();
    }

private:
    int m_stallMs;
    QTimer m_beat;
    std::atomic<long long> m_beats{0};
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_stop = false;
    std::thread m_thread;
};

// Runs a gst-launch style description to its end; false when it fails.
bool runPipeline(const QString &description)
{
    GError *error = nullptr;
    GstElement *pipeline = gst_parse_launch(description.toUtf8().constData(), &error);
    if (!pipeline) {
        qWarning() << "pipeline:" << (error ? error->message : "?");
        g_clear_error(&error);
        return false;
    }
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    GstBus *bus = gst_element_get_bus(pipeline);
    GstMessage *msg = gst_bus_timed_pop_filtered(bus, 20 * GST_SECOND,
                                                 GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    const bool ok = msg && GST_MESSAGE_TYPE(msg) == GST_MESSAGE_EOS;
    if (msg && !ok) {
        GError *e = nullptr;
        gst_message_parse_error(msg, &e, nullptr);
        qWarning() << "pipeline error:" << (e ? e->message : "?");
        g_clear_error(&e);
    }
    if (msg)
        gst_message_unref(msg);
    gst_object_unref(bus);
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    return ok;
}

template <typename T> T await(QCoro::Task<T> task)
{
    return QCoro::waitFor(std::move(task));
}

} // namespace

class TestPlayers : public QObject {
    Q_OBJECT
private:
    QTemporaryDir m_dir;
    QString m_mp4, m_wav, m_m4a, m_aac;

private slots:
    void initTestCase()
    {
        gst_init(nullptr, nullptr);
        QVERIFY(m_dir.isValid());
        m_mp4 = m_dir.filePath(QStringLiteral("clip.mp4"));
        m_wav = m_dir.filePath(QStringLiteral("note.wav"));
        m_m4a = m_dir.filePath(QStringLiteral("note.m4a"));
        m_aac = m_dir.filePath(QStringLiteral("recorded.m4a"));
        // Two seconds of a 160x120 test picture in H.264, as a phone would send it.
        QVERIFY(runPipeline(QStringLiteral("videotestsrc num-buffers=30 ! video/x-raw,width=160,height=120,framerate=15/1 "
                                           "! videoconvert ! openh264enc ! h264parse ! mp4mux ! filesink location=\"%1\"")
                                .arg(m_mp4)));
        // Three seconds of a tone, a voice note's length.
        QVERIFY(runPipeline(QStringLiteral("audiotestsrc num-buffers=130 samplesperbuffer=1024 ! audio/x-raw,rate=44100,channels=1 "
                                           "! wavenc ! filesink location=\"%1\"")
                                .arg(m_wav)));
        // The voice-note form the app keeps: AAC in an MP4 container.
        QVERIFY(runPipeline(QStringLiteral("audiotestsrc num-buffers=130 samplesperbuffer=1024 ! audio/x-raw,rate=44100,channels=1 "
                                           "! audioconvert ! voaacenc ! mp4mux ! filesink location=\"%1\"")
                                .arg(m_m4a)));
        // What the recorder writes: bare AAC frames (ADTS), no container and no stated length.
        QVERIFY(runPipeline(QStringLiteral("audiotestsrc num-buffers=130 samplesperbuffer=1024 ! audio/x-raw,rate=44100,channels=1 "
                                           "! audioconvert ! voaacenc ! aacparse ! audio/mpeg,mpegversion=4,stream-format=adts "
                                           "! filesink location=\"%1\"")
                                .arg(m_aac)));
    }

    // The picture reaches the sink, its size is told, and the GUI thread keeps running.
    void videoPlaysThroughWithoutBlocking()
    {
        Watchdog watchdog(3000);
        plugins::QtVideoPlayer player;
        QVideoSink sink;
        int frames = 0;
        QSize frameSize;
        connect(&sink, &QVideoSink::videoFrameChanged, this, [&](const QVideoFrame &f) {
            if (f.isValid()) {
                ++frames;
                frameSize = f.size();
            }
        });
        QSignalSpy sizes(&player, &engine::VideoPlayerPlugin::videoSizeChanged);
        QSignalSpy positions(&player, &engine::VideoPlayerPlugin::positionChanged);
        QSignalSpy completed(&player, &engine::VideoPlayerPlugin::completed);

        const qint64 id = await(player.create(QUrl::fromLocalFile(m_mp4), {}));
        player.setVideoSink(id, &sink);
        await(player.play(id));
        QTRY_VERIFY_WITH_TIMEOUT(frames >= 5, 10000);
        QCOMPARE(frameSize, QSize(160, 120));
        QCOMPARE(player.videoSize(id), QSize(160, 120));
        QTRY_VERIFY_WITH_TIMEOUT(!positions.isEmpty() && positions.last().at(1).toLongLong() > 0, 5000);
        QTRY_COMPARE_WITH_TIMEOUT(completed.size(), 1, 10000);
        // Played again after its end, as the player's replay does.
        const int before = frames;
        await(player.seekTo(id, 0));
        await(player.play(id));
        QTRY_VERIFY_WITH_TIMEOUT(frames > before + 3, 10000);
        await(player.dispose(id));
        QCOMPARE(player.videoSize(id), QSize());
    }

    // A voice note's position moves from its very first play.
    void voiceNoteProgressFromFirstPlay_data()
    {
        QTest::addColumn<QString>("file");
        QTest::newRow("wav") << QStringLiteral("wav");
        QTest::newRow("m4a") << QStringLiteral("m4a");
        QTest::newRow("recorded aac") << QStringLiteral("aac");
    }
    void voiceNoteProgressFromFirstPlay()
    {
        QFETCH(QString, file);
        const QString path = file == QLatin1String("wav") ? m_wav : file == QLatin1String("aac") ? m_aac
                                                                                                 : m_m4a;
        Watchdog watchdog(3000);
        plugins::QtAudioPlayer player;
        QList<qint64> positions;
        qint64 duration = 0;
        connect(&player, &engine::AudioPlayerPlugin::positionChanged, this,
                [&](const QString &, qint64 ms) { positions.append(ms); });
        connect(&player, &engine::AudioPlayerPlugin::durationChanged, this,
                [&](const QString &, qint64 ms) { duration = ms; });
        await(player.open(QStringLiteral("note"), QUrl::fromLocalFile(path), {}));
        await(player.resume(QStringLiteral("note")));
        QTRY_VERIFY_WITH_TIMEOUT(!positions.isEmpty() && positions.last() >= 300, 5000);
        QVERIFY(duration > 2500);
        await(player.release(QStringLiteral("note")));
    }
};

QTEST_MAIN(TestPlayers)
#include "tst_players.moc"
