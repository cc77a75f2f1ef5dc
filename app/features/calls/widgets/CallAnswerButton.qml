import QtQuick
import Nolu.App

// A 72 px answer button of the incoming-call screen with its label under it.
Column {
    id: button
    property string iconName
    property string label
    property color fill
    property color iconColor
    signal clicked

    spacing: 10
    Rectangle {
        objectName: "answerCircle"
        width: 72
        height: 72
        radius: 36
        anchors.horizontalCenter: parent.horizontalCenter
        color: button.fill
        NoluIcon {
            anchors.centerIn: parent
            name: button.iconName
            color: button.iconColor
            size: NoluTheme.iconLg
        }
        TapHandler {
            gesturePolicy: TapHandler.ReleaseWithinBounds
            onTapped: button.clicked()
        }
    }
    Text {
        anchors.horizontalCenter: parent.horizontalCenter
        text: button.label
        color: Qt.alpha(NoluTheme.callText, 0.85)
        font.pixelSize: NoluTheme.textBody
        font.family: NoluTheme.fontFamily
    }
}
