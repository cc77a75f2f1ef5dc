import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nolu.App

// Draws the shared snack bar floating at the bottom of the shell: as wide as
// its text (up to a readable measure), centred, and raised above the bottom
// controls (the composer, the bottom bar, the floating button), so it covers
// none of them. Only a bar with something to press (an action, a close
// button) takes the pointer; a plain notice, and the space around any bar,
// let clicks reach what lies below, so a notice never stands between a
// person and the button they press next. It stands above the window's
// overlay, so a notice shows over the sheet or dialog it speaks of; a press
// on it outside that sheet or dialog closes neither.
Item {
    id: view
    anchors.fill: parent

    // Moved above the overlay once in a window.
    readonly property Item windowRoot: Window.contentItem
    onWindowRootChanged: {
        if (!windowRoot || parent === windowRoot)
            return;
        parent = windowRoot;
        z = Overlay.overlay.z + 1;
    }
    readonly property bool toast: SnackBarHost.kind.length > 0
    // Clears the chat composer and the narrow layout's bottom bar.
    readonly property real raise: 88
    readonly property real maxWidth: Math.min(560, width - 2 * NoluTheme.spaceLg)

    Rectangle {
        id: bar
        objectName: "snackBar"
        visible: SnackBarHost.showing
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: view.raise + (view.toast ? 20 : 16)
        width: Math.min(view.maxWidth, row.implicitWidth + 16 + (view.toast ? 16 : 8))
        height: row.implicitHeight + (view.toast ? 8 : 28)
        radius: 14
        color: SnackBarHost.background.valid ? SnackBarHost.background : NoluTheme.inverseSurface
        readonly property bool interactive: SnackBarHost.actionIcon.length > 0 || SnackBarHost.actionLabel.length > 0
        // A notice to the layers: a press on it closes none of them.
        readonly property bool aboveLayers: true
        MouseArea {
            anchors.fill: parent
            enabled: bar.interactive
        }

        RowLayout {
            id: row
            anchors.fill: parent
            anchors.leftMargin: 16
            anchors.rightMargin: view.toast ? 16 : 8
            anchors.topMargin: view.toast ? 4 : 14
            anchors.bottomMargin: view.toast ? 4 : 14
            spacing: 10
            NoluIcon {
                objectName: "snackBarIcon"
                visible: view.toast && SnackBarHost.icon.length > 0
                name: SnackBarHost.icon
                size: 20
                color: NoluTheme.onMedia
            }
            Text {
                id: messageText
                objectName: "snackBarText"
                Layout.fillWidth: true
                Layout.maximumWidth: view.maxWidth - 120
                text: SnackBarHost.message
                color: SnackBarHost.textColor.valid ? SnackBarHost.textColor : NoluTheme.onInverseSurface
                font.pixelSize: view.toast ? 13.5 : 14
                font.weight: view.toast ? Font.Medium : Font.Normal
                lineHeight: view.toast ? 1.35 : 1.0
                wrapMode: Text.Wrap
                maximumLineCount: view.toast ? 3 : 4
                elide: Text.ElideRight
            }
            NoluIconButton {
                objectName: "snackBarClose"
                visible: SnackBarHost.actionIcon.length > 0
                iconName: SnackBarHost.actionIcon
                iconSize: NoluTheme.iconSm
                iconColor: view.toast ? Qt.rgba(1, 1, 1, 0.7) : NoluTheme.onInverseSurface
                onClicked: SnackBarHost.triggerAction()
            }
            ToolButton {
                visible: SnackBarHost.actionLabel.length > 0
                contentItem: Text {
                    text: SnackBarHost.actionLabel
                    color: view.toast ? Qt.rgba(1, 1, 1, 0.7) : NoluTheme.primaryContainer
                    font.pixelSize: 14
                    font.weight: Font.DemiBold
                }
                background: Item {
                }
                onClicked: SnackBarHost.triggerAction()
            }
        }
    }
}
