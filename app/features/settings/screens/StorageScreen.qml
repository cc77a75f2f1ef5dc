pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nolu.App

// The size of the app's temporary folder, a clear, and three fixed
// data-usage rows.
SettingsPage {
    id: screen
    objectName: "storageScreen"
    readonly property string name: "StorageScreen"
    title: "Storage & Data"

    StorageController {
        id: storage
    }
    Component.onCompleted: storage.start()

    BusyIndicator {
        objectName: "storageLoading"
        visible: storage.loading
        running: storage.loading
        Layout.alignment: Qt.AlignHCenter
        Layout.topMargin: NoluTheme.spaceXxl
    }

    NoluCard {
        visible: !storage.loading
        Layout.fillWidth: true
        implicitHeight: cacheColumn.implicitHeight + 2 * NoluTheme.spaceLg
        ColumnLayout {
            id: cacheColumn
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.margins: NoluTheme.spaceLg
            spacing: NoluTheme.spaceLg
            RowLayout {
                Layout.fillWidth: true
                spacing: NoluTheme.spaceMd
                NoluIcon {
                    name: "folder"
                    color: NoluTheme.tPrimary
                    size: NoluTheme.iconLg
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 2
                    Label {
                        Layout.fillWidth: true
                        text: "Cache"
                        color: NoluTheme.tText
                        font.pixelSize: NoluTheme.textBodyLarge
                        font.weight: Font.Bold
                    }
                    Label {
                        Layout.fillWidth: true
                        text: "Temporary files & images"
                        color: NoluTheme.tTextSec
                        font.pixelSize: NoluTheme.textBody
                    }
                }
                Label {
                    objectName: "cacheSize"
                    text: storage.sizeText
                    color: NoluTheme.tText
                    font.pixelSize: NoluTheme.textBodyLarge
                    font.weight: Font.Bold
                }
            }
            Button {
                id: clearButton
                objectName: "clearCache"
                Layout.fillWidth: true
                enabled: !storage.clearing
                padding: NoluTheme.spaceMd
                onClicked: storage.clearCache()
                contentItem: RowLayout {
                    spacing: NoluTheme.spaceSm
                    Item {
                        Layout.fillWidth: true
                    }
                    BusyIndicator {
                        visible: storage.clearing
                        running: storage.clearing
                        implicitWidth: 18
                        implicitHeight: 18
                    }
                    NoluIcon {
                        visible: !storage.clearing
                        name: "cleaning_services"
                        size: NoluTheme.iconSm
                        color: NoluTheme.tPrimary
                    }
                    Label {
                        text: storage.clearing ? "Clearing..." : "Clear Cache"
                        color: NoluTheme.tPrimary
                        font.pixelSize: NoluTheme.textBody + 1
                        font.weight: Font.Bold
                    }
                    Item {
                        Layout.fillWidth: true
                    }
                }
                background: Rectangle {
                    radius: NoluTheme.radiusMd
                    color: clearButton.down ? Qt.alpha(NoluTheme.tPrimary, 0.12) : "transparent"
                    border.width: 1.5
                    border.color: NoluTheme.tPrimary
                    opacity: clearButton.enabled ? 1 : 0.5
                }
            }
        }
    }

    SectionHeader {
        visible: !storage.loading
        title: "Data Usage"
    }
    NoluCard {
        visible: !storage.loading
        Layout.fillWidth: true
        implicitHeight: dataColumn.implicitHeight + NoluTheme.spaceSm
        ColumnLayout {
            id: dataColumn
            width: parent.width
            y: NoluTheme.spaceXs
            spacing: 0
            Repeater {
                model: [{
                        "icon": "network_check",
                        "title": "Use Less Data",
                        "value": "Save data on mobile networks"
                    }, {
                        "icon": "photo",
                        "title": "Auto-download Photos",
                        "value": "Wi-Fi only"
                    }, {
                        "icon": "videocam",
                        "title": "Auto-download Videos",
                        "value": "Never"
                    }]
                delegate: RowLayout {
                    id: storageRow
                    required property var modelData
                    Layout.fillWidth: true
                    Layout.margins: NoluTheme.spaceMd
                    Layout.leftMargin: NoluTheme.spaceLg
                    spacing: NoluTheme.spaceMd
                    NoluIcon {
                        name: storageRow.modelData.icon
                        color: NoluTheme.tTextSec
                    }
                    ColumnLayout {
                        spacing: 2
                        Label {
                            text: storageRow.modelData.title
                            color: NoluTheme.tText
                            font.pixelSize: NoluTheme.textBodyLarge - 1
                            font.weight: Font.DemiBold
                        }
                        Label {
                            text: storageRow.modelData.value
                            color: NoluTheme.tTextSec
                            font.pixelSize: NoluTheme.textCaption + 1
                        }
                    }
                }
            }
        }
    }
}
