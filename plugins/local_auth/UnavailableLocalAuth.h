#pragma once

#include "engine/plugins/LocalAuthPlugin.h"

namespace nolu::plugins {

// This desktop has no biometric or system sign-in prompt to offer.
class UnavailableLocalAuth : public engine::LocalAuthPlugin {
    Q_OBJECT
public:
    using LocalAuthPlugin::LocalAuthPlugin;
    QCoro::Task<bool> isDeviceSupported() override { co_return false; }
    QCoro::Task<bool> canCheckBiometrics() override { co_return false; }
    QCoro::Task<bool> authenticate(QString, bool) override { co_return false; }
};

} // namespace nolu::plugins
