pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nolu.App

// The five notification switches, kept in the settings store.
NoluPage {
    id: page
    objectName: "notificationsSettingsScreen"
    property string name: "NotificationsSettingsScreen"
    readonly property alias controller: ctl

    background: Rectangle {
        color: NoluTheme.tBg
    }
    header: ToolBar {
        background: Rectangle {
            color: NoluTheme.tSurface
        }
        implicitHeight: 56
        NoluIconButton {
            anchors.verticalCenter: parent.verticalCenter
            x: NoluTheme.spaceXs
            iconName: "arrow_back"
            iconColor: NoluTheme.tTextSec
            onClicked: Router.popPage()
        }
        Label {
            anchors.centerIn: parent
            text: "Notifications"
            color: NoluTheme.tText
            font.pixelSize: 20
            font.weight: Font.Bold
        }
    }

    NotificationSettingsController {
        id: ctl
        Component.onCompleted: load()
    }

    BusyIndicator {
        anchors.centerIn: parent
        visible: ctl.loading
        running: visible
    }

    Flickable {
        anchors.fill: parent
        visible: !ctl.loading
        contentHeight: sections.implicitHeight + 2 * NoluTheme.spaceLg
        ColumnLayout {
            id: sections
            x: NoluTheme.spaceLg
            y: NoluTheme.spaceLg
            width: parent.width - 2 * NoluTheme.spaceLg
            spacing: NoluTheme.spaceSm
            Repeater {
                model: ctl.sections
                delegate: ColumnLayout {
                    id: section
                    required property var modelData
                    Layout.fillWidth: true
                    spacing: NoluTheme.spaceSm
                    Label {
                        Layout.topMargin: NoluTheme.spaceMd
                        text: section.modelData.section.toUpperCase()
                        color: NoluTheme.tPrimary
                        font.pixelSize: NoluTheme.textCaption
                        font.weight: Font.Bold
                        font.letterSpacing: 1.2
                    }
                    Rectangle {
                        Layout.fillWidth: true
                        implicitHeight: rows.implicitHeight
                        radius: NoluTheme.radiusLg
                        color: NoluTheme.tCard
                        ColumnLayout {
                            id: rows
                            width: parent.width
                            spacing: 0
                            Repeater {
                                model: section.modelData.rows
                                delegate: ColumnLayout {
                                    id: row
                                    required property var modelData
                                    required property int index
                                    Layout.fillWidth: true
                                    spacing: 0
                                    Rectangle {
                                        visible: row.index > 0
                                        Layout.fillWidth: true
                                        Layout.leftMargin: 64
                                        height: 1
                                        color: NoluTheme.tDivider
                                    }
                                    RowLayout {
                                        Layout.fillWidth: true
                                        Layout.margins: NoluTheme.spaceMd
                                        spacing: NoluTheme.spaceMd
                                        Rectangle {
                                            width: 36
                                            height: 36
                                            radius: NoluTheme.radiusSm
                                            color: NoluTheme.primaryContainer
                                            NoluIcon {
                                                anchors.centerIn: parent
                                                name: row.modelData.icon
                                                size: NoluTheme.iconSm
                                                color: NoluTheme.onPrimaryContainer
                                            }
                                        }
                                        ColumnLayout {
                                            Layout.fillWidth: true
                                            spacing: 2
                                            Label {
                                                Layout.fillWidth: true
                                                text: row.modelData.title
                                                color: NoluTheme.tText
                                                font.pixelSize: NoluTheme.textBodyLarge
                                            }
                                            Label {
                                                Layout.fillWidth: true
                                                text: row.modelData.subtitle
                                                color: NoluTheme.tTextSec
                                                font.pixelSize: NoluTheme.textCaption
                                            }
                                        }
                                        NoluSwitch {
                                            objectName: "switch_" + row.modelData.key
                                            checked: row.modelData.value
                                            onToggled: ctl.setValue(row.modelData.key, checked)
                                        }
                                    }
                                }
                            }
                        }
                    }
                }
            }
        }
    }
}
