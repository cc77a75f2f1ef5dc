/*
 * Serves permission answers from two maps and logs each permission asked about. A request never
 * writes to statuses, so a later check still gives the old status unless the test changes it.
 */
#pragma once

#include "engine/plugins/PermissionsPlugin.h"

#include <QMap>

namespace nolu::test {

// Answers every check and request with the scripted status (Granted by default).
class FakePermissions : public nolu::engine::PermissionsPlugin {
    Q_OBJECT
public:
    using PermissionsPlugin::PermissionsPlugin;
    QCoro::Task<Status> checkStatus(Permission permission) override
    {
        checked << permission;
        co_return statuses.value(permission, Status::Granted);
    }
    QCoro::Task<QMap<Permission, Status>> request(QList<Permission> permissions) override
    {
        QMap<Permission, Status> answers;
        for (auto p : permissions) {
            requested << p;
            // requestAnswers wins, then statuses, then Granted. With Denied in statuses and
            // Granted in requestAnswers, a check gives Denied and a request Granted.
            answers.insert(p, requestAnswers.value(p, statuses.value(p, Status::Granted)));
        }
        co_return answers;
    }
    QCoro::Task<bool> shouldShowRequestRationale(Permission) override { co_return false; }
    QCoro::Task<bool> openAppSettings() override { co_return false; }

    QMap<Permission, Status> statuses;
    QMap<Permission, Status> requestAnswers;
    QList<Permission> checked;
    QList<Permission> requested;
};

} // namespace nolu::test
