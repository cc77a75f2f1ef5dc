import QtQuick
import Nolu.App

// Stands in for the SplashScreen until its own screen replaces this file.
PlaceholderScreen {
    id: screen
    name: "SplashScreen"
    // Asks for the session check once, after the first frame.
    Component.onCompleted: Qt.callLater(Session.checkAuth)
}
