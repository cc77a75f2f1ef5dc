import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nolu.App

// A row of a NoluMenu: an optional icon and the text, in the app's font and
// colours, tinted as a whole for a destructive choice.
MenuItem {
    id: row
    property string iconName
    property color tint: NoluTheme.tText

    implicitHeight: 44
    background: Rectangle {
        color: row.highlighted ? Qt.rgba(NoluTheme.tText.r, NoluTheme.tText.g, NoluTheme.tText.b, 0.08) : "transparent"
    }
    contentItem: RowLayout {
        spacing: NoluTheme.spaceMd
        NoluIcon {
            visible: row.iconName.length > 0
            name: row.iconName
            color: row.tint
            size: NoluTheme.iconSm
        }
        Text {
            Layout.fillWidth: true
            text: row.text
            color: row.tint
            font.pixelSize: NoluTheme.textBody
            font.family: NoluTheme.fontFamily
            elide: Text.ElideRight
        }
    }
}
