/*
 * Hands the registrar a new UnavailableLocalAuth, which answers false to support, biometrics and
 * sign-in requests.
 */
#include "plugins/local_auth/LocalAuthPluginRegistration.h"

#include "engine/PluginRegistry.h"
#include "plugins/local_auth/UnavailableLocalAuth.h"

void registerLocalAuthPlugin(nolu::engine::PluginRegistrar *registrar)
{
    registrar->addPlugin(new nolu::plugins::UnavailableLocalAuth);
}

NOLU_PLUGIN_ENTRY(local_auth, registerLocalAuthPlugin)
