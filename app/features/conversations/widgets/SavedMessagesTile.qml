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
    background: Rectangle { color: row.hovered ? Qt.alpha(NoluTheme.tText, 0.04) : "transparent" }

    contentItem: RowLayout {
        spacing: NoluTheme.spaceMd
        Rectangle {
            Layout.leftMargin: NoluTheme.spaceLg + 6
            implicitWidth: 44; implicitHeight: 44
            radius: NoluTheme.radiusMd
            gradient: Gradient {
                orientation: Gradient.Horizontal
                GradientStop { position: 0; color: NoluTheme.gradientStart }
                GradientStop { position: 1; color: NoluTheme.gradientEnd }
            }
            NoluIcon { anchors.centerIn: parent; visible: !row.busy; name: "bookmark"; color: NoluTheme.onPrimary }
            BusyIndicator { anchors.centerIn: parent; visible: row.busy; running: row.busy; width: 22; height: 22 }
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            Text { text: "Saved Messages"; font.pixelSize: 15; font.weight: Font.Bold; color: NoluTheme.tText }
            Text { text: "Your notes, bookmarks & reminders"; font.pixelSize: 13; color: NoluTheme.tTextSec }
        }
    }
}
