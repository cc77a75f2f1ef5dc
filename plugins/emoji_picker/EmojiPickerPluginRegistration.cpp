#include "plugins/emoji_picker/EmojiPickerPluginRegistration.h"

#include "engine/PluginRegistry.h"

// Placeholder until the feature that first uses it implements the plug-in:
// nothing is registered, so callers see the plug-in as missing.
void registerEmojiPickerPlugin(nolu::engine::PluginRegistrar *)
{
}
