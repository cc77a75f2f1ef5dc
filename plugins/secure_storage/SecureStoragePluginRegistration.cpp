#include "plugins/secure_storage/SecureStoragePluginRegistration.h"

#include "engine/PluginRegistry.h"

// Placeholder until the feature that first uses it implements the plug-in:
// nothing is registered, so callers see the plug-in as missing.
void registerSecureStoragePlugin(nolu::engine::PluginRegistrar *)
{
}

NOLU_PLUGIN_ENTRY(secure_storage, registerSecureStoragePlugin)
