import QtQuick
import Nolu.App

// Stands in for the NotificationsSettingsScreen until its own screen replaces this file.
PlaceholderScreen {
    id: screen
    name: "NotificationsSettingsScreen"
}
