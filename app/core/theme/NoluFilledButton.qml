import QtQuick
import QtQuick.Controls
import Nolu.App

// Filled button: primary on on-primary, padding 24 by 14, radius 16, text 15/700.
// `busy` swaps the label for a small spinner; `iconName` adds an icon after it.
// Disabled, it takes the muted on-surface look, so it never outshines an
// enabled button in either theme.
Button {
    id: control
    property bool busy: false
    property string iconName
    // The fill of an enabled button (saffron on the dark call and scanner pages).
    property color fill: NoluTheme.tPrimary
    leftPadding: NoluTheme.spaceXl
    rightPadding: NoluTheme.spaceXl
    topPadding: 14
    bottomPadding: 14
    font.pixelSize: 15
    font.weight: Font.Bold
    readonly property color labelColor: control.enabled ? NoluTheme.onPrimary : Qt.rgba(NoluTheme.tText.r, NoluTheme.tText.g, NoluTheme.tText.b, 0.38)
    contentItem: Item {
        implicitWidth: label.implicitWidth
        implicitHeight: Math.max(label.implicitHeight, NoluTheme.iconSm)
        BusyIndicator {
            anchors.centerIn: parent
            visible: control.busy
            running: visible
            width: 22
            height: 22
        }
        Row {
            id: label
            anchors.centerIn: parent
            visible: !control.busy
            spacing: NoluTheme.spaceSm
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: control.text
                font: control.font
                color: control.labelColor
            }
            NoluIcon {
                anchors.verticalCenter: parent.verticalCenter
                visible: control.iconName.length > 0
                name: control.iconName
                size: NoluTheme.iconSm
                color: control.labelColor
            }
        }
    }
    background: Rectangle {
        radius: NoluTheme.radiusLg
        objectName: "buttonFill"
        color: control.enabled ? control.fill : Qt.rgba(NoluTheme.tText.r, NoluTheme.tText.g, NoluTheme.tText.b, 0.12)
        opacity: control.enabled && control.down ? 0.85 : 1
    }
}
