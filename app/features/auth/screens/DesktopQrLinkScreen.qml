import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nolu.App

// "/auth/desktop-link": link this desktop by scanning a QR code with a
// signed-in phone. DesktopLinkController holds the session and the poll.
Page {
    id: screen
    readonly property string name: "DesktopQrLinkScreen"
    background: Rectangle {
        color: NoluTheme.tBg
    }

    DesktopLinkController {
        id: link
    }
    // An answer without a code to draw is shown like a failed session: a
    // blank card would look like a code that does not scan.
    readonly property bool noCode: !link.loading && link.errorText.length === 0 && link.qrPayload.length === 0
    readonly property string cardError: link.errorText.length > 0 ? link.errorText : noCode ? "Failed to generate link code" : ""
    Component.onCompleted: link.start()
    Component.onDestruction: link.stop()
    StackView.onRemoved: link.stop()

    component StepItem: RowLayout {
        id: step
        property string number
        property string text
        spacing: NoluTheme.spaceMd
        Rectangle {
            Layout.alignment: Qt.AlignTop
            implicitWidth: 28
            implicitHeight: 28
            radius: 14
            color: Qt.rgba(NoluTheme.tPrimary.r, NoluTheme.tPrimary.g, NoluTheme.tPrimary.b, 0.15)
            Text {
                anchors.centerIn: parent
                text: step.number
                color: NoluTheme.tPrimary
                font.pixelSize: NoluTheme.textBody
                font.weight: Font.Bold
            }
        }
        Text {
            Layout.fillWidth: true
            Layout.topMargin: NoluTheme.spaceXs
            text: parent.text
            color: NoluTheme.tText
            font.pixelSize: NoluTheme.textBody
            wrapMode: Text.Wrap
        }
    }

    Flickable {
        anchors.fill: parent
        contentHeight: Math.max(height, card.height + 2 * NoluTheme.spaceXl)
        clip: true

        Rectangle {
            id: card
            width: Math.min(820, parent.width - 2 * NoluTheme.spaceXl)
            height: panes.implicitHeight + 2 * panes.anchors.margins
            anchors.horizontalCenter: parent.horizontalCenter
            y: Math.max(NoluTheme.spaceXl, (screen.height - height) / 2)
            radius: NoluTheme.radiusXl
            color: NoluTheme.tCard
            border.width: NoluTheme.isDark ? 0 : 1
            border.color: NoluTheme.tDivider

            // Two panes side by side; stacked when the window is narrow, so
            // the code card never covers the steps.
            GridLayout {
                id: panes
                readonly property bool wide: card.width >= 700
                anchors.fill: parent
                anchors.margins: card.width >= 560 ? 40 : NoluTheme.spaceXl
                columns: wide ? 2 : 1
                columnSpacing: 40
                rowSpacing: NoluTheme.spaceXxl

                ColumnLayout {
                    Layout.fillWidth: true
                    Layout.preferredWidth: 6
                    Layout.alignment: Qt.AlignVCenter
                    spacing: NoluTheme.spaceLg
                    RowLayout {
                        spacing: 10
                        BrandIcon {
                            size: 32
                            radius: 9
                            glow: false
                        }
                        Text {
                            text: "NOLU Messenger"
                            color: NoluTheme.tText
                            font.pixelSize: NoluTheme.textBodyLarge
                            font.weight: Font.Bold
                        }
                    }
                    // Why this desktop is signed out, when the service ended its session.
                    ErrorBanner {
                        objectName: "sessionEndedNotice"
                        Layout.fillWidth: true
                        reserve: false
                        text: AuthNotifier.endNotice
                    }
                    Text {
                        Layout.fillWidth: true
                        Layout.topMargin: NoluTheme.spaceSm
                        text: "Log in to NOLU Desktop"
                        color: NoluTheme.tText
                        font.pixelSize: NoluTheme.textDisplay
                        font.weight: Font.Bold
                        wrapMode: Text.Wrap
                    }
                    StepItem {
                        Layout.fillWidth: true
                        Layout.topMargin: NoluTheme.spaceSm
                        number: "1"
                        text: "Open NOLU Messenger on your phone"
                    }
                    StepItem {
                        Layout.fillWidth: true
                        number: "2"
                        text: "Go to Settings > Linked Devices"
                    }
                    StepItem {
                        Layout.fillWidth: true
                        number: "3"
                        text: "Tap \"Link a Device\" and point your phone at this screen"
                    }
                    NoluTextButton {
                        objectName: "phoneLoginButton"
                        Layout.topMargin: NoluTheme.spaceSm
                        Layout.leftMargin: -NoluTheme.spaceMd
                        iconName: "phone_android"
                        text: "Log in with phone number instead"
                        onClicked: link.openLogin()
                    }
                }

                ColumnLayout {
                    Layout.fillWidth: true
                    Layout.preferredWidth: 5
                    Layout.alignment: Qt.AlignVCenter
                    spacing: NoluTheme.spaceMd
                    // White in both themes, so the code stays dark on white.
                    Rectangle {
                        id: codeCard
                        objectName: "codeCard"
                        Layout.alignment: Qt.AlignHCenter
                        implicitWidth: 260
                        implicitHeight: 260
                        radius: NoluTheme.radiusLg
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
                            visible: !link.loading && screen.cardError.length === 0
                            width: 228
                            height: 228
                            sourceSize: Images.pixelSize(228, 228)
                            source: visible ? link.qrSource : ""
                            smooth: false
                            cache: false
                        }
                        ColumnLayout {
                            anchors.centerIn: parent
                            width: parent.width - 2 * NoluTheme.spaceLg
                            visible: !link.loading && screen.cardError.length > 0
                            spacing: NoluTheme.spaceMd
                            NoluIcon {
                                Layout.alignment: Qt.AlignHCenter
                                name: "refresh"
                                size: 40
                                // The card is white in both themes.
                                color: "#455A64"
                            }
                            ErrorBanner {
                                objectName: "linkError"
                                Layout.fillWidth: true
                                reserve: false
                                text: screen.cardError
                            }
                        }
                        MouseArea {
                            anchors.fill: parent
                            enabled: !link.loading && screen.cardError.length > 0
                            cursorShape: enabled ? Qt.PointingHandCursor : Qt.ArrowCursor
                            onClicked: link.start()
                        }
                    }
                    Text {
                        Layout.alignment: Qt.AlignHCenter
                        text: "Scan code to sync conversations"
                        color: NoluTheme.tTextSec
                        font.pixelSize: NoluTheme.textCaption
                    }
                }
            }
        }
    }
}
