/*
 * Builds the application's settings by laying a JSON file over compiled-in defaults, and keeps one
 * process-wide copy. Loading parses the file and hands its object to fromJson, which overrides a
 * setting only when the value has the expected type, then trims trailing slashes from the
 * addresses. Loading does not install the result; setCurrent does.
 */
#include "core/config/AppConfig.h"

#include <QFile>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QUrl>

Q_LOGGING_CATEGORY(lcConfig, "nolu.config")

namespace nolu {

namespace {
AppConfig &storage()
{
    static AppConfig config;
    return config;
}

void readString(const QJsonObject &json, const char *key, QString &out)
{
    const auto v = json.value(QLatin1String(key));
    // A value of another type, or an empty text, leaves the earlier setting, so a file cannot
    // blank out a default.
    if (v.isString() && !v.toString().isEmpty())
        out = v.toString();
}
} // namespace

QList<QSslCertificate> AppConfig::extraCaCertificates() const
{
    if (caCertificatesFile.isEmpty())
        return {};
    // Read from disk on every call; nothing is cached.
    return QSslCertificate::fromPath(caCertificatesFile, QSsl::Pem);
}

QString AppConfig::chatLinkBase() const
{
    if (!webBaseUrl.isEmpty())
        return webBaseUrl;
    // Only host and port are taken over: an API on port 8443 gives an https link base with the
    // same port, whatever scheme the API uses. QUrl reports -1 when no port is written.
    const QUrl api(apiOrigin);
    QString host = api.host();
    if (api.port() != -1)
        host += QLatin1Char(':') + QString::number(api.port());
    return QStringLiteral("https://") + host;
}

AppConfig AppConfig::fromJson(const QJsonObject &json, AppConfig base)
{
    readString(json, "api_origin", base.apiOrigin);
    readString(json, "version_host", base.versionHost);
    readString(json, "rtdb_base_url", base.rtdbBaseUrl);
    readString(json, "rtdb_auth", base.rtdbAuth);
    readString(json, "e2ee_salt", base.e2eeSalt);
    readString(json, "ca_certificates_file", base.caCertificatesFile);
    readString(json, "documents_dir", base.documentsDir);
    readString(json, "app_data_dir", base.appDataDir);
    readString(json, "website_url", base.websiteUrl);
    readString(json, "web_domain", base.webDomain);
    readString(json, "support_email", base.supportEmail);
    readString(json, "web_base_url", base.webBaseUrl);
    if (json.value(QLatin1String("ice_servers")).isArray())
        base.iceServers = json.value(QLatin1String("ice_servers")).toArray();
    for (auto [key, flag] : {std::pair{"media_test_sources", &base.mediaTestSources},
                             std::pair{"simulate_no_camera", &base.simulateNoCamera},
                             std::pair{"simulate_no_microphone", &base.simulateNoMicrophone}})
        if (json.value(QLatin1String(key)).isBool())
            *flag = json.value(QLatin1String(key)).toBool();
    if (json.value(QLatin1String("ice_local_addresses")).isArray()) {
        // The file's list replaces the base's instead of adding to it; entries that are not text
        // are skipped, and an empty array leaves no addresses.
        base.iceLocalAddresses.clear();
        for (const auto &a : json.value(QLatin1String("ice_local_addresses")).toArray())
            if (a.isString())
                base.iceLocalAddresses.append(a.toString());
    }
    if (json.value(QLatin1String("allow_loopback_fetches")).isBool())
        base.allowLoopbackFetches = json.value(QLatin1String("allow_loopback_fetches")).toBool();
    // Paths are appended with their own leading slash, so a trailing one left here would double it
    // before "api/v1". The loop also removes several in a row.
    while (base.apiOrigin.endsWith(QLatin1Char('/')))
        base.apiOrigin.chop(1);
    while (base.rtdbBaseUrl.endsWith(QLatin1Char('/')))
        base.rtdbBaseUrl.chop(1);
    while (base.webBaseUrl.endsWith(QLatin1Char('/')))
        base.webBaseUrl.chop(1);
    return base;
}

AppConfig AppConfig::load(const QString &path)
{
    QFile file(path);
    // A missing file is a normal case and stays silent, while an unreadable or malformed one is
    // logged.
    if (!file.exists())
        return {};
    if (!file.open(QIODevice::ReadOnly)) {
        qCWarning(lcConfig) << "cannot read" << path;
        return {};
    }
    QJsonParseError error{};
    const auto doc = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        qCWarning(lcConfig) << "ignoring malformed" << path;
        return {};
    }
    return fromJson(doc.object());
}

const AppConfig &AppConfig::current()
{
    return storage();
}

void AppConfig::setCurrent(const AppConfig &config)
{
    // Assigns into the same object, so references obtained from current() stay valid and see the
    // new values.
    storage() = config;
}

} // namespace nolu

nolu::AppConfig nolu::AppConfig::fromJson(const QJsonObject &json)
{
    return fromJson(json, AppConfig{});
}
