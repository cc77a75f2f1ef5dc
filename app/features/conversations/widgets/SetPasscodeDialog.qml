import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nolu.App

// Asks for the chat passcode before the first lock; closes by Save, or by a
// tap outside or Escape, which save nothing. The controller locks the chat
// only once a passcode is stored.
Dialog {
    id: dialog
    required property var controller
    property string problem: ""
    signal finished()

    objectName: "setPasscodeDialog"
    title: "Set Passcode"
    modal: true
    closePolicy: Popup.CloseOnPressOutside | Popup.CloseOnEscape
    anchors.centerIn: parent
    width: 320
    onOpened: { field.text = ""; dialog.problem = ""; field.forceActiveFocus() }
    onClosed: dialog.finished()

    background: Rectangle { color: NoluTheme.tCard; radius: NoluTheme.radiusXl }

    ColumnLayout {
        anchors.fill: parent
        spacing: NoluTheme.spaceSm
        TextField {
            id: field
            objectName: "passcodeField"
            Layout.fillWidth: true
            echoMode: TextInput.Password
            passwordCharacter: "•"
            inputMethodHints: Qt.ImhDigitsOnly
            maximumLength: 8
            placeholderText: "New 4-digit Passcode"
            color: NoluTheme.tText
            onTextChanged: dialog.problem = ""
            onAccepted: save.clicked()
        }
        Text {
            objectName: "passcodeProblem"
            visible: dialog.problem.length > 0
            text: dialog.problem
            color: NoluTheme.tError
            font.pixelSize: NoluTheme.textCaption
        }
        NoluTextButton {
            id: save
            Layout.alignment: Qt.AlignRight
            text: "Save"
            onClicked: {
                if (field.text.length === 0)
                    return
                const problem = dialog.controller.passcodeProblem(field.text)
                if (problem.length > 0) {
                    dialog.problem = problem
                    return
                }
                dialog.controller.savePasscode(field.text).then(function(saved) { if (saved) dialog.close() })
            }
        }
    }
}
