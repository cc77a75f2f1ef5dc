pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nolu.App

// The locked conversations behind the unlock gate. Minimising the window or
// hiding the application closes it with every page opened above it.
NoluPage {
    id: screen
    readonly property string name: "LockedChatsScreen"
    readonly property alias ctl: ctl

    objectName: "lockedChatsScreen"
    background: Rectangle {
        color: NoluTheme.tBg
    }

    LockedChatsController {
        id: ctl
        window: screen.Window.window
        onNotice: (text, kind) => kind === "error" ? NoluToast.error(text) : NoluToast.info(text)
        onGateChanged: pinDialogOpen ? pinDialog.open() : pinDialog.close()
    }
    // The gate runs after the first frame.
    Component.onCompleted: Qt.callLater(ctl.start) // qmllint disable type

    header: NoluAppBar {
        visible: ctl.unlocked
        title: "Locked Chats"
        showBack: true
        onBack: Router.popPage()
        NoluIconButton {
            objectName: "lockSettingsButton"
            iconName: "settings"
            iconColor: NoluTheme.tTextSec
            ToolTip.visible: hovered
            ToolTip.text: "Lock Settings"
            onClicked: ctl.openSettings()
        }
    }

    // Locked: the waiting state.
    ColumnLayout {
        anchors.centerIn: parent
        visible: !ctl.unlocked && ctl.authenticating
        spacing: NoluTheme.spaceLg
        BusyIndicator {
            Layout.alignment: Qt.AlignHCenter
            running: parent.visible
        }
        Text {
            objectName: "waitingText"
            Layout.alignment: Qt.AlignHCenter
            text: ctl.waitingText
            color: NoluTheme.tTextSec
            font.pixelSize: NoluTheme.textBody
        }
    }

    ColumnLayout {
        objectName: "emptyLocked"
        anchors.centerIn: parent
        width: Math.min(parent.width - NoluTheme.spaceXxl * 2, 360)
        visible: ctl.unlocked && list.count === 0
        spacing: NoluTheme.spaceSm
        NoluIcon {
            Layout.alignment: Qt.AlignHCenter
            name: "lock_open"
            size: 72
            color: NoluTheme.tHint
            opacity: 0.4
        }
        Text {
            Layout.alignment: Qt.AlignHCenter
            text: "No locked chats"
            color: NoluTheme.tText
            font.pixelSize: NoluTheme.textTitle
            font.weight: Font.Bold
        }
        Text {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: "Long-press a chat and tap Lock to hide it here."
            color: NoluTheme.tHint
            font.pixelSize: NoluTheme.textBody
        }
    }

    ListView {
        id: list
        objectName: "lockedList"
        anchors.fill: parent
        visible: ctl.unlocked && count > 0
        model: ctl.rows
        clip: true
        delegate: LockedChatTile {
            id: tile
            width: ListView.view.width
            onOpen: ctl.openChat(tile.conversationId)
            onRemoveLock: ctl.removeLock(tile.conversationId)
        }
    }

    Dialog {
        id: pinDialog
        objectName: "pinDialog"
        modal: true
        // Escape is Cancel; a click outside closes nothing.
        closePolicy: Popup.CloseOnEscape
        onRejected: ctl.cancelPin()
        anchors.centerIn: parent
        width: 340
        background: Rectangle {
            color: NoluTheme.tCard
            radius: NoluTheme.radiusXl
        }
        padding: NoluTheme.spaceXl
        topPadding: NoluTheme.spaceLg
        onOpened: {
            pinField.text = "";
            confirmField.text = "";
            if (!ctl.biometricSwitch || ctl.settingPin)
                pinField.forceActiveFocus();
        }
        header: RowLayout {
            spacing: NoluTheme.spaceSm
            // The icon in line with the fields below.
            Item {
                implicitWidth: NoluTheme.spaceXl - NoluTheme.spaceSm
                implicitHeight: 1
            }
            NoluIcon {
                Layout.topMargin: NoluTheme.spaceXl
                name: "lock"
                color: NoluTheme.tPrimary
            }
            Text {
                Layout.topMargin: NoluTheme.spaceXl
                text: ctl.settingPin ? "Set PIN" : "Locked Chats"
                color: NoluTheme.tText
                font.pixelSize: NoluTheme.textTitle
                font.weight: Font.Bold
            }
            Item {
                Layout.fillWidth: true
            }
        }

        ColumnLayout {
            anchors.fill: parent
            spacing: NoluTheme.spaceMd
            Text {
                objectName: "setPinNote"
                visible: ctl.settingPin
                Layout.fillWidth: true
                wrapMode: Text.Wrap
                text: "Locked chats need a PIN. Set one to open them."
                color: NoluTheme.tTextSec
                font.pixelSize: NoluTheme.textBody
            }
            NoluOutlinedButton {
                objectName: "useBiometricButton"
                visible: ctl.biometricSwitch && !ctl.settingPin
                Layout.fillWidth: true
                contentItem: RowLayout {
                    spacing: NoluTheme.spaceSm
                    Item {
                        Layout.fillWidth: true
                    }
                    NoluIcon {
                        name: "fingerprint"
                        color: NoluTheme.tPrimary
                    }
                    Text {
                        text: "Use Fingerprint / Face"
                        color: NoluTheme.tPrimary
                        font.pixelSize: NoluTheme.textBody
                        font.weight: Font.Bold
                    }
                    Item {
                        Layout.fillWidth: true
                    }
                }
                onClicked: ctl.useBiometric()
            }
            RowLayout {
                visible: ctl.biometricSwitch && !ctl.settingPin
                spacing: NoluTheme.spaceSm
                Rectangle {
                    Layout.fillWidth: true
                    height: 1
                    color: NoluTheme.tDivider
                }
                Text {
                    text: "or enter PIN"
                    color: NoluTheme.tHint
                    font.pixelSize: NoluTheme.textCaption
                }
                Rectangle {
                    Layout.fillWidth: true
                    height: 1
                    color: NoluTheme.tDivider
                }
            }
            GroupTextField {
                id: pinField
                objectName: "pinField"
                Layout.fillWidth: true
                placeholderText: ctl.settingPin ? "New PIN (4–8 digits)" : "Enter PIN"
                placeholderTextColor: NoluTheme.tHint
                color: NoluTheme.tText
                leftPadding: 40
                echoMode: TextInput.Password
                passwordCharacter: "•"
                maximumLength: 8
                inputMethodHints: Qt.ImhDigitsOnly
                // A PIN is digits: nothing else is taken.
                validator: RegularExpressionValidator {
                    regularExpression: /[0-9]{0,8}/
                }
                onTextEdited: ctl.pinEdited()
                onAccepted: ctl.settingPin ? confirmField.forceActiveFocus() : ctl.submitPin(text)
                NoluIcon {
                    x: NoluTheme.spaceSm
                    anchors.verticalCenter: parent.verticalCenter
                    name: "pin"
                    size: NoluTheme.iconSm
                    color: NoluTheme.tHint
                }
            }
            GroupTextField {
                id: confirmField
                objectName: "confirmPinField"
                visible: ctl.settingPin
                Layout.fillWidth: true
                placeholderText: "Confirm PIN"
                placeholderTextColor: NoluTheme.tHint
                color: NoluTheme.tText
                leftPadding: 40
                echoMode: TextInput.Password
                passwordCharacter: "•"
                maximumLength: 8
                inputMethodHints: Qt.ImhDigitsOnly
                // A PIN is digits: nothing else is taken.
                validator: RegularExpressionValidator {
                    regularExpression: /[0-9]{0,8}/
                }
                onTextEdited: ctl.pinEdited()
                onAccepted: ctl.submitNewPin(pinField.text, text)
                NoluIcon {
                    x: NoluTheme.spaceSm
                    anchors.verticalCenter: parent.verticalCenter
                    name: "pin"
                    size: NoluTheme.iconSm
                    color: NoluTheme.tHint
                }
            }
            Text {
                objectName: "pinError"
                visible: ctl.pinError.length > 0
                text: ctl.pinError
                color: NoluTheme.tError
                font.pixelSize: NoluTheme.textCaption
            }
            Text {
                objectName: "pinWait"
                visible: !ctl.settingPin && ctl.pinWait.length > 0
                text: ctl.pinWait
                color: NoluTheme.tTextSec
                font.pixelSize: NoluTheme.textCaption
            }
            RowLayout {
                Layout.alignment: Qt.AlignRight
                spacing: NoluTheme.spaceSm
                NoluTextButton {
                    objectName: "cancelPin"
                    text: "Cancel"
                    onClicked: ctl.cancelPin()
                }
                NoluFilledButton {
                    objectName: "unlockPin"
                    text: ctl.settingPin ? "Set PIN" : "Unlock"
                    enabled: ctl.settingPin || !ctl.checkingPin
                    onClicked: ctl.settingPin ? ctl.submitNewPin(pinField.text, confirmField.text) : ctl.submitPin(pinField.text)
                }
            }
        }
    }
}
