#pragma once

#include "engine/plugins/FirebaseCorePlugin.h"

#include <QMap>

namespace nolu::plugins {

// The app core kept in this process: apps, their options and flags. It
// talks to no service; products built on an app bring their own clients.
class LocalFirebaseCore : public engine::FirebaseCorePlugin {
    Q_OBJECT
public:
    using FirebaseCorePlugin::FirebaseCorePlugin;

    QCoro::Task<QList<engine::FirebaseAppInfo>> initializeCore() override;
    QCoro::Task<engine::FirebaseAppInfo> initializeApp(QString appName, engine::FirebaseOptions options) override;
    QCoro::Task<engine::FirebaseOptions> optionsFromResource() override;
    QCoro::Task<void> setAutomaticDataCollectionEnabled(QString appName, bool enabled) override;
    QCoro::Task<void> setAutomaticResourceManagementEnabled(QString appName, bool enabled) override;
    QCoro::Task<void> deleteApp(QString appName) override;

    bool coreInitialized() const { return m_coreInitialized; }

private:
    engine::FirebaseAppInfo &app(const QString &name);

    bool m_coreInitialized = false;
    QMap<QString, engine::FirebaseAppInfo> m_apps;
};

} // namespace nolu::plugins
