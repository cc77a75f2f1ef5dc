import QtQuick
import Nolu.App

// Stands in for the SettingsScreen until its own screen replaces this file.
PlaceholderScreen {
    id: screen
    name: "SettingsScreen"
    links: ["/settings/privacy", "/settings/change-password", "/settings/notifications", "/settings/storage", "/settings/about", "/settings/help", "/settings/change-email", "/settings/linked-devices"]
}
