import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nolu.App

// The second-factor code: sign-in with a pending token, or turning the second
// factor on. TwoFactorController holds the requests, the countdown, the boxes
// and the attempt counter.
Page {
    id: screen
    readonly property string name: "TwoFactorScreen"
    property var pendingToken
    property var email
    property var phone
    property var isSetup
    property var method
    background: Rectangle { color: NoluTheme.tBg }

    TwoFactorController {
        id: ctl
        onGoRequested: location => Router.go(location)
        onCloseRequested: Router.popPage()
        onSnackRequested: (message, durationMs, success) => {
            if (success)
                SnackBarHost.showSnackBar({ message: message, durationMs: durationMs, background: "#2E7D32", textColor: "white" })
            else
                SnackBarHost.showSnackBar({ message: message, durationMs: durationMs })
        }
        onFocusRequested: index => {
            if (index < 0)
                screen.forceActiveFocus()
            else
                boxRepeater.itemAt(index).forceActiveFocus()
        }
    }
    Component.onCompleted: {
        ctl.open(pendingToken === undefined ? null : pendingToken, email === undefined ? null : email,
                 phone === undefined ? null : phone, isSetup === true, method === undefined ? "" : method)
        Qt.callLater(() => boxRepeater.itemAt(0).forceActiveFocus())
    }

    header: ToolBar {
        background: Rectangle { color: "transparent" }
        implicitHeight: 56
        ToolButton {
            objectName: "backButton"
            anchors.left: parent.left
            anchors.leftMargin: 4
            anchors.verticalCenter: parent.verticalCenter
            text: "\u2190"
            font.pixelSize: 22
            palette.buttonText: NoluTheme.tText
            onClicked: Router.popPage()
        }
    }

    component ChannelSegment: Rectangle {
        property string label
        property bool selected
        property bool enabled: true
        signal tapped()
        Layout.fillWidth: true
        implicitHeight: 40
        radius: 10
        opacity: enabled ? 1 : 0.5
        color: selected ? NoluTheme.tPrimary : "transparent"
        Text {
            anchors.centerIn: parent
            text: parent.label
            color: parent.selected ? "white" : NoluTheme.tTextSec
            font.pixelSize: 14
            font.weight: Font.DemiBold
        }
        MouseArea { anchors.fill: parent; enabled: parent.enabled; onClicked: parent.tapped() }
    }

    Flickable {
        id: flick
        anchors.fill: parent
        contentHeight: Math.max(height, column.implicitHeight + 48)
        clip: true

        ColumnLayout {
            id: column
            width: Math.min(440, flick.width - 48)
            x: (flick.width - width) / 2
            y: 8
            spacing: 14

            Rectangle {
                Layout.alignment: Qt.AlignHCenter
                implicitWidth: 84; implicitHeight: 84; radius: 42
                color: Qt.rgba(NoluTheme.tPrimary.r, NoluTheme.tPrimary.g, NoluTheme.tPrimary.b, 0.12)
                Text { anchors.centerIn: parent; text: "\uD83D\uDD12"; font.pixelSize: 38 }
            }
            Text {
                Layout.alignment: Qt.AlignHCenter
                text: ctl.title
                color: NoluTheme.tText
                font.pixelSize: 24
                font.weight: Font.Bold
            }
            Text {
                objectName: "instruction"
                Layout.fillWidth: true
                text: ctl.instruction
                color: NoluTheme.tTextSec
                font.pixelSize: 15
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignHCenter
            }
            Rectangle {
                objectName: "channelSelector"
                visible: ctl.showChannelSelector
                Layout.fillWidth: true
                implicitHeight: 48
                radius: 12
                color: NoluTheme.tSurface
                RowLayout {
                    anchors.fill: parent
                    anchors.margins: 4
                    spacing: 4
                    ChannelSegment {
                        label: "\u2709  Email (Free)"
                        selected: ctl.channel === "email"
                        enabled: !ctl.sending
                        onTapped: ctl.sendOtp("email")
                    }
                    ChannelSegment {
                        label: "\uD83D\uDCAC  SMS"
                        selected: ctl.channel === "sms"
                        enabled: !ctl.sending
                        onTapped: ctl.sendOtp("sms")
                    }
                }
            }
            RowLayout {
                Layout.fillWidth: true
                Layout.topMargin: 6
                spacing: 0
                Repeater {
                    id: boxRepeater
                    model: 6
                    delegate: Item {
                        id: cell
                        required property int index
                        function forceActiveFocus() { box.forceActiveFocus() }
                        Layout.fillWidth: true
                        implicitHeight: 56
                        TextField {
                            id: box
                            anchors.centerIn: parent
                            width: 48; height: 56
                            text: ctl.boxes[cell.index]
                            horizontalAlignment: Text.AlignHCenter
                            verticalAlignment: Text.AlignVCenter
                            color: NoluTheme.tText
                            font.pixelSize: 24
                            font.weight: Font.Bold
                            inputMethodHints: Qt.ImhDigitsOnly
                            validator: RegularExpressionValidator { regularExpression: /\d*/ }
                            onTextEdited: ctl.boxEdited(cell.index, text)
                            background: Rectangle {
                                radius: 12
                                color: NoluTheme.tSurface
                                border.width: box.activeFocus ? 2 : 1
                                border.color: box.activeFocus ? NoluTheme.tPrimary : NoluTheme.tDivider
                            }
                        }
                    }
                }
            }
            NoluTextButton {
                objectName: "pasteButton"
                Layout.alignment: Qt.AlignRight
                text: "\uD83D\uDCCB  Paste Code"
                font.pixelSize: 14
                onClicked: ctl.pasteFromClipboard()
            }
            Text {
                objectName: "errorText"
                visible: ctl.errorText.length > 0
                Layout.fillWidth: true
                text: ctl.errorText
                color: NoluTheme.tError
                font.pixelSize: 14
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignHCenter
            }
            NoluFilledButton {
                objectName: "verifyButton"
                Layout.fillWidth: true
                text: "Verify"
                enabled: !ctl.verifying
                onClicked: ctl.verify()
                BusyIndicator {
                    anchors.centerIn: parent
                    visible: ctl.verifying
                    running: visible
                    width: 22; height: 22
                }
            }
            Text {
                visible: ctl.cooldown > 0
                Layout.alignment: Qt.AlignHCenter
                text: ctl.resendLabel
                color: NoluTheme.tHint
                font.pixelSize: 14
            }
            NoluTextButton {
                objectName: "resendButton"
                visible: ctl.cooldown <= 0
                Layout.alignment: Qt.AlignHCenter
                enabled: !ctl.sending
                text: (ctl.sending ? "\u231B  " : "\u21BB  ") + ctl.resendLabel
                onClicked: ctl.resend()
            }
            NoluTextButton {
                objectName: "otherMethodButton"
                Layout.alignment: Qt.AlignHCenter
                text: "Choose another verification method"
                font.pixelSize: 14
                onClicked: Router.pushPage("/auth/2fa-methods", ctl.methodScreenExtras())
            }
        }
    }
}
