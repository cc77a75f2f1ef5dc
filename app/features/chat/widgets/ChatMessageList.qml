// Components here are made by a Loader or as a list's header or footer, in a
// context of their own, which Qt 6.4 refuses a Bound file's components: their
// reads of this file's ids stay unqualified.
// qmllint disable unqualified
import QtQuick
import QtQuick.Controls
import Nolu.App

// The loaded messages, oldest at the top: the load-earlier row, a date chip
// where the day changes, swipe to reply, the empty and error views and the
// jump-down button. Rows are built lazily and keyed by message id; earlier
// pages are added above without moving the rows in view.
// No "pragma ComponentBehavior: Bound" here: under it Qt 6.4 cannot make a
// list view's header ("Component is not ready"), and the load-earlier row
// would never show.
Item {
    id: area
    property ChatSession session
    property var rows
    property bool isGroup: false

    signal replyRequested(string messageId)
    signal optionsRequested(string messageId, bool isMine)
    signal retryRequested(string messageId)
    signal reactionTapped(string messageId, string emoji)
    signal callTapped(string messageId, var text)
    signal readMoreRequested(string messageId, var text, var senderName)

    readonly property alias view: list
    readonly property bool atBottom: tracker.atBottom

    // The reader's place once the view rests: the message at the top of the
    // view, or "" at the newest message.
    signal placeSettled(string topMessageId)
    function topMessageId() {
        const row = list.indexAt(list.width / 2, list.contentY + list.topMargin + 1);
        return row < 0 ? "" : area.rows.rowAt(row).messageId;
    }
    // Shows `messageId` at the top once it is among the rows (a chat built
    // anew by a change of layout); "" keeps the newest message in view.
    property string placeToShow: ""
    // The open's own scroll to the newest message gives way to a place shown
    // (once, and only around the open: a later send still scrolls).
    property bool openedAtPlace: false
    // Once the rows around it have their heights, the place is shown again:
    // rows built above it after the first move would push it down.
    property string placeShown: ""
    Timer {
        id: placeAgain
        interval: 250
        onTriggered: {
            const row = area.rows.rowOf(area.placeShown);
            if (row >= 0 && !list.moving && !list.dragging)
                list.positionViewAtIndex(row, ListView.Beginning);
        }
    }
    Timer {
        id: placeHold
        interval: 2000
        onTriggered: area.openedAtPlace = false
    }
    function showPlace(messageId) {
        area.placeToShow = messageId;
        area.takePlace();
    }
    function takePlace() {
        if (area.placeToShow.length === 0 || !area.session)
            return;
        const row = area.rows.rowOf(area.placeToShow);
        if (row < 0)
            return;
        // Again as the load brings more rows, until it has landed.
        if (!area.session.loading)
            area.placeToShow = "";
        list.positionViewAtIndex(row, ListView.Beginning);
        area.openedAtPlace = true;
        area.placeShown = area.rows.rowAt(row).messageId;
        placeHold.restart();
        placeAgain.restart();
        tracker.onScroll(list.offset, list.maxOffset, list.atYBeginning);
    }
    Connections {
        target: area.session
        function onStateChanged() {
            area.takePlace();
        }
    }
    Timer {
        id: placeTimer
        interval: 300
        onTriggered: area.placeSettled(tracker.atBottom ? "" : area.topMessageId())
    }

    function scrollToBottom() {
        if (list.count > 0)
            list.positionViewAtEnd();
    }
    function followEnd() {
        if (list.count === 0)
            return;
        if (tracker.atBottom && !list.moving && !list.dragging)
            keepTimer.restart();
        else
            tracker.onScroll(list.offset, list.maxOffset);
    }
    // Asked while the view lays out, which can be in the middle of a move
    // (the scroll bar, keys) the tracker has not heard of yet: decided once
    // the view has settled, so such a move is never undone.
    function keepAtBottom() {
        if (tracker.atBottom && !list.moving && !list.dragging)
            area.scrollToBottom();
    }

    // Later in this turn, like Qt.callLater, but owned by the list: a chat
    // closed meanwhile (another row took the pane) is never called back.
    Timer {
        id: keepTimer
        interval: 0
        onTriggered: area.keepAtBottom()
    }

    MessageListController {
        id: tracker
        session: area.session
    }

    // Empty and error views.
    Column {
        objectName: "emptyView"
        anchors.centerIn: parent
        visible: list.count === 0
        spacing: NoluTheme.spaceMd
        readonly property bool failed: !!area.session && area.session.error.length > 0 && area.rows.query.length === 0

        NoluIcon {
            anchors.horizontalCenter: parent.horizontalCenter
            name: parent.failed ? "wifi_off" : "chat_bubble_outline"
            size: 64
            color: NoluTheme.tHint
        }
        Text {
            objectName: "emptyText"
            anchors.horizontalCenter: parent.horizontalCenter
            text: parent.failed ? "Could not load messages" : "Say hello! 👋"
            color: NoluTheme.tTextSec
            font.pixelSize: NoluTheme.textBodyLarge
            font.family: NoluTheme.fontFamily
        }
        // Why, as the service or the network said it (an expired session is not a lost connection).
        Text {
            objectName: "emptyReason"
            visible: parent.failed
            anchors.horizontalCenter: parent.horizontalCenter
            width: Math.min(implicitWidth, area.width - 2 * NoluTheme.spaceLg)
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
            text: area.session ? area.session.error : ""
            color: NoluTheme.tHint
            font.pixelSize: NoluTheme.textBody
        }
        ChatIconTextButton {
            objectName: "emptyRetry"
            visible: parent.failed
            anchors.horizontalCenter: parent.horizontalCenter
            text: "Retry"
            iconName: "refresh"
            onClicked: area.session.loadMessages()
        }
    }

    ListView {
        id: list
        objectName: "messageList"
        anchors.fill: parent
        // Rows never draw over the app bar, the banners or the composer.
        clip: true
        visible: count > 0
        model: area.rows
        leftMargin: NoluTheme.spaceMd
        rightMargin: NoluTheme.spaceMd
        topMargin: NoluTheme.spaceSm
        bottomMargin: NoluTheme.spaceSm
        boundsBehavior: Flickable.StopAtBounds
        cacheBuffer: 600
        reuseItems: false
        ScrollBar.vertical: ScrollBar {
        }

        readonly property real offset: contentY - originY + topMargin
        readonly property real maxOffset: Math.max(0, contentHeight + topMargin + bottomMargin - height)
        onContentYChanged: if (count > 0) {
            tracker.onScroll(offset, maxOffset, atYBeginning);
            placeTimer.restart();
        }
        // The origin above the rows built so far is an estimate, corrected as
        // rows above get built: the view can come to rest at its top by that
        // correction alone, with no move of contentY to report it.
        onAtYBeginningChanged: if (count > 0 && atYBeginning)
            tracker.onScroll(offset, maxOffset, true)
        // Rows that grow (a new message, a picture that loaded) or a pane that
        // shrinks keep the newest message in view while the user is at the
        // bottom; otherwise the jump-down button shows.
        onContentHeightChanged: area.followEnd()
        onHeightChanged: area.followEnd()
        onCountChanged: {
            area.takePlace();
            area.followEnd();
        }

        header: Item {
            id: loadHeader
            // Sized from the session alone: a size read back from what it
            // holds or shows looped through the view's layout.
            readonly property bool shown: !!area.session && area.session.hasMore
            readonly property real rowHeight: 36
            width: ListView.view.width - ListView.view.leftMargin - ListView.view.rightMargin
            height: shown ? rowHeight + NoluTheme.spaceMd * 2 : 0
            visible: shown
            Item {
                id: loadRow
                objectName: "loadEarlierRow"
                anchors.centerIn: parent
                width: parent.width
                height: loadHeader.rowHeight
                NoluSpinner {
                    anchors.centerIn: parent
                    width: 24
                    height: 24
                    visible: running
                    running: !!area.session && area.session.loadingMore
                }
                ChatIconTextButton {
                    objectName: "loadEarlierButton"
                    anchors.centerIn: parent
                    visible: !!area.session && !area.session.loadingMore
                    text: "Load earlier messages"
                    iconName: "arrow_upward"
                    onClicked: area.session.loadEarlier()
                }
            }
        }

        delegate: MessageDelegate {
            isGroup: area.isGroup
            onReplyRequested: id => area.replyRequested(id)
            onOptionsRequested: (id, mine) => area.optionsRequested(id, mine)
            onRetryRequested: id => area.retryRequested(id)
            onReactionTapped: (id, emoji) => area.reactionTapped(id, emoji)
            onCallTapped: (id, text) => area.callTapped(id, text)
            onReadMoreRequested: (id, text, senderName) => area.readMoreRequested(id, text, senderName)
            onGapRetryRequested: id => area.session.fillGap(id)
        }
    }

    // Jump-down button with the count of messages that came while scrolled up.
    Rectangle {
        id: jump
        objectName: "jumpDownButton"
        visible: !tracker.atBottom && list.count > 0
        width: 40
        height: 40
        radius: 20
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.rightMargin: 14
        anchors.bottomMargin: 12
        color: NoluTheme.tPrimary
        border.color: NoluTheme.tDivider
        border.width: 1

        NoluIcon {
            anchors.centerIn: parent
            name: "keyboard_double_arrow_down"
            color: NoluTheme.onPrimary
        }
        Rectangle {
            objectName: "jumpDownBadge"
            readonly property int count: area.session ? area.session.newMessagesWhileScrolled : 0
            visible: count > 0
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.rightMargin: -4
            anchors.topMargin: -4
            width: Math.max(18, badgeText.implicitWidth + 8)
            height: 18
            radius: 9
            color: NoluTheme.tError
            Text {
                id: badgeText
                anchors.centerIn: parent
                text: parent.count
                color: NoluTheme.onError
                font.pixelSize: 10
                font.weight: Font.Bold
            }
        }
        TapHandler {
            onTapped: {
                area.scrollToBottom();
                tracker.jumpedToBottom();
            }
        }
    }
}
