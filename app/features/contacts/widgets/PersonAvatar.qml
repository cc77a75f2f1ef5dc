import QtQuick
import Nolu.App

// A row avatar with the green online dot or, for a matched entry that is
// offline, a small check badge.
Item {
    id: root
    property string image
    property string name
    property real radius: 22
    property bool online: false
    property bool matchedBadge: false

    implicitWidth: radius * 2
    implicitHeight: radius * 2

    NoluAvatar {
        anchors.fill: parent
        image: root.image
        name: root.name
        radius: root.radius
        tapToView: true
    }
    Rectangle {
        objectName: "onlineDot"
        visible: root.online || root.matchedBadge
        width: root.online ? 12 : 16
        height: width
        radius: width / 2
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        color: root.online ? NoluTheme.success : NoluTheme.tPrimary
        border.width: 2
        border.color: NoluTheme.tBg
        NoluIcon {
            anchors.centerIn: parent
            visible: !root.online
            name: "check"
            size: 10
            color: NoluTheme.onPrimary
        }
    }
}
