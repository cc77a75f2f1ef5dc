import QtQuick
import Nolu.App

// Stands in for the StorageScreen until its own screen replaces this file.
PlaceholderScreen {
    id: screen
    name: "StorageScreen"
}
