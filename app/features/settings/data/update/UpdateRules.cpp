/*
 * Holds the decisions of the update flow as functions without shared state or network access. A
 * version document is read into one struct whatever key names it uses; its installer address is
 * then made absolute, doubled for the other host and checked against the configured origins. The
 * file name and digest rules return nothing for unusable input, and the formatting functions use
 * integer arithmetic so that rounding is exact.
 */
#include "features/settings/data/update/UpdateRules.h"

#include "core/utils/JsonRead.h"

#include <QJsonObject>
#include <QRegularExpression>
#include <QUrl>

#include <cmath>

namespace nolu::update {

namespace {
// A value that is present and not null: the key that supplies a field.
QJsonValue firstValue(const QJsonObject &o, std::initializer_list<const char *> keys)
{
    return json::first(o, keys);
}

// "host" or "host:port" of an origin, as it appears inside an address.
QString authorityOf(const QString &origin)
{
    const QUrl url(origin);
    return url.authority(QUrl::FullyEncoded);
}

// One decimal, halves away from zero (1.25 KB reads "1.3 KB"), whatever the
// binary form of the quotient.
QString oneDecimal(qint64 n, qint64 unit)
{
    // Adding half a unit before the division rounds to the nearest tenth. For 1280 bytes and a
    // unit of 1024: (25600 + 1024) / 2048 = 13 tenths, printed as "1.3".
    const qint64 tenths = (n * 10 * 2 + unit) / (2 * unit);
    return QString::number(tenths / 10) + QLatin1Char('.') + QString::number(tenths % 10);
}
} // namespace

std::optional<VersionDocument> readVersionDocument(const QJsonValue &document)
{
    if (!document.isObject())
        return std::nullopt;
    QJsonObject fields = document.toObject();
    const QJsonValue data = fields.value(QStringLiteral("data"));
    // The fields may sit at the top level or inside "data"; once a "data" object is present, the
    // top-level keys are no longer looked at.
    if (data.isObject())
        fields = data.toObject();
    else if (!data.isUndefined() && !data.isNull())
        return std::nullopt;

    VersionDocument d;
    const QJsonValue build = firstValue(fields, {"build", "version_code", "build_number"});
    // A missing build key is not an error: build stays 0, which runCheck() reports as a check that
    // could not be made.
    if (!build.isUndefined()) {
        if (!build.isDouble())
            return std::nullopt;
        d.build = json::truncatedNumber(build).value_or(0);
    }
    d.versionName = json::text(fields, {"version", "version_name", "latest_version"});
    d.installerUrl = json::optText(fields, {"windows_setup_url", "windows_url", "apk_url", "download_url", "url"});
    d.sha256 = json::text(fields, {"windows_sha256", "sha256", "apk_sha256"});
    if (const auto notes = json::optText(fields, {"changelog", "release_notes"}))
        d.notes = *notes;
    // Only the JSON value true forces an update; the number 1 or the text "true" does not.
    d.forced = fields.value(QStringLiteral("force")) == QJsonValue(true)
               || fields.value(QStringLiteral("force_update")) == QJsonValue(true);
    return d;
}

QStringList documentAddresses(const QString &apiOrigin, const QString &versionHost)
{
    return {apiOrigin + QStringLiteral("/version.json"), versionHost + QStringLiteral("/version.json"),
            apiOrigin + QStringLiteral("/api/v1/app/version"), versionHost + QStringLiteral("/api/v1/app/version")};
}

QString absoluteInstallerAddress(const QString &address, const QString &apiOrigin)
{
    const QString a = address.trimmed();
    if (a.startsWith(QLatin1String("http://")) || a.startsWith(QLatin1String("https://")))
        return a;
    // Both "/files/a.exe" and "files/a.exe" become the origin followed by "/files/a.exe".
    return apiOrigin + (a.startsWith(QLatin1Char('/')) ? QString() : QStringLiteral("/")) + a;
}

QStringList downloadCandidates(const QString &absoluteAddress, const QString &apiOrigin, const QString &versionHost)
{
    QStringList out{absoluteAddress};
    const QString api = authorityOf(apiOrigin);
    const QString second = authorityOf(versionHost);
    // An empty authority must not reach the replacements below, since an empty search text matches
    // everywhere. With equal hosts the copy would only repeat the first address.
    if (api.isEmpty() || second.isEmpty() || api == second)
        return out;
    // The swap is textual, so path and query are kept, and so is the scheme of the original
    // address. The result still has to pass isTrustedInstallerAddress(), which compares the scheme
    // too.
    if (absoluteAddress.contains(api))
        out << QString(absoluteAddress).replace(api, second);
    if (absoluteAddress.contains(second))
        out << QString(absoluteAddress).replace(second, api);
    return out;
}

bool isTrustedInstallerAddress(const QString &address, const QString &apiOrigin, const QString &versionHost)
{
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty())
        return false;
    const auto same = [&url](const QString &origin) {
        const QUrl o(origin);
        return o.isValid() && url.scheme() == o.scheme() && url.host() == o.host()
               && url.port(o.scheme() == u"https" ? 443 : 80) == o.port(o.scheme() == u"https" ? 443 : 80);
    };
    return same(apiOrigin) || same(versionHost);
}

std::optional<QString> installerFileName(const QString &versionName)
{
    static const QRegularExpression allowed(QStringLiteral("^[0-9A-Za-z._-]{1,40}$"));
    // The pattern admits single dots for names like "0.0.47" and would accept two in a row as
    // well, hence the separate test.
    if (!allowed.match(versionName).hasMatch() || versionName.contains(QLatin1String("..")))
        return std::nullopt;
    return QStringLiteral("nolu-") + versionName + QStringLiteral(".exe");
}

std::optional<QString> expectedDigest(const QString &digest)
{
    static const QRegularExpression hex(QStringLiteral("^[0-9a-f]{64}$"));
    const QString d = digest.trimmed().toLower();
    if (!hex.match(d).hasMatch())
        return std::nullopt;
    return d;
}

QString fmtBytes(qint64 n)
{
    if (n < 1024)
        return QString::number(n) + QStringLiteral(" B");
    // The unit is chosen before rounding, so 1048575 bytes reads "1024.0 KB" and one byte more
    // reads "1.0 MB".
    if (n < 1048576)
        return oneDecimal(n, 1024) + QStringLiteral(" KB");
    return oneDecimal(n, 1048576) + QStringLiteral(" MB");
}

QString fmtSpeed(qint64 n)
{
    if (n < 1024)
        return QString::number(n) + QStringLiteral(" B/s");
    // Rounded to whole kilobytes, halves up: 1536 gives (3072 + 1024) / 2048 = 2, so "2 KB/s".
    if (n < 1048576)
        return QString::number((n * 2 + 1024) / 2048) + QStringLiteral(" KB/s");
    return oneDecimal(n, 1048576) + QStringLiteral(" MB/s");
}

QString fmtEta(qint64 received, qint64 total, qint64 speed)
{
    if (speed <= 0 || total <= 0)
        return {};
    // The clamp keeps the time from going negative when more arrives than announced. With 6000000
    // bytes left at 80000 per second, r is 75 and the text "1m 15s left".
    const qint64 r = std::max<qint64>(0, total - received) / speed;
    if (r < 60)
        return QString::number(r) + QStringLiteral("s left");
    return QString::number(r / 60) + QStringLiteral("m ") + QString::number(r % 60) + QStringLiteral("s left");
}

qint64 speedOf(qint64 received, qint64 elapsedMs)
{
    const qint64 seconds = elapsedMs / 1000;
    if (seconds < 1)
        return 0;
    // Rounds to the nearest byte: 2501 bytes in 2900 ms count as 2 seconds, and (5002 + 2) / 4 =
    // 1251.
    return (received * 2 + seconds) / (2 * seconds);
}

} // namespace nolu::update
