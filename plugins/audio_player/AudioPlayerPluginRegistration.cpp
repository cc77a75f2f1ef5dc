/*
 * Creates the audio player plug-in and hands it to the registrar, under the entry named
 * audio_player.
 */
#include "plugins/audio_player/AudioPlayerPluginRegistration.h"

#include "engine/PluginRegistry.h"
#include "plugins/audio_player/QtAudioPlayer.h"

void registerAudioPlayerPlugin(nolu::engine::PluginRegistrar *registrar)
{
    registrar->addPlugin(new nolu::plugins::QtAudioPlayer);
}

NOLU_PLUGIN_ENTRY(audio_player, registerAudioPlayerPlugin)
