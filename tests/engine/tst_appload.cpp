/*
 * Starts the engine with a real application module and checks that a frame is drawn, and that a
 * missing module or an engine that was never run gives null results instead of a crash.
 */
#include "engine/PluginRegistry.h"
#include "engine/ViewController.h"

#include <QQuickItem>
#include <QSignalSpy>
#include <QTest>

class TestAppLoad : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void loadsModuleAndDrawsFirstFrame()
    {
        nolu::engine::EngineProject project;
        // The module path comes from the environment; without it this test cannot load anything.
        project.aotLibraryPath = qEnvironmentVariable("NOLU_APP_MODULE");
        nolu::engine::ViewController controller(640, 360, project);
        QVERIFY(controller.engine());
        QVERIFY(controller.view());
        auto *root = controller.view()->rootObject();
        QVERIFY(root);
        QCOMPARE(root->property("title").toString(), QStringLiteral("NOLU Messenger"));

        bool frame = false;
        // The callback is set while the view is still hidden, so the first frame cannot be missed.
        controller.engine()->setNextFrameCallback([&] { frame = true; });
        QVERIFY(!controller.view()->isVisible());
        controller.view()->show();
        QTRY_VERIFY_WITH_TIMEOUT(frame, 5000);
    }
    void missingModuleFailsCreation()
    {
        nolu::engine::EngineProject project;
        project.aotLibraryPath = QStringLiteral("/nonexistent/app.so");
        nolu::engine::ViewController controller(100, 100, project);
        // Failure shows only in these null pointers, so callers must check them after
        // construction.
        QVERIFY(!controller.engine());
        QVERIFY(!controller.view());
    }
    void registrarNeedsRunningEngine()
    {
        nolu::engine::Engine engine(nolu::engine::EngineProject{});
        QVERIFY(!engine.pluginRegistrar(QStringLiteral("x")));
    }
};

QTEST_MAIN(TestAppLoad)
#include "tst_appload.moc"
