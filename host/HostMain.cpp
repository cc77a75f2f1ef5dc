/*
 * Runs the program from console set-up to exit code. HostMain settles the console, starts COM on
 * this thread, builds the project with the converted arguments, opens the main window and then
 * pumps messages until getMessage returns false. Every system call goes through the WinApi passed
 * in, and the engine through EngineLibrary.
 */
#include "host/HostMain.h"

#include "host/MainWindow.h"

#include <memory>

namespace nolu::host {

using namespace platform;

void OpenDebugConsole(WinApi &api, EngineLibrary &engineLibrary)
{
    if (!api.allocConsole())
        return;
    // Each stream falls back separately: if reopening it on the console fails, stdout is
    // duplicated onto its descriptor, 1 for output and 2 for errors. The engine's streams are
    // resynced last, once both are settled.
    if (!api.reopenStdStream(StdStream::Output, "CONOUT$", "w"))
        api.duplicateStdoutOnto(1);
    if (!api.reopenStdStream(StdStream::Error, "CONOUT$", "w"))
        api.duplicateStdoutOnto(2);
    api.syncWithStdio();
    engineLibrary.resyncOutputStreams();
}

std::string WideToUtf8(WinApi &api, const char16_t *wide)
{
    if (!wide)
        return {};
    // The length is counted by hand, so the scan never goes past the limit even when no terminator
    // turns up. As the terminator is not counted, the result has none either: for u"é" the length
    // is 1, the first call gives size 2 and the string holds two bytes.
    int length = 0;
    while (length < kMaxConvertedWideChars && wide[length] != u'\0')
        ++length;
    const int size = api.wideCharToUtf8(wide, length, nullptr, 0);
    if (size == 0)
        return {};
    std::string out(static_cast<std::size_t>(size), '\0');
    const int written = api.wideCharToUtf8(wide, length, out.data(), size);
    if (written == 0)
        return {};
    out.resize(static_cast<std::size_t>(written));
    return out;
}

std::vector<std::string> CommandLineArgumentsUtf8(WinApi &api)
{
    const auto argv = api.commandLineToArgv(api.getCommandLine());
    if (!argv)
        return {};
    std::vector<std::string> arguments;
    for (std::size_t i = 1; i < argv->size(); ++i)
        arguments.push_back(WideToUtf8(api, (*argv)[i].c_str()));
    return arguments;
}

int HostMain(WinApi &api, EngineLibrary &engineLibrary)
{
    // Started from a console: keep it. Started from the desktop: no console,
    // unless a debugger wants one.
    if (!api.attachParentConsole() && api.isDebuggerPresent())
        OpenDebugConsole(api, engineLibrary);

    api.coInitializeEx(nullptr, kCoInitApartmentThreaded);

    engine::EngineProject project = engine::EngineProject::fromDataFolder(QStringLiteral("data"));
    project.entrypointArguments = CommandLineArgumentsUtf8(api);

    auto window = std::make_unique<MainWindow>(api, engineLibrary, project);
    if (!window->Open(u"NOLU Messenger", Point{10, 10}, Size{1280, 720})) {
        window.reset();
        return 1;
    }
    // Set only after Open has succeeded; a failed start returns 1 above without entering the
    // message loop.
    window->SetQuitWhenClosed(true);

    Msg msg;
    while (api.getMessage(msg, nullptr, 0, 0)) {
        api.translateMessage(msg);
        api.dispatchMessage(msg);
    }

    api.coUninitialize();
    window.reset();
    return 0;
}

} // namespace nolu::host
