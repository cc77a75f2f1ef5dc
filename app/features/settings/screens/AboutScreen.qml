import QtQuick
import Nolu.App

// Stands in for the AboutScreen until its own screen replaces this file.
PlaceholderScreen {
    id: screen
    name: "AboutScreen"
}
