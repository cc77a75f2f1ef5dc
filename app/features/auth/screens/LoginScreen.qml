import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nolu.App

// "/login": entry (phone code or password), the code step and the profile
// step. LoginController holds the state, the requests and the router hold.
NoluPage {
    id: screen
    readonly property string name: "LoginScreen"
    function goBack() {
        login.back();
    }
    // The step's first field: the number (or the identifier in password
    // mode), the code, the name.
    function focusFirstField() {
        if (login.step === 1) {
            if (login.passwordMode)
                identifierField.forceActiveFocus();
            else
                phoneField.focusInput();
        } else if (login.step === 2) {
            codeBoxes.focusInput();
        } else {
            nameField.forceActiveFocus();
        }
        return true;
    }
    readonly property bool passwordMode: login.passwordMode
    onPasswordModeChanged: Qt.callLater(screen.focusFirstField) // qmllint disable type
    // The step on top owns the keys: a step that hides is disabled (its
    // fields leave the focus chain) and the next one takes the focus.
    readonly property int step: login.step
    onStepChanged: Qt.callLater(screen.focusFirstField) // qmllint disable type
    background: Rectangle {
        color: NoluTheme.tBg
    }

    LoginController {
        id: login
        onConfirmationRequested: number => {
            confirmDialog.number = number;
            confirmDialog.open();
        }
        onCodeStepOpened: Qt.callLater(codeBoxes.focusInput) // qmllint disable type
        onProfileChanged: {
            if (nameField.text !== login.name)
                nameField.text = login.name;
            if (aboutField.text !== login.about)
                aboutField.text = login.about;
        }
    }
    Component.onDestruction: login.close()
    StackView.onRemoved: login.close()

    header: SignInHeader {
        title: login.title
        onBack: login.back()
    }

    Flickable {
        id: flick
        anchors.fill: parent
        contentHeight: Math.max(height, steps.implicitHeight + 2 * NoluTheme.spaceXl)
        clip: true

        Item {
            id: steps
            width: Math.min(440, flick.width - 2 * NoluTheme.spaceXl)
            x: (flick.width - width) / 2
            y: NoluTheme.spaceLg
            implicitHeight: [entryStep, codeStep, profileStep][login.step - 1].implicitHeight

            // ---- step 1: entry ----
            ColumnLayout {
                id: entryStep
                width: parent.width
                spacing: NoluTheme.spaceMd
                visible: opacity > 0
                opacity: login.step === 1 ? 1 : 0
                enabled: login.step === 1
                Behavior on opacity  {
                    NumberAnimation {
                        duration: 150
                    }
                }

                BrandIcon {
                    Layout.alignment: Qt.AlignHCenter
                    size: 76
                    radius: 38
                    glow: false
                }
                SegmentControl {
                    Layout.fillWidth: true
                    SegmentButton {
                        objectName: "phoneSegment"
                        label: "Phone OTP"
                        selected: !login.passwordMode
                        onTapped: login.passwordMode = false
                    }
                    SegmentButton {
                        objectName: "passwordSegment"
                        label: "Password"
                        selected: login.passwordMode
                        onTapped: login.passwordMode = true
                    }
                }

                // Phone mode
                Text {
                    Layout.fillWidth: true
                    visible: !login.passwordMode
                    text: "NOLU will send an SMS to verify your phone number."
                    color: NoluTheme.tTextSec
                    font.pixelSize: NoluTheme.textBody
                    wrapMode: Text.Wrap
                    horizontalAlignment: Text.AlignHCenter
                }
                PhoneField {
                    id: phoneField
                    Layout.fillWidth: true
                    visible: !login.passwordMode
                    enabled: !login.busy
                    showInvalid: login.errorText.length === 0
                    onAccepted: login.sendCode()
                    onEdited: (dial, number) => login.setPhone(dial, number)
                    onCountryPicked: dial => login.setCountry(dial)
                }
                Text {
                    Layout.alignment: Qt.AlignHCenter
                    visible: !login.passwordMode
                    text: "Carrier SMS charges may apply"
                    color: NoluTheme.tHint
                    font.pixelSize: NoluTheme.textCaption
                }

                // Password mode
                Text {
                    Layout.fillWidth: true
                    visible: login.passwordMode
                    text: "Log in with your username, email, or verified phone number and password."
                    color: NoluTheme.tTextSec
                    font.pixelSize: NoluTheme.textBody
                    wrapMode: Text.Wrap
                    horizontalAlignment: Text.AlignHCenter
                }
                SignInField {
                    id: identifierField
                    objectName: "identifierField"
                    Layout.fillWidth: true
                    visible: login.passwordMode
                    iconName: "person"
                    placeholderText: "Username, Email, or Phone"
                    onTextEdited: login.clearError()
                    onAccepted: login.passwordLogin(identifierField.text, passwordField.text)
                }
                SignInField {
                    id: passwordField
                    objectName: "passwordField"
                    Layout.fillWidth: true
                    visible: login.passwordMode
                    iconName: "lock"
                    password: true
                    placeholderText: "Password"
                    onToggleHidden: hidden = !hidden
                    onTextEdited: login.clearError()
                    onAccepted: login.passwordLogin(identifierField.text, passwordField.text)
                }

                ErrorBanner {
                    Layout.fillWidth: true
                    text: login.step === 1 ? login.errorText : ""
                }
                SignInButton {
                    objectName: "entryButton"
                    text: login.passwordMode ? "Log In" : "Next"
                    busy: login.busy
                    enabled: !login.busy
                    onClicked: login.passwordMode ? login.passwordLogin(identifierField.text, passwordField.text) : login.sendCode()
                }
            }

            // ---- step 2: the code ----
            ColumnLayout {
                id: codeStep
                width: parent.width
                spacing: NoluTheme.spaceMd
                visible: opacity > 0
                opacity: login.step === 2 ? 1 : 0
                enabled: login.step === 2
                Behavior on opacity  {
                    NumberAnimation {
                        duration: 150
                    }
                }

                Text {
                    Layout.fillWidth: true
                    Layout.topMargin: NoluTheme.spaceMd
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    textFormat: Text.PlainText
                    text: "Waiting to automatically detect an SMS sent to"
                    color: NoluTheme.tTextSec
                    font.pixelSize: NoluTheme.textBody
                }
                // The number as typed data: never read as markup.
                Text {
                    objectName: "shownNumberText"
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    textFormat: Text.PlainText
                    text: login.shownNumber + "."
                    color: NoluTheme.tTextSec
                    font.pixelSize: 15
                    font.bold: true
                }
                NoluTextButton {
                    Layout.alignment: Qt.AlignHCenter
                    text: "Wrong number?"
                    font.pixelSize: NoluTheme.textCaption
                    onClicked: login.wrongNumber()
                }
                CodeBoxes {
                    id: codeBoxes
                    Layout.alignment: Qt.AlignHCenter
                    Layout.topMargin: NoluTheme.spaceSm
                    code: login.code
                    onEdited: text => login.setCode(text)
                    onAccepted: login.verifyCode(login.code)
                }
                Text {
                    Layout.alignment: Qt.AlignHCenter
                    text: "Enter 6-digit code"
                    color: NoluTheme.tHint
                    font.pixelSize: NoluTheme.textCaption
                }
                ErrorBanner {
                    Layout.fillWidth: true
                    text: login.step === 2 ? login.errorText : ""
                }
                ResendCountdown {
                    Layout.alignment: Qt.AlignHCenter
                    seconds: login.resend.seconds
                    busy: login.busy
                    onResend: login.resendCode()
                }
                SignInButton {
                    objectName: "verifyButton"
                    text: "Verify Code"
                    busy: login.busy
                    enabled: !login.busy && login.code.length === 6
                    onClicked: login.verifyCode(login.code)
                }
            }

            // ---- step 3: the profile ----
            ColumnLayout {
                id: profileStep
                width: parent.width
                spacing: NoluTheme.spaceMd
                visible: opacity > 0
                opacity: login.step === 3 ? 1 : 0
                enabled: login.step === 3
                Behavior on opacity  {
                    NumberAnimation {
                        duration: 150
                    }
                }

                Text {
                    Layout.fillWidth: true
                    Layout.topMargin: NoluTheme.spaceMd
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    text: "Please provide your name and an optional profile photo"
                    color: NoluTheme.tTextSec
                    font.pixelSize: NoluTheme.textBody
                }
                ProfileAvatar {
                    objectName: "profilePhoto"
                    Layout.alignment: Qt.AlignHCenter
                    Layout.topMargin: NoluTheme.spaceSm
                    hasPhoto: login.hasPhoto
                    photoSource: login.photoUrl
                    onTapped: photoSheet.open()
                }
                SignInField {
                    id: nameField
                    objectName: "nameField"
                    Layout.fillWidth: true
                    Layout.topMargin: NoluTheme.spaceXs
                    label: "Full Name"
                    placeholderText: "Type your name here"
                    onTextEdited: {
                        login.name = text;
                        login.clearError();
                    }
                    onAccepted: login.completeProfile()
                }
                SignInField {
                    id: aboutField
                    objectName: "aboutField"
                    Layout.fillWidth: true
                    Layout.topMargin: NoluTheme.spaceXs
                    label: "About"
                    placeholderText: "Hey there! I am using NOLU."
                    maximumLength: 140
                    text: login.about
                    onTextEdited: login.about = text
                    onAccepted: login.completeProfile()
                }
                ErrorBanner {
                    Layout.fillWidth: true
                    text: login.step === 3 ? login.errorText : ""
                }
                SignInButton {
                    objectName: "profileButton"
                    text: "Next"
                    busy: login.busy
                    enabled: !login.busy
                    onClicked: login.completeProfile()
                }
            }
        }
    }

    ConfirmNumberDialog {
        id: confirmDialog
        onAnswered: ok => login.confirmNumber(ok)
    }

    PhotoPickerSheet {
        id: photoSheet
        hasPhoto: login.hasPhoto
        cameraAvailable: login.cameraAvailable
        onTakePhoto: login.pickPhoto(ImagePickerService.Camera)
        onChooseFromGallery: login.pickPhoto(ImagePickerService.Gallery)
        onRemovePhoto: login.removePhoto()
    }
}
