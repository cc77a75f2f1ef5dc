import QtQuick
import QtQuick.Controls
import Nolu.App

// A round icon button of the app bar.
ToolButton {
    id: control
    property string iconName
    property color tint: NoluTheme.tText
    property string tip
    implicitWidth: 40
    implicitHeight: 40
    // Only a press or hover shows: the style's resting fill is a grey square in both themes.
    background: Rectangle {
        implicitWidth: 40
        implicitHeight: 40
        radius: 20
        color: control.down || control.hovered ? Qt.rgba(NoluTheme.tText.r, NoluTheme.tText.g, NoluTheme.tText.b, 0.08) : "transparent"
    }
    contentItem: Item {
        NoluIcon {
            anchors.centerIn: parent
            name: control.iconName
            color: control.tint
        }
    }
    ToolTip.visible: tip.length > 0 && hovered
    ToolTip.text: tip
    ToolTip.delay: 600
}
