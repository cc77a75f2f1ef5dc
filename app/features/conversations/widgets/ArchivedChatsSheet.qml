pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nolu.App

// The archived conversations as they were when the sheet opened.
Drawer {
    id: sheet
    required property var controller
    objectName: "archivedSheet"
    edge: Qt.BottomEdge
    width: parent ? parent.width : 400
    height: parent ? parent.height * 0.5 : 300
    background: Rectangle {
        color: NoluTheme.tSurface
        radius: NoluTheme.radiusLg
    }

    Connections {
        target: sheet.controller
        function onCloseArchivedSheet() {
            sheet.close();
        }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0
        Text {
            Layout.margins: NoluTheme.spaceLg
            text: "Archived Chats"
            font.pixelSize: NoluTheme.textTitle
            font.weight: Font.Bold
            color: NoluTheme.tText
        }
        ListView {
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            model: sheet.controller.archivedRows
            delegate: ItemDelegate {
                id: archivedRow
                required property string conversationId
                required property string displayName
                required property var avatar
                required property var lastMessage
                width: ListView.view.width
                implicitHeight: 64
                onClicked: {
                    sheet.close();
                    sheet.controller.openArchived(archivedRow.conversationId);
                }
                contentItem: RowLayout {
                    spacing: NoluTheme.spaceMd
                    NoluAvatar {
                        Layout.leftMargin: NoluTheme.spaceLg
                        radius: 24
                        name: archivedRow.displayName
                        image: archivedRow.avatar || ""
                        tapToView: true
                    }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 2
                        Text {
                            text: archivedRow.displayName
                            font.weight: Font.Bold
                            font.pixelSize: 15
                            color: NoluTheme.tText
                        }
                        Text {
                            Layout.fillWidth: true
                            text: archivedRow.lastMessage || ""
                            elide: Text.ElideRight
                            textFormat: Text.PlainText
                            font.pixelSize: 13
                            color: NoluTheme.tTextSec
                        }
                    }
                    ToolButton {
                        Layout.rightMargin: NoluTheme.spaceSm
                        contentItem: NoluIcon {
                            name: "unarchive"
                            color: NoluTheme.tPrimary
                        }
                        onClicked: sheet.controller.unarchive(archivedRow.conversationId)
                    }
                }
            }
        }
    }
}
