import QtQuick
import Nolu.App

// The round photo of a profile step: the picked photo, else `iconName` on
// `fillColor`, with the camera badge at its lower right. A tap anywhere on it
// reports `tapped` (the owner opens the photo sheet).
Item {
    id: root
    property int diameter: 108
    property bool hasPhoto: false
    property url photoSource
    property string iconName: "person"
    property color iconColor: NoluTheme.tHint
    property color fillColor: NoluTheme.tSurface
    signal tapped

    implicitWidth: diameter
    implicitHeight: diameter

    Rectangle {
        anchors.fill: parent
        radius: width / 2
        color: root.fillColor
        NoluIcon {
            anchors.centerIn: parent
            visible: !root.hasPhoto
            name: root.iconName
            size: Math.round(root.diameter * 0.48)
            color: root.iconColor
        }
    }
    Image {
        anchors.fill: parent
        visible: root.hasPhoto
        source: root.photoSource
        fillMode: Image.PreserveAspectCrop
        sourceSize: Images.pixelSize(root.diameter * 2, root.diameter * 2)
    }
    // Rounds the photo: a ring in the page colour over its corners.
    Rectangle {
        visible: root.hasPhoto
        anchors.centerIn: parent
        width: root.diameter + 60
        height: width
        radius: width / 2
        color: "transparent"
        border.width: 30
        border.color: NoluTheme.tBg
    }
    Rectangle {
        objectName: "cameraBadge"
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        width: NoluTheme.iconLg
        height: width
        radius: width / 2
        color: NoluTheme.tPrimary
        border.width: 2
        border.color: NoluTheme.tBg
        NoluIcon {
            anchors.centerIn: parent
            name: "photo_camera"
            size: NoluTheme.iconSm - 2
            color: NoluTheme.onPrimary
        }
    }
    MouseArea {
        anchors.fill: parent
        cursorShape: Qt.PointingHandCursor
        onClicked: root.tapped()
    }
}
