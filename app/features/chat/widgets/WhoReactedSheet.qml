pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nolu.App

// Who gave which reaction to one message, as it was when the sheet opened.
// The chat screen opens it from a reaction chip with openFor(messageId, emoji).
Drawer {
    id: sheet
    objectName: "whoReactedSheet"
    property string conversationId

    function openFor(messageId, emoji) {
        if (!reactions.showMessage(messageId, emoji))
            return false;
        open();
        return true;
    }

    edge: Qt.BottomEdge
    parent: Overlay.overlay
    width: parent ? parent.width : 400
    height: Math.max(250, Math.min(content.implicitHeight, (parent ? parent.height : 600) * 0.65))
    background: Rectangle {
        color: NoluTheme.tCard
        radius: 20
    }

    WhoReacted {
        id: reactions
        conversationId: sheet.conversationId
    }

    ColumnLayout {
        id: content
        anchors.fill: parent
        spacing: 0

        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: NoluTheme.spaceLg + 4
            Layout.rightMargin: NoluTheme.spaceSm
            Layout.topMargin: NoluTheme.spaceSm
            Text {
                Layout.fillWidth: true
                text: "Reactions"
                color: NoluTheme.tText
                font.pixelSize: 17
                font.weight: Font.Bold
                font.family: NoluTheme.fontFamily
            }
            NoluIconButton {
                objectName: "whoReactedClose"
                iconName: "close"
                iconColor: NoluTheme.tTextSec
                Accessible.name: "Close"
                onClicked: sheet.close()
            }
        }
        ListView {
            objectName: "reactionChips"
            Layout.fillWidth: true
            Layout.leftMargin: NoluTheme.spaceLg
            Layout.rightMargin: NoluTheme.spaceLg
            Layout.bottomMargin: NoluTheme.spaceSm
            implicitHeight: 36
            orientation: ListView.Horizontal
            spacing: NoluTheme.spaceSm
            clip: true
            model: reactions.chips
            delegate: Rectangle {
                id: chip
                required property var modelData
                required property int index
                objectName: "reactionChip_" + index
                height: 32
                width: chipText.implicitWidth + 2 * NoluTheme.spaceMd
                radius: 16
                color: modelData.selected ? Qt.rgba(NoluTheme.tPrimary.r, NoluTheme.tPrimary.g, NoluTheme.tPrimary.b, 0.18) : "transparent"
                border.width: 1
                border.color: modelData.selected ? NoluTheme.tPrimary : NoluTheme.tDivider
                Text {
                    id: chipText
                    anchors.centerIn: parent
                    text: chip.modelData.label
                    color: chip.modelData.selected ? NoluTheme.tPrimary : NoluTheme.tText
                    font.pixelSize: NoluTheme.textBody
                    font.family: NoluTheme.fontFamily
                    textFormat: Text.PlainText
                }
                TapHandler {
                    onTapped: reactions.tapChip(chip.modelData.emoji)
                }
            }
        }
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 1
            color: NoluTheme.tDivider
        }

        Text {
            objectName: "noReactions"
            visible: reactions.rowCount === 0
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.minimumHeight: 80
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            text: "No reactions found"
            color: NoluTheme.tHint
            font.pixelSize: NoluTheme.textBody
            font.family: NoluTheme.fontFamily
        }
        ListView {
            objectName: "reactionRows"
            visible: reactions.rowCount > 0
            Layout.fillWidth: true
            Layout.fillHeight: true
            implicitHeight: contentHeight
            clip: true
            // Only the rows in sight are made, however many people reacted.
            model: reactions.rowModel
            delegate: Item {
                id: row
                required property string name
                required property string avatar
                required property string emoji
                required property bool isOwn
                required property int index
                width: ListView.view.width
                height: 60
                Rectangle {
                    visible: row.index > 0
                    anchors.top: parent.top
                    anchors.left: parent.left
                    anchors.right: parent.right
                    anchors.leftMargin: 64
                    height: 1
                    color: NoluTheme.tDivider
                }
                RowLayout {
                    anchors.fill: parent
                    anchors.leftMargin: NoluTheme.spaceLg
                    anchors.rightMargin: NoluTheme.spaceLg + 4
                    spacing: NoluTheme.spaceMd
                    NoluAvatar {
                        image: row.avatar
                        name: row.name
                        radius: 20
                        tapToView: true
                    }
                    Row {
                        Layout.fillWidth: true
                        Text {
                            text: row.name
                            color: NoluTheme.tText
                            font.pixelSize: NoluTheme.textBodyLarge
                            font.weight: Font.DemiBold
                            font.family: NoluTheme.fontFamily
                            textFormat: Text.PlainText
                        }
                        Text {
                            visible: row.isOwn
                            text: " (You)"
                            color: NoluTheme.tPrimary
                            font.pixelSize: NoluTheme.textBodyLarge
                            font.weight: Font.DemiBold
                            font.family: NoluTheme.fontFamily
                        }
                    }
                    Text {
                        text: row.emoji
                        font.pixelSize: 22
                        textFormat: Text.PlainText
                    }
                }
            }
        }
    }
}
