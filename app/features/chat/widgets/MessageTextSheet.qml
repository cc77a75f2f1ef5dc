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
        pieceList.toStart();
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
    focus: true
    // The text goes with the sheet, not kept for the next one.
    onClosed: pieces.text = ""
    // Its keys scroll the text.
    onOpened: pieceList.forceActiveFocus()

    MessageTextPieces {
        id: pieces
        dark: NoluTheme.isDark
    }
    // The wheel over the text scrolls it, also when a click in the chat opened the sheet.
    WheelRelay {
        target: pieceList
        forward: true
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
            focus: true
            ScrollBar.vertical: ScrollBar {
                objectName: "messageTextScrollBar"
                policy: pieceList.contentHeight > pieceList.height ? ScrollBar.AlwaysOn : ScrollBar.AsNeeded
            }

            // The first line with the margin above it (positionViewAtBeginning leaves the margin out).
            function toStart() {
                positionViewAtBeginning();
                contentY = originY - topMargin;
            }
            // `by` pixels down (up when negative), within the text.
            function scrollBy(by) {
                const top = originY - topMargin;
                const bottom = originY + contentHeight + bottomMargin - height;
                contentY = Math.max(top, Math.min(bottom, contentY + by));
                returnToBounds();
            }
            Keys.onPressed: event => {
                const page = height - NoluTheme.spaceXl;
                if (event.key === Qt.Key_PageDown || (event.key === Qt.Key_Space && !(event.modifiers & Qt.ShiftModifier)))
                    scrollBy(page);
                else if (event.key === Qt.Key_PageUp || event.key === Qt.Key_Space)
                    scrollBy(-page);
                else if (event.key === Qt.Key_Down)
                    scrollBy(40);
                else if (event.key === Qt.Key_Up)
                    scrollBy(-40);
                else if (event.key === Qt.Key_End)
                    positionViewAtEnd();
                else if (event.key === Qt.Key_Home)
                    toStart();
                else
                    return;
                event.accepted = true;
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
                // A drag scrolls the text (Copy in the message's options takes all of it).
                selectByMouse: false
                activeFocusOnPress: false
                wrapMode: TextEdit.Wrap
                textFormat: hasLinks ? TextEdit.RichText : TextEdit.PlainText
                text: hasLinks ? html : piece
                color: NoluTheme.tText
                font.pixelSize: 15
                font.family: NoluTheme.fontFamily
                onTextChanged: if (!hasLinks)
                    Bubbles.spaceLines(textDocument)
                Component.onCompleted: if (!hasLinks)
                    Bubbles.spaceLines(textDocument)
                onLinkActivated: link => Bubbles.openLink(sheet, link)
                HoverHandler {
                    cursorShape: pieceItem.hoveredLink.length > 0 ? Qt.PointingHandCursor : Qt.ArrowCursor
                }
            }
        }
    }
}
