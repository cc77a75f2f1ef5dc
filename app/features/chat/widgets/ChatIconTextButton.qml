import QtQuick
import QtQuick.Controls
import Nolu.App

// A flat button with an icon before its text.
Button {
    id: control
    property string iconName
    property color tint: NoluTheme.tPrimary
    flat: true
    font.pixelSize: NoluTheme.textBody
    font.weight: Font.DemiBold
    contentItem: Row {
        spacing: NoluTheme.spaceXs
        NoluIcon {
            anchors.verticalCenter: parent.verticalCenter
            name: control.iconName
            size: NoluTheme.iconSm
            color: control.tint
            visible: control.iconName.length > 0
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: control.text
            font: control.font
            color: control.tint
        }
    }
    background: Rectangle {
        radius: NoluTheme.radiusLg
        color: control.tint
        opacity: control.down ? 0.12 : 0
    }
}
