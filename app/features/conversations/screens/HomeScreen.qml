import QtQuick
import Nolu.App

// Stands in for the HomeScreen until its own screen replaces this file.
PlaceholderScreen {
    id: screen
    name: "HomeScreen"
    links: ["/search", "/profile", "/settings", "/groups/create", "/locked-chats", "/qr-scanner"]

    // Opening home checks the stored session with the service (a start
    // signed in from the cache never passes the splash's check).
    Component.onCompleted: Qt.callLater(Session.checkAuth)
}
