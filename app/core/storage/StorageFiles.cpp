#include "core/storage/StorageFiles.h"

#include "BuildInfo.h"
#include "core/config/AppConfig.h"

#include <QDir>
#include <QStandardPaths>

namespace nolu::storage {

static_assert(sizeof(kSettingsPrefix) == 9, "the settings prefix has eight characters");

QString appDataFolder()
{
    const QString configured = AppConfig::current().appDataDir;
    if (!configured.isEmpty())
        return QDir::cleanPath(configured);
#ifdef _WIN32
    const QString base = qEnvironmentVariable("APPDATA");
#else
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
#endif
    if (base.isEmpty())
        return {};
    return QDir::cleanPath(base + QLatin1Char('/') + QString::fromUtf8(build::kCompanyName) + QLatin1Char('/')
                           + QString::fromUtf8(build::kProductName));
}

QString dataFilePath(const char *fileName)
{
    const QString folder = appDataFolder();
    if (folder.isEmpty())
        return {};
    return folder + QLatin1Char('/') + QString::fromUtf8(fileName);
}

} // namespace nolu::storage
