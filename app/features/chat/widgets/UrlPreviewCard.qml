import QtQuick
import Nolu.App

// The preview of a message's first link: nothing until the preview service
// answers with a title or an image. Page texts stay plain text.
Item {
    id: root
    property string url
    property bool isMe
    property color textColor: NoluTheme.tBubbleMineText

    function tint(c, a) {
        return Qt.rgba(c.r, c.g, c.b, a);
    }

    UrlPreviewController {
        id: preview
        url: root.url
    }

    readonly property bool shown: preview.hasCard
    visible: shown
    implicitWidth: shown ? 260 : 0
    implicitHeight: shown ? card.height + NoluTheme.spaceSm : 0

    Rectangle {
        id: card
        objectName: "previewCard"
        width: root.width
        height: body.height
        radius: 10
        clip: true
        color: root.tint(NoluTheme.scrim, 0.15)
        border.width: 1
        border.color: root.isMe ? root.tint(NoluTheme.onMedia, 0.24) : root.tint(NoluTheme.tPrimary, 0.3)

        Column {
            id: body
            width: parent.width

            Image {
                id: picture
                objectName: "previewImage"
                width: parent.width
                height: status === Image.Ready ? Math.min(160, implicitHeight * width / Math.max(1, implicitWidth)) : 0
                visible: status === Image.Ready
                fillMode: Image.PreserveAspectCrop
                asynchronous: true
                source: preview.imageSource
            }
            Column {
                x: NoluTheme.spaceSm
                width: parent.width - NoluTheme.spaceSm * 2
                topPadding: NoluTheme.spaceSm
                bottomPadding: NoluTheme.spaceSm
                spacing: 2
                Text {
                    objectName: "previewDomain"
                    width: parent.width
                    text: preview.domain
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font.pixelSize: 10
                    font.weight: Font.Bold
                    font.letterSpacing: 0.5
                    font.family: NoluTheme.fontFamily
                    color: root.isMe ? root.tint(NoluTheme.onMedia, 0.7) : NoluTheme.tPrimary
                }
                Text {
                    objectName: "previewTitle"
                    width: parent.width
                    visible: text.length > 0
                    text: preview.title
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                    font.pixelSize: NoluTheme.textBody
                    font.weight: Font.DemiBold
                    font.family: NoluTheme.fontFamily
                    color: root.textColor
                }
                Text {
                    objectName: "previewDescription"
                    width: parent.width
                    visible: text.length > 0
                    text: preview.description
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                    font.pixelSize: NoluTheme.textCaption
                    font.family: NoluTheme.fontFamily
                    color: root.tint(root.textColor, 0.75)
                }
            }
        }
        TapHandler {
            onTapped: preview.open()
        }
    }
}
