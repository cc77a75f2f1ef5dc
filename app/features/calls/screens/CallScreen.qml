import QtQuick
import Nolu.App

// Stands in for the CallScreen until its own screen replaces this file.
PlaceholderScreen {
    id: screen
    name: "CallScreen"
}
