/*
 * Registers LocalFirebaseCore, the app core that keeps its apps within this process.
 */
#include "plugins/firebase_core/FirebaseCorePluginRegistration.h"

#include "engine/PluginRegistry.h"
#include "plugins/firebase_core/LocalFirebaseCore.h"

void registerFirebaseCorePlugin(nolu::engine::PluginRegistrar *registrar)
{
    registrar->addPlugin(new nolu::plugins::LocalFirebaseCore);
}
