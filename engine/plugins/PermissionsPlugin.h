/*
 * Declares the interface for checking and requesting permissions; results come as coroutine tasks,
 * so a caller awaits them.
 */
#pragma once

#include <QCoroTask>
#include <QList>
#include <QMap>
#include <QObject>

namespace nolu::engine {

// Run-time permissions.
class PermissionsPlugin : public QObject {
    Q_OBJECT
public:
    enum class Permission {
        Camera,
        Microphone,
        Photos,
        Videos,
        Storage,
        Contacts,
        Notification,
        Location
    };
    Q_ENUM(Permission)
    enum class Status {
        // The zero value: QMap::value() on a request result gives Denied for a permission the map
        // lacks.
        Denied,
        Granted,
        Restricted,
        Limited,
        PermanentlyDenied
    };
    Q_ENUM(Status)

    using QObject::QObject;
    static constexpr const char *kRegistrationName = "permissions";

    virtual QCoro::Task<Status> checkStatus(Permission permission) = 0;
    // Keyed by permission, not by list position: a permission listed twice has at most one entry.
    virtual QCoro::Task<QMap<Permission, Status>> request(QList<Permission> permissions) = 0;
    virtual QCoro::Task<bool> shouldShowRequestRationale(Permission permission) = 0;
    // True when the system's settings page for the program was opened.
    virtual QCoro::Task<bool> openAppSettings() = 0;
};

} // namespace nolu::engine
