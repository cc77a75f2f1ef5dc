#pragma once

#include <QCoroTask>

namespace nolu {

enum class PermissionStatus { Granted, Denied, PermanentlyDenied, Restricted, Unavailable };

// The platform's camera permission.
class CameraPermission {
public:
    virtual ~CameraPermission() = default;
    virtual QCoro::Task<PermissionStatus> request() = 0;
};

// Opens the application's page of the system settings; false when the
// platform has none or it could not be opened.
class AppSettingsOpener {
public:
    virtual ~AppSettingsOpener() = default;
    virtual bool openAppSettings() = 0;
};

CameraPermission &cameraPermissionProvider();
AppSettingsOpener &appSettingsOpenerProvider();

} // namespace nolu
