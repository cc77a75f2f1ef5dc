/*
 * Fetches the account's sessions, turns the JSON into display-ready devices and offers logout and
 * linking. Loading goes through a parser that drops ended sessions and throws on a malformed
 * answer, which the load coroutine turns into an error text. A successful logout and a return from
 * the scanner both fetch the list again instead of editing it locally. The coroutines check a
 * guarded pointer after waiting, because the controller may be destroyed in the meantime.
 */
#include "features/settings/ui/devices/LinkedDevices.h"

#include "core/api/ApiClient.h"
#include "core/api/ApiEndpoints.h"
#include "core/api/FormatError.h"
#include "core/async/Async.h"
#include "core/router/Router.h"
#include "core/theme/NoluTheme.h"
#include "core/ui/SnackBarHost.h"

#include "core/utils/JsonRead.h"
#include "core/utils/Timestamp.h"

#include <QHash>
#include <QJsonArray>
#include <QLocale>
#include <QTimeZone>

#include <cmath>
#include <QLoggingCategory>
#include <QPointer>

Q_LOGGING_CATEGORY(lcDevices, "nolu.devices")

namespace nolu {

namespace {
QString platformLabel(const QString &platform)
{
    static const QHash<QString, QString> known{
        {QStringLiteral("windows"), QStringLiteral("Windows")},
        {QStringLiteral("win32"), QStringLiteral("Windows")},
        {QStringLiteral("macos"), QStringLiteral("macOS")},
        {QStringLiteral("darwin"), QStringLiteral("macOS")},
        {QStringLiteral("mac"), QStringLiteral("macOS")},
        {QStringLiteral("linux"), QStringLiteral("Linux")},
        {QStringLiteral("android"), QStringLiteral("Android")},
        {QStringLiteral("ios"), QStringLiteral("iOS")},
        {QStringLiteral("web"), QStringLiteral("Web")},
    };
    // The lookup ignores case and outer spaces. An unknown platform is shown as the service wrote
    // it, only trimmed.
    return known.value(platform.trimmed().toLower(), platform.trimmed());
}

// A session the service reports over: not active, or an ended or revoked state or time.
bool reportedEnded(const QJsonObject &o)
{
    // Only a real boolean false counts here. A missing or differently typed flag leaves the
    // decision to the status and the times below.
    const QJsonValue active = o.value(QStringLiteral("is_active"));
    if (active.isBool() && !active.toBool())
        return true;
    static const QStringList over{QStringLiteral("ended"), QStringLiteral("revoked"), QStringLiteral("expired"),
                                  QStringLiteral("logged_out"), QStringLiteral("signed_out"), QStringLiteral("inactive")};
    if (over.contains(json::text(o, {"status"}).trimmed().toLower()))
        return true;
    // The mere presence of one of these times ends the session; its value is not read.
    for (const char *key : {"ended_at", "revoked_at", "logged_out_at"})
        if (json::isPresent(o.value(QLatin1String(key))))
            return true;
    return false;
}

QString plural(qint64 n, const char *unit)
{
    return QString::number(n) + QLatin1Char(' ') + QLatin1String(unit) + (n == 1 ? QString() : QStringLiteral("s"))
           + QStringLiteral(" ago");
}
} // namespace

QString relativeTime(const QDateTime &at, const QDateTime &now)
{
    const qint64 seconds = std::max<qint64>(0, at.secsTo(now)); // a clock ahead of ours counts as now
    if (seconds < 60)
        return QStringLiteral("just now");
    // Integer division rounds down, so 119 seconds read as "1 minute ago".
    if (seconds < 3600)
        return plural(seconds / 60, "minute");
    if (seconds < 86400)
        return plural(seconds / 3600, "hour");
    // From 24 hours on, local calendar days count instead of elapsed hours: Monday 01:00 seen on
    // Tuesday 23:00 is 46 hours back but still "yesterday".
    const QDate day = at.toLocalTime().date();
    const QDate today = now.toLocalTime().date();
    const qint64 days = day.daysTo(today);
    // Zero is possible as well, when a 25-hour day at the end of summer time holds both moments.
    if (days <= 1)
        return QStringLiteral("yesterday");
    if (days < 7)
        return plural(days, "day");
    // The year is added only when it differs from the current local one. The English locale keeps
    // the month name in line with the other texts.
    return QLocale(QLocale::English).toString(day, day.year() == today.year() ? QStringLiteral("d MMM") : QStringLiteral("d MMM yyyy"));
}

std::optional<QDateTime> lastActiveTime(const QJsonValue &value)
{
    std::optional<double> number;
    if (value.isDouble()) {
        number = value.toDouble();
    } else if (value.isString()) {
        bool ok = false;
        // A string is tried as a number first, and only text that is no number goes to the
        // timestamp parser.
        const double n = value.toString().trimmed().toDouble(&ok);
        if (ok)
            number = n;
        else
            return Timestamp::parse(value.toString());
    }
    if (!number || !std::isfinite(*number) || *number <= 0)
        return std::nullopt;
    // Milliseconds from about 1973 on; smaller numbers are seconds.
    const qint64 ms = *number >= 1e11 ? qint64(*number) : qint64(*number * 1000.0);
    // 1700000000 is below 1e11 and is multiplied by 1000, while 1700000000000 is taken as it is;
    // both give the same moment.
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
}

LinkedDevice LinkedDevice::fromJson(const QJsonObject &o, const QDateTime &now)
{
    LinkedDevice d;
    d.name = json::text(o, {"device_name"}, QStringLiteral("Windows Desktop"));
    const QString platform = json::text(o, {"platform"}, QStringLiteral("windows"));
    d.platform = platformLabel(platform);
    d.desktop = platform.toLower().contains(QLatin1String("win"));
    d.current = json::looseBool(o, {"is_current", "current"});
    d.ended = reportedEnded(o);
    // The raw value is kept beside its text because lastActiveTime tells numbers from strings. The
    // text decides whether a time was given at all and is shown unchanged when it can't be parsed.
    const QJsonValue raw = o.value(QStringLiteral("last_active"));
    const QString lastActive = json::text(o, {"last_active"});
    QString when;
    if (lastActive.isEmpty())
        when = QStringLiteral("Active Session");
    else if (const auto at = lastActiveTime(raw))
        when = QStringLiteral("Last active: ") + relativeTime(*at, now);
    else
        when = QStringLiteral("Last active: ") + lastActive;
    // With both parts this reads like "Windows · Last active: 5 minutes ago"; without a platform
    // the separator goes too.
    d.subtitle = d.platform.isEmpty() ? when : d.platform + QStringLiteral(" \u00B7 ") + when;
    d.id = json::text(o, {"device_id", "id"});
    return d;
}

// The ended flag is left out, since parse() has already removed such sessions.
QVariantMap LinkedDevice::toMap() const
{
    return {{QStringLiteral("id"), id},
            {QStringLiteral("name"), name},
            {QStringLiteral("platform"), platform},
            {QStringLiteral("subtitle"), subtitle},
            {QStringLiteral("desktop"), desktop},
            {QStringLiteral("current"), current}};
}

// All devices are measured against the same now, so their relative times agree with each other.
std::optional<QList<LinkedDevice>> LinkedDevicesController::parse(const QJsonObject &envelope, const QDateTime &now)
{
    const QJsonValue data = envelope.value(QStringLiteral("data"));
    // No data differs from no devices: nullopt makes loadTask keep the present list, while the
    // empty list returned below replaces it.
    if (!json::isPresent(data))
        return std::nullopt;
    if (!data.isObject())
        throw formatError(QStringLiteral("devices answer: \"data\" is not an object"));
    const QJsonValue devices = data.toObject().value(QStringLiteral("devices"));
    QList<LinkedDevice> out;
    if (!json::isPresent(devices))
        return out;
    if (!devices.isArray())
        throw formatError(QStringLiteral("devices answer: \"devices\" is not a list"));
    for (const QJsonValue &element : devices.toArray()) {
        // One malformed element rejects the whole answer, so a partial list is not shown as if it
        // were complete.
        if (!element.isObject())
            throw formatError(QStringLiteral("devices answer: a device is not an object"));
        LinkedDevice device = LinkedDevice::fromJson(element.toObject(), now);
        if (!device.ended)
            out << device;
    }
    return out;
}

QString LinkedDevicesController::question(const QString &name)
{
    return QStringLiteral("Are you sure you want to log out \"%1\"? It will no longer have access to your messages.")
        .arg(name);
}

LinkedDevicesController::LinkedDevicesController(QObject *parent) : QObject(parent) {}

QVariantList LinkedDevicesController::devices() const
{
    QVariantList out;
    for (const LinkedDevice &d : m_devices)
        out << d.toMap();
    return out;
}

void LinkedDevicesController::load()
{
    async::spawn(loadTask(), "LinkedDevicesController::load");
}

QCoro::Task<> LinkedDevicesController::loadTask()
{
    QPointer<LinkedDevicesController> self(this);
    // Each load takes the next number. If load 2 starts while load 1 waits, load 1 finds 1 != 2 on
    // its return and leaves the members alone, including the loading flag that load 2 still needs.
    const quint64 generation = ++m_generation;
    m_loading = true;
    m_error.clear();
    Q_EMIT changed();
    std::optional<QList<LinkedDevice>> loaded;
    bool failed = false;
    try {
        // Both the request and the parsing lie inside the try, so a malformed answer ends in the
        // same error text as a failed request.
        loaded = parse(co_await apiClientProvider().get(QStringLiteral("/auth/devices")));
    } catch (const std::exception &e) {
        failed = true;
        qCDebug(lcDevices) << "devices not loaded:" << e.what();
    }
    // The newest load decides.
    if (!self || generation != m_generation)
        co_return;
    m_loading = false;
    // A failure sets only the error text; devices loaded earlier stay in the list.
    if (failed)
        m_error = kLoadFailed;
    else if (loaded)
        m_devices = *loaded;
    Q_EMIT changed();
}

void LinkedDevicesController::revoke(const QString &id)
{
    async::spawn(revokeTask(id), "LinkedDevicesController::revoke");
}

// The id is a copy, because the caller's string may be gone before the request ends.
QCoro::Task<> LinkedDevicesController::revokeTask(QString id)
{
    QPointer<LinkedDevicesController> self(this);
    SnackBarSpec notice;
    notice.durationMs = 4000;
    bool ok = false;
    // An empty id skips the request and leaves ok false, so the user gets the failure notice.
    if (!id.isEmpty()) {
        try {
            co_await apiClientProvider().del(ApiEndpoints::deviceRevoke(id));
            ok = true;
        } catch (const std::exception &e) {
            qCDebug(lcDevices) << "device logout refused:" << e.what();
        }
    }
    if (!self)
        co_return;
    if (ok) {
        // The list is fetched again rather than trimmed here, so the service stays the source of
        // what is still linked.
        load();
        notice.message = kLoggedOut;
    } else {
        notice.message = kLogoutFailed;
        notice.kind = QStringLiteral("error");
        notice.background = noluThemeProvider().tError();
        notice.textColor = noluThemeProvider().onError();
    }
    snackBarHostProvider().show(notice);
}

void LinkedDevicesController::linkDevice()
{
    QPointer<LinkedDevicesController> self(this);
    // The pointer is passed as a parameter, not captured: parameters are copied into the coroutine
    // frame, whereas captures would die with this temporary lambda while the scanner is still
    // open.
    async::spawn(
        [](QPointer<LinkedDevicesController> self) -> QCoro::Task<> {
            co_await routerProvider().push(QStringLiteral("/qr-scanner"));
            if (self)
                self->load();
        }(self),
        "LinkedDevicesController::linkDevice");
}

} // namespace nolu
