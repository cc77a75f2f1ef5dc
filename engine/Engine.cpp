/*
 * Runs an application module, a shared library, inside a view that the host supplies. A project
 * names the files, run() loads the library, finds its entry function and calls it with the engine,
 * the view and the arguments. The running flag set there decides whether plugin registrars are
 * given out and whether shutdown is announced. The view's frame signal is used twice: to note that
 * a frame was drawn, and to call a one-time callback from the event loop.
 */
#include "engine/Engine.h"

#include "engine/AppModule.h"
#include "engine/PluginRegistry.h"

#include <QCoreApplication>
#include <QDir>
#include <QFontDatabase>
#include <QQmlEngine>
#include <QQuickView>
#include <cstdio>

namespace nolu::engine {

// Only joins names and does not check that the files exist. A relative folder "data" gives
// "data/app.so", which the Engine constructor then makes absolute.
EngineProject EngineProject::fromDataFolder(const QString &dataFolder)
{
    EngineProject p;
    const QDir dir(dataFolder);
    p.assetsPath = dir.filePath(QStringLiteral("assets"));
    p.icuDataPath = dir.filePath(QStringLiteral("icudtl.dat"));
    p.aotLibraryPath = dir.filePath(QStringLiteral("app.so"));
    return p;
}

namespace {
// Relative project paths are relative to the folder of the host program.
QString resolved(const QString &path)
{
    // An empty path stays empty, as it would otherwise turn into the program's own folder. Without
    // an application object that folder is not known, so the path is returned as it came.
    if (path.isEmpty() || QDir::isAbsolutePath(path) || !QCoreApplication::instance())
        return path;
    return QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(path);
}
} // namespace

Engine::Engine(EngineProject project, QObject *parent) : QObject(parent), m_project(std::move(project))
{
    m_project.assetsPath = resolved(m_project.assetsPath);
    m_project.icuDataPath = resolved(m_project.icuDataPath);
    m_project.aotLibraryPath = resolved(m_project.aotLibraryPath);
}

Engine::~Engine()
{
    // Announced first, while the engine is still whole, and only if the module was started.
    if (m_running)
        Q_EMIT aboutToShutDown();
    QObject::disconnect(m_frameConnection);
    QObject::disconnect(m_firstFrameConnection);
    // The module is never unloaded while QML objects from it may still live.
}

QQmlEngine *Engine::qmlEngine() const
{
    return m_view ? m_view->engine() : nullptr;
}

bool Engine::run(QQuickView *view)
{
    // A second call succeeds without loading anything, and the view passed to it is ignored.
    if (m_running)
        return true;
    // Set before the module starts, so that its entry function can already use qmlEngine() and the
    // next-frame callback.
    m_view = view;
    // Swaps may come from the render thread: only the flag is touched there.
    m_firstFrameConnection = connect(
        view, &QQuickWindow::frameSwapped, this,
        [this] { m_frameDrawn.store(true, std::memory_order_release); },
        Qt::DirectConnection);
    m_module.setFileName(m_project.aotLibraryPath);
    // Makes the module's symbols visible to libraries that are loaded after it.
    m_module.setLoadHints(QLibrary::ExportExternalSymbolsHint);
    if (!m_module.load()) {
        std::fprintf(stderr, "Failed to load application module: %s\n", qPrintable(m_module.errorString()));
        return false;
    }
    auto entry = reinterpret_cast<AppEntryFunction>(m_module.resolve(kAppEntrySymbol));
    if (!entry) {
        std::fprintf(stderr, "Application module has no entry point.\n");
        return false;
    }
    // Lives on the stack for the length of the entry call, so the module has to copy what it wants
    // to keep.
    AppContext context;
    context.engine = this;
    context.qmlEngine = view->engine();
    context.view = view;
    for (const auto &arg : m_project.entrypointArguments)
        context.arguments.append(QString::fromStdString(arg));
    // Set before the call, since pluginRegistrar() refuses an engine that is not running and the
    // module may need it while it starts. Taken back if the entry function returns anything but 0.
    m_running = true;
    if (entry(&context) != 0) {
        m_running = false;
        return false;
    }
    return true;
}

// Holds one callback: a new one replaces one that is still waiting, which is then never called.
void Engine::setNextFrameCallback(std::function<void()> callback)
{
    m_nextFrame = std::move(callback);
    QObject::disconnect(m_frameConnection);
    if (!m_view)
        return;
    m_frameConnection = connect(
        m_view, &QQuickWindow::frameSwapped, this, [this] {
            // Disconnected and emptied before the call, so the callback can ask for the next frame
            // itself. Clearing afterwards would wipe out the new request.
            QObject::disconnect(m_frameConnection);
            auto cb = std::move(m_nextFrame);
            m_nextFrame = nullptr;
            if (cb)
                cb();
        },
        Qt::QueuedConnection);
}

void Engine::reloadSystemFonts()
{
    // Qt keeps no public cache of system fonts to drop: new lookups see
    // installed fonts; listeners re-resolve their fonts on the signal.
    ++m_fontReloads;
    emit systemFontsReloaded();
}

// Each call makes a new registrar, owned by the caller, even for a name used before.
std::unique_ptr<PluginRegistrar> Engine::pluginRegistrar(const QString &pluginName)
{
    if (!m_running) {
        std::fprintf(stderr, "Cannot get plugin registrar on an engine that isn't running; call Run first.\n");
        return nullptr;
    }
    return std::make_unique<PluginRegistrar>(this, pluginName);
}

} // namespace nolu::engine
