import QtQuick
import QtQuick.Controls
import Nolu.App

// A round, flat icon button: only a faint circle while hovered or pressed,
// never a filled square behind the icon.
AbstractButton {
    id: control
    property string iconName
    property color iconColor: NoluTheme.tText
    property int iconSize: NoluTheme.iconMd

    implicitWidth: iconSize + 2 * NoluTheme.spaceSm
    implicitHeight: implicitWidth
    hoverEnabled: true
    focusPolicy: Qt.TabFocus
    Accessible.role: Accessible.Button

    contentItem: NoluIcon {
        name: control.iconName
        size: control.iconSize
        color: control.iconColor
        opacity: control.enabled ? 1 : 0.38
    }
    background: Rectangle {
        radius: width / 2
        color: NoluTheme.tText
        opacity: control.down ? 0.12 : control.hovered || control.visualFocus ? 0.06 : 0
    }
}
