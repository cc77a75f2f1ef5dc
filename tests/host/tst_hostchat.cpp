// The host as a user starts it (real engine, app.so, the plug-in libraries
// from out/plugins) against the fake service: signing in and opening a chat
// loads no media plug-in; the first call then brings in the WebRTC one.

#include "engine/PluginRegistry.h"
#include "fake/FakeService.h"
#include "host/MainWindow.h"
#include "host/QtEngineLibrary.h"
#include "host/platform/QtWinApi.h"

#include <QFile>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQmlContext>
#include <QQmlExpression>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickView>
#include <QTemporaryDir>
#include <QTest>

using namespace nolu;
using namespace nolu::host;
using namespace nolu::host::platform;
using namespace nolu::test;

namespace {
// Takes a snapshot of the process's memory map, where a loaded shared library shows up by its file
// path. Searching it finds a library however it was brought in, also as a dependency of another
// one.
QByteArray mappedFiles()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) ? maps.readAll() : QByteArray();
}

// Evaluates an expression in the context and scope of the root object, so names such as Router
// resolve as they would in that QML. An error is logged and the value still returned, which lets
// the polling checks below run it again until the object it needs exists.
QVariant eval(QQuickView *view, const QString &js)
{
    QQmlExpression e(qmlContext(view->rootObject()), view->rootObject(), js);
    const QVariant v = e.evaluate();
    if (e.hasError())
        qWarning() << "eval:" << e.error().toString();
    return v;
}
} // namespace

class TestHostChat : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { QQuickStyle::setStyle(QStringLiteral("Basic")); }

    void openingAChatLoadsNoMediaPluginUntilACall()
    {
        FakeService fake;
        QVERIFY(fake.start());
        const Account asha = fake.addUser({.username = QStringLiteral("asha")});
        const Account ben = fake.addUser({.username = QStringLiteral("ben")});
        FakeConversation conv;
        conv.id = fake::newId();
        conv.type = QStringLiteral("private");
        conv.members = {asha.id, ben.id};
        conv.createdBy = asha.id;
        fake.state().conversations.insert(conv.id, conv);
        // Stands in for the user who confirms the sign-in on another device: as soon as the host
        // opens a link session, the service approves it for asha.
        connect(&fake, &FakeService::linkSessionOpened, this, [&](const QString &sid) { fake.approveLink(sid, asha.id); });

        QTemporaryDir dir;
        const QJsonObject config{{QStringLiteral("api_origin"), fake.origin()},
                                 {QStringLiteral("app_data_dir"), dir.path() + QStringLiteral("/data")},
                                 {QStringLiteral("documents_dir"), dir.path() + QStringLiteral("/documents")}};
        QFile file(dir.path() + QStringLiteral("/config.json"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QJsonDocument(config).toJson());
        file.close();
        // Set before the window opens, because the file carries the fake service's address and the
        // temporary folders the run should use.
        qputenv("NOLU_CONFIG", file.fileName().toUtf8());

        QtWinApi api;
        QtEngineLibrary engine;
        MainWindow window(api, engine, engine::EngineProject::fromDataFolder(QStringLiteral("data")));
        QVERIFY(window.Open(u"NOLU Messenger", {10, 10}, {1280, 720}));
        auto *view = qobject_cast<QQuickView *>(api.contentOf(window.windowHandle()));
        QVERIFY(view && view->rootObject());
        // Nothing here signs in by hand, so reaching /home shows that the approved link session
        // went through. The macro keeps the event loop turning while it polls.
        QTRY_COMPARE_WITH_TIMEOUT(eval(view, QStringLiteral("Router.location")).toString(), QStringLiteral("/home"),
                                  60000);

        eval(view, QStringLiteral("Router.pushPage('/chat/' + encodeURIComponent('%1'), {name: 'Ben', otherUserId: '%2'})")
                       .arg(conv.id, ben.id));
        // While there is no current page the chain yields null, which toBool() turns into false,
        // so polling goes on. The last term waits until the session has finished loading, not just
        // until it exists.
        QTRY_VERIFY_WITH_TIMEOUT(
            eval(view, QStringLiteral("RootNavigator.currentPage && RootNavigator.currentPage.objectName === 'ChatScreen'"
                                      " && !!RootNavigator.currentPage.controller.session"
                                      " && !RootNavigator.currentPage.controller.session.loading"))
                .toBool(),
            10000);
        // Leaves time for a library that would be loaded late, after the chat is ready, to appear
        // in the snapshot.
        QTest::qWait(300);
        const QByteArray maps = mappedFiles();
        for (const char *library : {"libnolu_plugin_webrtc", "libnolu_plugin_audio_player", "libnolu_plugin_video_player",
                                    "libnolu_plugin_audio_capture", "libnolu_plugin_emoji_picker",
                                    "libnolu_plugin_file_selector", "libgstreamer", "libQt6Multimedia"})
            QVERIFY2(!maps.contains(library), library);
        auto &registry = engine::PluginRegistry::instance();
        // The registry is asked as well as the memory map: the map shows which files are loaded,
        // the registry which plug-ins were brought up through it.
        for (const char *name : {"webrtc", "audio_player", "video_player", "audio_capture", "emoji_picker", "file_selector"})
            QVERIFY2(!registry.isLoaded(QLatin1String(name)), name);

        // The call button is the first use.
        eval(view, QStringLiteral("RootNavigator.currentPage.initiateCall(false)"));
        // Polled, since the load need not be finished when the evaluated call returns.
        QTRY_VERIFY_WITH_TIMEOUT(registry.isLoaded(QStringLiteral("webrtc")), 10000);
        QVERIFY(mappedFiles().contains("libnolu_plugin_webrtc"));
    }
};

QTEST_MAIN(TestHostChat)
#include "tst_hostchat.moc"
