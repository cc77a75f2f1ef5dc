/*
 * Hands the engine's registrar one new TableEmojiPicker, which answers emoji queries from the
 * compiled table.
 */
#include "plugins/emoji_picker/EmojiPickerPluginRegistration.h"

#include "engine/PluginRegistry.h"
#include "plugins/emoji_picker/TableEmojiPicker.h"

void registerEmojiPickerPlugin(nolu::engine::PluginRegistrar *registrar)
{
    registrar->addPlugin(new nolu::plugins::TableEmojiPicker);
}

NOLU_PLUGIN_ENTRY(emoji_picker, registerEmojiPickerPlugin)
