/*
 * Answers whether the desktop looks dark and signals when that may have changed. isDark() works
 * out its answer afresh on each call, and changed() carries no value, so a listener has to ask
 * again.
 */
#include "core/theme/PlatformBrightness.h"

#include <QGuiApplication>
#include <QPalette>

namespace nolu {

SystemPlatformBrightness::SystemPlatformBrightness(QObject *parent) : PlatformBrightness(parent)
{
    // The application is told of a new palette by an event (its signal is deprecated).
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        qGuiApp->installEventFilter(this);
}

bool SystemPlatformBrightness::eventFilter(QObject *watched, QEvent *event)
{
    // A filter on the application object sees the events of other objects too; comparing `watched`
    // keeps one palette change from being signalled for each of them.
    if (watched == qGuiApp && event->type() == QEvent::ApplicationPaletteChange)
        Q_EMIT changed();
    return PlatformBrightness::eventFilter(watched, event);
}

bool SystemPlatformBrightness::isDark() const
{
    const QString gtkTheme = qEnvironmentVariable("GTK_THEME").toLower();
    if (gtkTheme.endsWith(QLatin1String(":dark")) || gtkTheme.endsWith(QLatin1String("-dark")))
        return true;
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return false;
    // Lightness runs from 0 to 255, so a window colour of #303030, at 48, counts as dark.
    return QGuiApplication::palette().color(QPalette::Window).lightness() < 128;
}

} // namespace nolu
