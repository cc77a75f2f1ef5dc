import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nolu.App

// Asks for the chat passcode before the first lock. Save stores it and
// closes; Cancel, Escape and a tap outside close without storing. Every way
// out ends in finished(); the controller locks the chat only once a passcode
// is stored.
NoluDialog {
    id: dialog
    required property var controller
    property string problem: ""
    signal finished

    objectName: "setPasscodeDialog"
    title: "Set Passcode"
    width: Math.min(parent ? parent.width - 2 * NoluTheme.spaceXxl : 340, 340)
    onOpened: {
        field.text = "";
        dialog.problem = "";
        field.forceActiveFocus();
    }
    onClosed: dialog.finished()

    TextField {
        id: field
        objectName: "passcodeField"
        Layout.fillWidth: true
        echoMode: TextInput.Password
        passwordCharacter: "\u2022"
        inputMethodHints: Qt.ImhDigitsOnly
        maximumLength: 8
        placeholderText: "New 4-digit Passcode"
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
        onTextChanged: dialog.problem = ""
        onAccepted: save.clicked()
    }
    Text {
        objectName: "passcodeProblem"
        Layout.fillWidth: true
        visible: dialog.problem.length > 0
        text: dialog.problem
        wrapMode: Text.Wrap
        color: NoluTheme.tError
        font.pixelSize: NoluTheme.textCaption
        font.family: NoluTheme.fontFamily
    }

    buttons: [
        NoluTextButton {
            objectName: "passcodeCancel"
            text: "Cancel"
            onClicked: dialog.close()
        },
        NoluFilledButton {
            id: save
            objectName: "passcodeSave"
            text: "Save"
            onClicked: {
                if (field.text.length === 0)
                    return;
                const problem = dialog.controller.passcodeProblem(field.text);
                if (problem.length > 0) {
                    dialog.problem = problem;
                    return;
                }
                dialog.controller.savePasscode(field.text).then(function (saved) {
                        if (saved)
                            dialog.close();
                    });
            }
        }
    ]
}
