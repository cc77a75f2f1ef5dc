#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QSslCertificate>
#include <QString>
#include <QStringList>
#include <QUrl>

namespace nolu {

// Settings the deployment chooses: compiled-in defaults, overridden by a
// "config.json" beside app.so. Tests build one directly.
struct AppConfig {
    // API origin without the "/api/v1" path, e.g. "https://api.nolu.example".
    QString apiOrigin = QStringLiteral("https://api.nolumessenger.com");
    QString versionHost = QStringLiteral("https://updates.nolumessenger.com");
    QString rtdbBaseUrl = QStringLiteral("https://nolu-messenger-default-rtdb.firebaseio.com");
    // Optional credential of the realtime database, sent as its REST "auth"
    // query value; empty sends none. Never logged.
    QString rtdbAuth;
    // The built-in ICE servers of calls, TURN user name and credential inside
    // their entries: [{"urls": [...]}, {"urls": [...], "username": "...", "credential": "..."}].
    // Empty by default, so nothing is asked of a server no one configured.
    QJsonArray iceServers;
    // Calls capture from test sources (a tone and a moving pattern) in place
    // of the devices, and can act as if camera or microphone were missing.
    bool mediaTestSources = false;
    bool simulateNoCamera = false;
    bool simulateNoMicrophone = false;
    // When not empty, ICE uses host candidates on these addresses only and
    // no STUN or TURN server (tests: {"127.0.0.1"}).
    QStringList iceLocalAddresses;
    QString e2eeSalt = QStringLiteral("nolu-e2ee-v1");
    // Extra CA certificates (PEM file) trusted besides the system ones.
    QString caCertificatesFile;
    // Lets link previews reach loopback addresses (tests and the dev service only).
    bool allowLoopbackFetches = false;
    // Where the documents folder lives (empty: the user's Documents folder).
    QString documentsDir;
    // Where the per-application data folder lives (empty: the platform default).
    QString appDataDir;
    // The maker's site (the about screen copies it) and the support address
    // (the help screen copies it).
    QString websiteUrl = QStringLiteral("https://www.nolumessenger.com");
    QString webDomain = QStringLiteral("www.nolumessenger.com");
    QString supportEmail = QStringLiteral("support@nolumessenger.com");

    // Where shared chat links point ("https://" + the API host unless set;
    // a plain-http dev service gives its own scheme here).
    QString webBaseUrl;

    QString apiBaseUrl() const { return apiOrigin + QStringLiteral("/api/v1"); }
    QString chatLinkBase() const;
    QList<QSslCertificate> extraCaCertificates() const;

    // Reads `path` over the defaults; a missing or broken file keeps them.
    static AppConfig load(const QString &path);
    static AppConfig fromJson(const QJsonObject &json);
    static AppConfig fromJson(const QJsonObject &json, AppConfig base);

    // The process-wide configuration (set once at start-up, or by tests).
    static const AppConfig &current();
    static void setCurrent(const AppConfig &config);
};

} // namespace nolu
