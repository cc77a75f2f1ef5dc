// Components here are made by a Loader or as a list's header or footer, in a
// context of their own, which Qt 6.4 refuses a Bound file's components: their
// reads of this file's ids stay unqualified.
// qmllint disable unqualified
import QtQuick
import QtQuick.Controls
import Nolu.App

// One message of the open conversation: avatar, bubble (sender, reply quote,
// media block, text with links, footer) and the reaction chips. Stateless:
// it draws the message's fields and reports what the user does.
Item {
    id: root

    // The message, as ChatMessageListModel's roles name its fields.
    required property string messageId
    required property string type
    required property var text
    required property var mediaId
    required property string status
    required property var createdAt
    required property bool isDeleted
    required property bool isEdited
    required property var senderId
    required property var senderName
    required property bool isMine
    // The chips offered (the first reactions) and how many reactions the
    // message has in all.
    required property var reactions
    property int reactionCount: reactions ? reactions.length : 0
    readonly property int reactionTotal: Math.max(reactionCount, reactions ? reactions.length : 0)
    required property var replyTo
    property string senderAvatar: ""
    // Why this client's send of it failed, on a "failed" message.
    property var sendError: null
    // The last message of a run from one sender.
    property bool showAvatar: true
    // False while the row waits in the list's pool for another message: its
    // media (a picture's shape, a voice note playing) belongs to the message
    // it showed, and goes with it.
    property bool live: true
    // A selection made in this message's text is not the next message's.
    function clearSelection() {
        plainText.deselect();
        paragraph.deselect();
    }
    // Laid out at once rather than at the next polish: a reused row must
    // have its new message's height when the list places it.
    function layOut() {
        quoteColumn.forceLayout();
        deleted.forceLayout();
        footer.forceLayout();
        content.forceLayout();
        chips.forceLayout();
        side.forceLayout();
    }
    property bool isGroup: false
    property real windowWidth: Window.window ? Window.window.width : 1000

    signal optionsRequested
    signal callTapped
    signal reactionTapped(var reaction)
    signal retryRequested
    // The text is longer than a bubble shows: open it whole.
    signal readMoreRequested

    function tint(c, a) {
        return Qt.rgba(c.r, c.g, c.b, a);
    }

    readonly property color textColor: NoluTheme.tBubbleMineText
    readonly property string messageText: text === undefined || text === null ? "" : text
    readonly property bool hasMedia: mediaId !== undefined && mediaId !== null && mediaId !== ""
    readonly property string mediaAddress: hasMedia ? Bubbles.mediaAddress(mediaId) : ""
    readonly property string block: isDeleted ? "" : type === "call" ? "call" : hasMedia && (type === "image" || type === "audio" || type === "video" || type === "document") ? type : ""
    // A document's text is its name, which its block already shows.
    readonly property bool showsText: live && !isDeleted && type !== "call" && block !== "document" && messageText.length > 0
    // Neither text nor media: said, rather than an empty bubble.
    readonly property bool isEmptyMessage: !isDeleted && block === "" && messageText.length === 0
    // Only the beginning of a long text is laid out here, so a row costs the
    // same whatever its length; "Read more" opens the rest.
    readonly property var shown: showsText ? Bubbles.textView(messageText, isMine, NoluTheme.isDark) : ({
            "text": "",
            "cut": false,
            "links": false,
            "html": "",
            "firstLink": ""
        })
    readonly property bool hasLinks: showsText && shown.links
    readonly property bool showsSender: !isMine && senderId !== undefined && senderId !== null
    readonly property real maxBubbleWidth: Bubbles.bubbleMaxWidth(windowWidth)
    readonly property real imageSide: Math.min(Bubbles.imageMaxSide(windowWidth), maxBubbleWidth - hPad * 2)
    readonly property real hPad: 10
    readonly property real vPad: 6
    readonly property var callInfo: type === "call" ? Bubbles.callInfo(text, isGroup) : ({
            "isVideo": false,
            "isMissed": false,
            "isGroup": false
        })
    readonly property bool sendFailed: isMine && status === "failed"
    readonly property string failureText: "Not sent: " + (sendError ? sendError : "Failed to send message.")
    // The reason as a sentence (one full stop, whatever the reason ends with), then the hint.
    readonly property string failureTip: failureText + (/[.!?]$/.test(failureText) ? "" : ".") + " Tap to retry."

    implicitHeight: rowBox.y + rowBox.height + 2
    implicitWidth: 320

    // Long press or right click anywhere on the row opens the options.
    TapHandler {
        acceptedButtons: Qt.LeftButton
        onLongPressed: root.optionsRequested()
    }
    TapHandler {
        acceptedButtons: Qt.RightButton
        onTapped: root.optionsRequested()
    }
    Keys.onPressed: event => {
        if (event.key === Qt.Key_Menu || (event.key === Qt.Key_F10 && (event.modifiers & Qt.ShiftModifier))) {
            event.accepted = true;
            root.optionsRequested();
        }
    }

    Item {
        id: rowBox
        y: root.showAvatar ? 8 : 2
        width: root.width
        height: Math.max(avatarSlot.height, side.height)

        Item {
            id: avatarSlot
            visible: !root.isMine
            width: root.isMine ? 0 : 34
            height: 28
            anchors.bottom: side.bottom
            anchors.bottomMargin: chips.visible ? chips.height + 4 : 0
            NoluAvatar {
                objectName: "senderAvatar"
                visible: root.showAvatar
                radius: 14
                image: root.senderAvatar
                name: root.senderName ? root.senderName : "?"
                tapToView: true
            }
        }

        Column {
            id: side
            x: root.isMine ? rowBox.width - width : avatarSlot.width
            width: bubble.width
            spacing: 4

            Item {
                id: bubble
                objectName: "bubble"
                width: Math.min(root.maxBubbleWidth, Math.max(content.naturalWidth, 60) + root.hPad * 2)
                height: content.height + root.vPad * 2

                // A light shadow under the bubble.
                Rectangle {
                    x: 0
                    y: 1
                    width: parent.width
                    height: parent.height
                    radius: 18
                    color: root.tint(NoluTheme.scrim, 0.08)
                }
                Rectangle {
                    id: fill
                    anchors.fill: parent
                    radius: 18
                    color: root.isMine ? NoluTheme.tBubbleMine : NoluTheme.tBubbleTheirs
                }
                // The sender's lower corner is nearly square.
                Rectangle {
                    width: 18
                    height: 18
                    radius: 4
                    color: fill.color
                    anchors.bottom: parent.bottom
                    anchors.right: root.isMine ? parent.right : undefined
                    anchors.left: root.isMine ? undefined : parent.left
                }

                Column {
                    id: content
                    x: root.hPad
                    y: root.vPad
                    width: bubble.width - root.hPad * 2
                    spacing: 4

                    readonly property real naturalWidth: Math.max(sender.visible ? sender.implicitWidth : 0, quote.visible ? Math.min(quote.naturalWidth, 260) : 0, deleted.visible ? deleted.implicitWidth : 0, mediaBlock.naturalWidth, root.hasLinks ? 260 : 0, root.showsText ? textMeasure.implicitWidth + 2 : 0, readMore.visible ? readMore.implicitWidth : 0, footer.implicitWidth, failedNote.visible ? Math.min(failedNote.implicitWidth, 260) : 0)

                    Text {
                        id: sender
                        objectName: "senderName"
                        visible: root.showsSender
                        width: Math.min(implicitWidth, parent.width)
                        text: root.senderName ? root.senderName : ""
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        color: NoluTheme.tPrimary
                        font.pixelSize: NoluTheme.textCaption
                        font.weight: Font.Bold
                        font.family: NoluTheme.fontFamily
                    }

                    Rectangle {
                        id: quote
                        objectName: "replyQuote"
                        visible: !!root.replyTo
                        width: parent.width
                        height: quoteColumn.height + NoluTheme.spaceSm * 2
                        radius: NoluTheme.radiusSm
                        color: root.tint(NoluTheme.scrim, 0.12)
                        readonly property real naturalWidth: Math.max(quoteName.implicitWidth, quoteText.implicitWidth) + 3 + NoluTheme.spaceSm * 2
                        Rectangle {
                            width: 3
                            height: parent.height
                            radius: 1.5
                            color: root.isMine ? root.tint(NoluTheme.onMedia, 0.6) : NoluTheme.tPrimary
                        }
                        Column {
                            id: quoteColumn
                            x: 3 + NoluTheme.spaceSm
                            y: NoluTheme.spaceSm
                            width: parent.width - x - NoluTheme.spaceSm
                            Text {
                                id: quoteName
                                objectName: "replySender"
                                width: parent.width
                                visible: !!(root.replyTo && root.replyTo.senderName)
                                text: root.replyTo && root.replyTo.senderName ? root.replyTo.senderName : ""
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                color: root.isMine ? root.tint(NoluTheme.onMedia, 0.9) : NoluTheme.tPrimary
                                font.pixelSize: NoluTheme.textCaption
                                font.weight: Font.Bold
                                font.family: NoluTheme.fontFamily
                            }
                            Text {
                                id: quoteText
                                objectName: "replyPreview"
                                width: parent.width
                                // Two lines show: the preview comes cut to what they can hold.
                                text: root.replyTo && root.replyTo.preview ? root.replyTo.preview : ""
                                textFormat: Text.PlainText
                                wrapMode: Text.Wrap
                                maximumLineCount: 2
                                elide: Text.ElideRight
                                font.italic: true
                                color: root.tint(root.textColor, 0.75)
                                font.pixelSize: NoluTheme.textCaption + 1
                                font.family: NoluTheme.fontFamily
                            }
                        }
                    }

                    Row {
                        id: deleted
                        objectName: "deletedNote"
                        visible: root.isDeleted
                        spacing: NoluTheme.spaceXs
                        NoluIcon {
                            name: "block"
                            size: 16
                            color: root.tint(root.textColor, 0.5)
                        }
                        Text {
                            text: "Message deleted"
                            textFormat: Text.PlainText
                            font.italic: true
                            color: root.tint(root.textColor, 0.5)
                            font.pixelSize: NoluTheme.textBody
                            font.family: NoluTheme.fontFamily
                        }
                    }

                    Text {
                        objectName: "emptyNote"
                        visible: root.isEmptyMessage
                        text: "Empty message"
                        textFormat: Text.PlainText
                        font.italic: true
                        color: root.tint(root.textColor, 0.5)
                        font.pixelSize: NoluTheme.textBody
                        font.family: NoluTheme.fontFamily
                    }

                    Loader {
                        id: mediaBlock
                        objectName: "mediaBlock"
                        active: root.live && root.block !== ""
                        visible: active
                        // qmllint disable type
                        readonly property real naturalWidth: !active ? 0 : root.block === "image" ? (item && item.aspect > 0 && item.aspect < 1 ? Math.ceil(root.imageSide * item.aspect) : root.imageSide) : root.block === "video" ? 220 : root.block === "call" ? 240 : 250
                        // qmllint enable type
                        width: Math.min(naturalWidth, parent.width)
                        x: root.isMine ? parent.width - width : 0
                        sourceComponent: root.block === "image" ? imageBlock : root.block === "audio" ? audioBlock : root.block === "video" ? videoBlock : root.block === "document" ? documentBlock : root.block === "call" ? callBlock : null
                    }

                    UrlPreviewCard {
                        objectName: "linkPreview"
                        visible: root.hasLinks && shown
                        width: parent.width
                        url: root.hasLinks ? root.shown.firstLink : ""
                        isMe: root.isMine
                        textColor: root.textColor
                    }

                    // Natural width of the text, unwrapped.
                    Text {
                        id: textMeasure
                        visible: false
                        text: root.hasLinks ? paragraph.text : root.shown.text
                        textFormat: root.hasLinks ? Text.RichText : Text.PlainText
                        font.pixelSize: 15
                        font.family: NoluTheme.fontFamily
                    }
                    // Plain text is selectable too (mouse selection, Ctrl+C),
                    // laid out as plain text with the bubbles' line height.
                    TextEdit {
                        id: plainText
                        objectName: "messageText"
                        visible: root.showsText && !root.hasLinks
                        width: parent.width
                        readOnly: true
                        selectByMouse: true
                        persistentSelection: false
                        textFormat: TextEdit.PlainText
                        wrapMode: TextEdit.Wrap
                        text: visible ? root.shown.text : ""
                        onTextChanged: Bubbles.spaceLines(textDocument)
                        Component.onCompleted: Bubbles.spaceLines(textDocument)
                        color: root.textColor
                        selectionColor: root.tint(NoluTheme.tPrimary, 0.4)
                        selectedTextColor: root.textColor
                        font.pixelSize: 15
                        font.family: NoluTheme.fontFamily
                        HoverHandler {
                            cursorShape: Qt.IBeamCursor
                        }
                    }
                    TextEdit {
                        id: paragraph
                        objectName: "linkParagraph"
                        visible: root.hasLinks
                        width: parent.width
                        readOnly: true
                        selectByMouse: true
                        textFormat: TextEdit.RichText
                        wrapMode: TextEdit.Wrap
                        text: root.hasLinks ? root.shown.html : ""
                        color: root.textColor
                        selectionColor: root.tint(NoluTheme.tPrimary, 0.4)
                        selectedTextColor: root.textColor
                        font.pixelSize: 15
                        font.family: NoluTheme.fontFamily
                        onLinkActivated: link => Bubbles.openLink(root, link)
                        HoverHandler {
                            cursorShape: paragraph.hoveredLink.length > 0 ? Qt.PointingHandCursor : Qt.IBeamCursor
                        }
                    }

                    Text {
                        id: readMore
                        objectName: "readMore"
                        visible: root.showsText && root.shown.cut
                        text: "Read more"
                        textFormat: Text.PlainText
                        color: Bubbles.linkColorFor(root.isMine, NoluTheme.isDark)
                        font.pixelSize: NoluTheme.textBody
                        font.weight: Font.Bold
                        font.family: NoluTheme.fontFamily
                        HoverHandler {
                            cursorShape: Qt.PointingHandCursor
                        }
                        TapHandler {
                            onTapped: root.readMoreRequested()
                        }
                    }

                    Row {
                        id: footer
                        objectName: "footer"
                        x: root.isMine ? parent.width - width : 0
                        spacing: 0
                        Text {
                            objectName: "editedMark"
                            visible: root.isEdited && !root.isDeleted
                            text: "edited "
                            textFormat: Text.PlainText
                            font.italic: true
                            color: root.tint(root.textColor, 0.6)
                            font.pixelSize: 11
                            font.family: NoluTheme.fontFamily
                            anchors.verticalCenter: parent.verticalCenter
                        }
                        Text {
                            objectName: "timeText"
                            text: Bubbles.formatTime(root.createdAt)
                            textFormat: Text.PlainText
                            color: root.tint(root.textColor, 0.55)
                            font.pixelSize: 11
                            font.family: NoluTheme.fontFamily
                            anchors.verticalCenter: parent.verticalCenter
                        }
                        Item {
                            visible: root.isMine
                            width: 4
                            height: 1
                        }
                        StatusIcon {
                            objectName: "statusIcon"
                            visible: root.isMine
                            status: root.status
                            color: root.textColor
                            anchors.verticalCenter: parent.verticalCenter
                            // The red mark of a failed send: a tap sends it
                            // again, a right click opens the bubble's own
                            // options (Retry among them). Wider than the
                            // sign, and the row's own gestures stay out.
                            MouseArea {
                                id: failedMark
                                objectName: "failedMark"
                                enabled: root.sendFailed
                                visible: enabled
                                anchors.fill: parent
                                anchors.margins: -8
                                acceptedButtons: Qt.LeftButton | Qt.RightButton
                                hoverEnabled: true
                                cursorShape: Qt.PointingHandCursor
                                onClicked: mouse => {
                                    if (mouse.button === Qt.RightButton)
                                        root.optionsRequested();
                                    else
                                        root.retryRequested();
                                }
                                // This bubble's own tip (not the window's shared
                                // one), at the pointer, gone with the pointer or the failure.
                                Loader {
                                    active: failedMark.enabled
                                    sourceComponent: Item {
                                        ToolTip {
                                            objectName: "failedTip"
                                            parent: failedMark
                                            visible: failedMark.containsMouse && !failedMark.pressed
                                            delay: 400
                                            x: failedMark.mouseX + 12
                                            y: failedMark.mouseY + 16
                                            text: root.failureTip
                                        }
                                    }
                                }
                            }
                        }
                    }

                    // Why the send failed, and what the red mark does.
                    Text {
                        id: failedNote
                        objectName: "failedNote"
                        visible: root.sendFailed
                        width: parent.width
                        text: root.failureText + " · Tap the red mark to retry."
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        horizontalAlignment: root.isMine ? Text.AlignRight : Text.AlignLeft
                        color: NoluTheme.tError
                        font.pixelSize: 11
                        font.family: NoluTheme.fontFamily
                    }
                }
            }

            // At most two rows of chips, then "+N" for the reactions not
            // drawn, which opens the who-reacted sheet on all of them.
            Column {
                id: chips
                objectName: "reactionChips"
                // A message deleted for everyone shows nothing but its note.
                visible: !root.isDeleted && root.reactionTotal > 0
                readonly property var layout: visible ? Bubbles.reactionChips(root.reactions ? root.reactions : [], root.reactionTotal, root.maxBubbleWidth, NoluTheme.fontFamily) : ({
                        "rows": [],
                        "more": 0
                    })
                x: root.isMine ? side.width - width : 0
                spacing: 4
                Repeater {
                    model: chips.layout.rows
                    delegate: Row {
                        id: chipLine
                        required property var modelData
                        required property int index
                        anchors.right: root.isMine ? parent.right : undefined
                        spacing: 4
                        layoutDirection: root.isMine ? Qt.RightToLeft : Qt.LeftToRight
                        Repeater {
                            model: chipLine.modelData
                            delegate: Rectangle {
                                id: chip
                                required property var modelData
                                objectName: "reactionChip"
                                readonly property bool mine: !!modelData.userReacted
                                readonly property bool showCount: modelData.count > 1
                                width: chipRow.implicitWidth + NoluTheme.spaceSm * 2
                                height: 26
                                radius: 20
                                color: mine ? root.tint(NoluTheme.tPrimary, 0.18) : NoluTheme.tCard
                                border.width: 1
                                border.color: mine ? NoluTheme.tPrimary : root.tint(NoluTheme.tHint, 0.25)
                                Row {
                                    id: chipRow
                                    anchors.centerIn: parent
                                    spacing: 3
                                    Text {
                                        objectName: "chipEmoji"
                                        text: chip.modelData.emoji
                                        textFormat: Text.PlainText
                                        font.pixelSize: NoluTheme.textBody
                                    }
                                    Text {
                                        objectName: "chipCount"
                                        visible: chip.showCount
                                        text: chip.showCount ? String(chip.modelData.count) : ""
                                        textFormat: Text.PlainText
                                        color: chip.mine ? NoluTheme.tPrimary : NoluTheme.tTextSec
                                        font.pixelSize: NoluTheme.textCaption
                                        font.weight: Font.Bold
                                        font.family: NoluTheme.fontFamily
                                        anchors.verticalCenter: parent.verticalCenter
                                    }
                                }
                                TapHandler {
                                    onTapped: root.reactionTapped(chip.modelData)
                                }
                            }
                        }
                        Rectangle {
                            id: moreChip
                            objectName: "moreReactionsChip"
                            visible: chips.layout.more > 0 && chipLine.index === chips.layout.rows.length - 1
                            width: moreText.implicitWidth + NoluTheme.spaceSm * 2
                            height: 26
                            radius: 20
                            color: NoluTheme.tCard
                            border.width: 1
                            border.color: root.tint(NoluTheme.tHint, 0.25)
                            Text {
                                id: moreText
                                objectName: "moreReactionsText"
                                anchors.centerIn: parent
                                text: "+" + chips.layout.more
                                textFormat: Text.PlainText
                                color: NoluTheme.tTextSec
                                font.pixelSize: NoluTheme.textCaption
                                font.weight: Font.Bold
                                font.family: NoluTheme.fontFamily
                            }
                            TapHandler {
                                onTapped: root.reactionTapped({
                                        "emoji": ""
                                    })
                            }
                        }
                    }
                }
            }
        }
    }

    Component {
        id: imageBlock
        Item {
            id: picture
            objectName: "imageBlock"
            // Set by the image's status, not bound to it: the failed block's
            // height feeds back into the image's size.
            property bool failed: false
            function takeStatus() {
                failed = image.status === Image.Error;
            }
            Timer {
                id: statusLater
                interval: 0
                onTriggered: picture.takeStatus()
            }
            // The picture's own shape, taken once from its first load: the
            // block is as high as the picture shown whole, with no empty bands.
            property real aspect: 0
            property real loadedAspect: 0
            Timer {
                id: aspectLater
                interval: 0
                onTriggered: if (picture.aspect === 0)
                    picture.aspect = picture.loadedAspect
            }
            height: failed ? 80 : aspect > 0 ? Math.min(root.imageSide, Math.ceil(width / aspect)) : root.imageSide
            NoluNetworkImage {
                id: image
                anchors.fill: parent
                visible: !picture.failed
                // Set after this change: the new height reloads the picture at its size.
                onNaturalAspectChanged: {
                    if (picture.aspect === 0 && naturalAspect > 0) {
                        picture.loadedAspect = naturalAspect;
                        aspectLater.restart();
                    }
                }
                image: root.mediaAddress
                fillMode: Image.PreserveAspectFit
                cornerRadius: NoluTheme.radiusMd
                cardColor: NoluTheme.tCard
                hintColor: NoluTheme.tHint
                // Later, not inside the status change: the new height sets
                // the image's size, which changes its status again.
                onStatusChanged: statusLater.restart()
                Component.onCompleted: picture.takeStatus()
                TapHandler {
                    onTapped: Images.showPhoto(root, "Photo", root.mediaAddress, "msg_img_" + root.messageId)
                }
            }
            Rectangle {
                objectName: "photoFallback"
                anchors.fill: parent
                visible: picture.failed
                radius: NoluTheme.radiusMd
                color: NoluTheme.tCard
                // Not fetched again when drawn again: only this Retry asks.
                TapHandler {
                    enabled: picture.failed
                    onTapped: image.retry()
                }
                Column {
                    anchors.centerIn: parent
                    width: parent.width - NoluTheme.spaceMd * 2
                    spacing: NoluTheme.spaceXs
                    Row {
                        anchors.horizontalCenter: parent.horizontalCenter
                        spacing: NoluTheme.spaceSm
                        NoluIcon {
                            name: "image"
                            color: NoluTheme.tHint
                        }
                        Text {
                            objectName: "photoFailureText"
                            text: "Couldn't load photo · Retry"
                            textFormat: Text.PlainText
                            color: NoluTheme.tHint
                            font.pixelSize: NoluTheme.textBody
                            font.family: NoluTheme.fontFamily
                            anchors.verticalCenter: parent.verticalCenter
                        }
                    }
                    Text {
                        objectName: "photoFailureReason"
                        width: parent.width
                        visible: text.length > 0
                        text: image.failure
                        textFormat: Text.PlainText
                        horizontalAlignment: Text.AlignHCenter
                        elide: Text.ElideRight
                        color: NoluTheme.tHint
                        font.pixelSize: NoluTheme.textCaption
                        font.family: NoluTheme.fontFamily
                    }
                }
            }
            Row {
                visible: !picture.failed
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                anchors.margins: 6
                spacing: 6
                Repeater {
                    model: [{
                            "icon": "open_in_new",
                            "action": "open"
                        }, {
                            "icon": "download",
                            "action": "save"
                        }]
                    delegate: Rectangle {
                        id: action
                        required property var modelData
                        objectName: modelData.action + "ImageButton"
                        width: 28
                        height: 28
                        radius: 14
                        color: root.tint(NoluTheme.scrim, 0.55)
                        NoluIcon {
                            anchors.centerIn: parent
                            name: action.modelData.icon
                            size: 16
                            color: NoluTheme.onMedia
                        }
                        TapHandler {
                            onTapped: action.modelData.action === "open" ? Bubbles.openImage(root, root.mediaId) : Bubbles.saveImage(root, root.mediaId)
                        }
                    }
                }
            }
        }
    }
    Component {
        id: audioBlock
        AudioBubble {
            url: root.mediaAddress
            isMe: root.isMine
            color: root.textColor
        }
    }
    Component {
        id: videoBlock
        // By address, not by type: the player imports QtMultimedia, which
        // would otherwise load with the first chat opened, video or not.
        Loader {
            id: videoLoader
            Component.onCompleted: setSource("qrc:/Nolu/App/shared/ui/VideoMessagePlayer.qml", {
                    "url": root.mediaAddress,
                    "isMe": root.isMine
                })
            Binding {
                target: videoLoader.item
                property: "url"
                value: root.mediaAddress
                when: videoLoader.item !== null
            }
            Binding {
                target: videoLoader.item
                property: "isMe"
                value: root.isMine
                when: videoLoader.item !== null
            }
        }
    }
    Component {
        id: documentBlock
        DocumentBubble {
            mediaId: root.mediaId
            color: root.textColor
            fileName: root.text
        }
    }
    Component {
        id: callBlock
        CallMessageBubble {
            text: root.text === undefined || root.text === null ? "Call" : root.text
            isMe: root.isMine
            textColor: root.textColor
            isVideo: root.callInfo.isVideo
            isMissed: root.callInfo.isMissed
            isGroup: root.callInfo.isGroup
            onTapped: root.callTapped()
        }
    }
}
