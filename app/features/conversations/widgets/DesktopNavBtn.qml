import QtQuick
import QtQuick.Controls
import Nolu.App

// One entry of the wide layout's navigation rail.
AbstractButton {
    id: button
    property string iconName
    property string label
    property bool selected: false

    objectName: "navButton_" + label
    implicitWidth: 48
    implicitHeight: 48
    hoverEnabled: true
    // A click answers the tip's question: it goes, and comes back only
    // when the pointer comes back.
    property bool pressedSinceHover: false
    onPressed: pressedSinceHover = true
    onHoveredChanged: if (!hovered)
        pressedSinceHover = false
    ToolTip.visible: hovered && !pressedSinceHover
    ToolTip.text: label
    ToolTip.delay: 500
    Accessible.name: label

    background: Rectangle {
        radius: NoluTheme.radiusMd
        color: button.selected ? Qt.alpha(NoluTheme.tPrimary, 0.15) : (button.hovered ? Qt.alpha(NoluTheme.tText, 0.05) : "transparent")
    }
    contentItem: Item {
        NoluIcon {
            anchors.centerIn: parent
            name: button.iconName
            size: NoluTheme.iconMd
            color: button.selected ? NoluTheme.tPrimary : NoluTheme.tTextSec
        }
    }
}
