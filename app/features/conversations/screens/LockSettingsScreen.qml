import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nolu.App

// The two unlock methods of the locked chats: the biometric switch and the PIN.
NoluPage {
    id: screen
    readonly property string name: "LockSettingsScreen"
    readonly property alias ctl: ctl

    objectName: "lockSettingsScreen"
    background: Rectangle {
        color: NoluTheme.tBg
    }

    LockSettingsController {
        id: ctl
        onNotice: (text, kind) => kind === "error" ? NoluToast.error(text) : NoluToast.success(text)
    }
    Component.onCompleted: ctl.start()

    header: NoluAppBar {
        title: "Lock Settings"
        showBack: true
        onBack: Router.popPage()
    }

    component SectionHeader: Text {
        Layout.leftMargin: NoluTheme.spaceLg
        Layout.topMargin: NoluTheme.spaceLg
        Layout.bottomMargin: NoluTheme.spaceXs
        color: NoluTheme.tPrimary
        font.pixelSize: NoluTheme.textCaption
        font.weight: Font.Bold
        font.letterSpacing: 1.5
    }

    component SettingRow: ItemDelegate {
        id: settingRow
        property string iconName
        property color iconColor: NoluTheme.tPrimary
        property color titleColor: NoluTheme.tText
        property string title
        property string subtitle
        property bool chevron: false
        default property alias trailing: trailingRow.data
        Layout.fillWidth: true
        implicitHeight: 68
        background: Rectangle {
            color: settingRow.hovered && settingRow.enabled ? NoluTheme.tSurface : "transparent"
        }
        contentItem: RowLayout {
            spacing: NoluTheme.spaceLg
            NoluIcon {
                Layout.leftMargin: NoluTheme.spaceSm
                name: settingRow.iconName
                color: settingRow.iconColor
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                Text {
                    Layout.fillWidth: true
                    text: settingRow.title
                    color: settingRow.titleColor
                    font.pixelSize: NoluTheme.textBodyLarge
                    font.weight: Font.DemiBold
                }
                Text {
                    Layout.fillWidth: true
                    text: settingRow.subtitle
                    wrapMode: Text.Wrap
                    color: NoluTheme.tTextSec
                    font.pixelSize: NoluTheme.textCaption
                }
            }
            Row {
                id: trailingRow
                spacing: NoluTheme.spaceSm
            }
            NoluIcon {
                visible: settingRow.chevron
                name: "chevron_right"
                color: NoluTheme.tHint
            }
        }
    }

    Flickable {
        anchors.fill: parent
        contentHeight: column.implicitHeight
        ColumnLayout {
            id: column
            width: parent.width
            spacing: 0

            SectionHeader {
                text: "BIOMETRIC"
            }
            SettingRow {
                objectName: "checkingBioRow"
                visible: ctl.checkingBio
                enabled: false
                iconName: "fingerprint"
                iconColor: NoluTheme.tHint
                title: "Checking biometric support…"
                BusyIndicator {
                    implicitWidth: 24
                    implicitHeight: 24
                    running: parent.visible
                }
            }
            SettingRow {
                objectName: "bioSwitchRow"
                // Shown while on even without a prompt, so it can be turned off.
                visible: !ctl.checkingBio && (ctl.bioAvailable || ctl.bioEnabled)
                iconName: "fingerprint"
                title: "Fingerprint / Face Unlock"
                subtitle: ctl.bioEnabled || ctl.hasPasscode ? "Use biometrics to open locked chats instead of PIN" : "Set a PIN first to use biometric unlock"
                onClicked: bioSwitch.toggle()
                NoluSwitch {
                    id: bioSwitch
                    objectName: "bioSwitch"
                    checked: ctl.bioEnabled
                    onToggled: ctl.setBiometric(checked)
                    Connections {
                        target: ctl
                        // A refused prompt puts the switch back.
                        function onBioChanged() {
                            bioSwitch.checked = ctl.bioEnabled;
                        }
                    }
                }
            }
            SettingRow {
                objectName: "bioUnavailableRow"
                visible: !ctl.checkingBio && !ctl.bioAvailable && !ctl.bioEnabled
                enabled: false
                iconName: "fingerprint"
                iconColor: NoluTheme.tHint
                titleColor: NoluTheme.tHint
                title: "Fingerprint / Face Unlock"
                subtitle: "Not available on this device or no biometrics enrolled"
            }

            Rectangle {
                Layout.fillWidth: true
                Layout.topMargin: NoluTheme.spaceSm
                height: 1
                color: NoluTheme.tDivider
            }
            SectionHeader {
                text: "PIN"
            }
            SettingRow {
                objectName: "pinRow"
                iconName: "pin"
                chevron: true
                title: ctl.hasPasscode ? "Change PIN" : "Set PIN"
                subtitle: ctl.hasPasscode ? "Change your lock PIN" : "Set a PIN to lock chats without biometrics"
                onClicked: {
                    ctl.openPinDialog();
                    pinDialog.open();
                }
            }
            Rectangle {
                visible: ctl.hasPasscode
                Layout.fillWidth: true
                height: 1
                color: NoluTheme.tDivider
            }
            SettingRow {
                objectName: "removePinRow"
                visible: ctl.hasPasscode
                iconName: "lock_open"
                iconColor: NoluTheme.tError
                titleColor: NoluTheme.tError
                title: "Remove PIN"
                subtitle: "Biometric unlock turns off with it"
                onClicked: removeDialog.open()
            }
        }
    }

    Dialog {
        id: pinDialog
        objectName: "changePinDialog"
        modal: true
        closePolicy: Popup.CloseOnPressOutside | Popup.CloseOnEscape
        anchors.centerIn: parent
        width: 340
        title: ctl.dialogHad ? "Change PIN" : "Set PIN"
        background: Rectangle {
            color: NoluTheme.tCard
            radius: NoluTheme.radiusXl
        }
        padding: NoluTheme.spaceXl
        topPadding: NoluTheme.spaceLg
        header: Label {
            objectName: "pinDialogTitle"
            text: pinDialog.title
            padding: NoluTheme.spaceXl
            bottomPadding: 0
            color: NoluTheme.tText
            font.pixelSize: NoluTheme.textTitle
            font.weight: Font.Bold
        }
        onOpened: {
            currentField.text = "";
            newField.text = "";
            confirmField.text = "";
            if (ctl.dialogHad)
                currentField.forceActiveFocus();
            else
                newField.forceActiveFocus();
        }

        function submit() {
            if (ctl.checkingPin)
                return;
            ctl.submitPin(currentField.text, newField.text, confirmField.text).then(function (stored) {
                    if (stored)
                        pinDialog.close();
                });
        }

        ColumnLayout {
            anchors.fill: parent
            spacing: NoluTheme.spaceSm
            PinField {
                id: currentField
                objectName: "currentPinField"
                visible: ctl.dialogHad
                iconName: "lock"
                placeholderText: "Current PIN"
            }
            PinField {
                id: newField
                objectName: "newPinField"
                iconName: "pin"
                maximumLength: 8
                placeholderText: "New PIN (4–8 digits)"
            }
            PinField {
                id: confirmField
                objectName: "confirmPinField"
                iconName: "pin"
                maximumLength: 8
                placeholderText: "Confirm PIN"
                onTextEdited: ctl.clearPinError()
                onAccepted: pinDialog.submit()
            }
            Text {
                objectName: "changePinError"
                visible: ctl.pinError.length > 0
                text: ctl.pinError
                color: NoluTheme.tError
                font.pixelSize: NoluTheme.textCaption
            }
            Text {
                objectName: "changePinWait"
                visible: ctl.dialogHad && ctl.pinWait.length > 0
                text: ctl.pinWait
                color: NoluTheme.tTextSec
                font.pixelSize: NoluTheme.textCaption
            }
            RowLayout {
                Layout.alignment: Qt.AlignRight
                spacing: NoluTheme.spaceSm
                NoluTextButton {
                    text: "Cancel"
                    onClicked: pinDialog.close()
                }
                NoluFilledButton {
                    objectName: "submitPinButton"
                    text: ctl.dialogHad ? "Change" : "Set PIN"
                    enabled: !ctl.checkingPin
                    onClicked: pinDialog.submit()
                }
            }
        }
    }

    component PinField: GroupTextField {
        id: field
        property string iconName
        Layout.fillWidth: true
        placeholderTextColor: NoluTheme.tHint
        color: NoluTheme.tText
        leftPadding: 40
        echoMode: TextInput.Password
        passwordCharacter: "•"
        inputMethodHints: Qt.ImhDigitsOnly
        NoluIcon {
            x: NoluTheme.spaceSm
            anchors.verticalCenter: parent.verticalCenter
            name: field.iconName
            size: NoluTheme.iconSm
            color: NoluTheme.tHint
        }
    }

    Dialog {
        id: removeDialog
        objectName: "removePinDialog"
        modal: true
        closePolicy: Popup.CloseOnPressOutside | Popup.CloseOnEscape
        anchors.centerIn: parent
        width: 360
        title: "Remove PIN?"
        background: Rectangle {
            color: NoluTheme.tCard
            radius: NoluTheme.radiusXl
        }
        padding: NoluTheme.spaceXl
        topPadding: NoluTheme.spaceLg
        header: Label {
            objectName: "removeDialogTitle"
            text: removeDialog.title
            padding: NoluTheme.spaceXl
            bottomPadding: 0
            color: NoluTheme.tText
            font.pixelSize: NoluTheme.textTitle
            font.weight: Font.Bold
        }
        ColumnLayout {
            anchors.fill: parent
            spacing: NoluTheme.spaceLg
            Text {
                Layout.fillWidth: true
                text: "Anyone who can access your device will be able to open locked chats."
                wrapMode: Text.Wrap
                color: NoluTheme.tTextSec
                font.pixelSize: NoluTheme.textBody
            }
            RowLayout {
                Layout.alignment: Qt.AlignRight
                spacing: NoluTheme.spaceSm
                NoluTextButton {
                    text: "Cancel"
                    onClicked: removeDialog.close()
                }
                Button {
                    objectName: "confirmRemovePin"
                    text: "Remove"
                    // The filled button's size, in the error colours.
                    leftPadding: NoluTheme.spaceXl
                    rightPadding: NoluTheme.spaceXl
                    topPadding: 14
                    bottomPadding: 14
                    contentItem: Text {
                        text: "Remove"
                        color: NoluTheme.onError
                        font.pixelSize: 15
                        font.weight: Font.Bold
                        horizontalAlignment: Text.AlignHCenter
                    }
                    background: Rectangle {
                        radius: NoluTheme.radiusLg
                        color: NoluTheme.tError
                    }
                    onClicked: ctl.removePin().then(function () {
                            removeDialog.close();
                        })
                }
            }
        }
    }
}
