import QtQuick
import Nolu.App

// Stands in for the ContactsScreen until its own screen replaces this file.
PlaceholderScreen {
    id: screen
    name: "ContactsScreen"
}
