#pragma once

#include "core/async/Async.h"
#include "core/platform/media/CameraPermission.h"

namespace nolu {

class FakeCameraPermission : public CameraPermission {
public:
    QCoro::Task<PermissionStatus> request() override
    {
        ++requests;
        if (delayMs > 0)
            co_await async::delay(std::chrono::milliseconds(delayMs));
        co_return PermissionStatus(status);
    }
    PermissionStatus status = PermissionStatus::Granted;
    int requests = 0;
    int delayMs = 0;
};

class FakeAppSettingsOpener : public AppSettingsOpener {
public:
    bool openAppSettings() override
    {
        ++opened;
        return result;
    }
    bool canOpenAppSettings() const override { return canOpen; }
    QString manualGrantHint() const override { return hint; }
    bool result = true;
    bool canOpen = true;
    QString hint = QStringLiteral("Grant it by hand.");
    int opened = 0;
};

} // namespace nolu
