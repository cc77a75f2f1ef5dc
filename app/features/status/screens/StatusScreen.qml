import QtQuick
import Nolu.App

// Stands in for the StatusScreen until its own screen replaces this file.
PlaceholderScreen {
    id: screen
    name: "StatusScreen"
}
