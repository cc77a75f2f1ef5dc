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
        Switch {
            id: toggle
            objectName: row.objectName + "Switch"
            indicator: Rectangle {
                implicitWidth: 44
                implicitHeight: 24
                x: toggle.leftPadding
                y: (toggle.height - height) / 2
                radius: 12
                color: toggle.checked ? NoluTheme.tPrimary : NoluTheme.tDivider
                Rectangle {
                    x: toggle.checked ? parent.width - width - 3 : 3
                    anchors.verticalCenter: parent.verticalCenter
                    width: 18
                    height: 18
                    radius: 9
                    color: toggle.checked ? NoluTheme.onPrimary : NoluTheme.tSurface
                    Behavior on x  {
                        NumberAnimation {
                            duration: 120
                        }
                    }
                }
            }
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
