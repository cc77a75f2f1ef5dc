import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nolu.App

// Asks for the chat PIN before a row's lock is removed. Unlock hands the PIN
// to the controller, which removes the lock only on a match; a check that
// runs takes no second entry, and the wait before the next try shows below.
NoluDialog {
    id: dialog
    required property var controller
    property string conversationId
    property string chatName
    property string problem: ""

    objectName: "unlockChatDialog"
    title: "Unlock Chat"
    width: Math.min(parent ? parent.width - 2 * NoluTheme.spaceXxl : 340, 340)
    onOpened: {
        field.text = "";
        dialog.problem = "";
        field.forceActiveFocus();
    }

    function submit() {
        if (dialog.controller.checkingPin)
            return;
        dialog.controller.submitUnlockPin(dialog.conversationId, field.text).then(function (answer) {
                if (!answer)
                    return;
                dialog.problem = answer.error;
                if (answer.unlocked)
                    dialog.close();
            });
    }

    Text {
        Layout.fillWidth: true
        text: "Enter your PIN to remove the lock from \"" + dialog.chatName + "\""
        wrapMode: Text.Wrap
        color: NoluTheme.tTextSec
        font.pixelSize: NoluTheme.textBody
        font.family: NoluTheme.fontFamily
    }
    TextField {
        id: field
        objectName: "unlockPinField"
        Layout.fillWidth: true
        echoMode: TextInput.Password
        passwordCharacter: "\u2022"
        inputMethodHints: Qt.ImhDigitsOnly
        maximumLength: 8
        placeholderText: "Enter PIN"
        placeholderTextColor: NoluTheme.tHint
        color: NoluTheme.tText
        font.pixelSize: NoluTheme.textBodyLarge
        font.family: NoluTheme.fontFamily
        leftPadding: NoluTheme.spaceLg
        rightPadding: NoluTheme.spaceLg
        background: Rectangle {
            implicitHeight: 44
            radius: NoluTheme.radiusXl
            color: NoluTheme.tSurface
            border.width: field.activeFocus ? 2 : 1
            border.color: field.activeFocus ? NoluTheme.tPrimary : NoluTheme.tDivider
        }
        onTextEdited: dialog.problem = ""
        onAccepted: dialog.submit()
    }
    // A positioner of their own: swapping one line for the other keeps the
    // body's height, and the dialog's nested layout would not place it again.
    Column {
        Layout.fillWidth: true
        visible: dialog.problem.length > 0 || dialog.controller.pinWait.length > 0
        spacing: NoluTheme.spaceXs
        Text {
            id: problemText
            objectName: "unlockPinProblem"
            width: parent.width
            visible: dialog.problem.length > 0
            text: dialog.problem
            wrapMode: Text.Wrap
            color: NoluTheme.tError
            font.pixelSize: NoluTheme.textCaption
            font.family: NoluTheme.fontFamily
        }
        Text {
            id: waitText
            objectName: "unlockPinWait"
            width: parent.width
            visible: dialog.controller.pinWait.length > 0
            text: dialog.controller.pinWait
            color: NoluTheme.tTextSec
            font.pixelSize: NoluTheme.textCaption
            font.family: NoluTheme.fontFamily
        }
    }

    buttons: [
        NoluTextButton {
            objectName: "unlockPinCancel"
            text: "Cancel"
            onClicked: dialog.close()
        },
        NoluFilledButton {
            objectName: "unlockPinSubmit"
            text: "Unlock"
            enabled: !dialog.controller.checkingPin
            onClicked: dialog.submit()
        }
    ]
}
