// Components here are made by a Loader or as a list's header or footer, in a
// context of their own, which Qt 6.4 refuses a Bound file's components: their
// reads of this file's ids stay unqualified.
// qmllint disable unqualified
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nolu.App

// The chat list: title and menu, search, the saved-messages and archived
// rows, the conversation rows, the loading, empty and error views, "New Chat",
// and the ways into the locked chats: the two-finger pinch, Ctrl + scrolling
// up (the desktop's zoom gesture), the menu's "Locked Chats" and Ctrl+Shift+L.
Item {
    id: tab
    // The wide layout: rows report themselves instead of opening the chat route.
    property bool selectsInPlace: false
    property string selectedConversationId: ""
    readonly property alias controller: chats
    signal conversationSelected(string conversationId)

    objectName: "chatsTab"

    ChatsTabController {
        id: chats
        selectsInPlace: tab.selectsInPlace
        onConversationSelected: id => tab.conversationSelected(id)
        onPasscodeNeeded: id => {
            const d = passcodeDialog.get();
            d.pendingId = id;
            d.open();
        }
        onUnlockPinNeeded: id => {
            const d = unlockDialog.get();
            d.conversationId = id;
            d.chatName = chats.optionsFor(id).name;
            d.open();
        }
        onNotice: text => NoluToast.info(text)
        onFailed: text => NoluToast.error(text)
    }

    // Its sheets, dialogs and menu are made when first opened.
    OnDemand {
        id: globalWallpaper
        within: tab
        component: GlobalWallpaperSheet {
        }
    }

    component MenuRow: MenuItem {
        id: row
        property string value
        property string iconName
        property color tint: NoluTheme.tText
        implicitHeight: 48
        background: Rectangle {
            color: row.highlighted ? Qt.rgba(NoluTheme.tText.r, NoluTheme.tText.g, NoluTheme.tText.b, 0.08) : "transparent"
        }
        contentItem: RowLayout {
            spacing: NoluTheme.spaceMd
            NoluIcon {
                name: row.iconName
                color: row.tint
                size: NoluTheme.iconSm
            }
            Text {
                Layout.fillWidth: true
                text: row.text
                color: row.tint
                font.pixelSize: NoluTheme.textBody
            }
        }
        onTriggered: {
            if (value === "wallpaper")
                globalWallpaper.get().openSheet();
            else
                chats.menuAction(value);
        }
    }

    Shortcut {
        sequence: "Ctrl+Shift+L"
        enabled: tab.visible
        onActivated: chats.openLockedChats()
    }

    Rectangle {
        anchors.fill: parent
        color: NoluTheme.tBg
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 112
            color: NoluTheme.tSurface

            RowLayout {
                x: NoluTheme.spaceLg
                width: parent.width - NoluTheme.spaceLg - NoluTheme.spaceXs
                y: NoluTheme.spaceSm
                height: 48
                Text {
                    Layout.fillWidth: true
                    text: "NOLU"
                    font.pixelSize: 26
                    font.weight: Font.Black
                    font.letterSpacing: 3
                    font.family: NoluTheme.fontFamily
                    color: NoluTheme.tPrimary
                }
                ToolButton {
                    id: menuButton
                    objectName: "chatsMenuButton"
                    contentItem: NoluIcon {
                        name: "more_vert"
                        color: NoluTheme.tText
                    }
                    background: Rectangle {
                        implicitWidth: 40
                        implicitHeight: 40
                        radius: 20
                        color: menuButton.down || menuButton.hovered ? Qt.rgba(NoluTheme.tText.r, NoluTheme.tText.g, NoluTheme.tText.b, 0.08) : "transparent"
                    }
                    onClicked: menu.get().open()
                    OnDemand {
                        id: menu
                        within: menuButton
                        component: chatsMenu
                    }
                    Component {
                        id: chatsMenu
                        Menu {
                            y: menuButton.height
                            // The style's own menu is light in both themes: draw it from the theme.
                            background: Rectangle {
                                implicitWidth: 200
                                color: NoluTheme.tCard
                                radius: NoluTheme.radiusSm
                                border.color: NoluTheme.tDivider
                            }
                            MenuRow {
                                value: "new_group"
                                text: "New Group"
                                iconName: "group_add"
                            }
                            MenuRow {
                                value: "wallpaper"
                                text: "Wallpaper"
                                iconName: "wallpaper"
                            }
                            MenuRow {
                                objectName: "lockedChatsMenuItem"
                                value: "locked_chats"
                                text: "Locked Chats"
                                iconName: "lock"
                            }
                            MenuRow {
                                value: "settings"
                                text: "Settings"
                                iconName: "settings"
                            }
                            MenuSeparator {
                            }
                            MenuRow {
                                value: "logout"
                                text: "Logout"
                                iconName: "logout"
                                tint: NoluTheme.tError
                            }
                        }
                    }
                }
            }

            TextField {
                id: search
                objectName: "chatSearch"
                x: NoluTheme.spaceLg
                y: 60
                width: parent.width - NoluTheme.spaceLg * 2
                height: 42
                leftPadding: 40
                rightPadding: 40
                placeholderText: "Search chats..."
                placeholderTextColor: NoluTheme.tHint
                color: NoluTheme.tText
                font.pixelSize: NoluTheme.textBody
                background: Rectangle {
                    radius: 21
                    color: NoluTheme.tCard
                }
                onTextChanged: chats.setSearchText(text)
                NoluIcon {
                    x: NoluTheme.spaceMd
                    anchors.verticalCenter: parent.verticalCenter
                    name: "search"
                    size: NoluTheme.iconSm
                    color: NoluTheme.tHint
                }
                ToolButton {
                    id: clearSearch
                    objectName: "clearSearch"
                    visible: chats.query.length > 0
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    // Only a press or hover shows: the style's resting fill is a grey square.
                    background: Rectangle {
                        implicitWidth: 32
                        implicitHeight: 32
                        radius: 16
                        color: clearSearch.down || clearSearch.hovered ? Qt.rgba(NoluTheme.tText.r, NoluTheme.tText.g, NoluTheme.tText.b, 0.08) : "transparent"
                    }
                    contentItem: NoluIcon {
                        name: "close"
                        size: NoluTheme.iconSm
                        color: NoluTheme.tHint
                    }
                    onClicked: search.text = ""
                }
            }
        }

        Item {
            id: body
            Layout.fillWidth: true
            Layout.fillHeight: true

            PinchHandler {
                id: pinch
                target: null
                minimumPointCount: 2
                property real startScale: 1
                property real pinchScale: 1
                onActiveChanged: {
                    if (active) {
                        startScale = scale;
                        pinchScale = 1;
                    } else {
                        chats.pinchFinished(pinchScale);
                        pinchScale = 1;
                    }
                }
                onScaleChanged: if (active && startScale > 0)
                    pinchScale = scale / startScale
            }

            // Ctrl + the wheel turned up anywhere on the body; every other
            // turn of the wheel scrolls the list as usual.
            Item {
                anchors.fill: parent
                z: 2
                WheelHandler {
                    objectName: "lockedChatsWheel"
                    target: null
                    acceptedModifiers: Qt.ControlModifier
                    onWheel: event => chats.wheelTurned(event.angleDelta.y, event.modifiers)
                }
            }

            SkeletonList {
                visible: chats.body === "loading"
                width: parent.width
            }

            ChatsErrorState {
                visible: chats.body === "error"
                anchors.centerIn: parent
                width: Math.min(parent.width - NoluTheme.spaceXl * 2, 360)
                message: chats.errorText
                onRetry: chats.retry()
            }

            ChatsStorageNotice {
                visible: chats.body === "storage"
                anchors.centerIn: parent
                width: Math.min(parent.width - NoluTheme.spaceXl * 2, 360)
                message: chats.storageNotice
                offersFreshStart: chats.storageFreshStart
                onStartFresh: chats.startFresh()
            }

            EmptyChats {
                visible: chats.body === "empty"
                anchors.centerIn: parent
                onFindPeople: chats.findPeople()
            }

            Column {
                visible: chats.body === "noResults"
                anchors.centerIn: parent
                spacing: NoluTheme.spaceSm
                NoluIcon {
                    anchors.horizontalCenter: parent.horizontalCenter
                    name: "search_off"
                    size: 48
                    color: NoluTheme.tHint
                }
                Text {
                    objectName: "noResultsText"
                    text: chats.noResultsText
                    color: NoluTheme.tTextSec
                    font.pixelSize: NoluTheme.textBody
                }
            }

            ListView {
                id: list
                objectName: "chatList"
                visible: chats.body === "list"
                anchors.fill: parent
                clip: true
                topMargin: NoluTheme.spaceSm
                bottomMargin: 96
                model: chats.rows
                reuseItems: true
                header: Column {
                    width: list.width
                    SavedMessagesTile {
                        visible: chats.showSavedTile
                        height: visible ? implicitHeight : 0
                        busy: chats.savedBusy
                        onClicked: chats.openSavedMessages()
                    }
                    ArchivedChatsRow {
                        visible: chats.showArchivedRow
                        height: visible ? implicitHeight : 0
                        count: chats.archivedCount
                        onClicked: {
                            chats.snapshotArchived();
                            archivedSheet.get().open();
                        }
                    }
                }
                footer: Row {
                    visible: chats.showNoRowsLine
                    height: visible ? 64 : 0
                    x: NoluTheme.spaceLg
                    spacing: NoluTheme.spaceSm
                    NoluIcon {
                        anchors.verticalCenter: parent.verticalCenter
                        name: "search_off"
                        color: NoluTheme.tHint
                    }
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: chats.noResultsText
                        color: NoluTheme.tTextSec
                        font.pixelSize: NoluTheme.textBody
                    }
                }
                delegate: ConversationTile {
                    id: row
                    isSelected: row.conversationId === tab.selectedConversationId
                    onClicked: chats.openConversation(row.conversationId)
                    onLongPressed: tab.showOptions(row.conversationId)
                }
            }
        }
    }

    RoundButton {
        objectName: "newChatButton"
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: NoluTheme.spaceLg
        width: newChatRow.implicitWidth + NoluTheme.spaceXl * 2
        height: 52
        radius: NoluTheme.radiusLg
        onClicked: chats.findPeople()
        background: Rectangle {
            radius: NoluTheme.radiusLg
            color: NoluTheme.primaryContainer
        }
        contentItem: Item {
            Row {
                id: newChatRow
                anchors.centerIn: parent
                spacing: NoluTheme.spaceSm
                NoluIcon {
                    name: "edit"
                    color: NoluTheme.onPrimaryContainer
                    anchors.verticalCenter: parent.verticalCenter
                }
                Text {
                    text: "New Chat"
                    color: NoluTheme.onPrimaryContainer
                    font.weight: Font.Bold
                    font.pixelSize: 15
                    anchors.verticalCenter: parent.verticalCenter
                }
            }
        }
    }

    function showOptions(conversationId) {
        const o = chats.optionsFor(conversationId);
        const sheet = options.get();
        sheet.conversationId = conversationId;
        sheet.locked = o.locked;
        sheet.archived = o.archived;
        sheet.open();
    }

    OnDemand {
        id: options
        within: tab
        component: TileOptionsSheet {
            id: sheet
            parent: Overlay.overlay
            onLockChosen: chats.toggleLock(sheet.conversationId)
            onArchiveChosen: chats.toggleArchive(sheet.conversationId)
            onDeleteChosen: {
                const d = deleteDialog.get();
                d.conversationId = sheet.conversationId;
                d.question = chats.deleteQuestion(sheet.conversationId);
                d.open();
            }
        }
    }

    OnDemand {
        id: deleteDialog
        within: tab
        component: DeleteChatDialog {
            id: dialog
            property string conversationId
            parent: Overlay.overlay
            onConfirmed: chats.deleteChat(dialog.conversationId)
        }
    }

    OnDemand {
        id: passcodeDialog
        within: tab
        component: SetPasscodeDialog {
            id: lockDialog
            property string pendingId
            parent: Overlay.overlay
            controller: chats
            onFinished: chats.finishLock(lockDialog.pendingId)
        }
    }

    OnDemand {
        id: unlockDialog
        within: tab
        component: UnlockChatDialog {
            parent: Overlay.overlay
            controller: chats
        }
    }

    OnDemand {
        id: archivedSheet
        within: tab
        component: ArchivedChatsSheet {
            parent: Overlay.overlay
            controller: chats
        }
    }
}
