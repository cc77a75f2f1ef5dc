#pragma once

#include "host/EngineLibrary.h"
#include "host/platform/WinApi.h"

#include <string>
#include <vector>

namespace nolu::host {

inline constexpr int kMaxConvertedWideChars = 32767;

// Opens a console for the standard streams (only when the host has no parent
// console and runs under a debugger).
void OpenDebugConsole(platform::WinApi &api, EngineLibrary &engineLibrary);

// The command-line arguments after the program name, as UTF-8; an argument
// that cannot be converted keeps its place as an empty string.
std::vector<std::string> CommandLineArgumentsUtf8(platform::WinApi &api);

// Empty on a null input or on any conversion failure; at most the first
// 32767 wide characters are converted.
std::string WideToUtf8(platform::WinApi &api, const char16_t *wide);

// The program from start-up to exit: console, COM, engine project, main
// window, message loop. Returns the process exit code.
int HostMain(platform::WinApi &api, EngineLibrary &engineLibrary);

} // namespace nolu::host
