/*
 * Creates the audio capture plug-in for the registrar under the entry audio_capture; a null
 * registrar creates nothing.
 */
#include "plugins/audio_capture/AudioCapturePluginRegistration.h"

#include "engine/PluginRegistry.h"
#include "plugins/audio_capture/GstAudioCapture.h"

void registerAudioCapturePlugin(nolu::engine::PluginRegistrar *registrar)
{
    if (registrar)
        registrar->addPlugin(new nolu::plugins::GstAudioCapture);
}

NOLU_PLUGIN_ENTRY(audio_capture, registerAudioCapturePlugin)
