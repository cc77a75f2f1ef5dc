/*
 * Registers the video player by handing the registrar one new QtVideoPlayer, under the
 * video_player entry.
 */
#include "plugins/video_player/VideoPlayerPluginRegistration.h"

#include "engine/PluginRegistry.h"
#include "plugins/video_player/QtVideoPlayer.h"

void registerVideoPlayerPlugin(nolu::engine::PluginRegistrar *registrar)
{
    registrar->addPlugin(new nolu::plugins::QtVideoPlayer);
}

NOLU_PLUGIN_ENTRY(video_player, registerVideoPlayerPlugin)
