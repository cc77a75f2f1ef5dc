#pragma once

namespace nolu::engine {
class PluginRegistrar;
}

// Registration entry of the file and folder choosing plug-in.
void registerFileSelectorPlugin(nolu::engine::PluginRegistrar *registrar);
