// The application module's entry point, run by the engine inside its view:
// the start-up steps in their order, then the app shell.

#include "app/AppStartup.h"
#include "app/NoluAppState.h"
#include "core/async/Async.h"
#include "core/config/AppConfig.h"
#include "core/platform/AppLifecycle.h"
#include "core/ui/images/ProtectedImageProvider.h"
#include "core/utils/FreedMemory.h"
#include "core/ui/images/QrImageProvider.h"
#include "core/theme/NoluTheme.h"
#include "engine/AppModule.h"
#include "engine/Engine.h"
#include "engine/ProcessMemory.h"

#include <QCoroQml>
#include <QDir>
#include <QFileInfo>
#include <QFont>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QQmlEngine>
#include <QQuickView>

Q_LOGGING_CATEGORY(lcEntry, "nolu.entry")

namespace {
QStringList fontFolders(const QString &moduleDir)
{
    return {QDir(moduleDir).filePath(QStringLiteral("fonts/nunito"))};
}
} // namespace

extern "C" Q_DECL_EXPORT int nolu_app_main(nolu::engine::AppContext *context)
{
    if (!context || !context->view)
        return 1;
    nolu::engine::keepFreedMemoryReturnable(); // also where a test or bench hosts the module
    const QString moduleDir = QFileInfo(context->engine->project().aotLibraryPath).absolutePath();
    // NOLU_CONFIG names another file (tests point the app at loopback with it).
    const QString configPath = qEnvironmentVariable("NOLU_CONFIG", QDir(moduleDir).filePath(QStringLiteral("config.json")));
    nolu::AppConfig::setCurrent(nolu::AppConfig::load(configPath));

    QCoro::Qml::registerTypes();
    const QString family = nolu::loadAppFonts(fontFolders(moduleDir));
    QFont font = QGuiApplication::font();
    font.setFamily(family);
    QGuiApplication::setFont(font);

    // The host's message loop ends without aboutToQuit: the engine going is the quit.
    QObject::connect(context->engine, &nolu::engine::Engine::aboutToShutDown, [] {
        if (auto *lifecycle = qobject_cast<nolu::QtAppLifecycle *>(&nolu::appLifecycleProvider()))
            lifecycle->reportQuit();
    });

    auto steps = nolu::StartupSteps::defaults();
    const auto failed = nolu::async::waitFor(nolu::runStartup(steps));
    if (!failed.isEmpty())
        qCInfo(lcEntry) << "started without:" << failed.join(QStringLiteral(", "));

    context->qmlEngine->addImportPath(QStringLiteral("qrc:/"));
    nolu::freedMemory().watch(context->qmlEngine);
    nolu::ProtectedImageProvider::install(context->qmlEngine);
    nolu::QrImageProvider::install(context->qmlEngine);
    context->view->setColor(nolu::noluThemeProvider().tBg());
    // The narrowest window the one-column layouts of the screens still fit.
    context->view->setMinimumSize(QSize(480, 560));
    context->view->setSource(QUrl(QStringLiteral("qrc:/Nolu/App/qml/Main.qml")));
    return context->view->status() == QQuickView::Error ? 1 : 0;
}
