/*
 * Registers the desktop permissions plug-in by handing the registrar one new DesktopPermissions
 * object, under the permissions entry.
 */
#include "plugins/permissions/PermissionsPluginRegistration.h"

#include "engine/PluginRegistry.h"
#include "plugins/permissions/DesktopPermissions.h"

void registerPermissionsPlugin(nolu::engine::PluginRegistrar *registrar)
{
    registrar->addPlugin(new nolu::plugins::DesktopPermissions);
}

NOLU_PLUGIN_ENTRY(permissions, registerPermissionsPlugin)
