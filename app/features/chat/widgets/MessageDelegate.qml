pragma ComponentBehavior: Bound
import QtQuick
import Nolu.App

// One row of the message list: its date chip, then its bubble inside a swipe
// that answers the message. A swipe to the right past the threshold sets the
// reply target; the row always slides back and is never removed.
Item {
    id: row
    required property int index
    required property string messageId
    required property var text
    required property string type
    required property var mediaId
    required property string status
    required property var createdAt
    required property bool isMine
    required property var senderId
    required property var senderName
    required property var senderAvatar
    required property var replyTo
    required property bool isDeleted
    required property bool isEdited
    required property var reactions
    required property int reactionCount
    required property var sendError
    required property bool showDateChip
    required property string dateLabel
    required property bool lastOfRun
    required property bool gapAbove
    property bool isGroup: false

    signal replyRequested(string messageId)
    signal optionsRequested(string messageId, bool isMine)
    signal retryRequested(string messageId)
    signal reactionTapped(string messageId, string emoji)
    signal callTapped(string messageId, var text)
    signal readMoreRequested(string messageId, var text, var senderName)
    // Retry of the messages that could not be loaded above this one.
    signal gapRetryRequested(string messageId)

    readonly property real swipeThreshold: 64
    // The list reuses rows: one leaving the view keeps nothing of its
    // message for the next one it shows (its swipe, selection and media).
    property bool pooled: false
    ListView.onPooled: {
        row.pooled = true;
        content.x = 0;
        bubble.live = false;
        bubble.clearSelection();
    }
    ListView.onReused: {
        row.pooled = false;
        bubble.live = true;
        bubble.layOut();
        column.forceLayout();
    }
    width: ListView.view ? ListView.view.width - ListView.view.leftMargin - ListView.view.rightMargin : 0
    height: column.height

    Column {
        id: column
        width: parent.width
        spacing: 0
        Row {
            objectName: "gapRow"
            visible: row.gapAbove
            anchors.horizontalCenter: parent.horizontalCenter
            topPadding: NoluTheme.spaceSm
            bottomPadding: NoluTheme.spaceSm
            Text {
                text: "Some messages could not be loaded · "
                textFormat: Text.PlainText
                color: NoluTheme.tTextSec
                font.pixelSize: NoluTheme.textCaption + 1
                font.family: NoluTheme.fontFamily
            }
            Text {
                objectName: "gapRetry"
                text: "Retry"
                textFormat: Text.PlainText
                color: NoluTheme.tPrimary
                font.pixelSize: NoluTheme.textCaption + 1
                font.family: NoluTheme.fontFamily
                font.weight: Font.DemiBold
                TapHandler {
                    onTapped: row.gapRetryRequested(row.messageId)
                }
            }
        }
        DateChip {
            width: parent.width
            visible: row.showDateChip
            label: row.dateLabel
        }
        Item {
            id: swipeArea
            objectName: "swipeArea"
            width: parent.width
            height: bubble.implicitHeight + NoluTheme.spaceXs

            NoluIcon {
                name: "reply"
                size: NoluTheme.iconMd
                color: NoluTheme.tPrimary
                opacity: 0.7 * Math.min(1, content.x / row.swipeThreshold)
                x: NoluTheme.spaceLg
                anchors.verticalCenter: parent.verticalCenter
            }
            Item {
                id: content
                width: parent.width
                height: parent.height
                MessageBubble {
                    id: bubble
                    objectName: "messageBubble"
                    width: parent.width
                    messageId: row.messageId
                    type: row.type
                    text: row.text
                    mediaId: row.mediaId
                    status: row.status
                    createdAt: row.createdAt
                    isDeleted: row.isDeleted
                    isEdited: row.isEdited
                    senderId: row.senderId
                    senderName: row.senderName
                    senderAvatar: row.senderAvatar ? row.senderAvatar : ""
                    sendError: row.sendError
                    isMine: row.isMine
                    reactions: row.reactions
                    reactionCount: row.reactionCount
                    replyTo: row.replyTo
                    isGroup: row.isGroup
                    showAvatar: row.lastOfRun
                    onOptionsRequested: row.optionsRequested(row.messageId, row.isMine)
                    onRetryRequested: row.retryRequested(row.messageId)
                    onReactionTapped: reaction => row.reactionTapped(row.messageId, reaction.emoji)
                    onCallTapped: row.callTapped(row.messageId, row.text)
                    onReadMoreRequested: row.readMoreRequested(row.messageId, row.text, row.senderName)
                }
                Behavior on x  {
                    enabled: !drag.active && !row.pooled
                    NumberAnimation {
                        duration: 200
                        easing.type: Easing.OutCubic
                    }
                }
            }
            DragHandler {
                id: drag
                target: content
                yAxis.enabled: false
                xAxis.minimum: 0
                xAxis.maximum: row.swipeThreshold * 1.5
                onActiveChanged: {
                    if (!active) {
                        if (content.x >= row.swipeThreshold)
                            row.replyRequested(row.messageId);
                        content.x = 0;
                    }
                }
            }
        }
    }
}
