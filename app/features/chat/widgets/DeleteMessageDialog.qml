import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nolu.App

// Asks before a message is deleted for everyone.
Dialog {
    id: dialog
    objectName: "deleteMessageDialog"
    property MessageOptionsController controller

    modal: true
    parent: Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(parent ? parent.width - 48 : 360, 400)
    padding: NoluTheme.spaceXl
    topPadding: NoluTheme.spaceSm
    background: Rectangle {
        color: NoluTheme.tCard
        radius: 28
    }

    header: Label {
        text: "Delete message?"
        color: NoluTheme.tText
        font.pixelSize: NoluTheme.textHeadline - 2
        font.weight: Font.DemiBold
        font.family: NoluTheme.fontFamily
        padding: NoluTheme.spaceXl
        bottomPadding: NoluTheme.spaceSm
    }
    contentItem: Label {
        text: "This will remove the message for everyone."
        color: NoluTheme.tTextSec
        font.pixelSize: NoluTheme.textBody
        font.family: NoluTheme.fontFamily
        wrapMode: Text.Wrap
    }
    footer: RowLayout {
        spacing: NoluTheme.spaceSm
        Item {
            Layout.fillWidth: true
        }
        NoluTextButton {
            objectName: "deleteCancel"
            Layout.bottomMargin: NoluTheme.spaceLg
            text: "Cancel"
            onClicked: dialog.close()
        }
        Button {
            id: confirm
            objectName: "deleteConfirm"
            Layout.rightMargin: NoluTheme.spaceLg
            Layout.bottomMargin: NoluTheme.spaceLg
            text: "Delete"
            leftPadding: NoluTheme.spaceXl
            rightPadding: NoluTheme.spaceXl
            contentItem: Text {
                text: confirm.text
                color: NoluTheme.onError
                font.pixelSize: 15
                font.weight: Font.Bold
                font.family: NoluTheme.fontFamily
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
            }
            background: Rectangle {
                radius: NoluTheme.radiusLg
                color: NoluTheme.tError
                opacity: confirm.down ? 0.85 : 1
            }
            onClicked: {
                dialog.close();
                if (dialog.controller)
                    dialog.controller.deleteMessage();
            }
        }
    }
}
