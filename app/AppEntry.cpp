// The application module's entry point, run by the engine inside its view.

#include "core/config/AppConfig.h"
#include "core/ui/images/ProtectedImageProvider.h"
#include "engine/AppModule.h"
#include "engine/Engine.h"

#include <QCoroQml>
#include <QDir>
#include <QFileInfo>
#include <QQmlEngine>
#include <QQuickView>

extern "C" Q_DECL_EXPORT int nolu_app_main(nolu::engine::AppContext *context)
{
    if (!context || !context->view)
        return 1;
    const QString moduleDir = QFileInfo(context->engine->project().aotLibraryPath).absolutePath();
    nolu::AppConfig::setCurrent(nolu::AppConfig::load(QDir(moduleDir).filePath(QStringLiteral("config.json"))));

    QCoro::Qml::registerTypes();
    context->qmlEngine->addImportPath(QStringLiteral("qrc:/"));
    nolu::ProtectedImageProvider::install(context->qmlEngine);
    context->view->setSource(QUrl(QStringLiteral("qrc:/Nolu/App/qml/Main.qml")));
    return context->view->status() == QQuickView::Error ? 1 : 0;
}
