import QtQuick
import QtQuick.Controls
import Nolu.App

// The page for a location that matches no route.
Page {
    id: page
    property string location
    property string message
    background: Rectangle {
        color: NoluTheme.tBg
    }
    Label {
        objectName: "notFoundText"
        anchors.centerIn: parent
        text: page.message
        color: NoluTheme.tText
    }
}
