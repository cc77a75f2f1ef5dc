import QtQuick
import QtQuick.Controls

// First page; the app shell takes its place.
Page {
    id: root
    title: "NOLU Messenger"

    Label {
        anchors.centerIn: parent
        text: root.title
        font.pixelSize: 32
    }
}
