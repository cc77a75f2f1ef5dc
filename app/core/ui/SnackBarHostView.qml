import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nolu.App

// Draws the shared snack bar floating at the bottom of the shell.
Item {
    id: view
    anchors.fill: parent
    readonly property bool toast: SnackBarHost.kind.length > 0

    Rectangle {
        id: bar
        objectName: "snackBar"
        visible: SnackBarHost.showing
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.leftMargin: NoluTheme.spaceLg
        anchors.rightMargin: NoluTheme.spaceLg
        anchors.bottomMargin: view.toast ? 20 : 16
        height: row.implicitHeight + (view.toast ? 8 : 28)
        radius: 14
        color: SnackBarHost.background.valid ? SnackBarHost.background : NoluTheme.inverseSurface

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
                background: Item {}
                onClicked: SnackBarHost.triggerAction()
            }
        }
    }
}
