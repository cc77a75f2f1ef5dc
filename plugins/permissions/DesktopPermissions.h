#pragma once

#include "engine/plugins/PermissionsPlugin.h"

namespace nolu::plugins {

// Desktop rules: the system asks no run-time permission of the program, so
// every permission counts as granted and no rationale is ever due.
class DesktopPermissions : public engine::PermissionsPlugin {
    Q_OBJECT
public:
    using PermissionsPlugin::PermissionsPlugin;
    QCoro::Task<Status> checkStatus(Permission) override { co_return Status::Granted; }
    QCoro::Task<QMap<Permission, Status>> request(QList<Permission> permissions) override
    {
        QMap<Permission, Status> result;
        for (auto p : permissions)
            result.insert(p, Status::Granted);
        co_return result;
    }
    QCoro::Task<bool> shouldShowRequestRationale(Permission) override { co_return false; }
    // There is no per-program settings page to open here.
    QCoro::Task<bool> openAppSettings() override { co_return false; }
};

} // namespace nolu::plugins
