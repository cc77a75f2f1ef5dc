import QtQuick
import QtQuick.Layouts
import Nolu.App

// A plain bubble for a message: its reply quote, its text, time and status.
// The full message bubble replaces it.
Item {
    id: bubble
    property string messageId
    property string text
    property string type
    property string status
    property string createdAt
    property bool isMine
    property bool isGroup
    property bool showAvatar
    property string senderName
    property var replyTo
    property bool isDeleted

    signal longPressed()
    signal retryRequested()

    readonly property bool failed: status === "failed"
    readonly property real maxWidth: Math.min(parent ? parent.width * 0.75 : 480, 520)

    implicitHeight: box.height + (showAvatar ? NoluTheme.spaceXs : 0)
    implicitWidth: parent ? parent.width : 0

    function clockOf(iso) {
        const d = new Date(iso)
        return isNaN(d.getTime()) ? "" : Qt.formatTime(d, "hh:mm")
    }

    // The widest line of the text, unwrapped.
    Text {
        id: measure
        visible: false
        text: bubble.text
        textFormat: Text.PlainText
        font: textEdit.font
    }

    Rectangle {
        id: box
        objectName: "bubble"
        anchors.right: bubble.isMine ? parent.right : undefined
        anchors.left: bubble.isMine ? undefined : parent.left
        width: Math.min(bubble.maxWidth, Math.max(measure.implicitWidth + 2, meta.implicitWidth, bubble.replyTo ? 160 : 0, 60)
                        + NoluTheme.spaceMd * 2)
        height: column.implicitHeight + NoluTheme.spaceSm * 2
        radius: NoluTheme.radiusMd
        color: bubble.isMine ? NoluTheme.tBubbleMine : NoluTheme.tBubbleTheirs

        ColumnLayout {
            id: column
            x: NoluTheme.spaceMd
            y: NoluTheme.spaceSm
            width: box.width - NoluTheme.spaceMd * 2
            spacing: NoluTheme.spaceXs

            Text {
                visible: bubble.isGroup && !bubble.isMine && bubble.senderName.length > 0
                text: bubble.senderName
                color: NoluTheme.tPrimary
                font.pixelSize: NoluTheme.textCaption
                font.weight: Font.Bold
                font.family: NoluTheme.fontFamily
            }
            Rectangle {
                objectName: "replyQuote"
                visible: !!bubble.replyTo
                Layout.fillWidth: true
                implicitHeight: quote.implicitHeight + NoluTheme.spaceSm * 2
                radius: NoluTheme.radiusSm
                color: NoluTheme.tCard
                Rectangle { width: 3; height: parent.height; color: NoluTheme.tPrimary; radius: 1 }
                Column {
                    id: quote
                    x: NoluTheme.spaceMd
                    y: NoluTheme.spaceSm
                    width: parent.width - NoluTheme.spaceMd * 2
                    Text {
                        width: parent.width
                        text: bubble.replyTo ? (bubble.replyTo.senderName || "Message") : ""
                        color: NoluTheme.tPrimary
                        font.pixelSize: NoluTheme.textCaption
                        font.weight: Font.Bold
                        elide: Text.ElideRight
                    }
                    Text {
                        width: parent.width
                        text: bubble.replyTo ? (bubble.replyTo.preview || bubble.replyTo.text || "") : ""
                        color: NoluTheme.tTextSec
                        font.pixelSize: NoluTheme.textCaption
                        elide: Text.ElideRight
                        maximumLineCount: 1
                    }
                }
            }
            TextEdit {
                id: textEdit
                objectName: "bubbleText"
                Layout.fillWidth: true
                text: bubble.text
                textFormat: TextEdit.PlainText
                wrapMode: TextEdit.Wrap
                readOnly: true
                selectByMouse: true
                color: bubble.isMine ? NoluTheme.tBubbleMineText : NoluTheme.tText
                font.pixelSize: NoluTheme.textBody + 1
                font.family: NoluTheme.fontFamily
            }
            RowLayout {
                id: meta
                Layout.alignment: Qt.AlignRight
                spacing: NoluTheme.spaceXs
                Text {
                    text: bubble.clockOf(bubble.createdAt)
                    color: bubble.isMine ? NoluTheme.tBubbleMineText : NoluTheme.tHint
                    opacity: 0.7
                    font.pixelSize: NoluTheme.textCaption - 1
                }
                NoluIcon {
                    visible: bubble.isMine
                    objectName: "statusIcon"
                    size: 14
                    name: bubble.failed ? "error" : bubble.status === "pending" ? "schedule"
                        : bubble.status === "sent" ? "done" : "done_all"
                    color: bubble.failed ? NoluTheme.tError
                         : bubble.status === "read" ? NoluTheme.tPrimary
                         : (bubble.isMine ? NoluTheme.tBubbleMineText : NoluTheme.tHint)
                }
            }
            ChatIconTextButton {
                objectName: "retryButton"
                iconName: "refresh"
                visible: bubble.failed && bubble.isMine
                Layout.alignment: Qt.AlignRight
                text: "Retry"
                onClicked: bubble.retryRequested()
            }
        }

        TapHandler {
            acceptedButtons: Qt.LeftButton | Qt.RightButton
            onLongPressed: bubble.longPressed()
            onTapped: (point, button) => { if (button === Qt.RightButton) bubble.longPressed() }
        }
    }
}
