import QtQuick
import QtQuick.Controls
import Nolu.App

// The themed switch: track primary when on, outline variant with an outline
// edge when off; thumb on primary when on, on surface variant when off, so
// on and off read apart in both themes.
Switch {
    id: control

    indicator: Rectangle {
        objectName: "switchTrack"
        implicitWidth: 44
        implicitHeight: 24
        x: control.leftPadding
        y: (control.height - height) / 2
        radius: 12
        color: control.checked ? NoluTheme.tPrimary : NoluTheme.tDivider
        border.width: control.checked ? 0 : 2
        border.color: NoluTheme.tHint
        opacity: control.enabled ? 1 : 0.4
        Rectangle {
            objectName: "switchThumb"
            x: control.checked ? parent.width - width - 3 : 4
            anchors.verticalCenter: parent.verticalCenter
            width: control.checked ? 18 : 14
            height: width
            radius: width / 2
            color: control.checked ? NoluTheme.onPrimary : NoluTheme.tTextSec
            Behavior on x  {
                NumberAnimation {
                    duration: 120
                }
            }
        }
    }
}
