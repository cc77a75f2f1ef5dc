import QtQuick
import QtQuick.Controls
import Nolu.App

// Filled button: primary on on-primary, padding 24 by 14, radius 16, text 15/700.
Button {
    id: control
    leftPadding: 24; rightPadding: 24; topPadding: 14; bottomPadding: 14
    font.pixelSize: 15
    font.weight: Font.Bold
    contentItem: Text {
        text: control.text
        font: control.font
        color: NoluTheme.onPrimary
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }
    background: Rectangle {
        radius: 16
        color: NoluTheme.primary
        opacity: control.enabled ? (control.down ? 0.85 : 1) : 0.38
    }
}
