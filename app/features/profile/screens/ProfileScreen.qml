import QtQuick
import Nolu.App

// Stands in for the ProfileScreen until its own screen replaces this file.
PlaceholderScreen {
    id: screen
    name: "ProfileScreen"
}
