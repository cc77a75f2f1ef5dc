import QtQuick
import QtQuick.Layouts
import Nolu.App

// One option of the attachment sheet: its icon in a tinted circle, the label below.
ColumnLayout {
    id: option
    property color tint: NoluTheme.tPrimary
    property string icon
    property string label
    signal tapped

    spacing: NoluTheme.spaceSm
    Accessible.role: Accessible.Button
    Accessible.name: label

    Rectangle {
        Layout.alignment: Qt.AlignHCenter
        implicitWidth: 56
        implicitHeight: 56
        radius: 28
        color: Qt.rgba(option.tint.r, option.tint.g, option.tint.b, 0.15)
        NoluIcon {
            anchors.centerIn: parent
            name: option.icon
            color: option.tint
        }
        TapHandler {
            onTapped: option.tapped()
        }
    }
    Text {
        Layout.alignment: Qt.AlignHCenter
        text: option.label
        color: NoluTheme.tText
        font.family: NoluTheme.fontFamily
        font.pixelSize: NoluTheme.textCaption
        font.weight: Font.DemiBold
    }
}
