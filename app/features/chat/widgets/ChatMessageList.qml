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
    // view and how far into it the view's top lies, or "" at the newest
    // message (its end).
    signal placeSettled(string topMessageId, real offset)
    function topRow() {
        return list.indexAt(list.width / 2, list.contentY + list.topMargin + 1);
    }
    function topMessageId() {
        const row = area.topRow();
        return row < 0 ? "" : area.rows.rowAt(row).messageId;
    }
    function topOffset() {
        const row = area.topRow();
        const item = row < 0 ? null : list.itemAtIndex(row);
        return item ? list.contentY + list.topMargin - item.y : 0;
    }
    // The last place the view rested at, taken again when the list shows
    // after a page over it closed.
    property string restId: ""
    property real restOffset: 0

    // Where the view is being taken (`goal`: 0 nowhere, 1 the newest
    // message's end, 2 `goalId` and `goalOffset` into it). Rows get their
    // heights as they are built, which moves what an estimated origin put
    // in view, so the view is aimed again until it stays there; a move of
    // the reader's own ends it.
    property int goal: 0
    property string goalId: ""
    property real goalOffset: 0
    property int goalTries: 0
    property int goalHeld: 0
    function aimAtGoal() {
        area.aiming = true;
        const there = area.aimOnce();
        area.aiming = false;
        return there;
    }
    // A move made neither by the aiming nor by rows coming or going is the
    // reader's (the scroll bar, keys): it ends the aiming. Small shifts are
    // the view keeping within its bounds.
    property bool aiming: false
    property bool rowsChanging: false
    property real lastContentY: 0
    Timer {
        id: rowsSettle
        interval: 0
        onTriggered: area.rowsChanging = false
    }
    function aimOnce() {
        if (area.goal === 1) {
            if (list.atYEnd)
                return true;
            // The view's own end leaves out the bottom margin.
            list.positionViewAtEnd();
            list.contentY = Math.max(list.originY - list.topMargin, list.originY + list.contentHeight + list.bottomMargin - list.height);
            return false;
        }
        const row = area.rows.rowOf(area.goalId);
        if (row < 0)
            return false;
        let item = list.itemAtIndex(row);
        if (!item) {
            list.positionViewAtIndex(row, ListView.Beginning);
            item = list.itemAtIndex(row);
            if (!item)
                return false;
        }
        const lowest = list.originY - list.topMargin;
        const highest = Math.max(lowest, list.originY + list.contentHeight + list.bottomMargin - list.height);
        const y = Math.min(highest, Math.max(lowest, item.y + area.goalOffset - list.topMargin));
        if (Math.abs(list.contentY - y) < 0.5)
            return true;
        list.contentY = y;
        return false;
    }
    function startGoal(kind, messageId, offset) {
        // Asked again on the way there (rows that grow): the same aiming
        // goes on, so it still ends.
        const same = area.goal === kind && area.goalId === messageId && area.goalOffset === offset;
        if (same && goalTimer.running) {
            area.aimAtGoal();
            return;
        }
        area.goal = kind;
        area.goalId = messageId;
        area.goalOffset = offset;
        area.goalTries = 0;
        area.goalHeld = 0;
        area.aimAtGoal();
        goalTimer.restart();
        if (kind === 1)
            tracker.heldAtNewest();
        else
            tracker.onScroll(list.offset, list.maxOffset, list.atYBeginning);
    }
    // Until the open has taken the view where it belongs, the first rows
    // showing from the top are no reach of it.
    property bool opened: false
    function dropGoal() {
        if (area.goal !== 0)
            area.opened = true;
        area.goal = 0;
        goalTimer.stop();
    }
    Timer {
        id: goalTimer
        interval: 50
        repeat: true
        onTriggered: {
            if (!area.visible)
                return;
            area.goalHeld = area.aimAtGoal() ? area.goalHeld + 1 : 0;
            if (area.goalHeld >= 4 || ++area.goalTries > 40)
                area.dropGoal();
        }
    }

    // Shows `messageId` (and `offset` into it) at the top once it is among
    // the rows (a chat built anew by a change of layout); "" keeps the newest
    // message in view.
    property string placeToShow: ""
    property real placeOffset: 0
    // The open's own scroll to the newest message gives way to a place shown
    // (once, and only around the open: a later send still scrolls).
    property bool openedAtPlace: false
    Timer {
        id: placeHold
        interval: 2000
        onTriggered: area.openedAtPlace = false
    }
    function showPlace(messageId, offset) {
        area.placeToShow = messageId;
        area.placeOffset = offset || 0;
        area.takePlace();
        if (area.openLanded)
            area.placeToShow = "";
    }
    function takePlace() {
        if (area.placeToShow.length === 0 || !area.session)
            return;
        const row = area.rows.rowOf(area.placeToShow);
        if (row < 0)
            return;
        const id = area.placeToShow;
        // Again as the load brings more rows, until it has landed.
        if (!area.session.loading)
            area.placeToShow = "";
        area.openedAtPlace = true;
        placeHold.restart();
        area.startGoal(2, id, area.placeOffset);
    }
    // The open's load has landed: a place it did not bring is let go, and
    // the chat stays where the load put it. Looked for on every change, it
    // would take the view there whenever a later page happened to bring it.
    property bool openLanded: false
    function openLoadLanded() {
        area.openLanded = true;
        area.takePlace();
        area.placeToShow = "";
    }
    // An older page goes above the rows in view. The view keeps rows in
    // place only below its first one: with the first row at the top, the
    // page would show in its stead, at the top again, and the next be asked.
    property bool pageLoading: false
    property string pageAnchor: ""
    property real pageAnchorOffset: 0
    Connections {
        target: area.session
        function onStateChanged() {
            area.takePlace();
            if (area.pageLoading && !area.session.loadingMore) {
                area.pageLoading = false;
                pageLanded.restart();
            }
        }
    }
    // Where the reader is when an older page is asked for.
    function takePageAnchor() {
        // The first row in view (below the load-earlier row), as laid out
        // where the view was just moved.
        list.forceLayout();
        let row = -1;
        for (let dy = 1; row < 0 && dy < list.height; dy += 16)
            row = list.indexAt(list.width / 2, list.contentY + list.topMargin + dy);
        const item = row < 0 ? null : list.itemAtIndex(row);
        area.pageAnchor = item ? area.rows.rowAt(row).messageId : "";
        area.pageAnchorOffset = item ? list.contentY + list.topMargin - item.y : 0;
        area.pageLoading = area.pageAnchor.length > 0;
    }
    Timer {
        id: pageLanded
        interval: 0
        onTriggered: {
            list.forceLayout();
            const row = area.rows.rowOf(area.pageAnchor);
            const item = row < 0 ? null : list.itemAtIndex(row);
            const moved = !item || Math.abs(list.contentY + list.topMargin - item.y - area.pageAnchorOffset) > 1;
            if (row >= 0 && area.goal === 0 && moved)
                area.startGoal(2, area.pageAnchor, area.pageAnchorOffset);
            else
                tracker.pageLandedInView(list.atYBeginning && list.contentHeight <= list.height);
        }
    }
    Timer {
        id: placeTimer
        interval: 300
        onTriggered: {
            if (area.goal !== 0 || !area.visible) {
                placeTimer.restart();
                return;
            }
            area.restId = tracker.atBottom ? "" : area.topMessageId();
            area.restOffset = tracker.atBottom ? 0 : area.topOffset();
            area.placeSettled(area.restId, area.restOffset);
        }
    }
    // Hidden under another page, the view may be laid out anew: where the
    // reader rested is shown again once it is back.
    onVisibleChanged: {
        if (!area.visible || list.count === 0)
            return;
        if (area.restId.length === 0)
            area.startGoal(1, "", 0);
        else
            area.startGoal(2, area.restId, area.restOffset);
    }

    function scrollToBottom() {
        if (list.count > 0)
            area.startGoal(1, "", 0);
    }
    function followEnd() {
        if (list.count === 0)
            return;
        if (tracker.atBottom && !list.moving && !list.dragging)
            keepTimer.restart();
        else if (area.goal === 0)
            tracker.onScroll(list.offset, list.maxOffset);
    }
    // Asked while the view lays out, which can be in the middle of a move
    // (the scroll bar, keys) the tracker has not heard of yet: decided once
    // the view has settled, so such a move is never undone.
    function keepAtBottom() {
        if (tracker.atBottom && !list.moving && !list.dragging && area.goal !== 2)
            area.scrollToBottom();
    }

    // Whether a move the view made itself left the newest message, once
    // its layout is done; a follow to the end asked meanwhile answers it.
    Timer {
        id: scrollJudge
        interval: 0
        onTriggered: if (list.count > 0 && area.goal === 0 && area.opened && area.visible && !keepTimer.running)
            tracker.onScroll(list.offset, list.maxOffset, list.atYBeginning)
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
        // Only a page that will come: an ask the holder ignores must not
        // take the reader back to where it was made.
        onLoadMoreRequested: if (area.session && area.session.hasMore && !area.session.loadingMore && !area.session.loading)
            area.takePageAnchor()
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
        // Rows leave the view into a pool and come back for other messages
        // instead of being built anew (MessageDelegate lets go of what was
        // the last message's).
        reuseItems: true
        // No current row. The view's own highlight would follow one at a
        // fixed speed: after pages came above it, it crawls towards it for
        // minutes, a frame each, and that row stays built out of sight.
        currentIndex: -1
        highlightFollowsCurrentItem: false
        ScrollBar.vertical: ScrollBar {
            onPressedChanged: if (pressed)
                area.dropGoal()
        }

        readonly property real offset: contentY - originY + topMargin
        readonly property real maxOffset: Math.max(0, contentHeight + topMargin + bottomMargin - height)
        onContentYChanged: if (count > 0 && area.visible) {
            const moved = Math.abs(contentY - area.lastContentY);
            area.lastContentY = contentY;
            if (area.goal !== 0 && !area.aiming && !area.rowsChanging && moved > 40)
                area.dropGoal();
            // On the way to the newest message's end, the steps of the
            // way are not the reader leaving it.
            if (area.goal === 1 || (area.goal === 0 && !area.opened))
                tracker.heldAtNewest();
            else if (area.goal === 0 && tracker.atBottom && !moving && !dragging && moved < 1)
                // Not the reader's move: the view correcting itself while it
                // lays out, when its origin may already be new and its height
                // not yet. Judged once the layout is done.
                scrollJudge.restart();
            else
                tracker.onScroll(offset, maxOffset, atYBeginning);
            placeTimer.restart();
        }
        // The reader's own move ends any aiming.
        onMovementStarted: area.dropGoal()
        onDraggingChanged: if (dragging)
            area.dropGoal()
        // The origin above the rows built so far is an estimate, corrected as
        // rows above get built: the view can come to rest at its top by that
        // correction alone, with no move of contentY to report it.
        onAtYBeginningChanged: if (count > 0 && atYBeginning && area.goal !== 1 && area.opened && area.visible)
            tracker.onScroll(offset, maxOffset, true)
        // Rows that grow (a new message, a picture that loaded) or a pane that
        // shrinks keep the newest message in view while the user is at the
        // bottom; otherwise the jump-down button shows.
        onContentHeightChanged: area.followEnd()
        onHeightChanged: area.followEnd()
        onCountChanged: {
            area.rowsChanging = true;
            rowsSettle.restart();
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
