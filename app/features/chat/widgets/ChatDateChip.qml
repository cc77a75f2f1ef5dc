import QtQuick
import Nolu.App

// The day above the first message of each local day.
Item {
    id: chip
    property string label
    implicitHeight: box.height + NoluTheme.spaceMd
    implicitWidth: box.width

    Rectangle {
        id: box
        objectName: "dateChip"
        anchors.centerIn: parent
        width: text.implicitWidth + NoluTheme.spaceMd * 2
        height: text.implicitHeight + NoluTheme.spaceXs * 2
        radius: NoluTheme.radiusSm
        color: NoluTheme.tCard
        visible: chip.label.length > 0
        Text {
            id: text
            anchors.centerIn: parent
            text: chip.label
            color: NoluTheme.tTextSec
            font.pixelSize: NoluTheme.textCaption
            font.family: NoluTheme.fontFamily
        }
    }
}
