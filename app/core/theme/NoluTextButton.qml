import QtQuick
import QtQuick.Controls
import Nolu.App

// Text button: primary text 15/600, optionally with an icon before the text.
Button {
    id: control
    property string iconName
    property color textColor: NoluTheme.tPrimary
    flat: true
    font.pixelSize: 15
    font.weight: Font.DemiBold
    contentItem: Item {
        implicitWidth: row.implicitWidth
        implicitHeight: row.implicitHeight
        Row {
            id: row
            anchors.centerIn: parent
            spacing: NoluTheme.spaceSm
            opacity: control.enabled ? 1 : 0.38
            NoluIcon {
                anchors.verticalCenter: parent.verticalCenter
                visible: control.iconName.length > 0
                name: control.iconName
                size: NoluTheme.iconSm
                color: control.textColor
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: control.text
                font: control.font
                color: control.textColor
            }
        }
    }
    background: Rectangle {
        radius: NoluTheme.radiusLg
        color: control.down ? Qt.rgba(control.textColor.r, control.textColor.g, control.textColor.b, 0.12) : control.hovered ? Qt.rgba(control.textColor.r, control.textColor.g, control.textColor.b, 0.06) : "transparent"
    }
}
