// A voice note's bubble over the real audio player plug-in, the note served
// by the fake service in the form the recorder writes (bare AAC frames): the
// first play in a fresh process moves the time and the bar.

#include "core/async/Async.h"
#include "core/config/AppConfig.h"
#include "core/net/DownloadFailures.h"
#include "core/services/MediaCacheService.h"
#include "core/utils/MediaToken.h"
#include "engine/PluginRegistry.h"
#include "fake/FakeService.h"
#include "features/chat/ui/bubbles/AudioBubbleController.h"
#include "features/chat/ui/bubbles/BubbleRules.h"
#include "plugins/audio_player/QtAudioPlayer.h"

#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QTest>

#include <gst/gst.h>

using namespace nolu;
using namespace nolu::test;

namespace {
QByteArray recordedNote(const QString &path)
{
    GError *error = nullptr;
    const QString description = QStringLiteral(
                                    "audiotestsrc num-buffers=130 samplesperbuffer=1024 ! audio/x-raw,rate=44100,channels=1 ! audioconvert "
                                    "! voaacenc ! aacparse ! audio/mpeg,mpegversion=4,stream-format=adts ! filesink location=\"%1\"")
                                    .arg(path);
    GstElement *pipeline = gst_parse_launch(description.toUtf8().constData(), &error);
    if (!pipeline) {
        g_clear_error(&error);
        return {};
    }
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    GstBus *bus = gst_element_get_bus(pipeline);
    if (GstMessage *m = gst_bus_timed_pop_filtered(bus, 20 * GST_SECOND, GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR)))
        gst_message_unref(m);
    gst_object_unref(bus);
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
} // namespace

class TestVoiceBubble : public QObject {
    Q_OBJECT
    QTemporaryDir m_root;
    FakeService m_fake;
    Account m_user;
    plugins::QtAudioPlayer *m_player = nullptr;

private Q_SLOTS:
    void initTestCase()
    {
        gst_init(nullptr, nullptr);
        QVERIFY(m_fake.start());
        m_user = m_fake.addUser({.username = QStringLiteral("asha")});
        AppConfig config;
        config.apiOrigin = m_fake.origin();
        config.documentsDir = m_root.filePath(QStringLiteral("docs"));
        AppConfig::setCurrent(config);
        const QString token = m_user.token;
        MediaToken::instance().setSources([token] { return token; },
                                          [token]() -> QCoro::Task<QString> { co_return token; });
        MediaCacheService::instance().setBaseDir(m_root.filePath(QStringLiteral("cache")));
        MediaCacheService::instance().useAccount(m_user.id, false);
        m_player = new plugins::QtAudioPlayer(this);
        engine::PluginRegistry::instance().registerPlugin(QLatin1String(engine::AudioPlayerPlugin::kRegistrationName),
                                                          m_player);
    }

    void firstPlayMovesTheTimeAndTheBar()
    {
        const QByteArray bytes = recordedNote(m_root.filePath(QStringLiteral("recorded.aac")));
        QVERIFY(bytes.size() > 4096);
        const QString id = QStringLiteral("m1");
        m_fake.state().media.insert(id, MediaBlob{id, m_user.id, QStringLiteral("voice.aac"), QStringLiteral("audio/aac"),
                                                  QStringLiteral("audio"), bytes});
        AudioBubbleController bubble;
        bubble.setUrl(bubbles::mediaAddress(id));
        bubble.componentComplete();
        QTRY_VERIFY_WITH_TIMEOUT(!bubble.localPath().isEmpty(), 10000);
        // The length before any play: the bubble shows it in place of 00:00.
        QTRY_VERIFY_WITH_TIMEOUT(bubble.durationMs() > 2500, 5000);
        QCOMPARE(bubble.timeText(), QStringLiteral("00:03"));

        bubble.toggle();
        QTRY_VERIFY_WITH_TIMEOUT(bubble.playing(), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(bubble.positionMs() >= 1000, 5000);
        QVERIFY(bubble.progress() > 0.25 && bubble.progress() < 1.0);
        QVERIFY(bubble.timeText() != QStringLiteral("00:00"));
        // The end rewinds and shows the length again.
        QTRY_VERIFY_WITH_TIMEOUT(!bubble.playing(), 5000);
        QCOMPARE(bubble.positionMs(), qint64(0));
        QCOMPARE(bubble.timeText(), QStringLiteral("00:03"));
    }

    // A note that downloads whole but does not play: the bubble says so and
    // remembers it like a failed download, so neither a view again nor the
    // next start fetches it; one Retry fetches it once.
    void unplayableNoteIsShownRememberedAndRetriedOnce()
    {
        DownloadFailures::instance().clear();
        const QString id = QStringLiteral("m-broken");
        m_fake.state().media.insert(id, MediaBlob{id, m_user.id, QStringLiteral("voice.aac"), QStringLiteral("audio/aac"),
                                                  QStringLiteral("audio"), QByteArray("not a voice note ").repeated(400)});
        const QString path = QStringLiteral("/media/") + id;
        const QString address = bubbles::mediaAddress(id);
        m_fake.clearLog();
        {
            AudioBubbleController bubble;
            bubble.setUrl(address);
            bubble.componentComplete();
            QTRY_VERIFY_WITH_TIMEOUT(!bubble.failure().isEmpty(), 20000);
            QVERIFY(bubble.localPath().isEmpty());
            QCOMPARE(m_fake.requests("GET", path).size(), 1);
        }
        // Shown again: the failure, without a request.
        AudioBubbleController again;
        again.setUrl(address);
        again.componentComplete();
        QTRY_VERIFY(!again.failure().isEmpty());
        QTest::qWait(300);
        QCOMPARE(m_fake.requests("GET", path).size(), 1);
        // Retry: one request, and the failure again.
        again.retry();
        QTRY_VERIFY_WITH_TIMEOUT(m_fake.requests("GET", path).size() >= 2, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!again.failure().isEmpty() && !again.loading(), 20000);
        QTest::qWait(300);
        QCOMPARE(m_fake.requests("GET", path).size(), 2);
    }
};

QTEST_MAIN(TestVoiceBubble)
#include "tst_voicebubble.moc"
