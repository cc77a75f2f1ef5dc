import QtQuick
import Nolu.App

// Stands in for the HomeScreen until its own screen replaces this file.
PlaceholderScreen {
    id: screen
    name: "HomeScreen"
    links: ["/search", "/profile", "/settings", "/groups/create", "/locked-chats", "/qr-scanner"]
}
