import QtQuick
import Nolu.App

// A circular avatar: the protected picture, or coloured initials while it
// loads, when it fails and when there is none.
Item {
    id: root

    property string image
    property string name
    property real radius: 20
    property bool tapToView: false

    readonly property string address: Images.pictureAddress(image)
    readonly property bool hasPicture: address.length > 0
    readonly property bool showsPhoto: photo.status === Image.Ready

    implicitWidth: radius * 2
    implicitHeight: radius * 2

    Rectangle {
        objectName: "initials"
        anchors.fill: parent
        radius: width / 2
        color: Images.initialsColor(root.name)
        visible: !root.showsPhoto

        Text {
            objectName: "initialsText"
            anchors.centerIn: parent
            text: Images.initials(root.name)
            color: "white"
            font.weight: Font.Bold
            font.pixelSize: Math.max(1, root.radius * 0.6)
        }
    }

    Image {
        id: photo
        objectName: "photo"
        anchors.fill: parent
        asynchronous: true
        sourceSize: Images.pixelSize(Math.ceil(root.radius * 2), Math.ceil(root.radius * 2))
        source: root.hasPicture && Images.hasToken && Images.failureOf(root.address, Images.failureGeneration) === "" ? Images.source(root.address, "circle", 0, "cover", Images.tokenGeneration) : ""
        visible: status === Image.Ready
    }

    TapHandler {
        enabled: root.tapToView && root.hasPicture
        onTapped: Images.showPhoto(root, root.name, root.address, "")
    }
}
