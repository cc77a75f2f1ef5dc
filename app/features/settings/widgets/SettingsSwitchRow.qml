import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nolu.App

// A row with an icon, a title and a switch; `toggledByUser` carries the new state.
ItemDelegate {
    id: row
    property string iconName
    property string title
    property bool isOn
    signal toggledByUser(bool on)
    Layout.fillWidth: true
    leftPadding: NoluTheme.spaceLg
    rightPadding: NoluTheme.spaceSm
    background: Rectangle {
        color: "transparent"
    }
    onClicked: row.toggledByUser(!row.isOn)
    contentItem: RowLayout {
        spacing: NoluTheme.spaceMd
        Rectangle {
            width: 38
            height: 38
            radius: NoluTheme.radiusSm + 2
            color: Qt.alpha(NoluTheme.tPrimary, 0.14)
            NoluIcon {
                anchors.centerIn: parent
                name: row.iconName
                size: NoluTheme.iconSm + 2
                color: NoluTheme.tPrimary
            }
        }
        Label {
            Layout.fillWidth: true
            text: row.title
            color: NoluTheme.tText
            font.pixelSize: NoluTheme.textBodyLarge - 1
            font.weight: Font.DemiBold
        }
        NoluSwitch {
            id: toggle
            objectName: row.objectName + "Switch"
            checked: row.isOn
            // The state follows the theme; a click only reports the wish.
            onToggled: {
                const wanted = checked;
                checked = Qt.binding(() => row.isOn);
                row.toggledByUser(wanted);
            }
        }
    }
}
