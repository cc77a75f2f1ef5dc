import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nolu.App

// One locked conversation: open it, or remove its lock.
ItemDelegate {
    id: tile
    required property string conversationId
    required property string displayName
    required property var avatar
    required property var lastMessage
    required property bool isGroup
    signal open
    signal removeLock

    objectName: "lockedTile_" + conversationId
    implicitHeight: 72
    onClicked: tile.open()
    background: Rectangle {
        color: tile.hovered ? NoluTheme.tSurface : "transparent"
    }

    contentItem: RowLayout {
        spacing: NoluTheme.spaceMd
        Item {
            Layout.leftMargin: NoluTheme.spaceSm
            implicitWidth: 52
            implicitHeight: 52
            NoluAvatar {
                anchors.fill: parent
                image: tile.avatar ? String(tile.avatar) : ""
                name: tile.displayName
                radius: 26
                tapToView: true
            }
            Rectangle {
                visible: tile.isGroup
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                width: 20
                height: 20
                radius: 10
                color: NoluTheme.tPrimary
                border.color: NoluTheme.tBg
                border.width: 2
                NoluIcon {
                    anchors.centerIn: parent
                    name: "group"
                    size: 12
                    color: NoluTheme.onPrimary
                }
            }
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            Text {
                objectName: "lockedTileName"
                Layout.fillWidth: true
                text: tile.displayName
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                color: NoluTheme.tText
                font.pixelSize: NoluTheme.textBodyLarge
                font.weight: Font.Bold
            }
            RowLayout {
                spacing: NoluTheme.spaceXs
                NoluIcon {
                    name: "lock"
                    size: 14
                    color: NoluTheme.tPrimary
                }
                Text {
                    Layout.fillWidth: true
                    readonly property bool holdsContent: true
                    text: tile.lastMessage ? String(tile.lastMessage) : "Locked chat"
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    color: NoluTheme.tHint
                    font.pixelSize: NoluTheme.textBody
                }
            }
        }
        NoluIconButton {
            id: menuButton
            objectName: "lockedTileMenu"
            iconName: "more_vert"
            iconColor: NoluTheme.tTextSec
            onClicked: menu.open()
            NoluMenu {
                id: menu
                y: menuButton.height
                NoluMenuItem {
                    objectName: "menu_open"
                    text: "Open Chat"
                    iconName: "chat"
                    onTriggered: tile.open()
                }
                NoluMenuItem {
                    objectName: "menu_unlock"
                    text: "Remove Lock"
                    iconName: "lock_open"
                    onTriggered: tile.removeLock()
                }
            }
        }
    }
}
