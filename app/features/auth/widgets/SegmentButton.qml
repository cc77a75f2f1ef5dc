import QtQuick
import QtQuick.Layouts
import Nolu.App

// One segment of a SegmentControl: filled with `selectedColor` while
// selected; a tap reports `tapped` (the owner decides what it selects).
Rectangle {
    id: segment
    property string label
    property string iconName
    property bool selected: false
    property color selectedColor: NoluTheme.tPrimary
    signal tapped

    Layout.fillWidth: true
    Layout.fillHeight: true
    radius: NoluTheme.radiusSm + 2
    color: selected ? selectedColor : hover.hovered ? Qt.rgba(NoluTheme.tText.r, NoluTheme.tText.g, NoluTheme.tText.b, 0.05) : "transparent"

    Row {
        anchors.centerIn: parent
        spacing: NoluTheme.spaceSm
        NoluIcon {
            anchors.verticalCenter: parent.verticalCenter
            visible: segment.iconName.length > 0
            name: segment.iconName
            size: NoluTheme.iconSm
            color: segment.selected ? NoluTheme.onPrimary : NoluTheme.tTextSec
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: segment.label
            color: segment.selected ? NoluTheme.onPrimary : NoluTheme.tTextSec
            font.pixelSize: NoluTheme.textBody
            font.weight: Font.DemiBold
        }
    }
    HoverHandler {
        id: hover
        enabled: segment.enabled
    }
    MouseArea {
        anchors.fill: parent
        enabled: segment.enabled
        cursorShape: Qt.PointingHandCursor
        onClicked: segment.tapped()
    }
}
