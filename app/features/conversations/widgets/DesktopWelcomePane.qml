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
    color: NoluTheme.isDark ? "#111B21" : "#F0F2F5"

    // Centred when it fits; a short window (800 x 600) scrolls it instead of
    // cutting it off.
    Flickable {
        id: scroller
        objectName: "welcomeScroller"
        anchors.fill: parent
        contentWidth: width
        contentHeight: Math.max(height, column.implicitHeight + 2 * NoluTheme.spaceXl)
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        ScrollBar.vertical: ScrollBar {
            policy: scroller.contentHeight > scroller.height ? ScrollBar.AsNeeded : ScrollBar.AlwaysOff
        }

        ColumnLayout {
            id: column
            objectName: "welcomeColumn"
            x: (scroller.width - width) / 2
            y: Math.max(NoluTheme.spaceXl, (scroller.height - implicitHeight) / 2)
            width: Math.min(scroller.width - NoluTheme.spaceXxl * 2, 480)
            spacing: scroller.height < 640 ? NoluTheme.spaceMd : NoluTheme.spaceLg

            Rectangle {
                Layout.alignment: Qt.AlignHCenter
                implicitWidth: 96
                implicitHeight: 96
                radius: 48
                border.width: 2
                border.color: NoluTheme.tPrimary
                gradient: Gradient {
                    orientation: Gradient.Horizontal
                    GradientStop {
                        position: 0
                        color: Qt.alpha(NoluTheme.tPrimary, 0.15)
                    }
                    GradientStop {
                        position: 1
                        color: Qt.alpha("#00A884", 0.15)
                    }
                }
                Image {
                    objectName: "welcomeIcon"
                    anchors.centerIn: parent
                    width: 54
                    height: 54
                    source: AppInfo.iconSource
                    sourceSize: Images.pixelSize(108, 108)
                    smooth: true
                }
            }
            Text {
                Layout.alignment: Qt.AlignHCenter
                Layout.maximumWidth: column.width
                text: "NOLU Messenger for Desktop"
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                font.pixelSize: 22
                font.weight: Font.Bold
                font.family: NoluTheme.fontFamily
                color: NoluTheme.tText
            }
            Text {
                Layout.alignment: Qt.AlignHCenter
                Layout.maximumWidth: Math.min(420, column.width)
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
                    Image {
                        width: 18
                        height: 18
                        anchors.verticalCenter: parent.verticalCenter
                        source: AppInfo.iconSource
                        sourceSize: Images.pixelSize(36, 36)
                    }
                    Text {
                        objectName: "welcomeVersion"
                        anchors.verticalCenter: parent.verticalCenter
                        text: "Native Windows v" + AppInfo.versionName
                        font.pixelSize: NoluTheme.textCaption
                        font.weight: Font.Bold
                        color: NoluTheme.tPrimary
                    }
                }
            }
            Flow {
                Layout.alignment: Qt.AlignHCenter
                Layout.maximumWidth: Math.min(460, column.width)
                Layout.preferredWidth: Math.min(460, column.width)
                spacing: 10
                Repeater {
                    model: [{
                            "label": "New Chat",
                            "icon": "chat",
                            "action": "new_chat"
                        }, {
                            "label": "Saved Messages",
                            "icon": "bookmark",
                            "action": "saved"
                        }, {
                            "label": "Linked Devices",
                            "icon": "devices",
                            "action": "linked_devices"
                        }, {
                            "label": "Settings",
                            "icon": "settings",
                            "action": "settings"
                        }]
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
                                NoluIcon {
                                    anchors.verticalCenter: parent.verticalCenter
                                    name: chip.modelData.icon
                                    size: 16
                                    color: NoluTheme.tPrimary
                                }
                                Text {
                                    anchors.verticalCenter: parent.verticalCenter
                                    text: chip.modelData.label
                                    font.pixelSize: 13
                                    color: NoluTheme.tText
                                }
                            }
                        }
                    }
                }
            }
            Row {
                Layout.alignment: Qt.AlignHCenter
                spacing: 6
                NoluIcon {
                    anchors.verticalCenter: parent.verticalCenter
                    name: "lock"
                    size: 14
                    color: NoluTheme.tHint
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: "End-to-end encrypted"
                    font.pixelSize: NoluTheme.textCaption
                    color: NoluTheme.tHint
                }
            }
        }
    }
}
