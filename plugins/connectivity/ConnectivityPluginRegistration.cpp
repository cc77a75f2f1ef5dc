/*
 * Creates the connectivity plug-in and hands it to the registrar, under the entry named
 * connectivity.
 */
#include "plugins/connectivity/ConnectivityPluginRegistration.h"

#include "engine/PluginRegistry.h"
#include "plugins/connectivity/NetworkConnectivity.h"

void registerConnectivityPlugin(nolu::engine::PluginRegistrar *registrar)
{
    registrar->addPlugin(new nolu::plugins::NetworkConnectivity);
}

NOLU_PLUGIN_ENTRY(connectivity, registerConnectivityPlugin)
