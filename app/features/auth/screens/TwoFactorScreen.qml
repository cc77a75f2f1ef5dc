pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nolu.App

// The second-factor code: sign-in with a pending token, or turning the second
// factor on. TwoFactorController holds the requests, the countdown, the boxes
// and the attempt counter.
NoluPage {
    id: screen
    readonly property string name: "TwoFactorScreen"
    property var pendingToken
    property var email
    property var phone
    property var isSetup
    property var method
    background: Rectangle {
        color: NoluTheme.tBg
    }

    TwoFactorController {
        id: ctl
        onGoRequested: location => Router.go(location)
        onCloseRequested: Router.popPage()
        onSnackRequested: (message, durationMs, success) => {
            if (success)
                SnackBarHost.showSnackBar({
                        "message": message,
                        "durationMs": durationMs,
                        "background": NoluTheme.success,
                        "textColor": NoluTheme.onPrimary
                    });
            else
                SnackBarHost.showSnackBar({
                        "message": message,
                        "durationMs": durationMs
                    });
        }
        onFocusRequested: index => {
            if (index < 0)
                screen.forceActiveFocus();
            else
                boxRepeater.itemAt(index).forceActiveFocus();
        }
    }
    Component.onCompleted: {
        ctl.open(pendingToken === undefined ? null : pendingToken, email === undefined ? null : email, phone === undefined ? null : phone, isSetup === true, method === undefined ? "" : method);
        Qt.callLater(() => boxRepeater.itemAt(0).forceActiveFocus()); // qmllint disable type
    }

    header: SignInHeader {
        onBack: Router.popPage()
    }

    Flickable {
        id: flick
        anchors.fill: parent
        contentHeight: Math.max(height, column.implicitHeight + 2 * NoluTheme.spaceXl)
        clip: true

        ColumnLayout {
            id: column
            width: Math.min(440, flick.width - 2 * NoluTheme.spaceXl)
            x: (flick.width - width) / 2
            y: NoluTheme.spaceSm
            spacing: NoluTheme.spaceMd

            Rectangle {
                Layout.alignment: Qt.AlignHCenter
                implicitWidth: 84
                implicitHeight: 84
                radius: 42
                color: Qt.rgba(NoluTheme.tPrimary.r, NoluTheme.tPrimary.g, NoluTheme.tPrimary.b, 0.12)
                NoluIcon {
                    anchors.centerIn: parent
                    name: "lock"
                    size: 40
                    color: NoluTheme.tPrimary
                }
            }
            Text {
                Layout.alignment: Qt.AlignHCenter
                text: ctl.title
                color: NoluTheme.tText
                font.pixelSize: NoluTheme.textHeadline
                font.weight: Font.Bold
            }
            Text {
                objectName: "instruction"
                Layout.fillWidth: true
                text: ctl.instruction
                color: NoluTheme.tTextSec
                font.pixelSize: NoluTheme.textBody
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignHCenter
            }
            SegmentControl {
                objectName: "channelSelector"
                visible: ctl.showChannelSelector
                Layout.fillWidth: true
                enabled: !ctl.sending
                // A tap sends through that channel, the current one too.
                SegmentButton {
                    label: "Email (Free)"
                    iconName: "mail"
                    selected: ctl.channel === "email"
                    onTapped: ctl.sendOtp("email")
                }
                SegmentButton {
                    label: "SMS"
                    iconName: "sms"
                    selected: ctl.channel === "sms"
                    onTapped: ctl.sendOtp("sms")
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
                        function forceActiveFocus() {
                            box.forceActiveFocus();
                        }
                        Layout.fillWidth: true
                        implicitHeight: 56
                        TextField {
                            id: box
                            anchors.centerIn: parent
                            width: 48
                            height: 56
                            text: ctl.boxes[cell.index]
                            horizontalAlignment: Text.AlignHCenter
                            verticalAlignment: Text.AlignVCenter
                            color: NoluTheme.tText
                            font.pixelSize: NoluTheme.textHeadline
                            font.weight: Font.Bold
                            inputMethodHints: Qt.ImhDigitsOnly
                            validator: RegularExpressionValidator {
                                regularExpression: /\d*/
                            }
                            onTextEdited: ctl.boxEdited(cell.index, text)
                            onAccepted: ctl.verify()
                            background: Rectangle {
                                radius: NoluTheme.radiusMd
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
                iconName: "content_paste"
                text: "Paste Code"
                font.pixelSize: NoluTheme.textBody
                onClicked: ctl.pasteFromClipboard()
            }
            ErrorBanner {
                objectName: "errorText"
                Layout.fillWidth: true
                text: ctl.errorText
            }
            SignInButton {
                objectName: "verifyButton"
                text: "Verify"
                busy: ctl.verifying
                enabled: !ctl.verifying
                onClicked: ctl.verify()
            }
            Text {
                visible: ctl.cooldown > 0
                Layout.alignment: Qt.AlignHCenter
                text: ctl.resendLabel
                color: NoluTheme.tHint
                font.pixelSize: NoluTheme.textBody
            }
            NoluTextButton {
                objectName: "resendButton"
                visible: ctl.cooldown <= 0
                Layout.alignment: Qt.AlignHCenter
                enabled: !ctl.sending
                iconName: ctl.sending ? "hourglass_empty" : "refresh"
                text: ctl.resendLabel
                onClicked: ctl.resend()
            }
            NoluTextButton {
                objectName: "otherMethodButton"
                Layout.alignment: Qt.AlignHCenter
                text: "Choose another verification method"
                font.pixelSize: NoluTheme.textBody
                onClicked: Router.pushPage("/auth/2fa-methods", ctl.methodScreenExtras())
            }
        }
    }
}
