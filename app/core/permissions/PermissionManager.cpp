#include "core/permissions/PermissionManager.h"

#include "core/async/Async.h"
#include "core/permissions/ChoiceDialog.h"
#include "core/platform/media/CameraPermission.h"

#include <QLoggingCategory>
#include <QPointer>

Q_LOGGING_CATEGORY(lcPermissions, "nolu.permissions")

namespace nolu {

QCoro::Task<bool> PermissionManager::requestCamera(QObject *context)
{
    co_return co_await _request(context);
}

QCoro::Task<bool> PermissionManager::_request(QObject *context)
{
    QPointer<QObject> guard(context);
    PermissionStatus status = PermissionStatus::Unavailable;
    try {
        status = co_await cameraPermissionProvider().request();
    } catch (const std::exception &e) {
        qCWarning(lcPermissions) << "camera permission request failed:" << e.what();
        co_return false;
    }
    if (status == PermissionStatus::Granted)
        co_return true;
    // The answer does not wait for the dialog.
    if (status == PermissionStatus::PermanentlyDenied && guard)
        async::spawn(_showSettingsDialog(guard), "PermissionManager");
    co_return false;
}

QCoro::Task<void> PermissionManager::_showSettingsDialog(QObject *context)
{
    AppSettingsOpener &opener = appSettingsOpenerProvider();
    DialogSpec spec;
    spec.title = QStringLiteral("camera Permission Required");
    spec.background = QColor(0x1A, 0x1A, 0x2E);
    spec.titleColor = Qt::white;
    spec.textColor = QColor::fromRgbF(1, 1, 1, 0.7f);
    if (opener.canOpenAppSettings()) {
        spec.text = QStringLiteral("NOLU needs camera permission to work properly. Please enable it in Settings.");
        spec.buttons = {{QStringLiteral("cancel"), QStringLiteral("Cancel"), Qt::white},
                        {QStringLiteral("settings"), QStringLiteral("Open Settings"), Qt::white}};
    } else {
        // No settings page to open here: say how to grant access instead.
        spec.text = QStringLiteral("NOLU needs camera permission to work properly. ") + opener.manualGrantHint();
        spec.buttons = {{QStringLiteral("cancel"), QStringLiteral("OK"), Qt::white}};
    }
    const QString choice = co_await dialogPresenterProvider().ask(context, spec);
    if (choice == QLatin1String("settings"))
        opener.openAppSettings();
}

} // namespace nolu
