import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nolu.App

// A list entry with a tinted round icon, a title and a subtitle.
ItemDelegate {
    id: entry
    property string iconName
    property string title
    property string subtitle
    width: ListView.view ? ListView.view.width : implicitWidth
    padding: NoluTheme.spaceMd
    leftPadding: NoluTheme.spaceLg
    background: Rectangle {
        color: entry.down ? NoluTheme.tCard : "transparent"
    }
    contentItem: RowLayout {
        spacing: NoluTheme.spaceMd
        Rectangle {
            implicitWidth: 44
            implicitHeight: 44
            radius: 22
            color: NoluTheme.primaryContainer
            NoluIcon {
                anchors.centerIn: parent
                name: entry.iconName
                color: NoluTheme.onPrimaryContainer
            }
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            Label {
                text: entry.title
                color: NoluTheme.tText
                font.pixelSize: NoluTheme.textBodyLarge
                font.weight: Font.DemiBold
            }
            Label {
                text: entry.subtitle
                color: NoluTheme.tTextSec
                font.pixelSize: NoluTheme.textCaption + 1
                Layout.fillWidth: true
                elide: Text.ElideRight
            }
        }
    }
}
