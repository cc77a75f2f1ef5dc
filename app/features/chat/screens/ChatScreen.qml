// Components here are made by a Loader or as a list's header or footer, in a
// context of their own, which Qt 6.4 refuses a Bound file's components: their
// reads of this file's ids stay unqualified.
// qmllint disable unqualified
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nolu.App

// One conversation: the lock gate, then the app bar (or the search bar), the
// banners, the message list, the reply banner, the composer and the emoji
// panel, over the chat's wallpaper. Embedded in the home screen's pane it has
// no back arrow; nothing else differs.
Page {
    id: screen
    objectName: "ChatScreen"
    property var conversationId
    property var name
    property var avatar
    property var otherUserId
    property var isGroup
    property var isSavedMessages
    property var groupId
    property var embedded

    readonly property alias controller: chat
    readonly property alias composer: composerState
    // Where the wallpaper feature draws the chat's background.
    readonly property alias wallpaperLayer: wallpaper
    readonly property alias messageList: list

    // Embedded: the user asked to close the chat (Escape).
    signal closeRequested

    focus: true
    background: Item {
    }

    ChatScreenController {
        id: chat
        conversationId: screen.conversationId || ""
        name: screen.name || ""
        avatar: screen.avatar === undefined ? null : screen.avatar
        otherUserId: screen.otherUserId || ""
        isGroup: screen.isGroup === true
        isSavedMessages: screen.isSavedMessages === true
        groupId: screen.groupId || ""
        shown: screen.visible
        onPasscodeRequested: passcode.open()
        onUnlockRefused: text => NoluToast.error(text)
        onScrollToBottomRequested: screen.scheduleScrollToBottom()
        onSessionStarted: list.openLoadLanded()
        onChatCleared: SnackBarHost.showSnackBar({
                "message": "Chat cleared",
                "durationMs": 2000
            })
    }

    ComposerController {
        id: composerState
        session: chat.session
        onSendFinished: (sent, error) => {}
    }

    Component.onCompleted: {
        chat.start();
        screen.wasLocked = chat.locked;
        // A locked chat asks for its unlock after the first frame; an open
        // one is ready for typing.
        // qmllint disable type
        if (chat.locked)
            Qt.callLater(chat.requestUnlock);
        else
            Qt.callLater(screen.focusComposer);
        // qmllint enable type
    }
    // The composer takes the keys once the chat shows (also after its unlock).
    function focusComposer() {
        if (!chat.locked)
            inputBar.field.forceActiveFocus();
    }
    // Back from a page pushed over the chat (New Chat, a call), the keys go
    // where they were: the composer.
    onVisibleChanged: {
        // qmllint disable type
        if (screen.visible)
            Qt.callLater(screen.focusComposer);
        // qmllint enable type
    }
    // Whether the lock gate showed at the last gate change (set, not bound).
    property bool wasLocked: false
    Connections {
        target: chat
        function onGateChanged() {
            // qmllint disable type
            if (screen.wasLocked && !chat.locked)
                Qt.callLater(screen.focusComposer);
            // qmllint enable type
            screen.wasLocked = chat.locked;
        }
    }

    // A back request with the emoji panel open only closes the panel.
    function handleBack() {
        if (composerState.showEmoji) {
            composerState.showEmoji = false;
            return true;
        }
        if (chat.searching) {
            chat.closeSearch();
            return true;
        }
        // Beside the list the chat closes its pane; as a page it leaves.
        if (screen.embedded === true)
            screen.closeRequested();
        else
            Router.popPage();
        return false;
    }
    Keys.onEscapePressed: event => {
        screen.handleBack();
        event.accepted = true;
    }
    Keys.onBackPressed: event => {
        screen.handleBack();
        event.accepted = true;
    }

    // A scroll to the end runs after the next frame and once more 150 ms
    // later to settle. Neither undoes a reader's own move: asked while the
    // view was at the end, the first is dropped once the reader has left it
    // (a wheel turned before the timer came); the second runs only while
    // the view is still at the end (it can fire late while a page is laid out).
    property bool scrollAskedAtEnd: false
    function scheduleScrollToBottom() {
        if (list.openedAtPlace) {
            list.openedAtPlace = false;
            return;
        }
        screen.scrollAskedAtEnd = list.atBottom;
        firstScroll.restart();
        secondScroll.restart();
    }
    // Timers of the screen, so a screen closed meanwhile is never called back.
    // A follow asked at the end gives way to a reader moving the view (a
    // wheel turned as a page lands): the move reaches the tracker only after.
    Timer {
        id: firstScroll
        interval: 0
        onTriggered: if (!screen.scrollAskedAtEnd || (list.atBottom && !list.view.moving))
            list.scrollToBottom()
    }
    Timer {
        id: secondScroll
        interval: 150
        onTriggered: if (list.atBottom && !list.view.moving)
            list.scrollToBottom()
    }

    function menuChosen(value) {
        if (value === "search") {
            chat.searching = true;
            // qmllint disable type
            Qt.callLater(() => {
                    if (searchLoader.item)
                        searchLoader.item.focusField();
                });
            // qmllint enable type
        } else if (value === "wallpaper") {
            wallpaper.openSheet();
        } else if (value === "clear") {
            clearDialog.open();
        } else if (value === "profile") {
            if (!chat.openProfile())
                SnackBarHost.showSnackBar({
                        "message": "Profile not available",
                        "durationMs": 4000
                    });
        }
    }
    // Calls: the app bar's buttons and a call record's bubble.
    function initiateCall(video) {
        chatCalls.controller.initiateCall(video);
    }
    function handleCallBubbleTap(message) {
        const text = typeof message === "string" ? message : (message && (message.text !== undefined ? message.text : message.content)) || "";
        chatCalls.controller.handleCallBubbleTap(text);
    }
    function handleCallRecord(messageId, text) {
        handleCallBubbleTap(text);
    }

    function showAttachmentSheet() {
        attachments.open();
    }
    function showMessageOptions(messageId, isMine) {
        return messageOptions.openFor(messageId, isMine);
    }
    function showWhoReacted(messageId, emoji) {
        return whoReacted.openFor(messageId, emoji);
    }
    function showFullText(text, senderName) {
        fullText.get().openWith(text, senderName);
    }

    ChatWallpaper {
        id: wallpaper
        anchors.fill: body
        conversationId: screen.conversationId || ""
    }

    ChatUnlockPage {
        anchors.fill: parent
        visible: chat.locked
        name: chat.name
        embedded: screen.embedded === true
        authenticating: chat.authenticating
        onUnlockRequested: chat.requestUnlock()
        onBackRequested: Router.popPage()
    }

    ColumnLayout {
        id: body
        anchors.fill: parent
        visible: !chat.locked
        spacing: 0

        // Everything around the list is drawn above it and takes its own clicks.
        ChatAppBar {
            id: appBar
            z: 2
            Layout.fillWidth: true
            visible: !chat.searching
            controller: chat
            embedded: screen.embedded === true
            onBackRequested: screen.handleBack()
            onMenuChosen: value => screen.menuChosen(value)
            onCallRequested: video => screen.initiateCall(video)
        }
        Loader {
            id: searchLoader
            z: 2
            Layout.fillWidth: true
            active: chat.searching
            visible: active
            sourceComponent: ChatSearchBar {
                controller: chat
            }
        }

        // The group-call banner's place.
        Item {
            id: callBannerSlot
            objectName: "callBannerSlot"
            z: 2
            Layout.fillWidth: true
            implicitHeight: childrenRect.height
            ChatCallSection {
                id: chatCalls
                objectName: "chatCallSection"
                width: parent.width
                conversationId: screen.conversationId || ""
                name: screen.name || ""
                avatar: screen.avatar === undefined ? null : screen.avatar
                otherUserId: screen.otherUserId || ""
                isGroup: screen.isGroup === true
                session: chat.session
            }
        }

        ChatErrorBanner {
            objectName: "chatErrorBanner"
            z: 2
            Layout.fillWidth: true
            visible: !!chat.session && chat.session.error.length > 0
            text: chat.session ? chat.session.error : ""
            // A send error's Retry sends that message again; any other loads again.
            onRetry: chat.session.errorMessageId.length > 0 ? composerState.retry(chat.session.errorMessageId) : chat.session.loadMessages()
            onDismiss: chat.session.clearError()
        }

        Item {
            objectName: "listArea"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true

            TapHandler {
                onTapped: {
                    composerState.showEmoji = false;
                    screen.forceActiveFocus();
                }
            }
            NoluSpinner {
                objectName: "chatLoading"
                anchors.centerIn: parent
                width: 40
                height: 40
                strokeWidth: 3
                running: visible
                visible: !chat.session || chat.session.loading
            }
            ChatMessageList {
                id: list
                anchors.fill: parent
                visible: !!chat.session && !chat.session.loading
                session: chat.session
                rows: chat.rows
                isGroup: chat.isGroup
                onReplyRequested: id => composerState.setReplyTo(id)
                onOptionsRequested: (id, mine) => screen.showMessageOptions(id, mine)
                onRetryRequested: id => composerState.retry(id)
                onReactionTapped: (id, emoji) => screen.showWhoReacted(id, emoji)
                onCallTapped: (id, text) => screen.handleCallRecord(id, text)
                onReadMoreRequested: (id, text, senderName) => screen.showFullText(text, senderName)
            }
        }

        ChatReplyBanner {
            objectName: "chatReplyBanner"
            z: 2
            Layout.fillWidth: true
            visible: composerState.hasReply
            sender: composerState.replySender
            text: composerState.replyText
            onCloseRequested: composerState.clearReply()
        }

        ChatComposer {
            id: inputBar
            objectName: "chatComposer"
            z: 2
            Layout.fillWidth: true
            composer: composerState
            recording: voice.recording
            recordSeconds: voice.recordSeconds
            onAttachRequested: screen.showAttachmentSheet()
            onMicPressStarted: voice.start()
            onMicPressEnded: voice.stopAndSend()
            onMicPressCancelled: voice.cancel()
            onMicTapped: voice.tapped()
        }

        Loader {
            Layout.fillWidth: true
            Layout.preferredHeight: 280
            active: composerState.showEmoji
            visible: active
            sourceComponent: ChatEmojiPanel {
                onEmojiPicked: emoji => inputBar.insertText(emoji)
                onBackspace: inputBar.setText(composerState.withoutLastGrapheme(inputBar.field.text))
            }
        }
    }

    MessageOptionsSheet {
        id: messageOptions
        conversationId: screen.conversationId || ""
        onReplyRequested: id => composerState.setReplyTo(id)
        onRetryRequested: id => composerState.retry(id)
    }
    // A long message's whole text, made the first time one is opened.
    OnDemand {
        id: fullText
        within: screen
        component: MessageTextSheet {
        }
    }
    WhoReactedSheet {
        id: whoReacted
        conversationId: screen.conversationId || ""
    }
    AttachmentSheet {
        id: attachments
        session: chat.session
    }
    VoiceNoteRecorder {
        id: voice
        objectName: "voiceNoteRecorder"
        session: chat.session
    }

    ChatPasscodeDialog {
        id: passcode
        parent: Overlay.overlay
        chatName: chat.name
        controller: chat
        onFinished: unlocked => chat.passcodeDialogClosed(unlocked)
    }

    Popup {
        id: clearDialog
        objectName: "clearChatDialog"
        parent: Overlay.overlay
        anchors.centerIn: parent
        modal: true
        width: Math.min(400, screen.width - 32)
        padding: NoluTheme.spaceXl
        background: Rectangle {
            radius: NoluTheme.radiusXl
            color: NoluTheme.tCard
        }
        contentItem: Column {
            spacing: NoluTheme.spaceLg
            Text {
                width: parent.width
                text: "Clear Chat?"
                color: NoluTheme.tText
                font.pixelSize: NoluTheme.textTitle
                font.weight: Font.Bold
            }
            Text {
                width: parent.width
                text: "All messages will be removed from this chat. This cannot be undone."
                color: NoluTheme.tTextSec
                wrapMode: Text.Wrap
                font.pixelSize: NoluTheme.textBody
            }
            Row {
                anchors.right: parent.right
                spacing: NoluTheme.spaceSm
                ChatIconTextButton {
                    objectName: "clearCancel"
                    text: "Cancel"
                    tint: NoluTheme.tText
                    onClicked: clearDialog.close()
                }
                ChatIconTextButton {
                    objectName: "clearConfirm"
                    text: "Clear"
                    tint: NoluTheme.tError
                    onClicked: {
                        clearDialog.close();
                        chat.clearChat();
                    }
                }
            }
        }
    }
}
