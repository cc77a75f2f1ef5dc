import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nolu.App

// Asks for the chat passcode; a tap outside does not close it. Closes with
// `unlocked` true only after a match. The controller checks the passcode
// (`submit` resolves to the text to show, empty after a match); while a check
// runs no second entry is taken, and the wait before the next try shows below.
Popup {
    id: dialog
    objectName: "chatPasscodeDialog"
    // Kept for the screen that opens it; not shown while the chat is locked.
    property string chatName
    required property ChatScreenController controller
    property string errorText
    signal finished(bool unlocked)

    modal: true
    // Escape is Cancel; a tap outside closes nothing.
    closePolicy: Popup.CloseOnEscape
    // Set once finished was told, so a close by Escape tells it too.
    property bool answered: false
    onClosed: if (!answered) {
        answered = true;
        finished(false);
    }
    anchors.centerIn: parent
    width: Math.min(360, parent ? parent.width - 32 : 360)
    padding: NoluTheme.spaceXl

    background: Rectangle {
        radius: NoluTheme.radiusXl
        color: NoluTheme.tCard
    }

    function tryUnlock() {
        if (dialog.controller.checkingPin || !dialog.opened)
            return;
        dialog.controller.submitPasscode(field.text).then(function (answer) {
                if (!dialog.opened || !answer)
                    return;
                dialog.errorText = answer.error;
                if (answer.unlocked) {
                    dialog.answered = true;
                    dialog.close();
                    dialog.finished(true);
                }
            });
    }
    function cancel() {
        dialog.answered = true;
        dialog.close();
        dialog.finished(false);
    }
    onOpened: {
        answered = false;
        field.text = "";
        errorText = "";
        field.forceActiveFocus();
    }

    contentItem: ColumnLayout {
        spacing: NoluTheme.spaceMd
        RowLayout {
            spacing: NoluTheme.spaceSm
            NoluIcon {
                name: "lock"
                color: NoluTheme.tPrimary
            }
            Text {
                text: "Enter Passcode"
                color: NoluTheme.tText
                font.pixelSize: NoluTheme.textTitle
                font.weight: Font.Bold
            }
        }
        Text {
            Layout.fillWidth: true
            // The locked chat's name stays hidden until the PIN is given.
            text: "Enter passcode to view this chat"
            color: NoluTheme.tTextSec
            font.pixelSize: NoluTheme.textBody
            wrapMode: Text.Wrap
        }
        TextField {
            id: field
            objectName: "passcodeField"
            Layout.fillWidth: true
            echoMode: TextInput.Password
            horizontalAlignment: TextInput.AlignHCenter
            inputMethodHints: Qt.ImhDigitsOnly
            color: NoluTheme.tText
            font.pixelSize: NoluTheme.textHeadline
            font.weight: Font.Bold
            font.letterSpacing: 8
            background: Rectangle {
                objectName: "passcodeFieldBackground"
                implicitHeight: 48
                radius: NoluTheme.radiusMd
                color: NoluTheme.tSurface
                border.width: field.activeFocus ? 2 : 1
                border.color: field.activeFocus ? NoluTheme.tPrimary : NoluTheme.tDivider
            }
            onAccepted: dialog.tryUnlock()
            // The hint of its own: the style hides a centred placeholder while
            // the field has the focus, and it has it from the start.
            Text {
                objectName: "passcodeHint"
                anchors.fill: parent
                leftPadding: field.leftPadding
                rightPadding: field.rightPadding
                topPadding: field.topPadding
                bottomPadding: field.bottomPadding
                visible: field.length === 0 && field.preeditText.length === 0
                text: "••••"
                color: NoluTheme.tHint
                font: field.font
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                elide: Text.ElideRight
            }
        }
        Text {
            objectName: "passcodeError"
            visible: dialog.errorText.length > 0
            text: dialog.errorText
            color: NoluTheme.tError
            font.pixelSize: NoluTheme.textCaption
        }
        Text {
            objectName: "passcodeWait"
            visible: dialog.controller.pinWait.length > 0
            text: dialog.controller.pinWait
            color: NoluTheme.tTextSec
            font.pixelSize: NoluTheme.textCaption
        }
        RowLayout {
            Layout.alignment: Qt.AlignRight
            ChatIconTextButton {
                objectName: "passcodeCancel"
                text: "Cancel"
                onClicked: dialog.cancel()
            }
            ChatIconTextButton {
                objectName: "passcodeUnlock"
                text: "Unlock"
                enabled: !dialog.controller.checkingPin
                onClicked: dialog.tryUnlock()
            }
        }
    }
}
