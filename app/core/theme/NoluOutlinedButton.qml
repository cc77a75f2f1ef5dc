import QtQuick
import QtQuick.Controls
import Nolu.App

// Outlined button: primary text, 1.5 primary border, padding 24 by 14, radius 16, text 15/700.
Button {
    id: control
    leftPadding: 24
    rightPadding: 24
    topPadding: 14
    bottomPadding: 14
    font.pixelSize: 15
    font.weight: Font.Bold
    contentItem: Text {
        text: control.text
        font: control.font
        color: NoluTheme.tPrimary
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }
    background: Rectangle {
        radius: 16
        color: control.down ? Qt.rgba(NoluTheme.tPrimary.r, NoluTheme.tPrimary.g, NoluTheme.tPrimary.b, 0.12) : "transparent"
        border.width: 1.5
        border.color: NoluTheme.tPrimary
    }
}
