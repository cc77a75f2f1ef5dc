#include "plugins/file_selector/FileSelectorPluginRegistration.h"

#include "engine/PluginRegistry.h"

// Placeholder until the dialogs are implemented: nothing is registered, so
// callers see the plug-in as missing.
void registerFileSelectorPlugin(nolu::engine::PluginRegistrar *)
{
}
