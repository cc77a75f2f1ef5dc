import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nolu.App

// "/register", "/join" and "/invite": sign-up by phone code or directly,
// then the profile step. RegisterController holds the state, the requests and
// the router hold that keeps the profile step here once the user is signed in.
Page {
    id: screen
    readonly property string name: "RegisterScreen"
    function goBack() { ctl.back() }
    readonly property string stepKey: ctl.onProfileStep ? "profile"
                                     : ctl.onCodeStep ? "code"
                                     : ctl.mode === RegisterController.Direct ? "direct" : "phone"
    background: Rectangle { color: NoluTheme.tBg }

    RegisterController {
        id: ctl
        onConfirmRequested: number => { confirmDialog.number = number; confirmDialog.open() }
        onFocusCodeRequested: { codeField.text = ""; Qt.callLater(codeField.forceActiveFocus) }
        onGoRequested: location => Router.go(location)
        // Opened in place of the stack (nothing beneath): back to the sign-in start.
        onCloseRequested: if (!Router.popPage()) Router.go("/auth/desktop-link")
        onFieldsChanged: {
            if (nameField.text !== ctl.name) nameField.text = ctl.name
            if (bioField.text !== ctl.bio) bioField.text = ctl.bio
        }
    }
    Component.onCompleted: ctl.setRoutePath(Router.location)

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
            onClicked: ctl.back()
        }
        Label {
            anchors.centerIn: parent
            text: ctl.title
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
        id: field
        property string label
        property string icon
        Layout.fillWidth: true
        color: NoluTheme.tText
        placeholderTextColor: NoluTheme.tHint
        font.pixelSize: 16
        leftPadding: 44
        background: Rectangle {
            implicitHeight: 54
            radius: 12
            color: NoluTheme.tSurface
            border.width: field.activeFocus ? 2 : 1
            border.color: field.activeFocus ? NoluTheme.tPrimary : NoluTheme.tDivider
        }
        Text { x: 14; anchors.verticalCenter: parent.verticalCenter; text: field.icon; font.pixelSize: 16; color: NoluTheme.tHint }
        Label {
            visible: field.label.length > 0
            text: field.label
            color: field.activeFocus ? NoluTheme.tPrimary : NoluTheme.tHint
            font.pixelSize: 11
            x: 14; y: -8
            leftPadding: 4; rightPadding: 4
            background: Rectangle { color: NoluTheme.tBg }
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

    component ModeSelector: Rectangle {
        Layout.fillWidth: true
        implicitHeight: 48
        radius: 12
        color: NoluTheme.tSurface
        RowLayout {
            anchors.fill: parent
            anchors.margins: 4
            spacing: 4
            Segment {
                objectName: "phoneModeSegment"
                label: "\uD83D\uDCF1  Phone OTP"
                selected: ctl.mode === RegisterController.PhoneOtp
                onTapped: ctl.setMode(RegisterController.PhoneOtp)
            }
            Segment {
                objectName: "directModeSegment"
                label: "\uD83D\uDC64+  Direct Sign-up"
                selected: ctl.mode === RegisterController.Direct
                onTapped: ctl.setMode(RegisterController.Direct)
            }
        }
    }

    component LogInLine: RowLayout {
        Layout.alignment: Qt.AlignHCenter
        spacing: 0
        Text { text: "Already have an account? "; color: NoluTheme.tTextSec; font.pixelSize: 14 }
        Text {
            text: "Log In"
            color: "#00A884"
            font.pixelSize: 14
            font.weight: Font.Bold
            MouseArea { anchors.fill: parent; cursorShape: Qt.PointingHandCursor; onClicked: ctl.logIn() }
        }
    }

    component StepLayer: ColumnLayout {
        property string key
        width: parent.width
        spacing: 14
        visible: opacity > 0
        opacity: screen.stepKey === key ? 1 : 0
        Behavior on opacity { NumberAnimation { duration: 300 } }
    }

    Flickable {
        id: flick
        anchors.fill: parent
        contentHeight: Math.max(height, steps.implicitHeight + 48)
        clip: true

        Item {
            id: steps
            width: Math.min(500, flick.width - 48)
            x: (flick.width - width) / 2
            y: 16
            implicitHeight: ({ phone: phoneStep, direct: directStep, code: codeStep, profile: profileStep })[screen.stepKey].implicitHeight

            // ---- phone entry ----
            StepLayer {
                id: phoneStep
                key: "phone"
                ModeSelector {}
                Text {
                    Layout.fillWidth: true
                    text: "Fast phone registration with instant SMS verification."
                    color: NoluTheme.tTextSec
                    font.pixelSize: 14
                    wrapMode: Text.Wrap
                    horizontalAlignment: Text.AlignHCenter
                }
                PhoneField {
                    Layout.fillWidth: true
                    enabled: !ctl.loading
                    onEdited: (dial, number) => ctl.setPhone(dial, number)
                    onCountryPicked: dial => ctl.setCountryCode(dial)
                }
                Text {
                    Layout.alignment: Qt.AlignHCenter
                    text: "Carrier SMS charges may apply"
                    color: NoluTheme.tHint
                    font.pixelSize: 12
                }
                ErrorBanner { Layout.fillWidth: true; text: screen.stepKey === "phone" ? ctl.errorText : "" }
                MainButton {
                    objectName: "sendCodeButton"
                    text: "Send Verification Code"
                    busy: ctl.loading
                    enabled: !ctl.loading
                    onClicked: ctl.sendOtpPressed()
                }
                LogInLine {}
            }

            // ---- account details ----
            StepLayer {
                id: directStep
                key: "direct"
                ModeSelector {}
                Text {
                    Layout.fillWidth: true
                    text: "Create an account with username, email, and password."
                    color: NoluTheme.tTextSec
                    font.pixelSize: 14
                    wrapMode: Text.Wrap
                    horizontalAlignment: Text.AlignHCenter
                }
                FormField {
                    Layout.topMargin: 6
                    label: "Username"; icon: "@"
                    placeholderText: "e.g. ravik_sendhal"
                    text: ctl.username
                    onTextEdited: ctl.username = text
                }
                FormField {
                    Layout.topMargin: 6
                    label: "Email Address"; icon: "\u2709"
                    placeholderText: "e.g. ravi@example.com"
                    inputMethodHints: Qt.ImhEmailCharactersOnly
                    text: ctl.email
                    onTextEdited: ctl.email = text
                }
                FormField {
                    id: passwordField
                    Layout.topMargin: 6
                    label: "Password"; icon: "\uD83D\uDD12"
                    placeholderText: "At least 6 characters"
                    rightPadding: 48
                    echoMode: ctl.passwordHidden ? TextInput.Password : TextInput.Normal
                    inputMethodHints: Qt.ImhSensitiveData | Qt.ImhNoPredictiveText
                    onTextEdited: ctl.setPassword(text)
                    ToolButton {
                        anchors.right: parent.right
                        anchors.verticalCenter: parent.verticalCenter
                        text: ctl.passwordHidden ? "\uD83D\uDC41" : "\u2715"
                        palette.buttonText: NoluTheme.tHint
                        onClicked: ctl.passwordHidden = !ctl.passwordHidden
                    }
                }
                FormField {
                    Layout.topMargin: 6
                    label: "Mobile Number (Optional)"; icon: "\u260E"
                    placeholderText: "10-digit mobile number"
                    inputMethodHints: Qt.ImhDialableCharactersOnly
                    text: ctl.mobile
                    onTextEdited: ctl.mobile = text
                }
                ErrorBanner { Layout.fillWidth: true; text: screen.stepKey === "direct" ? ctl.errorText : "" }
                MainButton {
                    objectName: "directNextButton"
                    text: "Next: Profile Verification  \u2192"
                    busy: false
                    enabled: !ctl.loading
                    onClicked: ctl.continueDirect()
                }
                LogInLine {}
            }

            // ---- the code ----
            StepLayer {
                id: codeStep
                key: "code"
                Text {
                    Layout.fillWidth: true
                    Layout.topMargin: 12
                    horizontalAlignment: Text.AlignHCenter
                    text: "We sent a 6-digit code to"
                    color: NoluTheme.tTextSec
                    font.pixelSize: 15
                }
                Text {
                    Layout.alignment: Qt.AlignHCenter
                    text: ctl.shownNumber
                    color: "#00A884"
                    font.pixelSize: 18
                    font.weight: Font.Bold
                }
                TextField {
                    id: codeField
                    objectName: "codeField"
                    Layout.alignment: Qt.AlignHCenter
                    Layout.topMargin: 8
                    implicitWidth: 260
                    horizontalAlignment: Text.AlignHCenter
                    placeholderText: "------"
                    placeholderTextColor: NoluTheme.tHint
                    color: NoluTheme.tText
                    font.pixelSize: 30
                    font.weight: Font.Bold
                    font.letterSpacing: 14
                    maximumLength: 6
                    validator: RegularExpressionValidator { regularExpression: /\d{0,6}/ }
                    inputMethodHints: Qt.ImhDigitsOnly | Qt.ImhNoPredictiveText
                    onTextEdited: ctl.setCode(text)
                    background: Rectangle {
                        implicitHeight: 62
                        radius: 12
                        color: NoluTheme.tSurface
                        border.width: codeField.activeFocus ? 2 : 1
                        border.color: codeField.activeFocus ? NoluTheme.tPrimary : NoluTheme.tDivider
                    }
                }
                Text {
                    Layout.alignment: Qt.AlignHCenter
                    text: "Enter 6-digit code"
                    color: NoluTheme.tHint
                    font.pixelSize: 13
                }
                ErrorBanner { Layout.fillWidth: true; text: screen.stepKey === "code" ? ctl.errorText : "" }
                ResendCountdown {
                    Layout.alignment: Qt.AlignHCenter
                    seconds: ctl.resendSeconds
                    busy: ctl.loading
                    onResend: ctl.resendOtp()
                }
                MainButton {
                    objectName: "verifyButton"
                    text: "Verify Code"
                    busy: ctl.loading
                    enabled: ctl.canVerify
                    onClicked: ctl.verifyOtp(ctl.code)
                }
            }

            // ---- the profile ----
            StepLayer {
                id: profileStep
                key: "profile"
                Rectangle {
                    Layout.fillWidth: true
                    implicitHeight: notice.implicitHeight + 24
                    radius: 12
                    color: Qt.rgba(0, 0.66, 0.52, NoluTheme.isDark ? 0.18 : 0.10)
                    RowLayout {
                        id: notice
                        anchors.fill: parent
                        anchors.margins: 12
                        spacing: 10
                        Text { text: "\u2714"; color: "#00A884"; font.pixelSize: 18; font.weight: Font.Bold }
                        Text {
                            Layout.fillWidth: true
                            text: "Full profile required to eliminate bots and ensure genuine community members."
                            color: NoluTheme.tText
                            font.pixelSize: 13
                            wrapMode: Text.Wrap
                        }
                    }
                }
                Item {
                    objectName: "avatar"
                    Layout.alignment: Qt.AlignHCenter
                    Layout.topMargin: 4
                    implicitWidth: 108; implicitHeight: 108
                    readonly property var chosen: ctl.preset >= 0 ? ctl.presets()[ctl.preset] : null
                    Rectangle {
                        anchors.fill: parent
                        radius: 54
                        color: parent.chosen ? parent.chosen.color : NoluTheme.tSurface
                        PresetGlyph {
                            anchors.centerIn: parent
                            visible: !ctl.hasPhoto
                            icon: parent.parent.chosen ? parent.parent.chosen.icon : ""
                            pixelSize: 48
                        }
                    }
                    Image {
                        anchors.fill: parent
                        visible: ctl.hasPhoto
                        source: ctl.photoSource
                        fillMode: Image.PreserveAspectCrop
                        sourceSize: Qt.size(216, 216)
                    }
                    Rectangle {
                        visible: ctl.hasPhoto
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
                Text {
                    Layout.alignment: Qt.AlignHCenter
                    text: "Or pick an avatar preset:"
                    color: NoluTheme.tTextSec
                    font.pixelSize: 13
                }
                ListView {
                    objectName: "presetRow"
                    Layout.alignment: Qt.AlignHCenter
                    Layout.preferredWidth: Math.min(parent.width, 6 * 44 + 5 * 10 + 12)
                    implicitHeight: 56
                    orientation: ListView.Horizontal
                    spacing: 10
                    clip: true
                    leftMargin: 6; rightMargin: 6
                    model: ctl.presets()
                    delegate: Item {
                        required property var modelData
                        required property int index
                        width: 44; height: 56
                        Rectangle {
                            anchors.centerIn: parent
                            width: 52; height: 52; radius: 26
                            visible: !ctl.hasPhoto && ctl.preset === index
                            color: Qt.rgba(modelData.color.r, modelData.color.g, modelData.color.b, 0.35)
                        }
                        Rectangle {
                            anchors.centerIn: parent
                            width: 44; height: 44; radius: 22
                            color: modelData.color
                            border.width: !ctl.hasPhoto && ctl.preset === index ? 3 : 0
                            border.color: "white"
                            PresetGlyph { anchors.centerIn: parent; icon: modelData.icon; pixelSize: 20 }
                        }
                        MouseArea { anchors.fill: parent; onClicked: ctl.choosePreset(index) }
                    }
                }
                FormField {
                    id: nameField
                    Layout.topMargin: 6
                    label: "Full Real Name *"; icon: "\uD83D\uDCDB"
                    placeholderText: "e.g. Ravik Sendhal"
                    onTextEdited: ctl.name = text
                }
                FormField {
                    id: bioField
                    Layout.topMargin: 6
                    label: "About / Bio *"; icon: "\u2139"
                    placeholderText: "e.g. Available for design and engineering discussions."
                    maximumLength: 140
                    onTextEdited: ctl.bio = text
                }
                ErrorBanner { Layout.fillWidth: true; text: screen.stepKey === "profile" ? ctl.errorText : "" }
                MainButton {
                    objectName: "completeButton"
                    text: "Complete Registration"
                    busy: ctl.loading
                    enabled: !ctl.loading
                    onClicked: ctl.completeProfile()
                }
            }
        }
    }

    // White preset icons drawn as text glyphs.
    component PresetGlyph: Text {
        property string icon
        property int pixelSize: 20
        color: "white"
        font.pixelSize: pixelSize
        text: ({ bolt: "\u26A1", rocket: "\uD83D\uDE80", diamond: "\u25C6", paw: "\uD83D\uDC3E",
                 star: "\u2605", shield: "\uD83D\uDEE1" })[icon] || ""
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
        onClosed: if (confirmed) ctl.confirmSend()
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
                text: "We will send a 6-digit verification code to:"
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
            implicitHeight: dialogButtons.implicitHeight + 16
            RowLayout {
                id: dialogButtons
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
        hasPhoto: ctl.hasPhoto
        onTakePhoto: ctl.pickPhoto(ImagePickerService.Camera)
        onChooseFromGallery: ctl.pickPhoto(ImagePickerService.Gallery)
        onRemovePhoto: ctl.removePhoto()
    }
}
