/*
 * Creates the accent colour plug-in and hands it to the registrar, under the entry named
 * accent_color.
 */
#include "plugins/accent_color/AccentColorPluginRegistration.h"

#include "engine/PluginRegistry.h"
#include "plugins/accent_color/SystemAccentColor.h"

void registerAccentColorPlugin(nolu::engine::PluginRegistrar *registrar)
{
    registrar->addPlugin(new nolu::plugins::SystemAccentColor);
}

NOLU_PLUGIN_ENTRY(accent_color, registerAccentColorPlugin)
