import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nolu.App

// One row of the chat list: avatar with its online or group mark, name, time,
// last message and unread badge.
ItemDelegate {
    id: tile
    required property string conversationId
    required property string displayName
    required property var avatar
    required property string type
    required property bool isSelf
    required property bool online
    required property string timeText
    required property bool hasUnread
    required property string badgeText
    required property string preview
    property bool isSelected: false
    readonly property bool isGroupType: type === "group"

    signal longPressed

    objectName: "conversationTile_" + conversationId
    width: ListView.view ? ListView.view.width : implicitWidth
    implicitHeight: 76
    padding: 0
    onPressAndHold: tile.longPressed()
    // The desktop's ways to the same options: a right click, the menu key
    // (or Shift+F10) while the row has the focus.
    // A mouse area takes the right button whole, so the row itself never
    // sees it as a click that opens the chat.
    MouseArea {
        objectName: "tileRightClick"
        anchors.fill: parent
        z: 1
        acceptedButtons: Qt.RightButton
        onClicked: tile.longPressed()
    }
    Keys.onPressed: event => {
        if (event.key === Qt.Key_Menu || (event.key === Qt.Key_F10 && (event.modifiers & Qt.ShiftModifier))) {
            event.accepted = true;
            tile.longPressed();
        }
    }

    background: Rectangle {
        color: tile.isSelected ? Qt.alpha(NoluTheme.primaryContainer, 0.2) : (tile.hovered ? Qt.alpha(NoluTheme.tText, 0.04) : "transparent")
        Rectangle {
            visible: tile.isSelected
            width: 3.5
            height: parent.height
            color: NoluTheme.tPrimary
        }
    }

    contentItem: RowLayout {
        spacing: NoluTheme.spaceMd

        Item {
            Layout.leftMargin: NoluTheme.spaceLg
            implicitWidth: 56
            implicitHeight: 56

            // Made only for the saved-messages row (rows are reused).
            Loader {
                active: tile.isSelf
                anchors.fill: parent
                sourceComponent: DiagonalGradient {
                    objectName: "savedAvatar"
                    radius: width / 2
                    from: NoluTheme.savedGradientStart
                    to: NoluTheme.savedGradientEnd
                    NoluIcon {
                        anchors.centerIn: parent
                        name: "bookmark"
                        color: "white"
                    }
                }
            }
            Rectangle {
                objectName: "groupPlaceholder"
                visible: !tile.isSelf && tile.isGroupType && !tile.avatar
                anchors.fill: parent
                radius: width / 2
                color: NoluTheme.groupPlaceholder
                NoluIcon {
                    anchors.centerIn: parent
                    name: "groups"
                    color: "white"
                }
            }
            NoluAvatar {
                visible: !tile.isSelf && !(tile.isGroupType && !tile.avatar)
                anchors.fill: parent
                radius: 28
                name: tile.displayName
                image: tile.avatar || ""
                tapToView: true
            }
            Rectangle {
                objectName: "onlineDot"
                visible: tile.online && !tile.isGroupType
                width: 13
                height: 13
                radius: 6.5
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                color: NoluTheme.onlineGreen
                border.width: 2
                border.color: NoluTheme.tBg
            }
            Rectangle {
                objectName: "groupBadge"
                visible: tile.isGroupType
                width: 20
                height: 20
                radius: 10
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                anchors.rightMargin: -2
                anchors.bottomMargin: -2
                color: NoluTheme.saffron
                border.width: 1.5
                border.color: NoluTheme.tBg
                NoluIcon {
                    anchors.centerIn: parent
                    name: "groups"
                    size: 12
                    color: "white"
                }
            }
        }

        ColumnLayout {
            Layout.fillWidth: true
            Layout.rightMargin: NoluTheme.spaceLg
            spacing: NoluTheme.spaceXs

            RowLayout {
                Layout.fillWidth: true
                spacing: 6
                Rectangle {
                    objectName: "groupLabelBox"
                    visible: tile.isGroupType
                    implicitWidth: groupLabel.implicitWidth + 8
                    implicitHeight: groupLabel.implicitHeight + 4
                    radius: 4
                    color: Qt.alpha(NoluTheme.saffron, 0.15)
                    border.width: 1
                    border.color: NoluTheme.saffron
                    Text {
                        id: groupLabel
                        objectName: "groupLabel"
                        anchors.centerIn: parent
                        text: "GROUP"
                        font.pixelSize: 8
                        font.weight: Font.ExtraBold
                        font.family: NoluTheme.fontFamily
                        color: NoluTheme.saffronDeep
                    }
                }
                Text {
                    objectName: "tileName"
                    Layout.fillWidth: true
                    text: tile.displayName
                    elide: Text.ElideRight
                    font.pixelSize: 15
                    font.weight: Font.Bold
                    font.family: NoluTheme.fontFamily
                    color: NoluTheme.tText
                }
                Text {
                    objectName: "tileTime"
                    text: tile.timeText
                    font.pixelSize: 11
                    font.weight: tile.hasUnread ? Font.Bold : Font.Normal
                    color: tile.hasUnread ? NoluTheme.tPrimary : NoluTheme.tHint
                }
            }
            RowLayout {
                Layout.fillWidth: true
                spacing: NoluTheme.spaceSm
                Text {
                    objectName: "tilePreview"
                    Layout.fillWidth: true
                    text: tile.preview
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    textFormat: Text.PlainText
                    font.pixelSize: 13
                    font.weight: tile.hasUnread ? Font.DemiBold : Font.Normal
                    color: tile.hasUnread ? NoluTheme.tText : NoluTheme.tTextSec
                }
                Rectangle {
                    objectName: "tileBadge"
                    visible: tile.badgeText.length > 0
                    implicitWidth: Math.max(20, badge.implicitWidth + 12)
                    implicitHeight: 20
                    radius: 10
                    color: NoluTheme.tPrimary
                    Text {
                        id: badge
                        anchors.centerIn: parent
                        text: tile.badgeText
                        font.pixelSize: 11
                        font.weight: Font.Bold
                        color: NoluTheme.onPrimary
                    }
                }
            }
        }
    }
}
