#pragma once

namespace nolu::engine {
class PluginRegistrar;
}

// Registration entry of the audio capture plug-in.
void registerAudioCapturePlugin(nolu::engine::PluginRegistrar *registrar);
