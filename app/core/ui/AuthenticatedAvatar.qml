import QtQuick
import Nolu.App

// A circular avatar that holds its token from creation; in place of a
// missing picture the same initials on the same colour as NoluAvatar, so a
// person looks alike on every screen.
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
        objectName: "letterBackground"
        anchors.fill: parent
        radius: width / 2
        color: Images.initialsColor(root.name)

        Text {
            objectName: "letter"
            anchors.centerIn: parent
            visible: !root.showsPhoto
            text: Images.initials(root.name)
            color: "white"
            font.weight: Font.Bold
            font.pixelSize: Math.max(1, root.fontSize > 0 ? root.fontSize : root.radius * 0.6)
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
