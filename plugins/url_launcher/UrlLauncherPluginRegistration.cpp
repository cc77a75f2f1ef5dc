/*
 * Registers the launcher for web and mail addresses by handing the registrar one new
 * DesktopUrlLauncher, under the url_launcher entry.
 */
#include "plugins/url_launcher/UrlLauncherPluginRegistration.h"

#include "engine/PluginRegistry.h"
#include "plugins/url_launcher/DesktopUrlLauncher.h"

void registerUrlLauncherPlugin(nolu::engine::PluginRegistrar *registrar)
{
    registrar->addPlugin(new nolu::plugins::DesktopUrlLauncher);
}

NOLU_PLUGIN_ENTRY(url_launcher, registerUrlLauncherPlugin)
