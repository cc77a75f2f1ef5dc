import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nolu.App

// "/auth/desktop-link": link this desktop by scanning a QR code with a
// signed-in phone. DesktopLinkController holds the session and the poll.
Page {
    id: screen
    readonly property string name: "DesktopQrLinkScreen"
    background: Rectangle { color: NoluTheme.tBg }

    DesktopLinkController { id: link }
    Component.onCompleted: link.start()
    Component.onDestruction: link.stop()
    StackView.onRemoved: link.stop()

    component StepItem: RowLayout {
        property string number
        property string text
        spacing: 14
        Rectangle {
            Layout.alignment: Qt.AlignTop
            implicitWidth: 28; implicitHeight: 28; radius: 14
            color: Qt.rgba(NoluTheme.primary.r, NoluTheme.primary.g, NoluTheme.primary.b, 0.15)
            Text {
                anchors.centerIn: parent
                text: parent.parent.number
                color: NoluTheme.tPrimary
                font.pixelSize: 14
                font.weight: Font.Bold
            }
        }
        Text {
            Layout.fillWidth: true
            Layout.topMargin: 4
            text: parent.text
            color: NoluTheme.tText
            font.pixelSize: 15
            wrapMode: Text.Wrap
        }
    }

    Flickable {
        anchors.fill: parent
        contentHeight: Math.max(height, card.height + 48)
        clip: true

        Rectangle {
            id: card
            width: Math.min(820, parent.width - 48)
            height: panes.implicitHeight + 80
            anchors.horizontalCenter: parent.horizontalCenter
            y: Math.max(24, (screen.height - height) / 2)
            radius: 24
            color: NoluTheme.tCard
            border.width: NoluTheme.isDark ? 0 : 1
            border.color: NoluTheme.tDivider

            RowLayout {
                id: panes
                anchors.fill: parent
                anchors.margins: 40
                spacing: 40

                ColumnLayout {
                    Layout.fillWidth: true
                    Layout.preferredWidth: 6
                    Layout.alignment: Qt.AlignVCenter
                    spacing: 16
                    RowLayout {
                        spacing: 10
                        BrandIcon { size: 32; radius: 9; glow: false }
                        Text {
                            text: "NOLU Messenger"
                            color: NoluTheme.tText
                            font.pixelSize: 17
                            font.weight: Font.Bold
                        }
                    }
                    Text {
                        Layout.fillWidth: true
                        Layout.topMargin: 8
                        text: "Log in to NOLU Desktop"
                        color: NoluTheme.tText
                        font.pixelSize: 28
                        font.weight: Font.Bold
                        wrapMode: Text.Wrap
                    }
                    StepItem { Layout.fillWidth: true; Layout.topMargin: 8; number: "1"; text: "Open NOLU Messenger on your phone" }
                    StepItem { Layout.fillWidth: true; number: "2"; text: "Go to Settings > Linked Devices" }
                    StepItem { Layout.fillWidth: true; number: "3"; text: "Tap \"Link a Device\" and point your phone at this screen" }
                    NoluTextButton {
                        objectName: "phoneLoginButton"
                        Layout.topMargin: 8
                        Layout.leftMargin: -12
                        text: "\uD83D\uDCF1  Log in with phone number instead"
                        onClicked: link.openLogin()
                    }
                }

                ColumnLayout {
                    Layout.fillWidth: true
                    Layout.preferredWidth: 5
                    Layout.alignment: Qt.AlignVCenter
                    spacing: 14
                    // White in both themes, so the code stays dark on white.
                    Rectangle {
                        id: codeCard
                        objectName: "codeCard"
                        Layout.alignment: Qt.AlignHCenter
                        implicitWidth: 260; implicitHeight: 260
                        radius: 16
                        color: "white"
                        border.width: 1
                        border.color: "#E0E0E0"

                        BusyIndicator {
                            anchors.centerIn: parent
                            visible: link.loading
                            running: visible
                        }
                        Image {
                            objectName: "qrImage"
                            anchors.centerIn: parent
                            visible: !link.loading && link.errorText.length === 0
                            width: 228; height: 228
                            sourceSize: Qt.size(228, 228)
                            source: visible ? link.qrSource : ""
                            smooth: false
                            cache: false
                        }
                        ColumnLayout {
                            anchors.centerIn: parent
                            width: parent.width - 32
                            visible: !link.loading && link.errorText.length > 0
                            spacing: 10
                            Text {
                                Layout.alignment: Qt.AlignHCenter
                                text: "\u21BB"
                                color: "#455A64"
                                font.pixelSize: 40
                            }
                            Text {
                                objectName: "linkErrorText"
                                Layout.fillWidth: true
                                horizontalAlignment: Text.AlignHCenter
                                text: link.errorText
                                color: "#37474F"
                                font.pixelSize: 14
                                wrapMode: Text.Wrap
                            }
                        }
                        MouseArea {
                            anchors.fill: parent
                            enabled: !link.loading && link.errorText.length > 0
                            cursorShape: enabled ? Qt.PointingHandCursor : Qt.ArrowCursor
                            onClicked: link.start()
                        }
                    }
                    Text {
                        Layout.alignment: Qt.AlignHCenter
                        text: "Scan code to sync conversations"
                        color: NoluTheme.tTextSec
                        font.pixelSize: 13
                    }
                }
            }
        }
    }
}
