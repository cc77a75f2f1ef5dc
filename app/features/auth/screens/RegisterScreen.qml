pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nolu.App

// "/register", "/join" and "/invite": sign-up by phone code or directly,
// then the profile step. RegisterController holds the state, the requests and
// the router hold that keeps the profile step here once the user is signed in.
NoluPage {
    id: screen
    readonly property string name: "RegisterScreen"
    function goBack() {
        ctl.back();
    }
    readonly property string stepKey: ctl.onProfileStep ? "profile" : ctl.onCodeStep ? "code" : ctl.mode === RegisterController.Direct ? "direct" : "phone"
    background: Rectangle {
        color: NoluTheme.tBg
    }

    RegisterController {
        id: ctl
        onConfirmRequested: number => {
            confirmDialog.number = number;
            confirmDialog.open();
        }
        onFocusCodeRequested: {
            codeField.text = "";
            Qt.callLater(codeField.forceActiveFocus);
        }
        onGoRequested: location => Router.go(location)
        // Opened in place of the stack (nothing beneath): back to the sign-in start.
        onCloseRequested: if (!Router.popPage())
            Router.go("/auth/desktop-link")
        onFieldsChanged: {
            if (nameField.text !== ctl.name)
                nameField.text = ctl.name;
            if (bioField.text !== ctl.bio)
                bioField.text = ctl.bio;
        }
    }
    Component.onCompleted: ctl.setRoutePath(Router.location)

    header: SignInHeader {
        title: ctl.title
        onBack: ctl.back()
    }

    component ModeSelector: SegmentControl {
        Layout.fillWidth: true
        SegmentButton {
            objectName: "phoneModeSegment"
            label: "Phone OTP"
            iconName: "phone_android"
            selected: ctl.mode === RegisterController.PhoneOtp
            onTapped: ctl.setMode(RegisterController.PhoneOtp)
        }
        SegmentButton {
            objectName: "directModeSegment"
            label: "Direct Sign-up"
            iconName: "person_add"
            selected: ctl.mode === RegisterController.Direct
            onTapped: ctl.setMode(RegisterController.Direct)
        }
    }

    component LogInLine: RowLayout {
        Layout.alignment: Qt.AlignHCenter
        spacing: 0
        Text {
            text: "Already have an account? "
            color: NoluTheme.tTextSec
            font.pixelSize: NoluTheme.textBody
        }
        Text {
            text: "Log In"
            color: NoluTheme.tPrimary
            font.pixelSize: NoluTheme.textBody
            font.weight: Font.Bold
            MouseArea {
                anchors.fill: parent
                cursorShape: Qt.PointingHandCursor
                onClicked: ctl.logIn()
            }
        }
    }

    component StepLayer: ColumnLayout {
        property string key
        width: parent.width
        spacing: NoluTheme.spaceMd
        visible: opacity > 0
        opacity: screen.stepKey === key ? 1 : 0
        Behavior on opacity  {
            NumberAnimation {
                duration: 300
            }
        }
    }

    Flickable {
        id: flick
        anchors.fill: parent
        contentHeight: Math.max(height, steps.implicitHeight + 2 * NoluTheme.spaceXl)
        clip: true

        Item {
            id: steps
            width: Math.min(500, flick.width - 2 * NoluTheme.spaceXl)
            x: (flick.width - width) / 2
            y: NoluTheme.spaceLg
            implicitHeight: ({
                    "phone": phoneStep,
                    "direct": directStep,
                    "code": codeStep,
                    "profile": profileStep
                })[screen.stepKey].implicitHeight

            // ---- phone entry ----
            StepLayer {
                id: phoneStep
                key: "phone"
                ModeSelector {
                }
                Text {
                    Layout.fillWidth: true
                    text: "Fast phone registration with instant SMS verification."
                    color: NoluTheme.tTextSec
                    font.pixelSize: NoluTheme.textBody
                    wrapMode: Text.Wrap
                    horizontalAlignment: Text.AlignHCenter
                }
                PhoneField {
                    Layout.fillWidth: true
                    enabled: !ctl.loading
                    showInvalid: ctl.errorText.length === 0
                    onAccepted: ctl.sendOtpPressed()
                    onEdited: (dial, number) => ctl.setPhone(dial, number)
                    onCountryPicked: dial => ctl.setCountryCode(dial)
                }
                Text {
                    Layout.alignment: Qt.AlignHCenter
                    text: "Carrier SMS charges may apply"
                    color: NoluTheme.tHint
                    font.pixelSize: NoluTheme.textCaption
                }
                ErrorBanner {
                    Layout.fillWidth: true
                    text: screen.stepKey === "phone" ? ctl.errorText : ""
                }
                SignInButton {
                    objectName: "sendCodeButton"
                    text: "Send Verification Code"
                    busy: ctl.loading
                    enabled: !ctl.loading
                    onClicked: ctl.sendOtpPressed()
                }
                LogInLine {
                }
            }

            // ---- account details ----
            StepLayer {
                id: directStep
                key: "direct"
                ModeSelector {
                }
                Text {
                    Layout.fillWidth: true
                    text: "Create an account with username, email, and password."
                    color: NoluTheme.tTextSec
                    font.pixelSize: NoluTheme.textBody
                    wrapMode: Text.Wrap
                    horizontalAlignment: Text.AlignHCenter
                }
                SignInField {
                    Layout.fillWidth: true
                    Layout.topMargin: 6
                    label: "Username"
                    iconName: "alternate_email"
                    placeholderText: "e.g. ravik_sendhal"
                    text: ctl.username
                    onTextEdited: {
                        ctl.username = text;
                        ctl.clearError();
                    }
                    onAccepted: ctl.continueDirect()
                }
                SignInField {
                    Layout.fillWidth: true
                    Layout.topMargin: 6
                    label: "Email Address"
                    iconName: "mail"
                    placeholderText: "e.g. ravi@example.com"
                    inputMethodHints: Qt.ImhEmailCharactersOnly
                    text: ctl.email
                    onTextEdited: {
                        ctl.email = text;
                        ctl.clearError();
                    }
                    onAccepted: ctl.continueDirect()
                }
                SignInField {
                    id: passwordField
                    Layout.fillWidth: true
                    Layout.topMargin: 6
                    label: "Password"
                    iconName: "lock"
                    placeholderText: "At least 6 characters"
                    password: true
                    hidden: ctl.passwordHidden
                    onToggleHidden: ctl.passwordHidden = !ctl.passwordHidden
                    onTextEdited: {
                        ctl.setPassword(text);
                        ctl.clearError();
                    }
                    onAccepted: ctl.continueDirect()
                }
                SignInField {
                    Layout.fillWidth: true
                    Layout.topMargin: 6
                    label: "Mobile Number (Optional)"
                    iconName: "phone"
                    placeholderText: "10-digit mobile number"
                    inputMethodHints: Qt.ImhDialableCharactersOnly
                    text: ctl.mobile
                    onTextEdited: ctl.mobile = text
                    onAccepted: ctl.continueDirect()
                }
                ErrorBanner {
                    Layout.fillWidth: true
                    text: screen.stepKey === "direct" ? ctl.errorText : ""
                }
                SignInButton {
                    objectName: "directNextButton"
                    text: "Next: Profile Verification"
                    iconName: "arrow_forward"
                    busy: false
                    enabled: !ctl.loading
                    onClicked: ctl.continueDirect()
                }
                LogInLine {
                }
            }

            // ---- the code ----
            StepLayer {
                id: codeStep
                key: "code"
                Text {
                    Layout.fillWidth: true
                    Layout.topMargin: NoluTheme.spaceMd
                    horizontalAlignment: Text.AlignHCenter
                    text: "We sent a 6-digit code to"
                    color: NoluTheme.tTextSec
                    font.pixelSize: NoluTheme.textBody
                }
                Text {
                    Layout.alignment: Qt.AlignHCenter
                    text: ctl.shownNumber
                    color: NoluTheme.tPrimary
                    font.pixelSize: NoluTheme.textTitle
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
                    inputMethodHints: Qt.ImhDigitsOnly | Qt.ImhNoPredictiveText
                    onTextEdited: {
                        ctl.setCode(text);
                        // The controller keeps digits only, at most six.
                        if (text !== ctl.code)
                            text = ctl.code;
                    }
                    onAccepted: ctl.verifyOtp(ctl.code)
                    background: Rectangle {
                        implicitHeight: 62
                        radius: NoluTheme.radiusMd
                        color: NoluTheme.tSurface
                        border.width: codeField.activeFocus ? 2 : 1
                        border.color: codeField.activeFocus ? NoluTheme.tPrimary : NoluTheme.tDivider
                    }
                }
                Text {
                    Layout.alignment: Qt.AlignHCenter
                    text: "Enter 6-digit code"
                    color: NoluTheme.tHint
                    font.pixelSize: NoluTheme.textCaption
                }
                ErrorBanner {
                    Layout.fillWidth: true
                    text: screen.stepKey === "code" ? ctl.errorText : ""
                }
                ResendCountdown {
                    Layout.alignment: Qt.AlignHCenter
                    seconds: ctl.resendSeconds
                    busy: ctl.loading
                    onResend: ctl.resendOtp()
                }
                SignInButton {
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
                    radius: NoluTheme.radiusMd
                    color: Qt.rgba(NoluTheme.tPrimary.r, NoluTheme.tPrimary.g, NoluTheme.tPrimary.b, NoluTheme.isDark ? 0.18 : 0.10)
                    RowLayout {
                        id: notice
                        anchors.fill: parent
                        anchors.margins: NoluTheme.spaceMd
                        spacing: 10
                        NoluIcon {
                            name: "verified_user"
                            size: NoluTheme.iconSm + 2
                            color: NoluTheme.tPrimary
                        }
                        Text {
                            Layout.fillWidth: true
                            text: "Full profile required to eliminate bots and ensure genuine community members."
                            color: NoluTheme.tText
                            font.pixelSize: NoluTheme.textCaption
                            wrapMode: Text.Wrap
                        }
                    }
                }
                ProfileAvatar {
                    objectName: "avatar"
                    readonly property var chosen: ctl.preset >= 0 ? ctl.presets()[ctl.preset] : null
                    Layout.alignment: Qt.AlignHCenter
                    Layout.topMargin: NoluTheme.spaceXs
                    hasPhoto: ctl.hasPhoto
                    photoSource: ctl.photoSource
                    fillColor: chosen ? chosen.color : NoluTheme.tSurface
                    iconName: chosen ? chosen.icon : "person"
                    iconColor: chosen ? NoluTheme.onMedia : NoluTheme.tHint
                    onTapped: photoSheet.open()
                }
                Text {
                    Layout.alignment: Qt.AlignHCenter
                    text: "Or pick an avatar preset:"
                    color: NoluTheme.tTextSec
                    font.pixelSize: NoluTheme.textCaption
                }
                ListView {
                    objectName: "presetRow"
                    Layout.alignment: Qt.AlignHCenter
                    Layout.preferredWidth: Math.min(parent.width, 6 * 44 + 5 * 10 + 12)
                    implicitHeight: 56
                    orientation: ListView.Horizontal
                    spacing: 10
                    clip: true
                    leftMargin: 6
                    rightMargin: 6
                    model: ctl.presets()
                    delegate: Item {
                        id: swatch
                        required property var modelData
                        required property int index
                        width: 44
                        height: 56
                        Rectangle {
                            anchors.centerIn: parent
                            width: 52
                            height: 52
                            radius: 26
                            visible: !ctl.hasPhoto && ctl.preset === swatch.index
                            color: Qt.rgba(swatch.modelData.color.r, swatch.modelData.color.g, swatch.modelData.color.b, 0.35)
                        }
                        Rectangle {
                            anchors.centerIn: parent
                            width: 44
                            height: 44
                            radius: 22
                            color: swatch.modelData.color
                            border.width: !ctl.hasPhoto && ctl.preset === swatch.index ? 3 : 0
                            border.color: NoluTheme.onMedia
                            NoluIcon {
                                anchors.centerIn: parent
                                name: swatch.modelData.icon
                                size: 22
                                color: NoluTheme.onMedia
                            }
                        }
                        MouseArea {
                            anchors.fill: parent
                            onClicked: ctl.choosePreset(swatch.index)
                        }
                    }
                }
                SignInField {
                    id: nameField
                    Layout.fillWidth: true
                    Layout.topMargin: 6
                    label: "Full Real Name *"
                    iconName: "badge"
                    placeholderText: "e.g. Ravik Sendhal"
                    onTextEdited: {
                        ctl.name = text;
                        ctl.clearError();
                    }
                    onAccepted: ctl.completeProfile()
                }
                SignInField {
                    id: bioField
                    Layout.fillWidth: true
                    Layout.topMargin: 6
                    label: "About / Bio *"
                    iconName: "info"
                    placeholderText: "e.g. Available for design and engineering discussions."
                    maximumLength: 140
                    onTextEdited: {
                        ctl.bio = text;
                        ctl.clearError();
                    }
                    onAccepted: ctl.completeProfile()
                }
                ErrorBanner {
                    Layout.fillWidth: true
                    text: screen.stepKey === "profile" ? ctl.errorText : ""
                }
                SignInButton {
                    objectName: "completeButton"
                    text: "Complete Registration"
                    busy: ctl.loading
                    enabled: !ctl.loading
                    onClicked: ctl.completeProfile()
                }
            }
        }
    }

    ConfirmNumberDialog {
        id: confirmDialog
        lead: "We will send a 6-digit verification code to:"
        onAnswered: ok => {
            if (ok)
                ctl.confirmSend();
        }
    }

    PhotoPickerSheet {
        id: photoSheet
        hasPhoto: ctl.hasPhoto
        title: "Choose Profile Photo"
        galleryText: "Choose from Gallery / Files"
        onTakePhoto: ctl.pickPhoto(ImagePickerService.Camera)
        onChooseFromGallery: ctl.pickPhoto(ImagePickerService.Gallery)
        onRemovePhoto: ctl.removePhoto()
    }
}
