import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nolu.App

// "/login": entry (phone code or password), the code step and the profile
// step. LoginController holds the state, the requests and the router hold.
Page {
    id: screen
    readonly property string name: "LoginScreen"
    function goBack() { login.back() }
    background: Rectangle { color: NoluTheme.tBg }

    LoginController {
        id: login
        onConfirmationRequested: number => {
            confirmDialog.number = number
            confirmDialog.open()
        }
        onCodeStepOpened: {
            codeBoxes.clear()
            Qt.callLater(codeBoxes.focusInput)
        }
        onProfileChanged: {
            if (nameField.text !== login.name) nameField.text = login.name
            if (aboutField.text !== login.about) aboutField.text = login.about
        }
    }
    Component.onDestruction: login.close()
    StackView.onRemoved: login.close()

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
            onClicked: login.back()
        }
        Label {
            anchors.centerIn: parent
            text: login.title
            color: NoluTheme.tText
            font.pixelSize: 19
            font.weight: Font.Bold
        }
    }

    component MainButton: NoluFilledButton {
        property bool busy: false
        Layout.fillWidth: true
        Layout.topMargin: 8
        contentItem: Item {
            implicitHeight: 22
            BusyIndicator {
                anchors.centerIn: parent
                visible: parent.parent.busy
                running: visible
                width: 22; height: 22
            }
            Text {
                anchors.centerIn: parent
                visible: !parent.parent.busy
                text: parent.parent.text
                font: parent.parent.font
                color: NoluTheme.onPrimary
            }
        }
    }

    component FormField: TextField {
        Layout.fillWidth: true
        color: NoluTheme.tText
        placeholderTextColor: NoluTheme.tHint
        font.pixelSize: 16
        leftPadding: 16
        background: Rectangle {
            implicitHeight: 54
            radius: 12
            color: NoluTheme.tSurface
            border.width: parent.activeFocus ? 2 : 1
            border.color: parent.activeFocus ? NoluTheme.tPrimary : NoluTheme.tDivider
        }
    }

    component Segment: Rectangle {
        property string label
        property bool selected
        signal tapped()
        Layout.fillWidth: true
        implicitHeight: 40
        radius: 10
        color: selected ? "#00A884" : "transparent"
        Text {
            anchors.centerIn: parent
            text: parent.label
            color: parent.selected ? "white" : NoluTheme.tTextSec
            font.pixelSize: 14
            font.weight: Font.DemiBold
        }
        MouseArea { anchors.fill: parent; onClicked: parent.tapped() }
    }

    Flickable {
        id: flick
        anchors.fill: parent
        contentHeight: Math.max(height, steps.implicitHeight + 48)
        clip: true

        Item {
            id: steps
            width: Math.min(440, flick.width - 48)
            x: (flick.width - width) / 2
            y: 16
            implicitHeight: [entryStep, codeStep, profileStep][login.step - 1].implicitHeight

            // ---- step 1: entry ----
            ColumnLayout {
                id: entryStep
                width: parent.width
                spacing: 14
                visible: opacity > 0
                opacity: login.step === 1 ? 1 : 0
                Behavior on opacity { NumberAnimation { duration: 150 } }

                BrandIcon {
                    Layout.alignment: Qt.AlignHCenter
                    size: 76; radius: 38; glow: false
                }
                Rectangle {
                    Layout.fillWidth: true
                    implicitHeight: 48
                    radius: 12
                    color: NoluTheme.tSurface
                    RowLayout {
                        anchors.fill: parent
                        anchors.margins: 4
                        spacing: 4
                        Segment {
                            objectName: "phoneSegment"
                            label: "Phone OTP"
                            selected: !login.passwordMode
                            onTapped: login.passwordMode = false
                        }
                        Segment {
                            objectName: "passwordSegment"
                            label: "Password"
                            selected: login.passwordMode
                            onTapped: login.passwordMode = true
                        }
                    }
                }

                // Phone mode
                Text {
                    Layout.fillWidth: true
                    visible: !login.passwordMode
                    text: "NOLU will send an SMS to verify your phone number."
                    color: NoluTheme.tTextSec
                    font.pixelSize: 14
                    wrapMode: Text.Wrap
                    horizontalAlignment: Text.AlignHCenter
                }
                PhoneField {
                    id: phoneField
                    Layout.fillWidth: true
                    visible: !login.passwordMode
                    enabled: !login.busy
                    onEdited: (dial, number) => login.setPhone(dial, number)
                    onCountryPicked: dial => login.setCountry(dial)
                }
                Text {
                    Layout.alignment: Qt.AlignHCenter
                    visible: !login.passwordMode
                    text: "Carrier SMS charges may apply"
                    color: NoluTheme.tHint
                    font.pixelSize: 12
                }

                // Password mode
                Text {
                    Layout.fillWidth: true
                    visible: login.passwordMode
                    text: "Log in with your username, email, or verified phone number and password."
                    color: NoluTheme.tTextSec
                    font.pixelSize: 14
                    wrapMode: Text.Wrap
                    horizontalAlignment: Text.AlignHCenter
                }
                FormField {
                    id: identifierField
                    objectName: "identifierField"
                    visible: login.passwordMode
                    leftPadding: 44
                    placeholderText: "Username, Email, or Phone"
                    Text { x: 14; anchors.verticalCenter: parent.verticalCenter; text: "\uD83D\uDC64"; font.pixelSize: 16; color: NoluTheme.tHint }
                }
                FormField {
                    id: passwordField
                    objectName: "passwordField"
                    property bool hidden: true
                    visible: login.passwordMode
                    leftPadding: 44
                    rightPadding: 48
                    placeholderText: "Password"
                    echoMode: hidden ? TextInput.Password : TextInput.Normal
                    inputMethodHints: Qt.ImhSensitiveData | Qt.ImhNoPredictiveText
                    onAccepted: login.passwordLogin(identifierField.text, passwordField.text)
                    Text { x: 14; anchors.verticalCenter: parent.verticalCenter; text: "\uD83D\uDD12"; font.pixelSize: 16; color: NoluTheme.tHint }
                    ToolButton {
                        anchors.right: parent.right
                        anchors.verticalCenter: parent.verticalCenter
                        text: passwordField.hidden ? "\uD83D\uDC41" : "\u2715"
                        palette.buttonText: NoluTheme.tHint
                        background: null
                        onClicked: passwordField.hidden = !passwordField.hidden
                    }
                }

                ErrorBanner { Layout.fillWidth: true; text: login.step === 1 ? login.errorText : "" }
                MainButton {
                    objectName: "entryButton"
                    text: login.passwordMode ? "Log In" : "Next"
                    busy: login.busy
                    enabled: !login.busy
                    onClicked: login.passwordMode ? login.passwordLogin(identifierField.text, passwordField.text)
                                                  : login.sendCode()
                }
            }

            // ---- step 2: the code ----
            ColumnLayout {
                id: codeStep
                width: parent.width
                spacing: 14
                visible: opacity > 0
                opacity: login.step === 2 ? 1 : 0
                Behavior on opacity { NumberAnimation { duration: 150 } }

                Text {
                    Layout.fillWidth: true
                    Layout.topMargin: 12
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    textFormat: Text.PlainText
                    text: "Waiting to automatically detect an SMS sent to"
                    color: NoluTheme.tTextSec
                    font.pixelSize: 15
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
                    font.pixelSize: 13
                    onClicked: login.wrongNumber()
                }
                CodeBoxes {
                    id: codeBoxes
                    Layout.alignment: Qt.AlignHCenter
                    Layout.topMargin: 8
                    onCompleted: code => login.verifyCode(code)
                }
                Text {
                    Layout.alignment: Qt.AlignHCenter
                    text: "Enter 6-digit code"
                    color: NoluTheme.tHint
                    font.pixelSize: 13
                }
                ErrorBanner { Layout.fillWidth: true; text: login.step === 2 ? login.errorText : "" }
                ResendCountdown {
                    Layout.alignment: Qt.AlignHCenter
                    seconds: login.resend.seconds
                    busy: login.busy
                    onResend: login.resendCode()
                }
                MainButton {
                    objectName: "verifyButton"
                    text: "Verify Code"
                    busy: login.busy
                    enabled: !login.busy && codeBoxes.code.length === 6
                    onClicked: login.verifyCode(codeBoxes.code)
                }
            }

            // ---- step 3: the profile ----
            ColumnLayout {
                id: profileStep
                width: parent.width
                spacing: 14
                visible: opacity > 0
                opacity: login.step === 3 ? 1 : 0
                Behavior on opacity { NumberAnimation { duration: 150 } }

                Text {
                    Layout.fillWidth: true
                    Layout.topMargin: 12
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    text: "Please provide your name and an optional profile photo"
                    color: NoluTheme.tTextSec
                    font.pixelSize: 15
                }
                Item {
                    objectName: "profilePhoto"
                    Layout.alignment: Qt.AlignHCenter
                    Layout.topMargin: 8
                    implicitWidth: 108; implicitHeight: 108
                    Rectangle {
                        anchors.fill: parent
                        radius: 54
                        color: NoluTheme.tSurface
                        Text {
                            anchors.centerIn: parent
                            visible: !login.hasPhoto
                            text: "\uD83D\uDC64"
                            font.pixelSize: 48
                            color: NoluTheme.tHint
                        }
                    }
                    Image {
                        anchors.fill: parent
                        visible: login.hasPhoto
                        source: login.photoUrl
                        fillMode: Image.PreserveAspectCrop
                        sourceSize: Qt.size(216, 216)
                    }
                    // Rounds the photo: a ring in the page colour over its corners.
                    Rectangle {
                        visible: login.hasPhoto
                        anchors.centerIn: parent
                        width: 108 + 60; height: width; radius: width / 2
                        color: "transparent"
                        border.width: 30
                        border.color: NoluTheme.tBg
                    }
                    Rectangle {
                        anchors.right: parent.right
                        anchors.bottom: parent.bottom
                        width: 32; height: 32; radius: 16
                        color: "#00A884"
                        border.width: 2
                        border.color: NoluTheme.tBg
                        Text { anchors.centerIn: parent; text: "\uD83D\uDCF7"; font.pixelSize: 14 }
                    }
                    MouseArea { anchors.fill: parent; onClicked: photoSheet.open() }
                }
                FormField {
                    id: nameField
                    objectName: "nameField"
                    placeholderText: "Type your name here"
                    onTextEdited: login.name = text
                    Label {
                        text: "Full Name"
                        color: NoluTheme.tHint
                        font.pixelSize: 11
                        x: 14; y: -8
                        leftPadding: 4; rightPadding: 4
                        background: Rectangle { color: NoluTheme.tBg }
                    }
                }
                FormField {
                    id: aboutField
                    objectName: "aboutField"
                    placeholderText: "Hey there! I am using NOLU."
                    maximumLength: 140
                    text: login.about
                    onTextEdited: login.about = text
                    Label {
                        text: "About"
                        color: NoluTheme.tHint
                        font.pixelSize: 11
                        x: 14; y: -8
                        leftPadding: 4; rightPadding: 4
                        background: Rectangle { color: NoluTheme.tBg }
                    }
                }
                ErrorBanner { Layout.fillWidth: true; text: login.step === 3 ? login.errorText : "" }
                MainButton {
                    objectName: "profileButton"
                    text: "Next"
                    busy: login.busy
                    enabled: !login.busy
                    onClicked: login.completeProfile()
                }
            }
        }
    }

    Dialog {
        id: confirmDialog
        objectName: "confirmDialog"
        property string number
        property bool confirmed: false
        parent: Overlay.overlay
        anchors.centerIn: parent
        width: Math.min(380, screen.width - 48)
        modal: true
        padding: 20
        topPadding: 8
        title: "Verify phone number"
        onAboutToShow: confirmed = false
        onClosed: login.confirmNumber(confirmed)
        background: Rectangle { radius: 20; color: NoluTheme.tCard }
        header: Label {
            text: confirmDialog.title
            padding: 20
            bottomPadding: 4
            color: NoluTheme.tText
            font.pixelSize: 19
            font.weight: Font.Bold
        }
        contentItem: ColumnLayout {
            spacing: 10
            Text {
                Layout.fillWidth: true
                text: "We will be verifying the phone number:"
                color: NoluTheme.tTextSec
                font.pixelSize: 14
                wrapMode: Text.Wrap
            }
            Text {
                Layout.alignment: Qt.AlignHCenter
                text: confirmDialog.number
                color: "#00A884"
                font.pixelSize: 22
                font.weight: Font.Bold
            }
            Text {
                Layout.fillWidth: true
                text: "Is this OK, or would you like to edit the number?"
                color: NoluTheme.tTextSec
                font.pixelSize: 14
                wrapMode: Text.Wrap
            }
        }
        footer: Item {
            implicitHeight: buttons.implicitHeight + 16
            RowLayout {
                id: buttons
                anchors.right: parent.right
                anchors.rightMargin: 12
                anchors.top: parent.top
                spacing: 8
                NoluTextButton { text: "Edit"; onClicked: confirmDialog.close() }
                NoluTextButton {
                    objectName: "confirmOk"
                    text: "OK"
                    onClicked: { confirmDialog.confirmed = true; confirmDialog.close() }
                }
            }
        }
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
