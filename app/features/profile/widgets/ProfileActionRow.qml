import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nolu.App

// A tappable row: tinted icon badge, label and a chevron.
ItemDelegate {
    id: row
    property string iconName
    property string label
    property color iconColor: NoluTheme.tPrimary
    property color labelColor: NoluTheme.tText
    padding: NoluTheme.spaceMd
    leftPadding: NoluTheme.spaceLg
    rightPadding: NoluTheme.spaceLg
    background: Rectangle {
        radius: NoluTheme.radiusMd
        color: row.hovered ? NoluTheme.tDivider : "transparent"
    }
    contentItem: RowLayout {
        spacing: NoluTheme.spaceMd
        Rectangle {
            implicitWidth: 36
            implicitHeight: 36
            radius: 18
            color: Qt.rgba(row.iconColor.r, row.iconColor.g, row.iconColor.b, 0.14)
            NoluIcon {
                anchors.centerIn: parent
                name: row.iconName
                size: NoluTheme.iconSm
                color: row.iconColor
            }
        }
        Label {
            Layout.fillWidth: true
            text: row.label
            color: row.labelColor
            font.pixelSize: NoluTheme.textBodyLarge
        }
        NoluIcon {
            name: "chevron_right"
            color: NoluTheme.tHint
        }
    }
}
