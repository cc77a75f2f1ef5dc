import QtQuick
import Nolu.App

// Stands in for the LinkedDevicesScreen until its own screen replaces this file.
PlaceholderScreen {
    id: screen
    name: "LinkedDevicesScreen"
}
