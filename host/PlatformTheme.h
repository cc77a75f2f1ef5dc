#pragma once

// Linux: which Qt platform theme gives the file dialogs of the desktop. The
// desktop portal where the session can reach one (its own file chooser, with
// a path field, the right verb and the user's bookmarks), GTK's otherwise;
// Qt's own choice without a session bus; a theme the user chose with
// QT_QPA_PLATFORMTHEME stays.

#include <QByteArray>

namespace nolu::host {

struct SessionFacts {
    QByteArray chosenTheme;       // QT_QPA_PLATFORMTHEME as set, empty when unset
    bool sessionBus = false;      // a D-Bus session bus address is set
    bool portalInstalled = false; // the portal service can be started on that bus
};

// The theme to ask for; empty leaves Qt's own choice.
QByteArray platformThemeFor(const SessionFacts &facts);

// Reads the facts from this process and sets QT_QPA_PLATFORMTHEME before the
// application object exists.
void choosePlatformTheme();

} // namespace nolu::host
