import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nolu.App

// Asks before a conversation is deleted; a tap outside is "no".
Dialog {
    id: dialog
    property string question
    signal confirmed

    objectName: "deleteChatDialog"
    title: "Delete Chat?"
    header: NoluDialogTitle {
        text: dialog.title
    }
    modal: true
    closePolicy: Popup.CloseOnPressOutside | Popup.CloseOnEscape
    anchors.centerIn: parent
    width: 360
    background: Rectangle {
        color: NoluTheme.tCard
        radius: NoluTheme.radiusXl
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: NoluTheme.spaceLg
        Text {
            Layout.fillWidth: true
            text: dialog.question
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
            font.pixelSize: NoluTheme.textBody
            color: NoluTheme.tTextSec
        }
        RowLayout {
            Layout.alignment: Qt.AlignRight
            spacing: NoluTheme.spaceSm
            NoluTextButton {
                text: "Cancel"
                onClicked: dialog.close()
            }
            Button {
                objectName: "confirmDelete"
                text: "Delete"
                contentItem: Text {
                    text: "Delete"
                    color: NoluTheme.onError
                    font.weight: Font.Bold
                    horizontalAlignment: Text.AlignHCenter
                }
                background: Rectangle {
                    radius: NoluTheme.radiusLg
                    color: NoluTheme.tError
                }
                onClicked: {
                    dialog.close();
                    dialog.confirmed();
                }
            }
        }
    }
}
