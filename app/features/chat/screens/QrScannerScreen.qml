import QtQuick
import Nolu.App

// Stands in for the QrScannerScreen until its own screen replaces this file.
PlaceholderScreen {
    id: screen
    name: "QrScannerScreen"
}
