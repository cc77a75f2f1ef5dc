import QtQuick
import QtQuick.Controls
import Nolu.App

// The view's root: the app shell with the router's pages and the shared
// snack bar, on the theme's background.
Item {
    id: root
    // The window's title as the host names it; the shell's own title is "NOLU".
    readonly property string title: "NOLU Messenger"

    NoluApp {
        id: shell
        objectName: "noluApp"
        anchors.fill: parent

        Rectangle {
            anchors.fill: parent
            color: NoluTheme.tBg
        }
        SessionExpiredBanner {
            id: expiredBanner
            anchors.top: parent.top
            anchors.left: parent.left
            anchors.right: parent.right
        }
        // The way back to a call whose screen is not shown (no system
        // notification does it on this desktop).
        OngoingCallBar {
            id: ongoingCallBar
            anchors.top: expiredBanner.bottom
            anchors.left: parent.left
            anchors.right: parent.right
        }
        RouterView {
            objectName: "routerView"
            anchors.top: ongoingCallBar.bottom
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
        }
        SnackBarHostView {
        }
    }
}
