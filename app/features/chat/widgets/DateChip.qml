import QtQuick
import Nolu.App

// The day separator of the message list: "Today", "Yesterday" or d/m/yyyy.
Item {
    id: root
    property string label

    implicitWidth: pill.width
    implicitHeight: pill.height + 20

    Rectangle {
        id: pill
        anchors.centerIn: parent
        width: text.implicitWidth + NoluTheme.spaceMd * 2
        height: text.implicitHeight + NoluTheme.spaceXs * 2 + 2
        radius: NoluTheme.radiusLg
        color: NoluTheme.tCard

        Text {
            id: text
            objectName: "dateLabel"
            anchors.centerIn: parent
            text: root.label
            textFormat: Text.PlainText
            color: NoluTheme.tTextSec
            font.pixelSize: NoluTheme.textCaption
            font.weight: Font.DemiBold
            font.family: NoluTheme.fontFamily
        }
    }
}
