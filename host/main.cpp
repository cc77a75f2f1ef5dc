// Entry point of nolu_app: the Qt application object the engine needs, the
// platform layer of this system, then the host's own start-up.

#include "HostVersion.h"
#include "engine/PluginRegistry.h"
#include "engine/ProcessMemory.h"
#include "host/HostMain.h"
#include "host/PlatformTheme.h"
#include "host/QtEngineLibrary.h"

#include <QGuiApplication>
#include <QIcon>
#include <QQuickStyle>
#include <cstdio>

#ifdef _WIN32
#include "host/platform/Win32WinApi.h"
#include <stdlib.h>
#include <windows.h>
#else
#include "host/platform/QtWinApi.h"
#endif

namespace {

// For the start-up benchmark only (NOLU_REPORT_FIRST_FRAME set): writes a
// line to stderr when the engine's first frame shows the window.
class FirstFrameReporter : public nolu::host::EngineLibrary {
public:
    explicit FirstFrameReporter(nolu::host::EngineLibrary &inner) : m_inner(inner) {}

    std::unique_ptr<nolu::host::ViewControllerHandle> createViewController(
        int width, int height, const nolu::engine::EngineProject &project) override
    {
        auto controller = m_inner.createViewController(width, height, project);
        if (controller && controller->engine())
            return std::make_unique<Controller>(std::move(controller));
        return controller;
    }
    int dpiForMonitor(nolu::host::platform::Monitor monitor) override { return m_inner.dpiForMonitor(monitor); }
    void resyncOutputStreams() override { m_inner.resyncOutputStreams(); }

private:
    class Controller : public nolu::host::ViewControllerHandle, public nolu::host::EngineHandle {
    public:
        explicit Controller(std::unique_ptr<nolu::host::ViewControllerHandle> inner) : m_inner(std::move(inner)) {}
        nolu::host::EngineHandle *engine() override { return this; }
        bool hasView() const override { return m_inner->hasView(); }
        nolu::host::platform::Hwnd viewNativeWindow() const override { return m_inner->viewNativeWindow(); }
        void forceRedraw() override { m_inner->forceRedraw(); }
        std::optional<nolu::host::platform::LResult> handleTopLevelWindowProc(
            nolu::host::platform::Hwnd w, nolu::host::platform::UInt m, nolu::host::platform::WParam wp,
            nolu::host::platform::LParam lp) override
        {
            return m_inner->handleTopLevelWindowProc(w, m, wp, lp);
        }
        void setNextFrameCallback(std::function<void()> callback) override
        {
            m_inner->engine()->setNextFrameCallback([callback = std::move(callback)] {
                if (callback)
                    callback();
                std::fprintf(stderr, "nolu-first-frame\n");
                std::fflush(stderr);
            });
        }
        void reloadSystemFonts() override { m_inner->engine()->reloadSystemFonts(); }
        std::unique_ptr<nolu::engine::PluginRegistrar> pluginRegistrar(const QString &name) override
        {
            return m_inner->engine()->pluginRegistrar(name);
        }

    private:
        std::unique_ptr<nolu::host::ViewControllerHandle> m_inner;
    };

    nolu::host::EngineLibrary &m_inner;
};

int run(int argc, char **argv)
{
    nolu::engine::keepFreedMemoryReturnable();
    nolu::host::choosePlatformTheme();
    QGuiApplication app(argc, argv);
    // Names and version from the version block: the application module's
    // per-application data folder follows the company and product names.
    QCoreApplication::setOrganizationName(QString::fromUtf8(nolu::host::version::kCompanyName));
    QCoreApplication::setApplicationName(QString::fromUtf8(nolu::host::version::kProductName));
    QCoreApplication::setApplicationVersion(QString::fromUtf8(nolu::host::version::kProductVersion));
    QQuickStyle::setStyle(QStringLiteral("Basic"));
    // The taskbar and title bar show our icon; desktop entries name it too.
    QGuiApplication::setWindowIcon(QIcon(QStringLiteral(":/host/icon.svg")));
    QGuiApplication::setDesktopFileName(QStringLiteral("nolu-messenger"));

#ifdef _WIN32
    nolu::host::platform::Win32WinApi api;
#else
    nolu::host::platform::QtWinApi api;
#endif
    nolu::host::QtEngineLibrary engineLibrary;
    if (qEnvironmentVariableIsSet("NOLU_REPORT_FIRST_FRAME")) {
        FirstFrameReporter reporter(engineLibrary);
        return nolu::host::HostMain(api, reporter);
    }
    return nolu::host::HostMain(api, engineLibrary);
}
} // namespace

#ifdef _WIN32
int APIENTRY wWinMain(HINSTANCE, HINSTANCE, wchar_t *, int)
{
    // The command line is read again by the host through GetCommandLineW.
    return run(__argc, __argv);
}
#else
int main(int argc, char **argv)
{
    return run(argc, argv);
}
#endif
