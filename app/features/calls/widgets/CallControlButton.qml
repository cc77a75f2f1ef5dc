import QtQuick
import QtQuick.Controls
import Nolu.App

// A round call control with its label under it; highlighted shows the current state.
Item {
    id: control
    property string iconName
    property string label
    property bool highlighted: false
    signal clicked()

    implicitWidth: Math.max(56, caption.implicitWidth)
    implicitHeight: 56 + NoluTheme.spaceXs + caption.implicitHeight

    Rectangle {
        id: circle
        width: 56; height: 56; radius: 28
        anchors.horizontalCenter: parent.horizontalCenter
        color: control.highlighted ? Qt.alpha(NoluTheme.tPrimary, 0.2) : Qt.alpha(NoluTheme.tText, 0.08)
        border.width: control.highlighted ? 1.5 : 0
        border.color: NoluTheme.tPrimary
        NoluIcon {
            anchors.centerIn: parent
            name: control.iconName
            color: control.highlighted ? NoluTheme.tPrimary : NoluTheme.tText
        }
        TapHandler { gesturePolicy: TapHandler.ReleaseWithinBounds; onTapped: control.clicked() }
    }
    Text {
        id: caption
        anchors.top: circle.bottom
        anchors.topMargin: NoluTheme.spaceXs
        anchors.horizontalCenter: parent.horizontalCenter
        text: control.label
        color: NoluTheme.tTextSec
        font.pixelSize: 11
        font.family: NoluTheme.fontFamily
    }
}
