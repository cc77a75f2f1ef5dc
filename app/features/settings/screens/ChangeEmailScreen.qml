pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nolu.App

// New address, then the four-digit code sent to the current address.
NoluPage {
    id: page
    objectName: "changeEmailScreen"
    property string name: "ChangeEmailScreen"
    readonly property alias controller: ctl

    // The step's first field: the address, or the first empty code box.
    function focusFirstField() {
        if (ctl.step === 1) {
            addressField.forceActiveFocus();
            return true;
        }
        for (let i = 0; i < boxRepeater.count; ++i) {
            const box = boxRepeater.itemAt(i);
            if (box && (box.text.length === 0 || i === boxRepeater.count - 1)) {
                box.forceActiveFocus();
                return true;
            }
        }
        return false;
    }
    // A new step takes the keys in its first field.
    readonly property int step: ctl.step
    onStepChanged: Qt.callLater(page.focusFirstField) // qmllint disable type

    background: Rectangle {
        color: NoluTheme.tBg
    }
    header: NoluAppBar {
        title: "Change Email"
        showBack: true
        onBack: Router.popPage()
    }

    ChangeEmailController {
        id: ctl
        address: addressField.text
        onFocusBox: index => {
            if (index < 0)
                page.forceActiveFocus();
            else
                boxRepeater.itemAt(index).forceActiveFocus();
        }
        onDone: Router.popPage()
    }

    component Badge: Rectangle {
        property string icon
        Layout.alignment: Qt.AlignHCenter
        width: 80
        height: 80
        radius: 40
        color: NoluTheme.primaryContainer
        NoluIcon {
            anchors.centerIn: parent
            name: parent.icon
            size: 40
            color: NoluTheme.onPrimaryContainer
        }
    }

    Flickable {
        anchors.fill: parent
        contentHeight: content.implicitHeight + 2 * NoluTheme.spaceXl
        ColumnLayout {
            id: content
            x: Math.max(NoluTheme.spaceXl, (parent.width - 480) / 2)
            y: NoluTheme.spaceXl
            width: Math.min(480, parent.width - 2 * NoluTheme.spaceXl)
            spacing: NoluTheme.spaceLg

            // Step 1
            ColumnLayout {
                objectName: "step1"
                visible: ctl.step === 1
                Layout.fillWidth: true
                spacing: NoluTheme.spaceLg
                Badge {
                    icon: "email"
                }
                Label {
                    Layout.alignment: Qt.AlignHCenter
                    text: "Update Email Address"
                    color: NoluTheme.tText
                    font.pixelSize: NoluTheme.textHeadline
                    font.weight: Font.Bold
                }
                Label {
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.WordWrap
                    text: "Enter your new email address. We'll send a verification code to your current email."
                    color: NoluTheme.tTextSec
                }
                SignInField {
                    id: addressField
                    objectName: "addressField"
                    Layout.fillWidth: true
                    label: "New Email Address"
                    iconName: "email"
                    inputMethodHints: Qt.ImhEmailCharactersOnly | Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase
                    onAccepted: ctl.requestOtp()
                }
                Label {
                    objectName: "step1Error"
                    visible: ctl.errorText.length > 0
                    text: ctl.errorText
                    color: NoluTheme.tError
                    Layout.fillWidth: true
                    wrapMode: Text.WordWrap
                }
                NoluFilledButton {
                    objectName: "sendCode"
                    Layout.fillWidth: true
                    text: "Send Verification Code"
                    enabled: !ctl.loading
                    busy: ctl.loading
                    onClicked: ctl.requestOtp()
                }
            }

            // Step 2
            ColumnLayout {
                objectName: "step2"
                visible: ctl.step === 2
                Layout.fillWidth: true
                spacing: NoluTheme.spaceLg
                Badge {
                    icon: "mark_email_read"
                }
                Label {
                    Layout.alignment: Qt.AlignHCenter
                    text: "Enter Verification Code"
                    color: NoluTheme.tText
                    font.pixelSize: NoluTheme.textHeadline
                    font.weight: Font.Bold
                }
                Label {
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.WordWrap
                    text: "We sent a 4-digit code to your current email.\nEnter it below to confirm your new address."
                    color: NoluTheme.tTextSec
                }
                RowLayout {
                    Layout.alignment: Qt.AlignHCenter
                    spacing: NoluTheme.spaceMd
                    Repeater {
                        id: boxRepeater
                        model: 4
                        delegate: TextField {
                            id: box
                            required property int index
                            objectName: "codeBox_" + index
                            implicitWidth: 56
                            implicitHeight: 64
                            horizontalAlignment: TextInput.AlignHCenter
                            font.pixelSize: NoluTheme.textHeadline
                            font.weight: Font.Bold
                            color: NoluTheme.tText
                            inputMethodHints: Qt.ImhDigitsOnly
                            validator: RegularExpressionValidator {
                                regularExpression: /[0-9]*/
                            }
                            background: Rectangle {
                                radius: NoluTheme.radiusMd
                                color: NoluTheme.tSurface
                                border.width: box.activeFocus ? 2 : 1
                                border.color: box.activeFocus ? NoluTheme.tPrimary : NoluTheme.tDivider
                            }
                            text: ctl.boxes[index]
                            onTextEdited: {
                                ctl.boxEdited(index, text);
                                text = Qt.binding(() => ctl.boxes[box.index]);
                            }
                        }
                    }
                }
                NoluTextButton {
                    objectName: "pasteCode"
                    Layout.alignment: Qt.AlignRight
                    text: "Paste Code"
                    iconName: "content_paste"
                    onClicked: ctl.pasteOtp()
                }
                Label {
                    objectName: "step2Error"
                    visible: ctl.errorText.length > 0
                    text: ctl.errorText
                    color: NoluTheme.tError
                    Layout.fillWidth: true
                    wrapMode: Text.WordWrap
                }
                NoluFilledButton {
                    objectName: "confirmChange"
                    Layout.fillWidth: true
                    text: "Confirm Change"
                    enabled: !ctl.loading
                    busy: ctl.loading
                    onClicked: ctl.verifyOtp()
                }
                Label {
                    objectName: "cooldownText"
                    Layout.alignment: Qt.AlignHCenter
                    visible: ctl.cooldown > 0
                    text: "Resend code in " + ctl.cooldown + " s"
                    color: NoluTheme.tHint
                }
                NoluTextButton {
                    objectName: "resendCode"
                    Layout.alignment: Qt.AlignHCenter
                    visible: ctl.cooldown <= 0
                    text: "Resend Code"
                    iconName: "refresh"
                    onClicked: ctl.resend()
                }
                NoluTextButton {
                    objectName: "changeAddress"
                    Layout.alignment: Qt.AlignHCenter
                    text: "Change email address"
                    onClicked: ctl.changeAddress()
                }
            }
        }
    }
}
