#pragma once

#include <QtGlobal>

namespace nolu::engine {

// DPI of a monitor: an HMONITOR on Windows, a QScreen elsewhere. On Qt's
// platforms it is 96 times the screen's device pixel ratio, so that a size
// scaled by DPI / 96 maps back to the same device-independent size.
int dpiForMonitor(quintptr monitor);

// Rebinds the engine's output streams after the host opened a console.
void resyncOutputStreams();

} // namespace nolu::engine
