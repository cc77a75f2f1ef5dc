// The plug-in against Chromium's WebRTC stack: a page served here on
// 127.0.0.1 calls the client (and is called by it); each side must decode
// the other's audio and video.

#include "RtcTestKit.h"

#include "plugins/webrtc/GstWebRtc.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponse>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace nolu::engine;
using namespace rtctest;

class TestWebRtcChromium : public QObject {
    Q_OBJECT

    QHttpServer m_server;
    quint16 m_port = 0;
    QJsonArray m_toPage;
    QList<QJsonObject> m_fromPage;
    QJsonObject m_pageStats;
    QStringList m_pageErrors;
    bool m_hello = false;

private Q_SLOTS:
    void initTestCase()
    {
        m_server.route("/", [] {
            QFile page(QStringLiteral(NOLU_TESTS_SOURCE_DIR "/webrtc/interop_page.html"));
            page.open(QIODevice::ReadOnly);
            return QHttpServerResponse("text/html", page.readAll());
        });
        m_server.route("/to-page", [this] {
            const auto out = std::exchange(m_toPage, QJsonArray{});
            return QHttpServerResponse(out);
        });
        m_server.route("/<arg>", QHttpServerRequest::Method::Post, [this](const QString &what, const QHttpServerRequest &req) {
            const auto body = QJsonDocument::fromJson(req.body()).object();
            if (what == QLatin1String("hello"))
                m_hello = true;
            else if (what == QLatin1String("to-client"))
                m_fromPage.append(body);
            else if (what == QLatin1String("stats"))
                m_pageStats = body;
            else if (what == QLatin1String("log"))
                m_pageErrors.append(body.value("error").toString());
            return QHttpServerResponse(QHttpServerResponse::StatusCode::Ok);
        });
        m_port = m_server.listen(QHostAddress::LocalHost, 0);
        QVERIFY(m_port != 0);
    }

    void call_data()
    {
        QTest::addColumn<bool>("clientCalls");
        QTest::addColumn<QString>("pageCodec");
        QTest::newRow("client is the caller") << true << QString();
        QTest::newRow("client is the callee") << false << QString();
        QTest::newRow("client answers an H.264-only offer") << false << QStringLiteral("H264");
    }

    void call()
    {
        QFETCH(bool, clientCalls);
        QFETCH(QString, pageCodec);
        const QString chromium = QStandardPaths::findExecutable(QStringLiteral("chromium"));
        if (chromium.isEmpty())
            QSKIP("Chromium is not installed (scripts/install-deps.sh installs it)");
        m_toPage = {};
        m_fromPage.clear();
        m_pageStats = {};
        m_pageErrors.clear();
        m_hello = false;

        nolu::plugins::webrtc::GstWebRtc rtc;
        rtc.setMediaOptions(RtcMediaOptions{true, false, false, {QStringLiteral("127.0.0.1")}});
        const LocalPeer peer = localPeer(rtc, QJsonObject{{"audio", true}, {"video", true}}, QJsonObject{{"iceServers", QJsonArray{}}});
        RtcMediaStreamPtr local = peer.local;
        RtcPeerConnectionPtr pc = peer.pc;
        connect(pc.get(), &RtcPeerConnection::iceCandidate, this, [this](RtcIceCandidate c) {
            m_toPage.append(QJsonObject{{"type", "candidate"}, {"candidate", c.candidate}, {"mid", c.sdpMid}, {"index", c.sdpMLineIndex}});
        });

        QTemporaryDir profile;
        QProcess browser;
        browser.setProcessChannelMode(QProcess::MergedChannels);
        browser.start(chromium, {"--headless=new", "--no-sandbox", "--disable-gpu", "--use-fake-device-for-media-stream",
                                 "--use-fake-ui-for-media-stream", "--disable-background-networking", "--no-first-run",
                                 "--disable-default-apps", "--disable-extensions", "--disable-sync", "--metrics-recording-only",
                                 "--disable-component-update", "--autoplay-policy=no-user-gesture-required", "--user-data-dir=" + profile.path(),
                                 QStringLiteral("http://127.0.0.1:%1/?mode=%2&codec=%3").arg(m_port).arg(clientCalls ? "callee" : "caller", pageCodec)});
        if (!browser.waitForStarted(10000))
            QSKIP(qPrintable("Chromium cannot start: " + browser.errorString()));
        auto stopBrowser = qScopeGuard([&] {
            browser.kill();
            browser.waitForFinished(5000);
        });
        if (!QTest::qWaitFor([&] { return m_hello || browser.state() == QProcess::NotRunning; }, 30000) || !m_hello) {
            if (browser.state() == QProcess::NotRunning)
                QSKIP(qPrintable("Chromium cannot start: " + QString::fromLocal8Bit(browser.readAll().right(600))));
            QFAIL("Chromium runs but never loaded the page");
        }

        bool remoteSet = false;
        bool noCodec = false;
        auto handle = [&] {
            while (!m_fromPage.isEmpty()) {
                const auto m = m_fromPage.takeFirst();
                const QString type = m.value("type").toString();
                if (type == QLatin1String("no-codec")) {
                    noCodec = true;
                } else if (type == QLatin1String("ready") && clientCalls) {
                    auto offer = run(pc->createOffer(constraints()));
                    run(pc->setLocalDescription(offer));
                    m_toPage.append(QJsonObject{{"type", "offer"}, {"sdp", offer.sdp}});
                } else if (type == QLatin1String("offer")) {
                    run(pc->setRemoteDescription({"offer", m.value("sdp").toString()}));
                    remoteSet = true;
                    auto answer = run(pc->createAnswer(constraints()));
                    run(pc->setLocalDescription(answer));
                    m_toPage.append(QJsonObject{{"type", "answer"}, {"sdp", answer.sdp}});
                } else if (type == QLatin1String("answer")) {
                    run(pc->setRemoteDescription({"answer", m.value("sdp").toString()}));
                    remoteSet = true;
                } else if (type == QLatin1String("candidate")) {
                    run(pc->addCandidate({m.value("candidate").toString(), m.value("mid").toString(), m.value("index").toInt()}));
                }
            }
        };
        QTimer pump;
        connect(&pump, &QTimer::timeout, this, handle);
        pump.start(20);
        const bool flowing = QTest::qWaitFor(
            [&] {
                const auto s = pc->stats();
                return noCodec || (remoteSet && s.value("videoFramesReceived").toDouble() > 20 && s.value("audioFramesReceived").toDouble() > 20 && m_pageStats.value("video").toDouble() > 20 && m_pageStats.value("audio").toDouble() > 4800);
            },
            40000);
        pump.stop();
        if (noCodec)
            QSKIP(qPrintable("this Chromium cannot send " + pageCodec));
        QVERIFY2(flowing, qPrintable(QStringLiteral("client %1 ice %4, page %2, page errors %3")
                                         .arg(QString::fromUtf8(QJsonDocument(pc->stats()).toJson(QJsonDocument::Compact)),
                                              QString::fromUtf8(QJsonDocument(m_pageStats).toJson(QJsonDocument::Compact)),
                                              m_pageErrors.join(QStringLiteral("; ")))
                                         .arg(int(pc->iceConnectionState()))));
        QCOMPARE(pc->connectionState(), RtcPeerConnection::ConnectionState::Connected);
        if (!pageCodec.isEmpty())
            QCOMPARE(pc->stats().value("videoCodec").toString(), pageCodec);
        run(pc->close());
        run(local->dispose());
    }
};

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    TestWebRtcChromium t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_webrtc_chromium.moc"
