// Entry point of nolu_app: the Qt application object the engine needs, the
// platform layer of this system, then the host's own start-up.

#include "HostVersion.h"
#include "host/HostMain.h"
#include "host/QtEngineLibrary.h"

#include <QGuiApplication>
#include <QQuickStyle>

#ifdef _WIN32
#include "host/platform/Win32WinApi.h"
#include <stdlib.h>
#include <windows.h>
#else
#include "host/platform/QtWinApi.h"
#endif

namespace {
int run(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    // Names and version from the version block: the application module's
    // per-application data folder follows the company and product names.
    QCoreApplication::setOrganizationName(QString::fromUtf8(nolu::host::version::kCompanyName));
    QCoreApplication::setApplicationName(QString::fromUtf8(nolu::host::version::kProductName));
    QCoreApplication::setApplicationVersion(QString::fromUtf8(nolu::host::version::kProductVersion));
    QQuickStyle::setStyle(QStringLiteral("Basic"));

#ifdef _WIN32
    nolu::host::platform::Win32WinApi api;
#else
    nolu::host::platform::QtWinApi api;
#endif
    nolu::host::QtEngineLibrary engineLibrary;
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
