import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nolu.App

// Edits the text of one of the user's messages; an empty or unchanged text
// sends nothing. Both buttons close the dialog.
Dialog {
    id: dialog
    objectName: "editMessageDialog"
    property MessageOptionsController controller

    function openWith(text) {
        input.text = text;
        open();
        input.forceActiveFocus();
        input.cursorPosition = input.length;
    }

    modal: true
    parent: Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(parent ? parent.width - 48 : 360, 420)
    padding: NoluTheme.spaceXl
    background: Rectangle {
        color: NoluTheme.tCard
        radius: 28
    }
    onOpened: input.forceActiveFocus()

    header: Label {
        text: "Edit Message"
        color: NoluTheme.tText
        font.pixelSize: NoluTheme.textHeadline - 2
        font.weight: Font.Bold
        font.family: NoluTheme.fontFamily
        padding: NoluTheme.spaceXl
        bottomPadding: 0
    }
    contentItem: ScrollView {
        // One to four lines, then it scrolls.
        implicitHeight: Math.min(input.implicitHeight, input.lineHeightPx * 4 + input.topPadding + input.bottomPadding)
        TextArea {
            id: input
            objectName: "editInput"
            readonly property real lineHeightPx: fontMetrics.lineSpacing
            placeholderText: "Edit your message..."
            placeholderTextColor: NoluTheme.tHint
            color: NoluTheme.tText
            wrapMode: TextEdit.Wrap
            font.pixelSize: NoluTheme.textBodyLarge
            font.family: NoluTheme.fontFamily
            textFormat: TextEdit.PlainText
            FontMetrics {
                id: fontMetrics
                font: input.font
            }
        }
    }
    footer: Item {
        implicitHeight: buttonRow.implicitHeight + NoluTheme.spaceLg
        RowLayout {
            id: buttonRow
            anchors.right: parent.right
            anchors.rightMargin: NoluTheme.spaceLg
            anchors.top: parent.top
            spacing: NoluTheme.spaceSm
            NoluTextButton {
                objectName: "editCancel"
                text: "Cancel"
                onClicked: dialog.close()
            }
            NoluTextButton {
                objectName: "editSave"
                text: "Save"
                onClicked: {
                    if (dialog.controller)
                        dialog.controller.saveEdit(input.text);
                    dialog.close();
                }
            }
        }
    }
}
