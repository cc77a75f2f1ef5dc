import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nolu.App

// One row of the settings hub: a tinted icon square, the title, an optional
// subtitle and a chevron.
ItemDelegate {
    id: tile
    property string iconName
    property color iconColor: NoluTheme.tPrimary
    property string title
    property string subtitle
    // The trailing sign: a chevron for a page, a link icon for a copy, "" for none.
    property string trailingIcon: "chevron_right"
    Layout.fillWidth: true
    leftPadding: NoluTheme.spaceLg
    rightPadding: NoluTheme.spaceLg
    topPadding: NoluTheme.spaceMd
    bottomPadding: NoluTheme.spaceMd
    background: Rectangle {
        color: tile.down ? Qt.alpha(NoluTheme.tText, 0.06) : "transparent"
    }
    contentItem: RowLayout {
        spacing: NoluTheme.spaceMd
        Rectangle {
            width: 38
            height: 38
            radius: NoluTheme.radiusSm + 2
            color: Qt.alpha(tile.iconColor, 0.14)
            NoluIcon {
                anchors.centerIn: parent
                name: tile.iconName
                size: NoluTheme.iconSm + 2
                color: tile.iconColor
            }
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            Label {
                Layout.fillWidth: true
                text: tile.title
                color: NoluTheme.tText
                font.pixelSize: NoluTheme.textBodyLarge - 1
                font.weight: Font.DemiBold
                elide: Text.ElideRight
            }
            Label {
                Layout.fillWidth: true
                visible: tile.subtitle.length > 0
                text: tile.subtitle
                color: NoluTheme.tTextSec
                font.pixelSize: NoluTheme.textCaption + 1
                elide: Text.ElideRight
            }
        }
        NoluIcon {
            visible: tile.trailingIcon.length > 0
            name: tile.trailingIcon
            size: tile.trailingIcon === "chevron_right" ? NoluTheme.iconMd : NoluTheme.iconSm
            color: NoluTheme.tHint
        }
    }
}
