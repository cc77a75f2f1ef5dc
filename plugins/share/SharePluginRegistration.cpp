/*
 * Registers clipboard sharing by handing the registrar one new ClipboardShare, under the share
 * entry.
 */
#include "plugins/share/SharePluginRegistration.h"

#include "engine/PluginRegistry.h"
#include "plugins/share/ClipboardShare.h"

void registerSharePlugin(nolu::engine::PluginRegistrar *registrar)
{
    registrar->addPlugin(new nolu::plugins::ClipboardShare);
}

NOLU_PLUGIN_ENTRY(share, registerSharePlugin)
