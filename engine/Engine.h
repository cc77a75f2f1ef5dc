#pragma once

#include "engine/EngineProject.h"

#include <QLibrary>
#include <QObject>
#include <QPointer>
#include <atomic>
#include <functional>
#include <memory>

#include <QQuickView>
class QQmlEngine;

namespace nolu::engine {

class PluginRegistrar;

// The UI engine: a Qt Quick view plus the loaded application module.
class Engine : public QObject {
    Q_OBJECT
public:
    explicit Engine(EngineProject project, QObject *parent = nullptr);
    ~Engine() override;

    const EngineProject &project() const { return m_project; }

    // Loads the application module and runs its entry point inside `view`.
    bool run(QQuickView *view);
    bool isRunning() const { return m_running; }

    QQmlEngine *qmlEngine() const;
    QQuickView *view() const { return m_view; }

    // Called once, on the UI thread, after the next frame has been drawn.
    void setNextFrameCallback(std::function<void()> callback);
    void reloadSystemFonts();
    // True once the view has drawn (swapped) a frame.
    bool hasDrawnFrame() const { return m_frameDrawn.load(std::memory_order_acquire); }

    // Null (with the engine's message on stderr) when the engine is not running.
    std::unique_ptr<PluginRegistrar> pluginRegistrar(const QString &pluginName);

    int fontReloadCount() const { return m_fontReloads; }

Q_SIGNALS:
    void systemFontsReloaded();
    // The engine is going (the window closed): the last moment the application
    // module can finish work, its view and event loop still there.
    void aboutToShutDown();

private:
    EngineProject m_project;
    QPointer<QQuickView> m_view;
    QLibrary m_module;
    bool m_running = false;
    int m_fontReloads = 0;
    std::function<void()> m_nextFrame;
    QMetaObject::Connection m_frameConnection;
    QMetaObject::Connection m_firstFrameConnection;
    std::atomic<bool> m_frameDrawn{false};
};

} // namespace nolu::engine
