#include "core/platform/media/LinuxCameraPermission.h"

#include "core/di/Container.h"
#include "core/media/MediaKit.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcPlatformMedia, "nolu.platform.media")

namespace nolu {

QCoro::Task<PermissionStatus> LinuxCameraPermission::request()
{
    MediaKit *kit = mediaKit();
    co_return kit && kit->hasCamera() ? PermissionStatus::Granted : PermissionStatus::Unavailable;
}

bool LinuxAppSettingsOpener::openAppSettings()
{
    qCInfo(lcPlatformMedia) << "this platform has no settings page per application";
    return false;
}

QString LinuxAppSettingsOpener::manualGrantHint() const
{
    return QStringLiteral("Connect a camera and make sure your user may use it (on most systems, by being in the "
                          "\"video\" group), then try again.");
}

CameraPermission &cameraPermissionProvider()
{
    return Container::instance().resolve<CameraPermission>([] { return std::make_unique<LinuxCameraPermission>(); });
}

AppSettingsOpener &appSettingsOpenerProvider()
{
    return Container::instance().resolve<AppSettingsOpener>([] { return std::make_unique<LinuxAppSettingsOpener>(); });
}

} // namespace nolu
