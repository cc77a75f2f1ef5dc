import QtQuick
import QtQuick.Controls
import Nolu.App

// A round icon button of the app bar.
ToolButton {
    id: control
    property string iconName
    property color tint: NoluTheme.tText
    property string tip
    implicitWidth: 40
    implicitHeight: 40
    contentItem: Item {
        NoluIcon { anchors.centerIn: parent; name: control.iconName; color: control.tint }
    }
    ToolTip.visible: tip.length > 0 && hovered
    ToolTip.text: tip
    ToolTip.delay: 600
}
