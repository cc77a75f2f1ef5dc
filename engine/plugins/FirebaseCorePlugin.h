#pragma once

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QString>
#include <stdexcept>

namespace nolu::engine {

struct FirebaseOptions {
    QString apiKey;
    QString appId;
    QString messagingSenderId;
    QString projectId;
    QString authDomain;
    QString databaseUrl;
    QString storageBucket;
    QString measurementId;
    bool operator==(const FirebaseOptions &) const = default;
};

struct FirebaseAppInfo {
    QString name;
    FirebaseOptions options;
    bool automaticDataCollectionEnabled = false;
    bool automaticResourceManagementEnabled = false;
};

// A failed core call; `code` is one of "no-app", "duplicate-app",
// "invalid-options", "no-options".
class FirebaseCoreException : public std::runtime_error {
public:
    FirebaseCoreException(QString code, const QString &message)
        : std::runtime_error(message.toStdString()), m_code(std::move(code))
    {
    }
    const QString &code() const { return m_code; }

private:
    QString m_code;
};

// The Firebase app core: the core and its apps, their options and flags.
class FirebaseCorePlugin : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    static constexpr const char *kRegistrationName = "firebase_core";
    static constexpr const char *kDefaultAppName = "[DEFAULT]";

    // Initialises the core; the apps that already exist.
    virtual QCoro::Task<QList<FirebaseAppInfo>> initializeCore() = 0;
    virtual QCoro::Task<FirebaseAppInfo> initializeApp(QString appName, FirebaseOptions options) = 0;
    // The options the program was built with (none on desktop builds).
    virtual QCoro::Task<FirebaseOptions> optionsFromResource() = 0;
    virtual QCoro::Task<void> setAutomaticDataCollectionEnabled(QString appName, bool enabled) = 0;
    virtual QCoro::Task<void> setAutomaticResourceManagementEnabled(QString appName, bool enabled) = 0;
    virtual QCoro::Task<void> deleteApp(QString appName) = 0;
};

} // namespace nolu::engine
