#pragma once

#include <QCoroTask>
#include <QString>

namespace nolu {

enum class PermissionStatus {
    Granted,
    Denied,
    PermanentlyDenied,
    Restricted,
    Unavailable
};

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
    // False where no such page exists; the permission dialog then says how
    // to grant access instead of offering a button that cannot work.
    virtual bool canOpenAppSettings() const { return true; }
    // How to grant the camera by hand where no settings page exists.
    virtual QString manualGrantHint() const { return {}; }
};

CameraPermission &cameraPermissionProvider();
AppSettingsOpener &appSettingsOpenerProvider();

} // namespace nolu
