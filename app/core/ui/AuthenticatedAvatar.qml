import QtQuick
import Nolu.App

// A circular avatar with one teal letter in place of a missing picture.
Item {
    id: root

    property string image
    property string name
    property real radius: 20
    property real fontSize: -1

    readonly property string address: Images.pictureAddress(image)
    readonly property bool showsPhoto: photo.status === Image.Ready

    implicitWidth: radius * 2
    implicitHeight: radius * 2

    Rectangle {
        anchors.fill: parent
        radius: width / 2
        color: Qt.rgba(0, 0x80 / 255, 0x69 / 255, 0.8)

        Text {
            objectName: "letter"
            anchors.centerIn: parent
            visible: !root.showsPhoto
            text: Images.letter(root.name)
            color: "white"
            font.weight: Font.Bold
            font.pixelSize: Math.max(1, root.fontSize > 0 ? root.fontSize : root.radius * 0.72)
        }
    }

    Image {
        id: photo
        objectName: "photo"
        anchors.fill: parent
        asynchronous: true
        sourceSize: Images.pixelSize(Math.ceil(root.radius * 2), Math.ceil(root.radius * 2))
        source: root.address.length > 0 && Images.failureOf(root.address, Images.failureGeneration) === "" ? Images.source(root.address, "circle", 0, "cover", Images.tokenGeneration) : ""
        visible: status === Image.Ready
    }
}
