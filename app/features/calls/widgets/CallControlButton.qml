import QtQuick
import QtQuick.Controls
import Nolu.App

// A round call control with its label under it; highlighted shows the current state.
Item {
    id: control
    property string iconName
    property string label
    property bool highlighted: false
    signal clicked

    implicitWidth: Math.max(NoluTheme.callControlSize, caption.implicitWidth)
    implicitHeight: NoluTheme.callControlSize + NoluTheme.spaceXs + caption.implicitHeight

    Rectangle {
        id: circle
        width: NoluTheme.callControlSize
        height: width
        radius: width / 2
        anchors.horizontalCenter: parent.horizontalCenter
        objectName: "controlCircle"
        color: control.highlighted ? Qt.alpha(NoluTheme.callAccent, 0.2) : Qt.alpha(NoluTheme.callText, 0.1)
        border.width: control.highlighted ? 1.5 : 0
        border.color: NoluTheme.callAccent
        NoluIcon {
            anchors.centerIn: parent
            name: control.iconName
            color: control.highlighted ? NoluTheme.callAccent : NoluTheme.callText
            size: NoluTheme.iconMd
        }
        TapHandler {
            gesturePolicy: TapHandler.ReleaseWithinBounds
            onTapped: control.clicked()
        }
    }
    Text {
        id: caption
        anchors.top: circle.bottom
        anchors.topMargin: NoluTheme.spaceXs
        anchors.horizontalCenter: parent.horizontalCenter
        text: control.label
        color: Qt.alpha(NoluTheme.callText, 0.7)
        font.pixelSize: NoluTheme.callControlLabel
        font.family: NoluTheme.fontFamily
    }
}
