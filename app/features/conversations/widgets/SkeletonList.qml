pragma ComponentBehavior: Bound
import QtQuick
import Nolu.App

// Eight still placeholder rows while the list loads; nothing animates.
Column {
    id: skeleton
    objectName: "skeletonList"
    readonly property color shade: Qt.alpha(NoluTheme.tDivider, 0.5)

    Repeater {
        model: 8
        delegate: Item {
            width: skeleton.width
            height: 76
            Rectangle {
                x: NoluTheme.spaceLg
                anchors.verticalCenter: parent.verticalCenter
                width: 50
                height: 50
                radius: 25
                color: skeleton.shade
            }
            Rectangle {
                x: 78
                y: 20
                width: parent.width - 78 - 40 - NoluTheme.spaceLg * 2
                height: 14
                radius: 4
                color: skeleton.shade
            }
            Rectangle {
                x: parent.width - 40 - NoluTheme.spaceLg
                y: 21
                width: 40
                height: 11
                radius: 4
                color: skeleton.shade
            }
            Rectangle {
                x: 78
                y: 44
                width: parent.width - 78 - NoluTheme.spaceLg
                height: 12
                radius: 4
                color: skeleton.shade
            }
            Rectangle {
                x: 72
                anchors.bottom: parent.bottom
                width: parent.width - 72
                height: 1
                color: NoluTheme.tDivider
            }
        }
    }
}
