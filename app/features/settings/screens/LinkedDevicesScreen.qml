pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nolu.App

// Desktop sessions linked to the account; log one out or link a new one.
NoluPage {
    id: page
    objectName: "linkedDevicesScreen"
    property string name: "LinkedDevicesScreen"
    readonly property alias controller: ctl

    background: Rectangle {
        color: NoluTheme.tBg
    }
    header: NoluAppBar {
        title: "Linked Devices"
        showBack: true
        onBack: Router.popPage()
    }

    LinkedDevicesController {
        id: ctl
        Component.onCompleted: load()
    }

    function askLogout(id, name) {
        logoutDialog.deviceId = id;
        logoutDialog.deviceName = name;
        logoutDialog.open();
    }

    Dialog {
        id: logoutDialog
        objectName: "logoutDialog"
        property string deviceId
        property string deviceName
        anchors.centerIn: parent
        width: Math.min(420, page.width - 2 * NoluTheme.spaceXl)
        modal: true
        title: "Log out device?"
        header: NoluDialogTitle {
            text: logoutDialog.title
        }
        background: Rectangle {
            color: NoluTheme.tCard
            radius: NoluTheme.radiusLg
        }
        contentItem: ColumnLayout {
            spacing: NoluTheme.spaceLg
            Label {
                Layout.fillWidth: true
                text: ctl.question(logoutDialog.deviceName)
                color: NoluTheme.tTextSec
                wrapMode: Text.WordWrap
            }
            RowLayout {
                Layout.alignment: Qt.AlignRight
                spacing: NoluTheme.spaceSm
                NoluTextButton {
                    text: "Cancel"
                    onClicked: logoutDialog.reject()
                }
                NoluTextButton {
                    objectName: "confirmLogout"
                    text: "Log Out"
                    textColor: NoluTheme.tError
                    onClicked: {
                        logoutDialog.accept();
                        ctl.revoke(logoutDialog.deviceId);
                    }
                }
            }
        }
    }

    Flickable {
        id: list
        objectName: "devicesList"
        anchors.fill: parent
        topMargin: NoluTheme.spaceXl
        bottomMargin: NoluTheme.spaceXl
        contentHeight: column.implicitHeight
        // Pulling past the top reloads.
        onDragEnded: if (contentY < -(topMargin + 80))
            ctl.load()
        ColumnLayout {
            id: column
            width: list.width
            spacing: NoluTheme.spaceMd
            Rectangle {
                Layout.alignment: Qt.AlignHCenter
                width: 96
                height: 96
                radius: 48
                color: NoluTheme.primaryContainer
                NoluIcon {
                    anchors.centerIn: parent
                    name: "devices"
                    size: 48
                    color: NoluTheme.onPrimaryContainer
                }
            }
            Label {
                Layout.alignment: Qt.AlignHCenter
                text: "Use NOLU on other devices"
                color: NoluTheme.tText
                font.pixelSize: NoluTheme.textTitle
                font.weight: Font.Bold
            }
            Label {
                Layout.fillWidth: true
                Layout.leftMargin: NoluTheme.spaceXl
                Layout.rightMargin: NoluTheme.spaceXl
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
                text: "Link your account with NOLU for Windows Desktop to access all chats and calls seamlessly."
                color: NoluTheme.tTextSec
                font.pixelSize: NoluTheme.textBody
            }
            NoluFilledButton {
                objectName: "linkDevice"
                Layout.fillWidth: true
                Layout.leftMargin: NoluTheme.spaceLg
                Layout.rightMargin: NoluTheme.spaceLg
                text: "Link a Device"
                iconName: "qr_code_scanner"
                onClicked: ctl.linkDevice()
            }
            RowLayout {
                Layout.fillWidth: true
                Layout.leftMargin: NoluTheme.spaceLg
                Layout.rightMargin: NoluTheme.spaceLg
                Layout.topMargin: NoluTheme.spaceMd
                Label {
                    Layout.fillWidth: true
                    text: "DEVICE STATUS"
                    color: NoluTheme.tTextSec
                    font.pixelSize: NoluTheme.textCaption
                    font.weight: Font.Bold
                    font.letterSpacing: 1.2
                }
                BusyIndicator {
                    objectName: "devicesSpinner"
                    visible: ctl.loading
                    running: visible
                    implicitWidth: NoluTheme.iconSm
                    implicitHeight: NoluTheme.iconSm
                }
            }
            Rectangle {
                objectName: "errorBox"
                visible: ctl.errorText.length > 0
                Layout.fillWidth: true
                Layout.leftMargin: NoluTheme.spaceLg
                Layout.rightMargin: NoluTheme.spaceLg
                implicitHeight: errorLabel.implicitHeight + 2 * NoluTheme.spaceMd
                radius: NoluTheme.radiusMd
                color: NoluTheme.errorContainer
                Label {
                    id: errorLabel
                    anchors.fill: parent
                    anchors.margins: NoluTheme.spaceMd
                    text: ctl.errorText
                    color: NoluTheme.onErrorContainer
                    wrapMode: Text.WordWrap
                }
            }
            NoluCard {
                objectName: "emptyCard"
                visible: !ctl.loading && ctl.errorText.length === 0 && ctl.devices.length === 0
                Layout.fillWidth: true
                Layout.leftMargin: NoluTheme.spaceLg
                Layout.rightMargin: NoluTheme.spaceLg
                implicitHeight: emptyColumn.implicitHeight + 2 * NoluTheme.spaceXl
                ColumnLayout {
                    id: emptyColumn
                    anchors.centerIn: parent
                    width: parent.width - 2 * NoluTheme.spaceLg
                    spacing: NoluTheme.spaceSm
                    NoluIcon {
                        Layout.alignment: Qt.AlignHCenter
                        name: "laptop"
                        size: NoluTheme.iconLg
                        color: NoluTheme.tHint
                    }
                    Label {
                        Layout.alignment: Qt.AlignHCenter
                        text: "No active desktop sessions"
                        color: NoluTheme.tText
                        font.weight: Font.Bold
                    }
                    Label {
                        Layout.fillWidth: true
                        horizontalAlignment: Text.AlignHCenter
                        wrapMode: Text.WordWrap
                        text: "Scan the QR code on NOLU Windows to link your account."
                        color: NoluTheme.tTextSec
                        font.pixelSize: NoluTheme.textCaption
                    }
                }
            }
            Repeater {
                model: (ctl.devices.length > 0 || ctl.loading) && ctl.errorText.length === 0 ? ctl.devices : []
                NoluCard {
                    id: card
                    required property var modelData
                    required property int index
                    objectName: "device_" + index
                    Layout.fillWidth: true
                    Layout.leftMargin: NoluTheme.spaceLg
                    Layout.rightMargin: NoluTheme.spaceLg
                    implicitHeight: 72
                    RowLayout {
                        anchors.fill: parent
                        anchors.leftMargin: NoluTheme.spaceLg
                        anchors.rightMargin: NoluTheme.spaceSm
                        spacing: NoluTheme.spaceMd
                        NoluIcon {
                            name: card.modelData.desktop ? "desktop_windows" : "laptop"
                            color: NoluTheme.tPrimary
                        }
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 2
                            RowLayout {
                                Layout.fillWidth: true
                                spacing: NoluTheme.spaceSm
                                Label {
                                    objectName: "deviceName"
                                    text: card.modelData.name
                                    color: NoluTheme.tText
                                    font.weight: Font.Bold
                                    elide: Text.ElideRight
                                    Layout.fillWidth: true
                                }
                                // The session this app runs on.
                                Rectangle {
                                    objectName: "thisDevice"
                                    visible: card.modelData.current
                                    radius: height / 2
                                    color: NoluTheme.primaryContainer
                                    implicitWidth: thisDeviceText.implicitWidth + 2 * NoluTheme.spaceSm
                                    implicitHeight: thisDeviceText.implicitHeight + 4
                                    Label {
                                        id: thisDeviceText
                                        anchors.centerIn: parent
                                        text: "This device"
                                        color: NoluTheme.onPrimaryContainer
                                        font.pixelSize: NoluTheme.textCaption
                                        font.weight: Font.DemiBold
                                    }
                                }
                            }
                            Label {
                                objectName: "deviceSubtitle"
                                text: card.modelData.subtitle
                                color: NoluTheme.tTextSec
                                font.pixelSize: NoluTheme.textCaption
                                elide: Text.ElideRight
                                Layout.fillWidth: true
                            }
                        }
                        NoluIconButton {
                            objectName: "logout_" + card.index
                            iconName: "logout"
                            iconColor: NoluTheme.tError
                            ToolTip.visible: hovered
                            ToolTip.text: "Log out"
                            onClicked: page.askLogout(card.modelData.id, card.modelData.name)
                        }
                    }
                }
            }
        }
    }
}
