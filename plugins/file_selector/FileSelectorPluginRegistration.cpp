/*
 * Adds the file selector plug-in, built on the engine's QML engine and view. Without a registrar
 * or an engine it adds nothing, since the dialogs need both objects.
 */
#include "plugins/file_selector/FileSelectorPluginRegistration.h"

#include "engine/Engine.h"
#include "engine/PluginRegistry.h"
#include "plugins/file_selector/QuickFileSelector.h"

void registerFileSelectorPlugin(nolu::engine::PluginRegistrar *registrar)
{
    if (!registrar || !registrar->engine())
        return;
    auto *engine = registrar->engine();
    registrar->addPlugin(new nolu::plugins::QuickFileSelector(engine->qmlEngine(), engine->view()));
}

NOLU_PLUGIN_ENTRY(file_selector, registerFileSelectorPlugin)
