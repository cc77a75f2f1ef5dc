import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nolu.App

// The shared dialog: card background, radius 24, the title 20/700 on surface,
// content 15 on surface variant, and its buttons in one row at the end,
// aligned on one baseline (`buttons` takes them, the last one the main one).
Dialog {
    id: dialog
    default property alias content: body.data
    property alias buttons: buttonRow.data

    modal: true
    parent: Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(parent ? parent.width - 2 * NoluTheme.spaceXxl : 400, 400)
    padding: NoluTheme.spaceXl
    topPadding: NoluTheme.spaceLg
    closePolicy: Popup.CloseOnPressOutside | Popup.CloseOnEscape
    background: Rectangle {
        objectName: "dialogBackground"
        color: NoluTheme.tCard
        radius: NoluTheme.radiusXl
    }

    header: Label {
        objectName: "dialogTitle"
        visible: dialog.title.length > 0
        text: dialog.title
        color: NoluTheme.tText
        font.pixelSize: 20
        font.weight: Font.Bold
        font.family: NoluTheme.fontFamily
        elide: Text.ElideRight
        padding: NoluTheme.spaceXl
        bottomPadding: 0
    }
    contentItem: ColumnLayout {
        spacing: NoluTheme.spaceLg
        ColumnLayout {
            id: body
            Layout.fillWidth: true
            spacing: NoluTheme.spaceSm
        }
        RowLayout {
            id: buttonRow
            Layout.alignment: Qt.AlignRight
            spacing: NoluTheme.spaceSm
        }
    }
}
