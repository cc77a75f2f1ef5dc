import QtQuick
import QtQuick.Controls
import Nolu.App

// The whole text of a message too long for its bubble ("Read more"), in a
// scrollable view that lays out only the pieces in sight. The chat screen
// opens it with openWith(text, senderName).
Popup {
    id: sheet
    objectName: "messageTextSheet"

    function openWith(text, senderName) {
        pieces.text = text === undefined || text === null ? "" : String(text);
        title.text = senderName ? senderName : "Message";
        pieceList.positionViewAtBeginning();
        open();
    }

    parent: Overlay.overlay
    anchors.centerIn: parent
    modal: true
    width: Math.min(680, (parent ? parent.width : 700) - 32)
    height: Math.max(240, (parent ? parent.height : 600) * 0.85)
    padding: 0
    background: Rectangle {
        radius: NoluTheme.radiusXl
        color: NoluTheme.tCard
    }
    // The text goes with the sheet, not kept for the next one.
    onClosed: pieces.text = ""

    MessageTextPieces {
        id: pieces
        dark: NoluTheme.isDark
    }

    contentItem: Item {
        Item {
            id: header
            width: parent.width
            height: 52
            Text {
                id: title
                objectName: "messageTextTitle"
                x: NoluTheme.spaceLg
                width: parent.width - x - closeButton.width - NoluTheme.spaceSm
                anchors.verticalCenter: parent.verticalCenter
                textFormat: Text.PlainText
                elide: Text.ElideRight
                color: NoluTheme.tText
                font.pixelSize: 17
                font.weight: Font.Bold
                font.family: NoluTheme.fontFamily
            }
            NoluIconButton {
                id: closeButton
                objectName: "messageTextClose"
                anchors.right: parent.right
                anchors.rightMargin: NoluTheme.spaceXs
                anchors.verticalCenter: parent.verticalCenter
                iconName: "close"
                iconColor: NoluTheme.tTextSec
                Accessible.name: "Close"
                onClicked: sheet.close()
            }
            Rectangle {
                width: parent.width
                height: 1
                anchors.bottom: parent.bottom
                color: NoluTheme.tDivider
            }
        }

        ListView {
            id: pieceList
            objectName: "messageTextPieces"
            anchors.top: header.bottom
            anchors.bottom: parent.bottom
            width: parent.width
            clip: true
            model: pieces
            topMargin: NoluTheme.spaceMd
            bottomMargin: NoluTheme.spaceMd
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar {
                objectName: "messageTextScrollBar"
            }

            delegate: TextEdit {
                id: pieceItem
                required property string piece
                required property string html
                required property bool hasLinks
                objectName: "messageTextPiece"
                x: NoluTheme.spaceLg
                width: ListView.view.width - NoluTheme.spaceLg * 2
                readOnly: true
                selectByMouse: true
                wrapMode: TextEdit.Wrap
                textFormat: hasLinks ? TextEdit.RichText : TextEdit.PlainText
                text: hasLinks ? html : piece
                color: NoluTheme.tText
                selectionColor: Qt.rgba(NoluTheme.tPrimary.r, NoluTheme.tPrimary.g, NoluTheme.tPrimary.b, 0.4)
                selectedTextColor: NoluTheme.tText
                font.pixelSize: 15
                font.family: NoluTheme.fontFamily
                onTextChanged: if (!hasLinks)
                    Bubbles.spaceLines(textDocument)
                Component.onCompleted: if (!hasLinks)
                    Bubbles.spaceLines(textDocument)
                onLinkActivated: link => Bubbles.openLink(sheet, link)
                HoverHandler {
                    cursorShape: pieceItem.hoveredLink.length > 0 ? Qt.PointingHandCursor : Qt.IBeamCursor
                }
            }
        }
    }
}
