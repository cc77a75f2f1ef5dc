import QtQuick
import QtQuick.Layouts
import Nolu.App

// One wallpaper choice: a rounded square of its colour with its label; the
// current one has a border and a check mark.
ColumnLayout {
    id: swatch
    property string label
    property string value
    property color swatchColor
    property bool current: false
    property int side: 54
    property real borderWidth: 2.5
    signal chosen(string value)

    objectName: "swatch_" + label
    spacing: NoluTheme.spaceXs

    Rectangle {
        Layout.alignment: Qt.AlignHCenter
        implicitWidth: swatch.side
        implicitHeight: swatch.side
        radius: NoluTheme.radiusMd
        color: swatch.swatchColor
        border.width: swatch.current ? swatch.borderWidth : 1
        border.color: swatch.current ? NoluTheme.tPrimary : NoluTheme.tDivider
        NoluIcon {
            objectName: "swatchCheck"
            anchors.centerIn: parent
            visible: swatch.current
            name: "check"
            color: NoluTheme.onMedia
        }
        MouseArea {
            anchors.fill: parent
            cursorShape: Qt.PointingHandCursor
            onClicked: swatch.chosen(swatch.value)
        }
    }
    Text {
        Layout.alignment: Qt.AlignHCenter
        text: swatch.label
        font.pixelSize: 11
        font.weight: swatch.current ? Font.Bold : Font.Normal
        color: swatch.current ? NoluTheme.tPrimary : NoluTheme.tTextSec
    }
}
