#include "plugins/audio_player/AudioPlayerPluginRegistration.h"

#include "engine/PluginRegistry.h"

// Placeholder until the feature that first uses it implements the plug-in:
// nothing is registered, so callers see the plug-in as missing.
void registerAudioPlayerPlugin(nolu::engine::PluginRegistrar *)
{
}
