/*
 * Makes the native plug-ins known to the plug-in registry without loading them. For each table
 * entry the engine is asked for a registrar, and a loader holding that registrar is stored under
 * the plug-in's name. When the loader runs, it finds the entry function, built in or from a
 * library, and calls it with the registrar. The table order governs the registrar look-ups and the
 * storing of loaders, while the entry functions run as names are looked up.
 */
#include "host/MainWindow.h"

#include "engine/PluginRegistry.h"
#include "engine/plugins/AccentColorPlugin.h"
#include "engine/plugins/AudioCapturePlugin.h"
#include "engine/plugins/AudioPlayerPlugin.h"
#include "engine/plugins/ConnectivityPlugin.h"
#include "engine/plugins/EmojiPickerPlugin.h"
#include "engine/plugins/FileSelectorPlugin.h"
#include "engine/plugins/FirebaseCorePlugin.h"
#include "engine/plugins/LocalAuthPlugin.h"
#include "engine/plugins/PermissionsPlugin.h"
#include "engine/plugins/SecureStoragePlugin.h"
#include "engine/plugins/SharePlugin.h"
#include "engine/plugins/UrlLauncherPlugin.h"
#include "engine/plugins/VideoPlayerPlugin.h"
#include "engine/plugins/WebRtcPlugin.h"
#include "plugins/firebase_core/FirebaseCorePluginRegistration.h"

#include <QCoreApplication>
#include <QDir>

#include <memory>

namespace nolu::host {

namespace {
struct NativePlugin {
    // Used as the registry key and also to form the library name and the entry symbol, so changing
    // it means renaming both in the plug-in's library.
    const char *registrationName;
    // Set for the plug-in built into the host; the others are libraries
    // named nolu_plugin_<registration name> in the plug-in folder.
    engine::PluginEntry builtIn = nullptr;
};

// The order is fixed: plug-ins may rely on those registered before them.
const NativePlugin kNativePlugins[] = {
    {engine::ConnectivityPlugin::kRegistrationName},
    {engine::AccentColorPlugin::kRegistrationName},
    {engine::EmojiPickerPlugin::kRegistrationName},
    {engine::FileSelectorPlugin::kRegistrationName},
    {engine::FirebaseCorePlugin::kRegistrationName, &registerFirebaseCorePlugin},
    {engine::SecureStoragePlugin::kRegistrationName},
    {engine::WebRtcPlugin::kRegistrationName},
    {engine::AudioPlayerPlugin::kRegistrationName},
    {engine::LocalAuthPlugin::kRegistrationName},
    {engine::PermissionsPlugin::kRegistrationName},
    {engine::AudioCapturePlugin::kRegistrationName},
    {engine::SharePlugin::kRegistrationName},
    {engine::UrlLauncherPlugin::kRegistrationName},
    {engine::VideoPlayerPlugin::kRegistrationName},
};
} // namespace

QString MainWindow::NativePluginFolder()
{
    // applicationDirPath needs an application object; without one the current directory stands in.
    // A program in /opt/app gives /opt/app/plugins.
    const QString programDir = QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QDir::currentPath();
    return QDir(programDir).filePath(QStringLiteral("plugins"));
}

void MainWindow::RegisterNativePlugins(EngineHandle &engine)
{
    RegisterNativePlugins(engine, NativePluginFolder());
}

void MainWindow::RegisterNativePlugins(EngineHandle &engine, const QString &pluginFolder)
{
    auto &registry = engine::PluginRegistry::instance();
    for (const auto &plugin : kNativePlugins) {
        const QString name = QString::fromLatin1(plugin.registrationName);
        // Held by shared pointer so the loader can keep the registrar alive after this loop ends;
        // a lambda that captured a unique pointer could not be copied.
        std::shared_ptr<engine::PluginRegistrar> registrar = engine.pluginRegistrar(name);
        // A plug-in without a registrar is left out and the rest still register. The caller gets
        // no sign of it, as nothing is returned.
        if (!registrar)
            continue;
        // Nothing is loaded here: the library comes in on the first look-up
        // of its name, so a start pays only for the plug-ins it uses.
        const QString library = QDir(pluginFolder).filePath(QStringLiteral("nolu_plugin_") + name);
        // The captures are copies because the loader outlives this call. For "webrtc" the library
        // is nolu_plugin_webrtc in the plug-in folder and the symbol is nolu_register_webrtc. A
        // built-in entry uses neither and is called directly.
        registry.registerLoader(name, [registrar, name, library, builtIn = plugin.builtIn] {
            const QByteArray symbol = "nolu_register_" + name.toLatin1();
            const engine::PluginEntry entry = builtIn ? builtIn : engine::loadPluginEntry(name, library, symbol.constData());
            entry(registrar.get());
        });
    }
}

} // namespace nolu::host
