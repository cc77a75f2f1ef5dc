#pragma once

#include "core/platform/media/CameraPermission.h"

namespace nolu {

// Desktop Linux has no per-application camera permission: a camera that is
// present may be used, none present counts as not granted.
class LinuxCameraPermission : public CameraPermission {
public:
    QCoro::Task<PermissionStatus> request() override;
};

// Desktop Linux has no settings page per application.
class LinuxAppSettingsOpener : public AppSettingsOpener {
public:
    bool openAppSettings() override;
    bool canOpenAppSettings() const override { return false; }
    QString manualGrantHint() const override;
};

} // namespace nolu
