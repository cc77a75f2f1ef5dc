// Components here are made by a Loader or as a list's header or footer, in a
// context of their own, which Qt 6.4 refuses a Bound file's components: their
// reads of this file's ids stay unqualified.
// qmllint disable unqualified
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nolu.App

// The signed-in user's home: from 800 px a rail, the resizable list pane, a
// drag handle and the open conversation (or the welcome pane); below that the
// four tabs over a bottom bar. The tab, the open conversation and the pane
// width live in the controller, so they survive a change of layout.
Item {
    id: screen
    objectName: "homeScreen"
    readonly property alias controller: home

    HomeController {
        id: home
        windowWidth: screen.width
        onFailed: text => NoluToast.error(text)
        onNotice: text => SnackBarHost.showSnackBar({
                    "message": text,
                    "durationMs": 6000
                })
        // What was typed in the chat that went is handed over before its pane closes.
        onSelectedChatGone: home.keepGoneDraft(screen.openChat && screen.openChat.composer ? screen.openChat.composer.text : "")
    }
    Component.onCompleted: home.start(screen)

    // The chat screen open in the right pane, if any.
    property var openChat: null
    readonly property url chatScreenSource: Qt.resolvedUrl("../../chat/screens/ChatScreen.qml")
    function tabSource(tab) {
        return tab === 1 ? Qt.resolvedUrl("../../status/screens/StatusScreen.qml") : tab === 2 ? Qt.resolvedUrl("../../contacts/screens/ContactsScreen.qml") : tab === 3 ? Qt.resolvedUrl("../../settings/screens/SettingsScreen.qml") : "";
    }

    // A tab loaded by address when first shown, so its files (and what they
    // import) load only then; kept afterwards. Latched, not a binding on itself.
    component LazyTab: Loader {
        id: lazy
        property int tab
        Component.onCompleted: latch()
        function latch() {
            if (home.selectedTab === tab && source == "")
                source = screen.tabSource(tab);
        }
        Connections {
            target: home
            function onSelectedTabChanged() {
                lazy.latch();
            }
        }
    }

    function chooseChip(action) {
        if (action === "new_chat")
            home.openPath("/search");
        else if (action === "saved")
            home.openSavedMessages();
        else if (action === "linked_devices")
            home.openPath("/settings/linked-devices");
        else if (action === "settings")
            home.openPath("/settings");
    }

    Rectangle {
        anchors.fill: parent
        color: NoluTheme.tBg
    }

    Loader {
        id: layout
        objectName: "homeLayout"
        anchors.fill: parent
        // Nothing until the screen has its width: the page is created before
        // the stack sizes it, and a layout built at width 0 would be the narrow
        // one with every tab, thrown away a moment later.
        sourceComponent: home.windowWidth <= 0 ? null : home.wide ? wideLayout : narrowLayout
    }

    Component {
        id: wideLayout
        Item {
            objectName: "wideLayout"

            Rectangle {
                id: rail
                objectName: "navigationRail"
                width: 68
                height: parent.height
                color: NoluTheme.tSurface
                Rectangle {
                    anchors.right: parent.right
                    width: 1
                    height: parent.height
                    color: NoluTheme.isDark ? Qt.rgba(1, 1, 1, 0.10) : Qt.rgba(0, 0, 0, 0.12)
                }
                Column {
                    anchors.horizontalCenter: parent.horizontalCenter
                    y: NoluTheme.spaceLg
                    spacing: NoluTheme.spaceMd
                    Rectangle {
                        width: 42
                        height: 42
                        radius: NoluTheme.radiusMd
                        color: Qt.alpha(NoluTheme.tPrimary, 0.15)
                        Image {
                            objectName: "railIcon"
                            anchors.centerIn: parent
                            width: 32
                            height: 32
                            source: AppInfo.iconSource
                            sourceSize: Images.pixelSize(64, 64)
                        }
                    }
                    Item {
                        width: 1
                        height: NoluTheme.spaceXl - NoluTheme.spaceMd
                    }
                    Repeater {
                        model: [{
                                "label": "Chats",
                                "icon": "chat_bubble"
                            }, {
                                "label": "Status",
                                "icon": "donut_large"
                            }, {
                                "label": "Contacts",
                                "icon": "people"
                            }, {
                                "label": "Settings",
                                "icon": "settings"
                            }]
                        delegate: DesktopNavBtn {
                            required property var modelData
                            required property int index
                            label: modelData.label
                            iconName: modelData.icon
                            selected: home.selectedTab === index
                            onClicked: home.selectedTab = index
                        }
                    }
                }
                NoluAvatar {
                    objectName: "railAvatar"
                    anchors.horizontalCenter: parent.horizontalCenter
                    anchors.bottom: parent.bottom
                    anchors.bottomMargin: 20
                    radius: 18
                    name: home.userName
                    image: home.userPhoto
                    tapToView: true
                }
            }

            Item {
                id: listPane
                objectName: "listPane"
                x: rail.width
                width: home.listPaneWidth
                height: parent.height
                Loader {
                    anchors.fill: parent
                    active: home.selectedTab === 0
                    sourceComponent: ChatsTab {
                        id: wideChats
                        selectsInPlace: true
                        selectedConversationId: home.selectedConversationId
                        onConversationSelected: id => home.selectConversation(id)
                        Connections {
                            target: home
                            function onLockListsLoaded() {
                                wideChats.controller.rebuild();
                            }
                        }
                    }
                }
                // By address, so their files (and what they import) load on first show.
                Loader {
                    id: wideTab
                    anchors.fill: parent
                    source: screen.tabSource(home.selectedTab)
                    // A contact's chat opens in the right pane, as a chat row's does.
                    onLoaded: if (item && ("selectsInPlace" in item))
                        item["selectsInPlace"] = true
                    Connections {
                        target: wideTab.item
                        ignoreUnknownSignals: true
                        function onConversationSelected(id) {
                            home.selectConversation(id);
                        }
                    }
                }
            }

            Item {
                id: handle
                objectName: "dragHandle"
                x: listPane.x + listPane.width
                width: 6
                height: parent.height
                Rectangle {
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: 1
                    height: parent.height
                    color: NoluTheme.isDark ? Qt.rgba(1, 1, 1, 0.12) : Qt.rgba(0, 0, 0, 0.12)
                }
                HoverHandler {
                    cursorShape: Qt.SplitHCursor
                }
                DragHandler {
                    id: drag
                    target: null
                    xAxis.enabled: true
                    yAxis.enabled: false
                    cursorShape: Qt.SplitHCursor
                    property real last: 0
                    onActiveChanged: last = 0
                    onTranslationChanged: {
                        if (!active)
                            return;
                        home.dragHandle(translation.x - last);
                        last = translation.x;
                    }
                }
            }

            Item {
                id: rightPane
                objectName: "rightPane"
                x: handle.x + handle.width
                width: parent.width - x
                height: parent.height
                clip: true

                Loader {
                    anchors.fill: parent
                    active: !home.hasSelection
                    sourceComponent: DesktopWelcomePane {
                        onChipChosen: action => screen.chooseChip(action)
                    }
                }
                // One chat screen per conversation id: another id gets a fresh one.
                // Loaded by address, so the chat's files load with the first chat.
                Repeater {
                    model: home.hasSelection ? [home.selectedConversationId] : []
                    delegate: Loader {
                        id: chatLoader
                        width: rightPane.width
                        height: rightPane.height
                        Component.onCompleted: {
                            const a = home.chatArguments;
                            setSource(screen.chatScreenSource, {
                                    "objectName": "embeddedChat",
                                    "conversationId": a.conversationId,
                                    "name": a.name,
                                    "avatar": a.avatar,
                                    "otherUserId": a.otherUserId,
                                    "isGroup": a.isGroup,
                                    "isSavedMessages": a.isSavedMessages,
                                    "groupId": a.groupId,
                                    "embedded": true
                                });
                        }
                        onLoaded: {
                            screen.openChat = item;
                            // Built anew by a change of layout: where the reader was.
                            const kept = home.chatPlace(item.conversationId);
                            if (kept.length > 0)
                                item.messageList.showPlace(kept, home.chatPlaceOffset(item.conversationId));
                        }
                        Connections {
                            target: screen.openChat ? screen.openChat.messageList : null
                            function onPlaceSettled(topMessageId, offset) {
                                home.keepChatPlace(screen.openChat.conversationId, topMessageId, offset);
                            }
                        }
                        Connections {
                            target: chatLoader.item
                            function onCloseRequested() {
                                home.closeConversation();
                            }
                        }
                    }
                }
            }
        }
    }

    Component {
        id: narrowLayout
        ColumnLayout {
            objectName: "narrowLayout"
            spacing: 0
            StackLayout {
                Layout.fillWidth: true
                Layout.fillHeight: true
                currentIndex: home.selectedTab
                ChatsTab {
                    id: narrowChats
                    Connections {
                        target: home
                        function onLockListsLoaded() {
                            narrowChats.controller.rebuild();
                        }
                    }
                }
                // The other tabs are built when first shown, then kept.
                LazyTab {
                    tab: 1
                }
                LazyTab {
                    tab: 2
                }
                LazyTab {
                    tab: 3
                }
            }
            Rectangle {
                objectName: "bottomBar"
                Layout.fillWidth: true
                implicitHeight: 72
                color: NoluTheme.tSurface
                RowLayout {
                    anchors.fill: parent
                    spacing: 0
                    Repeater {
                        model: [{
                                "label": "Chats",
                                "icon": "chat_bubble_outline",
                                "selectedIcon": "chat_bubble"
                            }, {
                                "label": "Status",
                                "icon": "panorama_fish_eye",
                                "selectedIcon": "donut_large"
                            }, {
                                "label": "Contacts",
                                "icon": "people_outline",
                                "selectedIcon": "people"
                            }, {
                                "label": "Settings",
                                "icon": "settings",
                                "selectedIcon": "settings"
                            }]
                        delegate: AbstractButton {
                            id: destination
                            required property var modelData
                            required property int index
                            readonly property bool selected: home.selectedTab === index
                            objectName: "bottomNav_" + modelData.label
                            Layout.fillWidth: true
                            Layout.fillHeight: true
                            onClicked: home.selectedTab = index
                            contentItem: Item {
                                Rectangle {
                                    id: indicator
                                    anchors.horizontalCenter: parent.horizontalCenter
                                    y: 10
                                    width: 64
                                    height: 32
                                    radius: 16
                                    color: NoluTheme.primaryContainer
                                    opacity: destination.selected ? 1 : 0
                                    scale: destination.selected ? 1 : 0.6
                                    Behavior on opacity  {
                                        NumberAnimation {
                                            duration: 350
                                        }
                                    }
                                    Behavior on scale  {
                                        NumberAnimation {
                                            duration: 350
                                            easing.type: Easing.OutCubic
                                        }
                                    }
                                }
                                NoluIcon {
                                    anchors.centerIn: indicator
                                    name: destination.selected ? destination.modelData.selectedIcon : destination.modelData.icon
                                    color: destination.selected ? NoluTheme.onPrimaryContainer : NoluTheme.tTextSec
                                }
                                Text {
                                    anchors.horizontalCenter: parent.horizontalCenter
                                    y: 46
                                    text: destination.modelData.label
                                    font.pixelSize: NoluTheme.textCaption
                                    font.weight: destination.selected ? Font.Bold : Font.Normal
                                    color: NoluTheme.tText
                                }
                            }
                        }
                    }
                }
            }
        }
    }
}
