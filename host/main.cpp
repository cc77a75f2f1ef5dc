#include "engine/EngineProject.h"
#include "engine/ViewController.h"

#include <QDir>
#include <QGuiApplication>
#include <QQuickStyle>

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    QQuickStyle::setStyle(QStringLiteral("Basic"));
    auto project = nolu::engine::EngineProject::fromDataFolder(
        QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("data")));
    for (int i = 1; i < argc; ++i)
        project.entrypointArguments.emplace_back(argv[i]);
    nolu::engine::ViewController controller(1280, 720, project);
    if (!controller.engine() || !controller.view())
        return 1;
    controller.view()->setTitle(QStringLiteral("NOLU Messenger"));
    controller.view()->setPosition(10, 10);
    auto *view = controller.view();
    controller.engine()->setNextFrameCallback([view] { view->showNormal(); });
    view->create();
    controller.forceRedraw();
    return app.exec();
}
