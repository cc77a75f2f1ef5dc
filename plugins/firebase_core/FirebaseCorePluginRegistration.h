#pragma once

namespace nolu::engine {
class PluginRegistrar;
}

// Registration entry of the {'connectivity': 'network connectivity', 'accent_color': 'system accent colour', 'emoji_picker': 'emoji picker panel', 'firebase_core': 'Firebase app core', 'secure_storage': 'secure storage', 'webrtc': 'WebRTC', 'audio_player': 'audio player', 'local_auth': 'local user authentication', 'permissions': 'run-time permissions', 'audio_capture': 'audio capture', 'share': 'share sheet', 'url_launcher': 'URL launcher', 'video_player': 'video player'} plug-in.
void registerFirebaseCorePlugin(nolu::engine::PluginRegistrar *registrar);
