#include "plugins/webrtc/WebRtcPluginRegistration.h"

#include "engine/PluginRegistry.h"
#include "plugins/webrtc/GstWebRtc.h"

void registerWebRtcPlugin(nolu::engine::PluginRegistrar *registrar)
{
    if (registrar)
        registrar->addPlugin(new nolu::plugins::webrtc::GstWebRtc);
}

NOLU_PLUGIN_ENTRY(webrtc, registerWebRtcPlugin)
