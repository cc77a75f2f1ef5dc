import QtQuick
import QtQuick.Controls
import Nolu.App

// Text button: primary text 15/600.
Button {
    id: control
    flat: true
    font.pixelSize: 15
    font.weight: Font.DemiBold
    contentItem: Text {
        text: control.text
        font: control.font
        color: NoluTheme.primary
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }
    background: Rectangle {
        radius: 16
        color: control.down ? Qt.rgba(NoluTheme.primary.r, NoluTheme.primary.g, NoluTheme.primary.b, 0.12) : "transparent"
    }
}
