#pragma once

#include <QCoroTask>
#include <QObject>
#include <QString>

namespace nolu::engine {

// The system's user authentication prompt (biometrics or the device's sign-in).
class LocalAuthPlugin : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    static constexpr const char *kRegistrationName = "local_auth";

    virtual QCoro::Task<bool> isDeviceSupported() = 0;
    virtual QCoro::Task<bool> canCheckBiometrics() = 0;
    // True only when the user was authenticated.
    virtual QCoro::Task<bool> authenticate(QString localizedReason, bool biometricOnly) = 0;
};

} // namespace nolu::engine
