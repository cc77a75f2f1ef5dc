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
#include "plugins/accent_color/AccentColorPluginRegistration.h"
#include "plugins/audio_capture/AudioCapturePluginRegistration.h"
#include "plugins/audio_player/AudioPlayerPluginRegistration.h"
#include "plugins/connectivity/ConnectivityPluginRegistration.h"
#include "plugins/emoji_picker/EmojiPickerPluginRegistration.h"
#include "plugins/file_selector/FileSelectorPluginRegistration.h"
#include "plugins/firebase_core/FirebaseCorePluginRegistration.h"
#include "plugins/local_auth/LocalAuthPluginRegistration.h"
#include "plugins/permissions/PermissionsPluginRegistration.h"
#include "plugins/secure_storage/SecureStoragePluginRegistration.h"
#include "plugins/share/SharePluginRegistration.h"
#include "plugins/url_launcher/UrlLauncherPluginRegistration.h"
#include "plugins/video_player/VideoPlayerPluginRegistration.h"
#include "plugins/webrtc/WebRtcPluginRegistration.h"

namespace nolu::host {

namespace {
struct NativePlugin {
    const char *registrationName;
    void (*registerPlugin)(engine::PluginRegistrar *);
};

// The order is fixed: plug-ins may rely on those registered before them.
const NativePlugin kNativePlugins[] = {
    {engine::ConnectivityPlugin::kRegistrationName, &registerConnectivityPlugin},
    {engine::AccentColorPlugin::kRegistrationName, &registerAccentColorPlugin},
    {engine::EmojiPickerPlugin::kRegistrationName, &registerEmojiPickerPlugin},
    {engine::FileSelectorPlugin::kRegistrationName, &registerFileSelectorPlugin},
    {engine::FirebaseCorePlugin::kRegistrationName, &registerFirebaseCorePlugin},
    {engine::SecureStoragePlugin::kRegistrationName, &registerSecureStoragePlugin},
    {engine::WebRtcPlugin::kRegistrationName, &registerWebRtcPlugin},
    {engine::AudioPlayerPlugin::kRegistrationName, &registerAudioPlayerPlugin},
    {engine::LocalAuthPlugin::kRegistrationName, &registerLocalAuthPlugin},
    {engine::PermissionsPlugin::kRegistrationName, &registerPermissionsPlugin},
    {engine::AudioCapturePlugin::kRegistrationName, &registerAudioCapturePlugin},
    {engine::SharePlugin::kRegistrationName, &registerSharePlugin},
    {engine::UrlLauncherPlugin::kRegistrationName, &registerUrlLauncherPlugin},
    {engine::VideoPlayerPlugin::kRegistrationName, &registerVideoPlayerPlugin},
};
} // namespace

void MainWindow::RegisterNativePlugins(EngineHandle &engine)
{
    for (const auto &plugin : kNativePlugins) {
        auto registrar = engine.pluginRegistrar(QString::fromLatin1(plugin.registrationName));
        if (registrar)
            plugin.registerPlugin(registrar.get());
    }
}

} // namespace nolu::host
