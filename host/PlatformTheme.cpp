#include "host/PlatformTheme.h"

#include <QFile>
#include <QtGlobal>

namespace nolu::host {

QByteArray platformThemeFor(const SessionFacts &facts)
{
    if (!facts.chosenTheme.isEmpty())
        return {};
    // Without a session bus GTK would start a private D-Bus daemon and an
    // accessibility bus on every start; Qt's own dialogs serve there.
    if (!facts.sessionBus)
        return {};
    // The portal theme falls back to the desktop's own dialogs when the
    // portal does not answer.
    return facts.portalInstalled ? QByteArrayLiteral("xdgdesktopportal") : QByteArrayLiteral("gtk3");
}

void choosePlatformTheme()
{
#ifndef _WIN32
    SessionFacts facts;
    facts.chosenTheme = qgetenv("QT_QPA_PLATFORMTHEME");
    facts.sessionBus = !qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS");
    facts.portalInstalled = QFile::exists(QStringLiteral("/usr/share/dbus-1/services/org.freedesktop.portal.Desktop.service"));
    const QByteArray theme = platformThemeFor(facts);
    if (!theme.isEmpty())
        qputenv("QT_QPA_PLATFORMTHEME", theme);
#endif
}

} // namespace nolu::host
