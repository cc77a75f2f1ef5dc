import QtQuick
import Nolu.App

// An outline picture with a crack: the sign of an image that failed.
Item {
    id: root
    property color color: NoluTheme.tHint
    implicitWidth: 32
    implicitHeight: 28

    Rectangle {
        anchors.fill: parent
        color: "transparent"
        border.color: root.color
        border.width: 2
        radius: 3
    }
    Rectangle {
        x: parent.width * 0.2
        y: parent.height * 0.2
        width: parent.width * 0.18
        height: width
        radius: width / 2
        color: root.color
    }
    Rectangle {
        x: parent.width * 0.5
        y: -2
        width: 3
        height: parent.height + 4
        rotation: 20
        color: root.color
    }
}
