pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nolu.App

// The right pane of the wide layout while no conversation is open.
Rectangle {
    id: pane
    signal chipChosen(string action)
    objectName: "welcomePane"
    color: NoluTheme.tSurface

    ColumnLayout {
        anchors.centerIn: parent
        width: Math.min(parent.width - NoluTheme.spaceXxl * 2, 480)
        spacing: NoluTheme.spaceLg

        Rectangle {
            Layout.alignment: Qt.AlignHCenter
            implicitWidth: 96; implicitHeight: 96; radius: 48
            border.width: 2
            border.color: NoluTheme.tPrimary
            gradient: Gradient {
                orientation: Gradient.Horizontal
                GradientStop { position: 0; color: Qt.alpha(NoluTheme.tPrimary, 0.15) }
                GradientStop { position: 1; color: Qt.alpha(NoluTheme.gradientEnd, 0.15) }
            }
            Rectangle {
                anchors.centerIn: parent
                width: 54; height: 54; radius: 27
                color: NoluTheme.tPrimary
                NoluIcon { anchors.centerIn: parent; name: "forum"; size: NoluTheme.iconLg; color: NoluTheme.onPrimary }
            }
        }
        Text {
            Layout.alignment: Qt.AlignHCenter
            text: "NOLU Messenger for Desktop"
            font.pixelSize: 22
            font.weight: Font.Bold
            font.family: NoluTheme.fontFamily
            color: NoluTheme.tText
        }
        Text {
            Layout.alignment: Qt.AlignHCenter
            Layout.maximumWidth: 420
            text: "Send and receive messages with lightning speed and peer-to-peer crystal-clear voice and video calls."
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            font.pixelSize: 14
            color: NoluTheme.tTextSec
        }
        Rectangle {
            Layout.alignment: Qt.AlignHCenter
            implicitWidth: pill.implicitWidth + NoluTheme.spaceLg * 2
            implicitHeight: 32
            radius: 16
            color: Qt.alpha(NoluTheme.tPrimary, 0.1)
            Row {
                id: pill
                anchors.centerIn: parent
                spacing: NoluTheme.spaceSm
                Rectangle {
                    width: 18; height: 18; radius: 9
                    color: NoluTheme.tPrimary
                    anchors.verticalCenter: parent.verticalCenter
                    NoluIcon { anchors.centerIn: parent; name: "forum"; size: 12; color: NoluTheme.onPrimary }
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: "Native Windows v0.0.45"
                    font.pixelSize: NoluTheme.textCaption
                    font.weight: Font.Bold
                    color: NoluTheme.tPrimary
                }
            }
        }
        Flow {
            Layout.alignment: Qt.AlignHCenter
            Layout.maximumWidth: 460
            Layout.preferredWidth: Math.min(460, implicitWidth)
            spacing: 10
            Repeater {
                model: [
                    { label: "New Chat", icon: "chat", action: "new_chat" },
                    { label: "Saved Messages", icon: "bookmark", action: "saved" },
                    { label: "Linked Devices", icon: "devices", action: "linked_devices" },
                    { label: "Settings", icon: "settings", action: "settings" }
                ]
                delegate: AbstractButton {
                    id: chip
                    required property var modelData
                    objectName: "welcomeChip_" + modelData.action
                    implicitWidth: chipRow.implicitWidth + NoluTheme.spaceLg * 2
                    implicitHeight: 36
                    hoverEnabled: true
                    onClicked: pane.chipChosen(chip.modelData.action)
                    background: Rectangle {
                        radius: 18
                        color: chip.hovered ? NoluTheme.tCard : NoluTheme.tBg
                        border.width: 1
                        border.color: NoluTheme.tDivider
                    }
                    contentItem: Item {
                        Row {
                            id: chipRow
                            anchors.centerIn: parent
                            spacing: 6
                            NoluIcon { anchors.verticalCenter: parent.verticalCenter; name: chip.modelData.icon; size: 16; color: NoluTheme.tPrimary }
                            Text { anchors.verticalCenter: parent.verticalCenter; text: chip.modelData.label; font.pixelSize: 13; color: NoluTheme.tText }
                        }
                    }
                }
            }
        }
        Row {
            Layout.alignment: Qt.AlignHCenter
            spacing: 6
            NoluIcon { anchors.verticalCenter: parent.verticalCenter; name: "lock"; size: 14; color: NoluTheme.tHint }
            Text { anchors.verticalCenter: parent.verticalCenter; text: "End-to-end encrypted"; font.pixelSize: NoluTheme.textCaption; color: NoluTheme.tHint }
        }
    }
}
