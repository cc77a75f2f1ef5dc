import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nolu.App

// The row that opens the archived conversations.
ItemDelegate {
    id: row
    property int count: 0
    objectName: "archivedRow"
    width: ListView.view ? ListView.view.width : implicitWidth
    implicitHeight: 64
    background: Rectangle {
        color: row.hovered ? Qt.alpha(NoluTheme.tText, 0.04) : "transparent"
    }

    contentItem: RowLayout {
        spacing: NoluTheme.spaceMd
        Rectangle {
            Layout.leftMargin: NoluTheme.spaceLg + 6
            implicitWidth: 44
            implicitHeight: 44
            radius: 22
            color: NoluTheme.primaryContainer
            NoluIcon {
                anchors.centerIn: parent
                name: "archive"
                color: NoluTheme.onPrimaryContainer
            }
        }
        Text {
            Layout.fillWidth: true
            text: "Archived Chats"
            font.pixelSize: 15
            font.weight: Font.Bold
            color: NoluTheme.tText
        }
        Text {
            Layout.rightMargin: NoluTheme.spaceLg + 4
            text: row.count
            font.pixelSize: 14
            font.weight: Font.Bold
            color: NoluTheme.tTextSec
        }
    }
}
