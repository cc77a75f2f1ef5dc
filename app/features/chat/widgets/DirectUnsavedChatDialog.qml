import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nolu.App

// "Message Unsaved Number": a ten-digit number after the fixed +91, looked up
// with the user search; the chat opens on top of the screen that opened the
// dialog. Open it with show(); it holds no arguments and starts afresh each time.
Dialog {
    id: dialog
    readonly property alias controller: ctl

    function show() {
        open();
    }

    objectName: "directUnsavedChatDialog"
    parent: Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(400, parent ? parent.width - 2 * NoluTheme.spaceXl : 400)
    modal: true
    closePolicy: Popup.CloseOnPressOutside | Popup.CloseOnEscape
    padding: NoluTheme.spaceXl
    background: Rectangle {
        color: NoluTheme.tCard
        radius: NoluTheme.radiusXl
    }

    onAboutToShow: {
        ctl.reset();
        field.text = "";
    }
    onOpened: field.forceActiveFocus()
    onClosed: ctl.dismissed()

    DirectUnsavedChatController {
        id: ctl
        onChatOpened: dialog.close()
    }

    contentItem: ColumnLayout {
        spacing: NoluTheme.spaceLg

        RowLayout {
            spacing: NoluTheme.spaceMd
            Rectangle {
                implicitWidth: 44
                implicitHeight: 44
                radius: 22
                color: NoluTheme.primaryContainer
                NoluIcon {
                    anchors.centerIn: parent
                    name: "mark_unread_chat_alt"
                    color: NoluTheme.tPrimary
                }
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                Text {
                    text: "Message Unsaved Number"
                    color: NoluTheme.tText
                    font.pixelSize: NoluTheme.textTitle
                    font.weight: Font.Bold
                }
                Text {
                    text: "Chat without saving in contacts"
                    color: NoluTheme.tHint
                    font.pixelSize: NoluTheme.textBody
                }
            }
        }

        RowLayout {
            spacing: NoluTheme.spaceSm
            Rectangle {
                implicitWidth: 56
                implicitHeight: 48
                radius: NoluTheme.radiusMd
                color: NoluTheme.tSurface
                border.color: NoluTheme.tDivider
                Text {
                    objectName: "countryCodeBox"
                    anchors.centerIn: parent
                    text: ctl.countryCode
                    color: NoluTheme.tText
                    font.pixelSize: NoluTheme.textBodyLarge
                    font.weight: Font.DemiBold
                }
            }
            TextField {
                id: field
                objectName: "unsavedPhoneField"
                focus: true
                Layout.fillWidth: true
                implicitHeight: 48
                placeholderText: "10-digit mobile number"
                placeholderTextColor: NoluTheme.tHint
                color: NoluTheme.tText
                font.pixelSize: NoluTheme.textBodyLarge
                inputMethodHints: Qt.ImhDigitsOnly
                leftPadding: NoluTheme.spaceMd
                background: Rectangle {
                    radius: NoluTheme.radiusMd
                    color: NoluTheme.tSurface
                    border.color: field.activeFocus ? NoluTheme.tPrimary : NoluTheme.tDivider
                }
                // Enter is "Start Chat".
                onAccepted: if (!ctl.loading)
                    ctl.submitPressed()
                // Typed or pasted text keeps its digits, at most ten.
                onTextChanged: {
                    if (text === ctl.phone)
                        return;
                    ctl.phone = text;
                    text = ctl.phone;
                }
            }
        }

        ColumnLayout {
            Layout.fillWidth: true
            visible: ctl.errorText.length > 0
            spacing: NoluTheme.spaceXs
            Text {
                objectName: "unsavedError"
                Layout.fillWidth: true
                text: ctl.errorText
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: NoluTheme.tError
                font.pixelSize: NoluTheme.textCaption
            }
            NoluTextButton {
                objectName: "unsavedInviteButton"
                visible: ctl.offersInvite
                iconName: "send"
                text: "Invite to NOLU via SMS"
                onClicked: ctl.invitePressed()
            }
        }

        RowLayout {
            Layout.alignment: Qt.AlignRight
            spacing: NoluTheme.spaceSm
            NoluTextButton {
                objectName: "unsavedCancel"
                text: "Cancel"
                onClicked: dialog.close()
            }
            NoluFilledButton {
                objectName: "unsavedStartChat"
                text: "Start Chat"
                enabled: !ctl.loading
                busy: ctl.loading
                onClicked: ctl.submitPressed()
            }
        }
    }
}
