#include "core/theme/PlatformBrightness.h"

#include <QGuiApplication>
#include <QPalette>

namespace nolu {

SystemPlatformBrightness::SystemPlatformBrightness(QObject *parent) : PlatformBrightness(parent)
{
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        connect(qGuiApp, &QGuiApplication::paletteChanged, this, &PlatformBrightness::changed);
}

bool SystemPlatformBrightness::isDark() const
{
    const QString gtkTheme = qEnvironmentVariable("GTK_THEME").toLower();
    if (gtkTheme.endsWith(QLatin1String(":dark")) || gtkTheme.endsWith(QLatin1String("-dark")))
        return true;
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return false;
    return QGuiApplication::palette().color(QPalette::Window).lightness() < 128;
}

} // namespace nolu
