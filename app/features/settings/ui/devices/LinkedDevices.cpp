#include "features/settings/ui/devices/LinkedDevices.h"

#include "core/api/ApiClient.h"
#include "core/api/ApiEndpoints.h"
#include "core/api/FormatError.h"
#include "core/async/Async.h"
#include "core/router/Router.h"
#include "core/theme/NoluTheme.h"
#include "core/ui/SnackBarHost.h"

#include <QJsonArray>
#include <QLoggingCategory>
#include <QPointer>

Q_LOGGING_CATEGORY(lcDevices, "nolu.devices")

namespace nolu {

LinkedDevice LinkedDevice::fromJson(const QJsonObject &o)
{
    LinkedDevice d;
    d.name = json::text(o, {"device_name"}, QStringLiteral("Windows Desktop"));
    d.desktop = json::text(o, {"platform"}, QStringLiteral("windows")).toLower().contains(QLatin1String("win"));
    const QString lastActive = json::text(o, {"last_active"});
    d.subtitle = lastActive.isEmpty() ? QStringLiteral("Active Session") : QStringLiteral("Last active: ") + lastActive;
    d.id = json::text(o, {"device_id", "id"});
    return d;
}

QVariantMap LinkedDevice::toMap() const
{
    return {{QStringLiteral("id"), id},
            {QStringLiteral("name"), name},
            {QStringLiteral("subtitle"), subtitle},
            {QStringLiteral("desktop"), desktop}};
}

std::optional<QList<LinkedDevice>> LinkedDevicesController::parse(const QJsonObject &envelope)
{
    const QJsonValue data = envelope.value(QStringLiteral("data"));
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
        if (!element.isObject())
            throw formatError(QStringLiteral("devices answer: a device is not an object"));
        out << LinkedDevice::fromJson(element.toObject());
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
    const quint64 generation = ++m_generation;
    m_loading = true;
    m_error.clear();
    Q_EMIT changed();
    std::optional<QList<LinkedDevice>> loaded;
    bool failed = false;
    try {
        loaded = parse(co_await apiClientProvider().get(QStringLiteral("/auth/devices")));
    } catch (const std::exception &e) {
        failed = true;
        qCDebug(lcDevices) << "devices not loaded:" << e.what();
    }
    // The newest load decides.
    if (!self || generation != m_generation)
        co_return;
    m_loading = false;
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

QCoro::Task<> LinkedDevicesController::revokeTask(QString id)
{
    QPointer<LinkedDevicesController> self(this);
    SnackBarSpec notice;
    notice.durationMs = 4000;
    bool ok = false;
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
    async::spawn([](QPointer<LinkedDevicesController> self) -> QCoro::Task<> {
        co_await routerProvider().push(QStringLiteral("/qr-scanner"));
        if (self)
            self->load();
    }(self),
                 "LinkedDevicesController::linkDevice");
}

} // namespace nolu
