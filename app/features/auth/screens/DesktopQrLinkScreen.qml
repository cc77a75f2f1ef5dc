import QtQuick
import Nolu.App

// Stands in for the DesktopQrLinkScreen until its own screen replaces this file.
PlaceholderScreen {
    id: screen
    name: "DesktopQrLinkScreen"
}
