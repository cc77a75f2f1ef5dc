import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nolu.App

// The row that opens (or first creates) the user's saved-messages conversation.
ItemDelegate {
    id: row
    property bool busy: false
    objectName: "savedMessagesTile"
    width: ListView.view ? ListView.view.width : implicitWidth
    implicitHeight: 72
    background: Rectangle {
        color: row.hovered ? Qt.alpha(NoluTheme.tText, 0.04) : "transparent"
    }

    contentItem: RowLayout {
        spacing: NoluTheme.spaceMd
        DiagonalGradient {
            objectName: "savedMark"
            Layout.leftMargin: NoluTheme.spaceLg + 6
            implicitWidth: 44
            implicitHeight: 44
            radius: NoluTheme.radiusMd
            from: NoluTheme.savedGradientStart
            to: NoluTheme.savedGradientEnd
            NoluIcon {
                anchors.centerIn: parent
                visible: !row.busy
                name: "bookmark"
                color: "white"
            }
            BusyIndicator {
                anchors.centerIn: parent
                visible: row.busy
                running: row.busy
                width: 22
                height: 22
            }
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            Text {
                Layout.fillWidth: true
                elide: Text.ElideRight
                text: "Saved Messages"
                font.pixelSize: 15
                font.weight: Font.Bold
                font.family: NoluTheme.fontFamily
                color: NoluTheme.tText
            }
            Text {
                Layout.fillWidth: true
                elide: Text.ElideRight
                text: "Your notes, bookmarks & reminders"
                font.pixelSize: 13
                font.family: NoluTheme.fontFamily
                color: NoluTheme.tTextSec
            }
        }
    }
}
