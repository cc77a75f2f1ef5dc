#pragma once

// Names of the files kept in the per-application data folder, and the prefix
// of the settings keys. Changing any of them loses existing users' data.

#include <QString>

namespace nolu::storage {

inline constexpr char kSecretFileName[] = "nolu_secure_store.dat";
inline constexpr char kSettingsFileName[] = "nolu_settings.json";
inline constexpr char kKeyFileName[] = "nolu_secure_store.key";
// Eight characters in front of every application key in the settings file.
inline constexpr char kSettingsPrefix[] = "noluapp.";

// The per-application data folder: AppConfig::appDataDir when set, else the
// user's (roaming) application-data folder / company / product. Empty when the
// platform gives none. Not created here.
QString appDataFolder();
// `fileName` inside appDataFolder(), or empty without a folder.
QString dataFilePath(const char *fileName);

} // namespace nolu::storage
