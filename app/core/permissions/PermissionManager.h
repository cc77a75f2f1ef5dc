#pragma once

#include <QCoroTask>
#include <QObject>

namespace nolu {

// Asks for the platform permissions the app needs.
class PermissionManager {
public:
    // True when the camera may be used.
    static QCoro::Task<bool> requestCamera(QObject *context);

    static QCoro::Task<bool> _request(QObject *context);
    static QCoro::Task<void> _showSettingsDialog(QObject *context);
};

} // namespace nolu
