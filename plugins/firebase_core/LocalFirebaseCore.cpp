/*
 * Keeps Firebase apps in an in-memory map, each with its options and two flags. Names pass through
 * normalName() before they reach the map, so an empty name and the default name mean the same app.
 * Failures are thrown as FirebaseCoreException with a short code; inside these coroutines they
 * reach the caller when the task is awaited.
 */
#include "plugins/firebase_core/LocalFirebaseCore.h"

namespace nolu::plugins {

using engine::FirebaseAppInfo;
using engine::FirebaseCoreException;
using engine::FirebaseOptions;

namespace {
QString normalName(const QString &name)
{
    return name.isEmpty() ? QString::fromLatin1(engine::FirebaseCorePlugin::kDefaultAppName) : name;
}
} // namespace

// Returns a reference into m_apps, so the setters below change the stored app and not a copy. An
// unknown name throws no-app.
FirebaseAppInfo &LocalFirebaseCore::app(const QString &name)
{
    auto it = m_apps.find(normalName(name));
    if (it == m_apps.end())
        throw FirebaseCoreException(QStringLiteral("no-app"),
                                    QStringLiteral("No Firebase App '%1' has been created").arg(normalName(name)));
    return *it;
}

QCoro::Task<QList<FirebaseAppInfo>> LocalFirebaseCore::initializeCore()
{
    m_coreInitialized = true;
    co_return m_apps.values();
}

QCoro::Task<FirebaseAppInfo> LocalFirebaseCore::initializeApp(QString appName, FirebaseOptions options)
{
    const QString name = normalName(appName);
    // These four options are required; one empty value is enough to reject the app before the map
    // is touched.
    if (options.apiKey.isEmpty() || options.appId.isEmpty() || options.projectId.isEmpty()
        || options.messagingSenderId.isEmpty())
        throw FirebaseCoreException(QStringLiteral("invalid-options"),
                                    QStringLiteral("Firebase App '%1' needs an API key, an app id, a project id "
                                                   "and a messaging sender id")
                                        .arg(name));
    // Repeating a call with equal options returns the stored app with its current flags. Different
    // options throw duplicate-app and leave the first app as it was.
    if (auto it = m_apps.constFind(name); it != m_apps.cend()) {
        if (it->options == options)
            co_return *it;
        throw FirebaseCoreException(QStringLiteral("duplicate-app"),
                                    QStringLiteral("Firebase App '%1' already exists with other options").arg(name));
    }
    FirebaseAppInfo info;
    info.name = name;
    info.options = std::move(options);
    info.automaticDataCollectionEnabled = true;
    info.automaticResourceManagementEnabled = false;
    m_apps.insert(name, info);
    co_return info;
}

QCoro::Task<FirebaseOptions> LocalFirebaseCore::optionsFromResource()
{
    // Desktop builds carry no options resource; options come from the caller.
    throw FirebaseCoreException(QStringLiteral("no-options"),
                                QStringLiteral("No Firebase options are built into this program"));
    // Never reached, but a co_return makes this function a coroutine, so the exception travels
    // through the task instead of leaving the call directly.
    co_return FirebaseOptions{};
}

QCoro::Task<void> LocalFirebaseCore::setAutomaticDataCollectionEnabled(QString appName, bool enabled)
{
    app(appName).automaticDataCollectionEnabled = enabled;
    co_return;
}

QCoro::Task<void> LocalFirebaseCore::setAutomaticResourceManagementEnabled(QString appName, bool enabled)
{
    app(appName).automaticResourceManagementEnabled = enabled;
    co_return;
}

QCoro::Task<void> LocalFirebaseCore::deleteApp(QString appName)
{
    // Called for its check alone: remove() would silently ignore an unknown name, while this
    // throws no-app.
    app(appName);
    m_apps.remove(normalName(appName));
    co_return;
}

} // namespace nolu::plugins
